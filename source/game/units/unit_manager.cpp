#include "game/units/unit_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "game/units/slot_properties.h"
#include "game/units/unit.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_update.h"
#include "scene/model/scene_model.h"
#include "scene/scene_manager.h"
#include "script/libraries/timer_manager.h"

namespace props = unit_properties;
using kvr::Unit;

namespace {

bool slot_in_range(std::int32_t n) { return n >= 0 && n < UnitManager::slot_count; }

// Index of the unit in a list whose indices live in a property; -1 when it
// has none.
std::int32_t list_index(const Unit* unit, std::int32_t property) {
    return props::get_int(unit, property).value_or(-1);
}

void append_indexed(std::vector<Unit*>& list, Unit* unit, std::int32_t property) {
    props::set_int(unit, property, static_cast<std::int32_t>(list.size()));
    list.push_back(unit);
}

}  // namespace

UnitManager::UnitManager(UnitManagerOwner* owner, UnitDatabase& database, kvr::SceneModelSettings settings)
    : factory_(database, std::move(settings)), owner_(owner) {
    for (std::int32_t n = 0; n < slot_count; ++n) {
        slots_[static_cast<std::size_t>(n)] = std::make_unique<UnitSlot>(n, this);
    }
    Unit::set_manager_link(this);
}

UnitManager::~UnitManager() {
    if (Unit::manager_link() == this) Unit::set_manager_link(nullptr);
}

float UnitManager::game_time() { return kvr::TimerManager::instance().game.time(); }

Unit* UnitManager::spawn_unit(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                              const kvr::script::ScriptValue& spawn_value) {
    if (owner_ != nullptr) return owner_->spawn_unit(type, position, rotation, spawn_value);
    return spawn(type, position, rotation, spawn_value, -1);
}

Unit* UnitManager::spawn(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                         const kvr::script::ScriptValue& spawn_value, std::int32_t unit_id) {
    // Every unit is on its way out: one spawned now would outlive the
    // deletion.
    if (deleting_all_) return nullptr;
    // Making the unit runs its scripts: a level change they ask for would
    // free the definition the unit is made of, and miss the unit itself.
    std::optional<::SceneManager::Busy> level_kept;
    if (::SceneManager* scene = factory_.scene_models().scene()) level_kept.emplace(*scene);
    Unit* unit = factory_.create_unit_from_type(type, position, rotation, spawn_value, unit_id);
    if (unit == nullptr) return nullptr;
    units_.push_back(unit);
    if (unit->enabled()) append_indexed(enabled_units_, unit, enabled_index_property);
    if (unit->updating()) {
        append_updating(unit);
        order_updating_units(unit);
    }
    unit->refresh_update_state();
    unit->refresh_extension_update_flag();
    // A type's slot outside 0 to 63 files the unit nowhere: it stays
    // spawned, reached through the unit list only.
    if (slot_in_range(unit->slot())) {
        slot(unit->slot()).add(unit);
    } else {
        props::set_int(unit, slot_property, -1);
    }
    return unit;
}

void UnitManager::remove_indexed(std::vector<Unit*>& list, Unit* unit, std::int32_t property) {
    const std::int32_t index = list_index(unit, property);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size() ||
        list[static_cast<std::size_t>(index)] != unit) {
        return;
    }
    Unit* moved = list.back();
    list[static_cast<std::size_t>(index)] = moved;
    props::set_int(moved, property, index);
    list.pop_back();
    props::reset(unit, property);
}

void UnitManager::append_updating(Unit* unit) {
    append_indexed(updating_units_, unit, updating_index_property);
    resting_.push_back(0);
}

void UnitManager::remove_updating(Unit* unit) {
    const std::int32_t index = list_index(unit, updating_index_property);
    if (index < 0 || static_cast<std::size_t>(index) >= updating_units_.size() ||
        updating_units_[static_cast<std::size_t>(index)] != unit) {
        return;
    }
    // The flags follow the units as remove_indexed moves them.
    resting_[static_cast<std::size_t>(index)] = resting_.back();
    resting_.pop_back();
    remove_indexed(updating_units_, unit, updating_index_property);
    unit->resting_ = false;
}

void UnitManager::swap_updating(std::int32_t i, std::int32_t j) {
    Unit*& a = updating_units_[static_cast<std::size_t>(i)];
    Unit*& b = updating_units_[static_cast<std::size_t>(j)];
    std::swap(a, b);
    std::swap(resting_[static_cast<std::size_t>(i)], resting_[static_cast<std::size_t>(j)]);
    props::set_int(a, updating_index_property, i);
    props::set_int(b, updating_index_property, j);
}

