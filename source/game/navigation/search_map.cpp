#include "game/navigation/search_map.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/navigation/search_handlers.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/script_error.h"
#include "script/script_warning.h"
#include "utility/math/color.h"

namespace kvr {

namespace {

struct Candidate {
    float distance;
    std::int32_t id;
};

// find's scratch lists, shared by every map.
std::vector<std::int32_t>& scratch_ids() {
    static std::vector<std::int32_t> ids;
    return ids;
}

std::vector<Candidate>& scratch_candidates() {
    static std::vector<Candidate> candidates;
    return candidates;
}

}  // namespace

Object3D* SearchMapObject::get_object() const { return script::native_or_null<Object3D>(object); }

Vector3 SearchMapObject::current_position() const {
    if (is_object) {
        if (const Object3D* const scene_object = script::native_or_null<Object3D>(object))
            return scene_object->world_position();
    }
    return position;
}

SearchMap::SearchMap(script::idstring name)
    : name_(name), grid_(Vector3(-1000.0f, -1000.0f, -1000.0f), Vector3(1000.0f, 1000.0f, 1000.0f), 100) {}

SearchMap::~SearchMap() = default;

bool SearchMap::in_use(std::int32_t id) const {
    return id >= 0 && id < slot_count() && slots_[static_cast<std::size_t>(id)].next_free == -1;
}

SearchMapObject* SearchMap::entry(std::int32_t id) const {
    return in_use(id) ? slots_[static_cast<std::size_t>(id)].entry.get() : nullptr;
}

std::int32_t SearchMap::add_object(Object3D* object, script::ScriptValue unit,
                                   script::ScriptValue script_data, bool fixed) {
    unit_argument(unit);
    auto made = std::make_unique<SearchMapObject>();
    made->is_object = true;
    if (object != nullptr) {
        made->object = object->make_value();
        made->position = object->world_position();
    } else {
        made->position = Vector3(0.0f, 0.0f, 0.0f);
    }
    made->unit = std::move(unit);
    made->script_data = std::move(script_data);
    return insert(std::move(made), fixed);
}

std::int32_t SearchMap::add_position(const Vector3& position, script::ScriptValue unit,
                                     script::ScriptValue script_data) {
    unit_argument(unit);
    auto made = std::make_unique<SearchMapObject>();
    made->position = position;
    made->unit = std::move(unit);
    made->script_data = std::move(script_data);
    return insert(std::move(made), true);
}

std::int32_t SearchMap::take_slot(std::unique_ptr<SearchMapObject> made) {
    std::int32_t id;
    if (free_head_ == -2) {
        id = slot_count();
        slots_.emplace_back();
    } else {
        id = free_head_;
        free_head_ = slots_[static_cast<std::size_t>(id)].next_free;
    }
    Slot& slot = slots_[static_cast<std::size_t>(id)];
    slot.entry = std::move(made);
    slot.next_free = -1;
    ++live_count_;
    return id;
}

std::int32_t SearchMap::insert(std::unique_ptr<SearchMapObject> made, bool fixed) {
    const Vector3 position = made->position;
    const std::int32_t id = take_slot(std::move(made));
    if (!fixed) tracked_.push_back(id);
    grid_.add(position, id);
    if (grid_.is_outside(position)) ++outside_count_;
    if (bounds_min_.x > bounds_max_.x || bounds_min_.y > bounds_max_.y || bounds_min_.z > bounds_max_.z) {
        bounds_min_ = position;
        bounds_max_ = position;
    } else {
        bounds_min_ = {std::min(bounds_min_.x, position.x), std::min(bounds_min_.y, position.y),
                       std::min(bounds_min_.z, position.z)};
        bounds_max_ = {std::max(bounds_max_.x, position.x), std::max(bounds_max_.y, position.y),
                       std::max(bounds_max_.z, position.z)};
    }
    return id;
}

void SearchMap::drop(std::int32_t id) {
    Slot& slot = slots_[static_cast<std::size_t>(id)];
    grid_.remove(slot.entry->position, id);
    slot.entry.reset();
    --live_count_;
    slot.next_free = free_head_;
    free_head_ = id;
}

void SearchMap::remove(std::int32_t id) {
    if (in_use(id)) drop(id);
}

void SearchMap::rebuild_grid() {
    rebuild_count_ = live_count_;
    grid_ = CellGrid(bounds_min_, bounds_max_, live_count_);
    for (std::size_t id = 0; id < slots_.size(); ++id) {
        if (slots_[id].next_free == -1) grid_.add(slots_[id].entry->position, static_cast<std::int32_t>(id));
    }
    outside_count_ = 0;
}

script::ScriptVector* SearchMap::find(const script::ArgumentList& arguments) {
    if (live_count_ > 2 * rebuild_count_ + 100 || outside_count_ > 200) rebuild_grid();
    if (arguments.size() < 3) {
        throw script::TSError("[SearchMap] find takes \"sphere\", a centre, a radius and an optional count");
    }
    if (arguments[0].to_string() != "sphere") {
        script::say_not_found("SearchMap", "find", "shape", arguments[0].to_string(), "", {"sphere"});
        return nullptr;
    }
    const Vector3 centre = script::detail::Param<Vector3>::get(arguments[1]);
    const float radius = script::detail::Param<float>::get(arguments[2]);
    std::int32_t most = 1000000;
    if (arguments.size() > 3)
        most = std::max(script::number_to_int32(script::detail::Param<float>::get(arguments[3])), 0);

    std::vector<std::int32_t>& ids = scratch_ids();
    ids.clear();
    grid_.find_in_sphere(centre, radius, ids);
    for (std::size_t i = 0; i < ids.size();) {
        const SearchMapObject& found = *slots_[static_cast<std::size_t>(ids[i])].entry;
        if (found.is_object && !found.object.to_bool()) {
            drop(ids[i]);
            ids[i] = ids.back();
            ids.pop_back();
        } else {
            ++i;
        }
    }
    std::vector<Candidate>& candidates = scratch_candidates();
    candidates.clear();
    for (const std::int32_t id : ids) {
        const Vector3 d = slots_[static_cast<std::size_t>(id)].entry->position - centre;
        candidates.push_back({d.x * d.x + d.y * d.y + d.z * d.z, id});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    if (candidates.size() > static_cast<std::size_t>(most)) candidates.resize(static_cast<std::size_t>(most));
    if (debug_lines != nullptr) {
        debug_lines->add_sphere(centre, radius, Color{1.0f, 1.0f, 1.0f, 1.0f}.to_argb(), 20, 2);
    }
    auto* const result = new script::ScriptVector(true);
    for (const Candidate& candidate : candidates) {
        result->push_back(slots_[static_cast<std::size_t>(candidate.id)].entry->make_value());
    }
    return result;
}

void SearchMap::untrack_at(std::size_t i) {
    tracked_[i] = tracked_.back();
    tracked_.pop_back();
}

void SearchMap::update() {
    const std::size_t steps = std::min<std::size_t>(20, tracked_.size());
    for (std::size_t step = 0; step < steps && !tracked_.empty(); ++step) {
        const auto size = static_cast<std::int32_t>(tracked_.size());
        if (update_cursor_ < 0 || update_cursor_ >= size) update_cursor_ = size - 1;
        const auto i = static_cast<std::size_t>(update_cursor_);
        // Bubble steps keep the list nearly sorted, so repeats meet.
        if (i + 1 < tracked_.size()) {
            if (tracked_[i] == tracked_[i + 1]) {
                untrack_at(i);
                continue;
            }
            if (tracked_[i + 1] < tracked_[i]) std::swap(tracked_[i], tracked_[i + 1]);
        }
        const std::int32_t id = tracked_[i];
        if (!in_use(id)) {
            untrack_at(i);
            continue;
        }
        SearchMapObject& moving = *slots_[static_cast<std::size_t>(id)].entry;
        if (moving.is_object && !moving.object.to_bool()) {
            drop(id);
            untrack_at(i);
            continue;
        }
        const Vector3 now = moving.current_position();
        const Vector3 d = moving.position - now;
        if (d.x > 0.1f || d.x < -0.1f || d.y > 0.1f || d.y < -0.1f || d.z > 0.1f || d.z < -0.1f) {
            grid_.remove(moving.position, id);
            grid_.add(now, id);
            moving.position = now;
        }
        --update_cursor_;
    }
}

void SearchMap::debug_draw(LineObject3D& lines, std::uint32_t argb) const {
    for (const Slot& slot : slots_) {
        if (slot.next_free == -1) lines.add_sphere(slot.entry->position, 100.0f, argb, 20, 2);
    }
}

}  // namespace kvr
