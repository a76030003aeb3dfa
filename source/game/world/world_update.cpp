// The World's frame and its physics world.
#include <algorithm>
#include <array>

#include "game/world/world.h"
#include "physics/constraints.h"
#include "physics/physic.h"
#include "physics/timed_deactivation_table.h"
#include "scene/culling_manager.h"
#include "scene/object_3d.h"

using kvr::Body;
using kvr::Phantom;
using kvr::Vector3;

namespace {

// Grows the box to hold the point; an empty box becomes the point.
void add_point(Vector3& minimum, Vector3& maximum, const Vector3& p) {
    if (!(minimum.x <= maximum.x && minimum.y <= maximum.y && minimum.z <= maximum.z)) {
        minimum = maximum = p;
        return;
    }
    minimum = {std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z)};
    maximum = {std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z)};
}

// What the world body hangs on: one origin for the process.
kvr::Object3D& static_origin() {
    static kvr::Object3D origin;
    return origin;
}

}  // namespace

void World::update(float frame_time) {
    {
        // The scripts called below may ask for a level change: it waits
        // for the end of the frame's update.
        const Busy busy(*this);
        step_frame(frame_time);
    }
    run_pending_change();
}

void World::step_frame(float frame_time) {
    last_frame_time_ = frame_time;
    pre_update_units();
    steps_this_frame_ = 0;
    if (physics_world_ != nullptr) {
        // The time carried between frames is the World's: it outlives the
        // physics worlds its levels make. The physics world keeps the
        // frame's time, which bodies that follow animated objects read.
        physics_time_this_frame_ = 0.0f;
        physics_world_->step(frame_time, accumulator_, physics_rate_, [this](float step) {
            ++physics_step_count_;
            physics_time_this_frame_ += step;
            if (hooks_.physics_effect_step) hooks_.physics_effect_step(step);
            deferred_calls_.run();
            ++steps_this_frame_;
        });
        kvr::TimedDeactivationTable::instance().tick();
    }
    // Scripts called above may add or remove animated objects.
    for (std::size_t i = 0; i < animatables_.size(); ++i) animatables_[i]->apply_animation();
    if (hooks_.effect_surfaces) hooks_.effect_surfaces();
    update_units();
    if (hooks_.mass_units) hooks_.mass_units(frame_time);
    if (gui() != nullptr) gui()->update();
    if (hooks_.decals) hooks_.decals();
    if (hooks_.visual_effects) hooks_.visual_effects();
    culling_manager().update(light_set_, ambient_cube_light_set_);
}

void World::create_physics_world() {
    Vector3 minimum{1.0f, 1.0f, 1.0f};
    Vector3 maximum{-1.0f, -1.0f, -1.0f};
    for (const auto& [name, object] : objects_by_name_) {
        const kvr::BoundingVolume& volume = object->bounding_volume();
        if ((volume.flags & kvr::BoundingVolume::box_valid) != 0) {
            for (int corner = 0; corner < 8; ++corner)
                add_point(minimum, maximum, object->local_to_world(volume.corner(corner)));
        } else {
            add_point(minimum, maximum, object->world_position());
        }
    }
    level_minimum_ = minimum;
    level_maximum_ = maximum;
    const Vector3 margin{extent_margin, extent_margin, extent_margin};
    physics_minimum_ = minimum - margin;
    physics_maximum_ = maximum + margin;

    kvr::PhysicsWorldSettings settings;
    settings.gravity = gravity_;
    settings.level_minimum = minimum;
    settings.level_maximum = maximum;
    settings.rate = physics_rate_;
    physics_world_ = std::make_unique<kvr::PhysicsWorld>(settings);

    kvr::Object3D& origin = static_origin();
    origin.set_local_transform(kvr::Matrix4::identity());
    origin.update_world_transform();
    world_body_ = std::make_unique<Body>(physics_world_->kit_world()->fixed_body(), &origin);
    world_body_->set_name(idstring("@world"));
    world_body_->set_world(physics_world_.get());
    bodies_by_name_[world_body_->name()] = world_body_.get();
    constraint_manager_ = std::make_unique<kvr::ConstraintManager>(*physics_world_, world_body_.get());
    if (hooks_.physics_world_created) hooks_.physics_world_created(*this);
}

void World::add_body(Body* body) {
    if (body == nullptr || body == world_body_.get() || physics_world_ == nullptr) return;
    physics_world_->add_body(body);
}

void World::remove_body(Body* body) {
    if (body == nullptr || body == world_body_.get() || physics_world_ == nullptr) return;
    physics_world_->remove_body(body);
}

void World::add_phantom(Phantom* phantom) {
    if (phantom == nullptr || physics_world_ == nullptr) return;
    physics_world_->add_phantom(phantom);
}

void World::remove_phantom(Phantom* phantom) {
    if (phantom == nullptr || physics_world_ == nullptr) return;
    physics_world_->remove_phantom(phantom);
}