std::size_t UnitManager::next_stirring(std::size_t i) const {
    const std::size_t count = resting_.size();
    if (i >= count || resting_[i] == 0) return i;
    const void* found = std::memchr(resting_.data() + i, 0, count - i);
    return found != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - resting_.data())
                            : count;
}

void UnitManager::unit_stirred(Unit& unit) {
    const std::int32_t index = list_index(&unit, updating_index_property);
    if (index >= 0 && static_cast<std::size_t>(index) < updating_units_.size() &&
        updating_units_[static_cast<std::size_t>(index)] == &unit) {
        resting_[static_cast<std::size_t>(index)] = 0;
    }
}

void UnitManager::link_parent_changed(Unit& unit) {
    // A link gives both ends work.
    unit.stir();
    if (Unit* parent = unit.link_parent(); parent != nullptr) parent->stir();
    order_updating_units(&unit);
}

void UnitManager::detach_unit(Unit* unit) {
    const std::int32_t filed = props::slot_of(unit);
    if (slot_in_range(filed)) slot(filed).unlink(unit);
    props::set_int(unit, slot_property, -1);
    // Outwards from where the last one left: a run of detaches in listed or
    // reverse order finds each at once; any other order searches the list
    // as a search from the front would.
    const std::size_t count = units_.size();
    const std::size_t from = std::min(last_detached_, count);
    const auto erase_at = [this](std::size_t at) {
        units_.erase(units_.begin() + static_cast<std::ptrdiff_t>(at));
        last_detached_ = at;
    };
    for (std::size_t step = 0; step <= std::max(from, count - from); ++step) {
        if (from + step < count && units_[from + step] == unit) {
            erase_at(from + step);
            break;
        }
        if (step > 0 && step <= from && units_[from - step] == unit) {
            erase_at(from - step);
            break;
        }
    }
    remove_indexed(enabled_units_, unit, enabled_index_property);
    remove_updating(unit);
    std::erase(slot_changes_, unit);
    // A later unit's update may delete one already listed for separation.
    if (!separation_.empty()) std::erase(separation_, unit);
    unit->set_detached(true);
    if (unit->scene_model() != nullptr) unit->scene_model()->disable_rendering_permanent();
}

void UnitManager::delete_unit(Unit* unit) {
    // Its destruction is under way (an extension's "destroy" asked again),
    // or it was retired already (a native frame still held it).
    if (unit->retired()) return;
    // Its build is under way (an extension's creation asked): the factory
    // deletes it once built.
    if (unit->being_built()) {
        unit->ask_deletion();
        return;
    }
    detach_unit(unit);
    factory_.destroy_unit(unit);
    // The unit's destruction may have queued it again.
    std::erase(slot_changes_, unit);
}

void UnitManager::delete_all_units() {
    struct Deleting {
        bool& flag;
        const bool before = flag;
        ~Deleting() { flag = before; }
    } deleting{deleting_all_};
    deleting_all_ = true;
    for (auto& s : slots_) s->clear();
    for (std::size_t i = 0; i < units_.size(); ++i) {
        Unit* unit = units_[i];
        unit->set_detached(true);
        unit->resting_ = false;
        if (unit->scene_model() != nullptr) unit->scene_model()->disable_rendering_permanent();
    }
    // The list is taken first: a unit's destruction must not find its
    // neighbours in the lists after they are freed.
    std::vector<Unit*> doomed;
    doomed.swap(units_);
    enabled_units_.clear();
    updating_units_.clear();
    resting_.clear();
    slot_changes_.clear();
    separation_.clear();
    for (Unit* unit : doomed) factory_.destroy_unit(unit);
    units_.clear();
    enabled_units_.clear();
    updating_units_.clear();
    resting_.clear();
    slot_changes_.clear();
}

void UnitManager::reset() {
    delete_all_units();
    factory_.reset();
}

// The walks over the updating units wait mostly on memory once the units
// outgrow the caches: each asks for a unit's lines a stretch ahead and for
// its scene model's half that far (the unit's own lines have come by then).
// Resting units are not asked for.
namespace {

constexpr std::size_t unit_lookahead = 16;
constexpr std::size_t model_lookahead = unit_lookahead / 2;

void prefetch_ahead(const std::vector<Unit*>& units, const std::vector<std::uint8_t>& resting, std::size_t i) {
    if (i + unit_lookahead < units.size() && resting[i + unit_lookahead] == 0) {
        const Unit* unit = units[i + unit_lookahead];
        // Its frame's fields lie together, in at most two lines.
        __builtin_prefetch(&unit->scene_model_);
        __builtin_prefetch(&unit->separate_);
    }
    if (i + model_lookahead < units.size() && resting[i + model_lookahead] == 0) {
        if (const kvr::SceneModel* model = units[i + model_lookahead]->scene_model_)
            model->prefetch_update_state();
    }
}

}  // namespace

