#include "game/units/unit_update.h"

#include <algorithm>
#include <array>

#include "animation/state_machine_instance.h"
#include "game/units/extension.h"
#include "scene/object_3d.h"
#include "scene/occluder_manager.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"
#include "scene/model/scene_model_definition.h"
#include "script/checked.h"
#include "script/libraries/timer_manager.h"

using kvr::Unit;

bool Unit::occluded() { return unit_update::occluded(*this); }
float Unit::occlusion_time() { return unit_update::occlusion_time(*this); }
void Unit::set_enabled(bool enabled) { unit_update::set_enabled(*this, enabled); }
void Unit::set_visible(bool visible) { unit_update::set_visible(*this, visible); }

// Scripts can hand over void: the frame update would then read a null timer.
void Unit::set_timer(Timer* timer) {
    if (timer != nullptr) unit_update::set_timer(*this, timer);
}

void Unit::set_animation_timer(Timer* timer) {
    if (timer != nullptr) unit_update::set_animation_timer(*this, timer);
}

namespace unit_update {

namespace {

float delta_of(const kvr::Timer* timer) { return timer != nullptr ? timer->delta_time() : 0.0f; }

}  // namespace

UnitUpdateServices& services() {
    static UnitUpdateServices table;
    return table;
}

kvr::Vector3 world_position(const Unit& unit) { return unit.world_position(); }

bool frame_update(Unit& unit) {
    if (unit.extension_update_) {
        // An extension's update may change the list (script extensions) or
        // delete the unit (a script, a controller's callback).
        const kvr::script::Checked<Unit> held(&unit);
        for (std::size_t i = 0; i < unit.extensions_.size(); ++i) {
            if (kvr::UnitExtension* extension = unit.extensions_[i]; extension != nullptr) {
                extension->update();
                if (!held) return false;
            }
        }
    }
    kvr::SceneModel* model = unit.scene_model_;
    animation::SceneModelAnimator* animator = model != nullptr ? model->animator() : nullptr;
    if (animator == nullptr) {
        if (unit.active_mover_ == nullptr) {
            if (model != nullptr) model->update_before_physics();
            return true;
        }
    } else if (animator->bound()) {
        const float dt = delta_of(unit.animation_timer_);
        bool full = true;
        const UnitUpdateServices& world = services();
        const bool in_view = !world.in_view || world.in_view(world_position(unit), unit.lod_near_,
                                                             unit.lod_margin_, unit.lod_far_);
        if (!in_view || occluded(unit)) {
            unit.lod_counter_ = (unit.lod_counter_ + 1) % unit.lod_period_;
            full = unit.lod_counter_ == 0;
        }
        if (full) {
            const kvr::Vector3 p0 = animator->root_position();
            kvr::GQuat qi = animator->root_rotation();
            qi.invert();
            if (unit.state_machine_ != nullptr) unit.state_machine_->update(dt);
            animator->update(dt);
            animator->update_modifiers(dt);
            if (unit.driving_mode_ == Unit::driven_by_animation) {
                // The animation's root motion becomes the unit's requested motion.
                unit.requested_position_ = unit.requested_position_ + (animator->root_position() - p0);
                unit.requested_rotation_ = kvr::GQuat::multiply(
                    unit.requested_rotation_, kvr::GQuat::multiply(qi, animator->root_rotation()));
            }
        } else {
            if (unit.state_machine_ != nullptr) unit.state_machine_->update(dt);
            animator->bank_time(dt);
            animator->bank_modifier_time(dt);
        }
        if (unit.state_machine_ != nullptr) {
            // The keys' callbacks may delete the unit.
            const kvr::script::Checked<Unit> held(&unit);
            unit.state_machine_->flush_events();
            if (!held) return false;
        }
    }
    unit.frame_transform();
    if (model != nullptr) model->update_before_physics();
    return true;
}

bool post_physics_update(Unit& unit) {
    kvr::SceneModel* model = unit.scene_model_;
    if (model != nullptr) model->update_after_physics();
    if (!unit.collision_from_.empty()) {
        // The callbacks may delete the unit.
        const kvr::script::Checked<Unit> held(&unit);
        unit.process_collision_from();
        if (!held) return false;
    }
    if (unit.enabled_ && model != nullptr && !model->bodies().empty()) {
        const UnitUpdateServices& world = services();
        // A unit that left the level is switched off, not deleted.
        if (world.in_bounds && !world.in_bounds(world_position(unit))) set_enabled(unit, false);
    }
    return true;
}

bool at_rest(const Unit& unit) {
    const kvr::SceneModel* model = unit.scene_model_;
    return model != nullptr && !unit.extension_update_ && unit.active_mover_ == nullptr &&
           unit.state_machine_ == nullptr && unit.link_parent_ == nullptr && unit.linked_units_.empty() &&
           unit.collision_from_.empty() && model->animator() == nullptr && !model->update_flag() &&
           !model->pass_started() && model->level_count() < 2 && !model->bodies_dirty();
}

void set_enabled(Unit& unit, bool enabled) {
    if (unit.enabled_ == enabled) return;
    if (unit.scene_model_ != nullptr) unit.scene_model_->set_active(enabled);
    unit.enabled_ = enabled;
    if (enabled && !unit.visible_ && unit.scene_model_ != nullptr) unit.scene_model_->set_visible(false);
    if (!unit.detached_ && Unit::manager_link() != nullptr)
        Unit::manager_link()->unit_enabled_changed(unit, enabled);
    unit.refresh_update_state();
}

void set_visible(Unit& unit, bool visible) {
    unit.visible_ = visible;
    if (unit.scene_model_ != nullptr) unit.scene_model_->set_visible(visible);
}

void disable_rendering_permanent(Unit& unit) {
    unit.visible_ = false;
    if (unit.scene_model_ != nullptr) {
        unit.scene_model_->set_visible(false);
        unit.scene_model_->remove_culling_groups(false);
    }
}

void set_timer(Unit& unit, kvr::Timer* timer) {
    unit.timer_ = timer;
    // The scene model's effect surfaces run on the unit's timer.
    if (unit.scene_model_ != nullptr) unit.scene_model_->set_effect_timer(timer);
    for (Unit* child : unit.linked_units_) set_timer(*child, timer);
}

void set_animation_timer(Unit& unit, kvr::Timer* timer) {
    unit.animation_timer_ = timer;
    if (unit.scene_model_ != nullptr) unit.scene_model_->set_animation_timer(timer);
    for (Unit* child : unit.linked_units_) set_animation_timer(*child, timer);
}

bool occluded(Unit& unit) {
    const kvr::Timer& main = kvr::TimerManager::instance().main;
    const float t = main.time();
    if (t == unit.occlusion_test_time_) return unit.occluded_;
    float step = t - unit.occlusion_test_time_;
    if (step > 0.3f) {
        step = 0.3f;
    } else if (step < main.delta_time()) {
        step = main.delta_time();
    }
    unit.occlusion_test_time_ = t;

    const kvr::OccluderManager* occluders = services().occluders ? services().occluders() : nullptr;
    bool hidden = false;
    if (occluders != nullptr && unit.scene_model_ != nullptr) {
        const kvr::BoundingVolume& bounds = unit.scene_model_->definition()->bounding_volume;
        const std::int32_t cls = occluders->classify(world_position(unit), bounds.radius, occluder_limit);
        if (cls == 0) {
            hidden = true;
        } else if (cls == 1) {
            const kvr::Matrix4 placement = unit.world_matrix();
            std::array<kvr::Vector3, 8> corners;
            for (int k = 0; k < 8; ++k) {
                corners[static_cast<std::size_t>(k)] = kvr::Vector3::transform(bounds.corner(k), placement);
            }
            hidden = occluders->is_box_occluded(corners, occluder_limit);
        }
    }
    unit.occluded_ = hidden;
    unit.occlusion_time_ = hidden ? unit.occlusion_time_ + step : 0.0f;
    return hidden;
}

float occlusion_time(Unit& unit) {
    occluded(unit);
    return unit.occlusion_time_;
}

}  // namespace unit_update
