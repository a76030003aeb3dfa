#include "game/units/unit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "animation/state_machine_instance.h"
#include "game/units/movers/mover.h"
#include "game/units/unit_data.h"
#include "online/stats_block.h"
#include "physics/collectors.h"
#include "scene/model/scene_model_definition.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"
#include "script/script_error.h"
#include "sound/sound_device.h"

namespace kvr {

namespace {

// Made on first use, before any unit can be filed in it, and kept until
// the process ends.
std::map<std::int32_t, Unit*>& unit_id_map() {
    static std::map<std::int32_t, Unit*> map;
    return map;
}

UnitManagerLink* manager_link_ = nullptr;

}  // namespace

bool Properties::get(std::int32_t number, std::uint32_t& value) const {
    if (number < 0 || static_cast<std::size_t>(number) >= entries_.size()) return false;
    const Entry& entry = entries_[static_cast<std::size_t>(number)];
    if (!entry.set) return false;
    value = entry.value;
    return true;
}

void Properties::set(std::int32_t number, std::uint32_t value) {
    if (number < 0) return;
    if (static_cast<std::size_t>(number) >= entries_.size()) entries_.resize(static_cast<std::size_t>(number) + 1);
    entries_[static_cast<std::size_t>(number)] = {true, value};
}

void Properties::clear(std::int32_t number) {
    if (number < 0 || static_cast<std::size_t>(number) >= entries_.size()) return;
    entries_[static_cast<std::size_t>(number)] = {};
}

Unit::Unit(std::int32_t network_id)
    : network_id_(network_id),
      timer_(&TimerManager::instance().game),
      animation_timer_(&TimerManager::instance().game_animation) {}

Unit::~Unit() { retire(); }

void Unit::on_retire() {
    destroying_ = true;
    detached_ = true;
    // Holders let go first, while the unit is still whole.
    std::vector<UnitWatcher*> watchers;
    watchers.swap(watchers_);
    for (UnitWatcher* watcher : watchers) watcher->unit_destroyed(*this);

    if (link_parent_ != nullptr) {
        std::vector<Unit*>& siblings = link_parent_->linked_units_;
        if (auto it = std::find(siblings.begin(), siblings.end(), this); it != siblings.end()) siblings.erase(it);
        link_parent_ = nullptr;
        link_object_ = nullptr;
    }
    // Linked units let go of this unit's scene model, which goes after the
    // unit, and keep their world places.
    while (!linked_units_.empty()) {
        Unit* const child = linked_units_.front();
        child->unlink();
        // A child that did not name this unit as its parent leaves anyway.
        if (!linked_units_.empty() && linked_units_.front() == child) linked_units_.erase(linked_units_.begin());
    }

    destroy_extensions();

    for (StatsBlock* block : statsblocks_) delete block;
    statsblocks_.clear();
    for (auto& [key, sound] : sounds_) delete sound;
    sounds_.clear();
    sounds_by_cue_.clear();

    for (auto& [mover, height] : movers_) delete mover;
    movers_.clear();
    active_mover_ = nullptr;
    selected_mover_ = nullptr;

    unit_id_map().erase(editor_id_);
    editor_id_ = -1;

    // Its end detaches it from the scene model's mixer now; a native frame
    // that still holds it (its own event walk) meets a retired machine.
    script::dispose(state_machine_);
    state_machine_ = nullptr;
    // The callbacks may hold what the scripts own; nothing calls them again.
    collision_from_.clear();
    body_collision_callback_ = {};
    water_collision_callback_ = {};
    body_activation_callbacks_.clear();
    // The scene model is its factory's to end and give back (it took it
    // first); a frame that still holds the unit finds none.
    scene_model_ = nullptr;
}

script::MemberSet& Unit::member_set() {
    if (member_table_ != nullptr) return *member_table_;
    return script::StaticMemberSet<Unit>::members();
}

void Unit::attach_scene_model(SceneModel* model, const Vector3& spawn_position, const GQuat& spawn_rotation) {
    scene_model_ = model;
    if (model == nullptr) return;
    model->set_owner(this);
    if (const Object3D* root = model->root(); root != nullptr) {
        const Matrix4& local = root->local_transform();
        position_ = Vector3{local.m[3][0], local.m[3][1], local.m[3][2]};
        requested_position_ = position_;
        rotation_.set_from_matrix(local);
        requested_rotation_ = rotation_;
    } else {
        // Nothing of the model places the unit: it stays where it was put.
        position_ = requested_position_ = spawn_position;
        rotation_ = requested_rotation_ = spawn_rotation;
    }
}

void Unit::set_state_machine(animation::StateMachineInstance* machine) {
    if (machine == state_machine_) return;
    delete state_machine_;
    state_machine_ = machine;
    stir();
}

void Unit::add_sound_bank(idstring bank) {
    if (SoundDevice* device = SoundDevice::instance(); device != nullptr) device->add_soundbank(bank);
    sound_banks_.push_back(bank);
}

script::idstring Unit::author() const {
    if (scene_model_ == nullptr || scene_model_->definition() == nullptr) return {};
    return scene_model_->definition()->author_tag_id;
}

void Unit::set_slot(std::int32_t slot) {
    if (slot == slot_) return;
    slot_ = slot;
    // Bodies read their unit's slot again.
    note_unit_slot_change();
    refresh_extension_update_flag();
    if (!detached_ && manager_link_ != nullptr) manager_link_->queue_slot_change(*this);
}

void Unit::set_separate_distance(float distance) {
    // 0 / 0 in a script: separation would carry it into the unit's place.
    if (std::isfinite(distance)) separate_distance_ = distance;
}

void Unit::set_editor_id(std::int32_t id) {
    // Its end left the map for good: an entry now would outlive the unit.
    if (retired()) return;
    std::map<std::int32_t, Unit*>& map = unit_id_map();
    map.erase(editor_id_);
    editor_id_ = id;
    if (id != -1) map[id] = this;
}

Unit* Unit::find_by_id(std::int32_t id) {
    const std::map<std::int32_t, Unit*>& map = unit_id_map();
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

std::string_view Unit::network_sync_name(std::int32_t mode) {
    const auto& words = unit_database::network_sync_words;
    return mode >= 0 && mode < static_cast<std::int32_t>(std::size(words)) ? words[mode] : "unknown";
}

std::string Unit::network_sync() const {
    if (unit_data_ == nullptr) return std::string(network_sync_name(-1));
    return std::string(network_sync_name(static_cast<std::int32_t>(unit_data_->network_sync())));
}

void Unit::set_statsblocks(std::vector<StatsBlock*> blocks) {
    for (StatsBlock* block : statsblocks_) delete block;
    statsblocks_ = std::move(blocks);
}

std::int32_t Unit::find_statsblock(idstring name) const {
    for (std::size_t i = 0; i < statsblocks_.size(); ++i) {
        if (statsblocks_[i] != nullptr && statsblocks_[i]->name() == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

StatsBlock* Unit::statsblock(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= statsblocks_.size()) return nullptr;
    return statsblocks_[static_cast<std::size_t>(index)];
}

void Unit::set_statsblock(std::int32_t index, StatsBlock* other) {
    // As the block's own "assign": a block of another count copies nothing,
    // one that differs further on copies the values before the difference.
    StatsBlock* block = statsblock(index);
    if (block == nullptr || other == nullptr) return;
    block->assign(*other);
}

void Unit::stir() {
    if (!resting_) return;
    resting_ = false;
    if (manager_link_ != nullptr) manager_link_->unit_stirred(*this);
}

void Unit::refresh_update_state() {
    // Whatever calls here may have given the unit work.
    stir();
    bool wanted = false;
    if (enabled_) {
        const bool model_busy = scene_model_ != nullptr &&
                                (scene_model_->is_active() || !scene_model_->animated_objects().empty() ||
                                 !scene_model_->anim_groups().empty());
        wanted = model_busy || extension_update_ || active_mover_ != nullptr || !collision_from_.empty();
    }
    if (wanted != updating_) {
        updating_ = wanted;
        if (!detached_ && manager_link_ != nullptr) manager_link_->set_unit_updating(*this, wanted);
    }
    if (scene_model_ != nullptr && scene_model_->is_active()) {
        for (std::size_t i = 0; i < linked_units_.size(); ++i) {
            if (SceneModel* model = linked_units_[i]->scene_model_; model != nullptr) model->refresh_active();
        }
    }
}

void Unit::set_animation_lod(std::int32_t period, float near, float margin, float far) {
    // The frame update counts frames modulo the period: a script's 0 would
    // end the run there.
    if (period < 1) {
        throw script::TSError("[Unit] set_animation_lod: the period " + std::to_string(period) +
                              " is below 1; the unit keeps its animation level of detail");
    }
    lod_period_ = period;
    lod_near_ = near;
    lod_margin_ = margin;
    lod_far_ = far;
}

// A unit that drives its transform reports what it was asked, so a move
// shows at once; any other unit (a crate that physics or set_position
// moves) is where its root object is. Without a root nothing of the model
// places the unit: it is where it was put.
const Object3D* Unit::placing_root() const {
    const Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    return root != nullptr && (attached_ || !transform_driven()) ? root : nullptr;
}

Vector3 Unit::local_position() const {
    if (const Object3D* root = placing_root()) {
        const Matrix4& local = root->local_transform();
        return Vector3{local.m[3][0], local.m[3][1], local.m[3][2]};
    }
    return transform_driven() ? requested_position_ : position_;
}

GQuat Unit::local_rotation() const {
    if (const Object3D* root = placing_root()) {
        GQuat q;
        q.set_from_matrix(root->local_transform());
        return q;
    }
    return transform_driven() ? requested_rotation_ : rotation_;
}

void Unit::add_watcher(UnitWatcher* watcher) {
    if (watcher == nullptr || std::find(watchers_.begin(), watchers_.end(), watcher) != watchers_.end()) return;
    // The watchers were told as the end began: a later one hears at once.
    if (retired()) {
        watcher->unit_destroyed(*this);
        return;
    }
    watchers_.push_back(watcher);
}

void Unit::remove_watcher(UnitWatcher* watcher) {
    if (auto it = std::find(watchers_.begin(), watchers_.end(), watcher); it != watchers_.end()) watchers_.erase(it);
}

void Unit::set_manager_link(UnitManagerLink* link) { manager_link_ = link; }

UnitManagerLink* Unit::manager_link() { return manager_link_; }

void Unit::set_sweeper_active(idstring group, bool on) {
    if (scene_model_ != nullptr) scene_model_->set_sweeper_active(group, on);
}

}  // namespace kvr