void UnitManager::pre_update() {
    for (std::size_t i = next_stirring(0); i < updating_units_.size(); i = next_stirring(i)) {
        prefetch_ahead(updating_units_, resting_, i);
        Unit* unit = updating_units_[i];
        // A frame update that took the unit out of the list (deleted or
        // disabled it) leaves another unit at i, still to be visited.
        if (unit->link_parent() == nullptr && !unit_update::frame_update(*unit)) continue;
        if (i >= updating_units_.size() || updating_units_[i] != unit) continue;
        ++i;
    }
}

void UnitManager::update() {
    separation_.clear();
    for (std::size_t i = next_stirring(0); i < updating_units_.size(); i = next_stirring(i)) {
        prefetch_ahead(updating_units_, resting_, i);
        Unit* unit = updating_units_[i];
        // A frame update that took the unit out of the list (deleted or
        // disabled it) leaves another unit at i, still to be visited.
        if (unit->link_parent() != nullptr && !unit_update::frame_update(*unit)) continue;
        if (i >= updating_units_.size() || updating_units_[i] != unit) continue;
        if (!unit_update::post_physics_update(*unit)) continue;
        if (i >= updating_units_.size() || updating_units_[i] != unit) continue;
        if (unit_update::at_rest(*unit)) {
            unit->resting_ = true;
            resting_[i] = 1;
        }
        ++i;
        if (unit->active_mover() != nullptr && unit->separate() && unit->link_parent() == nullptr) {
            separation_.push_back(unit);
        }
    }

    for (std::size_t i = 0; i < slot_changes_.size(); ++i) {
        Unit* unit = slot_changes_[i];
        const std::int32_t current = props::slot_of(unit);
        const std::int32_t wanted = unit->slot();
        if (current == wanted) continue;
        if (current != -1) {
            if (slot_in_range(current)) slot(current).unlink(unit);
            props::set_int(unit, slot_property, -1);
        }
        // A number outside 0 to 63 leaves the unit in no slot.
        if (slot_in_range(wanted)) slot(wanted).add(unit);
    }
    slot_changes_.clear();

    separate_units();

    if (!enabled_units_.empty()) {
        for (std::int32_t pick = 0; pick < refresh_picks && !enabled_units_.empty(); ++pick) {
            refresh_cursor_ = (refresh_cursor_ + 1) % static_cast<std::int32_t>(enabled_units_.size());
            Unit* unit = enabled_units_[static_cast<std::size_t>(refresh_cursor_)];
            if (unit != nullptr && unit->scene_model() != nullptr && unit->scene_model()->is_active()) {
                unit->scene_model()->refresh_active();
            }
        }
    }

    for (auto& s : slots_) s->apply_policies();
}

void UnitManager::separate_units() {
    for (std::size_t a = 0; a < separation_.size(); ++a) {
        for (std::size_t b = a + 1; b < separation_.size(); ++b) {
            Unit* first = separation_[a];
            Unit* second = separation_[b];
            const kvr::Vector3 d = second->position() - first->position();
            const float r = first->separate_distance() + second->separate_distance();
            const float s = d.length_squared();
            kvr::Vector3 offset;
            if (s > 0.001f && s < r * r) {
                const float length = std::sqrt(s);
                const float h = (r - length) * 0.5f;
                offset = d * (h / length);
            } else if (s < 0.001f) {
                // Two draws, the first for y; scaled by the C library's
                // own range so that each part stays within r.
                const float q1 = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
                const float q2 = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
                offset = kvr::Vector3(r * q2, r * q1, 0.0f);
            } else {
                continue;
            }
            // Radii a script made huge sum past the largest float: such a
            // pair stays where it is rather than go to infinity.
            if (!kvr::Vector3::is_finite(offset)) continue;
            first->requested_position_ = first->position() - offset;
            second->requested_position_ = second->position() + offset;
        }
    }
}

void UnitManager::queue_slot_change(Unit& unit) { slot_changes_.push_back(&unit); }

void UnitManager::unit_enabled_changed(Unit& changed, bool enabled) {
    Unit* unit = &changed;
    if (enabled) {
        if (list_index(unit, enabled_index_property) < 0)
            append_indexed(enabled_units_, unit, enabled_index_property);
    } else {
        remove_indexed(enabled_units_, unit, enabled_index_property);
    }
    const std::int32_t filed = props::slot_of(unit);
    if (slot_in_range(filed)) {
        slot(filed).unlink(unit);
        props::set_int(unit, slot_property, -1);
        slot(filed).add(unit);
    }
}

void UnitManager::set_unit_updating(Unit& changed, bool flag) {
    Unit* unit = &changed;
    if (flag) {
        if (list_index(unit, updating_index_property) >= 0) return;
        append_updating(unit);
        order_updating_units(unit);
        return;
    }
    const std::int32_t d = list_index(unit, updating_index_property);
    if (d < 0) return;
    remove_updating(unit);
    if (static_cast<std::size_t>(d) < updating_units_.size())
        order_updating_units(updating_units_[static_cast<std::size_t>(d)]);
}

void UnitManager::order_updating_units(Unit* unit) {
    auto swap_units = [this](std::int32_t i, std::int32_t j) { swap_updating(i, j); };
    order_stack_.clear();
    order_stack_.push_back(unit);
    while (!order_stack_.empty()) {
        Unit* x = order_stack_.back();
        order_stack_.pop_back();
        std::int32_t d = list_index(x, updating_index_property);
        if (d < 0) continue;
        bool changed = false;
        if (Unit* parent = x->link_parent(); parent != nullptr) {
            const std::int32_t p = list_index(parent, updating_index_property);
            if (p > d) {
                swap_units(p, d);
                order_stack_.push_back(parent);
                d = p;
                changed = true;
            }
        }
        for (Unit* child : x->linked_units()) {
            const std::int32_t c = list_index(child, updating_index_property);
            if (c >= 0 && c < d) {
                swap_units(c, d);
                order_stack_.push_back(child);
                d = c;
                changed = true;
            }
        }
        if (changed) order_stack_.push_back(x);
    }
}

void UnitManager::collect_units(kvr::Collector<Unit*>& collector, kvr::SlotMask mask) const {
    for (std::int32_t n = 0; n < slot_count; ++n) {
        if (!mask.test(n)) continue;
        for (Unit* unit = slot(n).head(); unit != nullptr; unit = UnitSlot::next(unit))
            collector.collect(unit);
    }
    collector.finish(false);
}

void UnitManager::collect_enabled_units(kvr::Collector<Unit*>& collector, kvr::SlotMask mask) const {
    for (std::int32_t n = 0; n < slot_count; ++n) {
        if (!mask.test(n)) continue;
        for (Unit* unit = slot(n).head(); unit != nullptr && unit->enabled(); unit = UnitSlot::next(unit)) {
            collector.collect(unit);
        }
    }
    collector.finish(false);
}

void UnitManager::request_delete(Unit* unit) {
    if (owner_ != nullptr) {
        owner_->delete_unit(unit);
    } else {
        delete_unit(unit);
    }
}

void UnitManager::set_policies(std::int32_t n, std::vector<std::unique_ptr<DeletionPolicy>> policies) {
    slot(n).set_policies(std::move(policies));
}

void UnitManager::set_slot_infinite(std::int32_t n) {
    if (!slot_in_range(n)) return;
    set_policies(n, {});
}

void UnitManager::set_slot_limited(std::int32_t n, std::int32_t limit) {
    if (!slot_in_range(n)) return;
    std::vector<std::unique_ptr<DeletionPolicy>> policies;
    policies.push_back(std::make_unique<LimitedDeletionPolicy>(limit));
    set_policies(n, std::move(policies));
}

void UnitManager::set_slot_dual_limited(std::int32_t n, std::int32_t other, std::int32_t limit) {
    // A policy always refers to one of the 64 slots: an other slot outside
    // them changes nothing.
    if (!slot_in_range(n) || !slot_in_range(other)) return;
    std::vector<std::unique_ptr<DeletionPolicy>> policies;
    policies.push_back(std::make_unique<DualLimitedDeletionPolicy>(&slot(other), limit));
    set_policies(n, std::move(policies));
}

void UnitManager::set_slot_timed(std::int32_t n, float seconds) {
    if (!slot_in_range(n)) return;
    std::vector<std::unique_ptr<DeletionPolicy>> policies;
    policies.push_back(std::make_unique<TimedDeletionPolicy>(seconds));
    set_policies(n, std::move(policies));
}

void UnitManager::set_slot_timed_limited(std::int32_t n, float seconds, std::int32_t limit) {
    if (!slot_in_range(n)) return;
    std::vector<std::unique_ptr<DeletionPolicy>> policies;
    policies.push_back(std::make_unique<TimedDeletionPolicy>(seconds));
    policies.push_back(std::make_unique<LimitedDeletionPolicy>(limit));
    set_policies(n, std::move(policies));
}
