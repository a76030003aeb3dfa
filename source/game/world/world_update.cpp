// The World's frame and its physics world.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "game/world/level_part.h"
#include "game/world/world.h"
#include "physics/constraints.h"
#include "physics/physic.h"
#include "physics/timed_deactivation_table.h"
#include "scene/culling_manager.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"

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
    // A time that is not finite (a timer run at a NaN multiplier) or runs
    // backwards (a negative multiplier) is a paused frame: carried in the
    // physics remainder it would stop the level's steps for good, or for as
    // long again.
    if (!std::isfinite(frame_time) || frame_time < 0.0f) frame_time = 0.0f;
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
            for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->physics_stepped(*this, step);
            deferred_calls_.run();
            ++steps_this_frame_;
        });
        kvr::TimedDeactivationTable::instance().tick();
    }
    // Scripts called above may add or remove animated objects.
    for (std::size_t i = 0; i < animatables_.size(); ++i) animatables_[i]->apply_animation();
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->animated(*this);
    update_units();
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->units_updated(*this, frame_time);
    if (gui() != nullptr) gui()->update();
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->gui_updated(*this);
    culling_manager().update(light_set_, ambient_cube_light_set_);
}

// The parts are walked by index, re-reading the list after each call: a
// part may leave while the World calls another.

void World::add_part(LevelPart& part, std::int32_t order) {
    for (const PartEntry& entry : parts_) {
        if (entry.part == &part) return;
    }
    const auto later = std::find_if(parts_.begin(), parts_.end(),
                                    [order](const PartEntry& entry) { return entry.order > order; });
    parts_.insert(later, PartEntry{order, &part});
}

void World::remove_part(LevelPart& part) {
    std::erase_if(parts_, [&part](const PartEntry& entry) { return entry.part == &part; });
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
    // What was left of the last world's steps is not this one's.
    accumulator_ = 0.0f;

    kvr::Object3D& origin = static_origin();
    origin.set_local_transform(kvr::Matrix4::identity());
    origin.update_world_transform();
    world_body_ = std::make_unique<Body>(physics_world_->kit_world()->fixed_body(), &origin);
    world_body_->set_name(kvr::script::interned<"@world">());
    world_body_->set_world(physics_world_.get());
    bodies_by_name_[world_body_->name()] = world_body_.get();
    constraint_manager_ = std::make_unique<kvr::ConstraintManager>(*physics_world_, world_body_.get());
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->physics_world_made(*this);
}

void World::set_gravity(const Vector3& gravity) {
    if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y) || !std::isfinite(gravity.z)) return;
    gravity_ = gravity;
    if (physics_world_ != nullptr) physics_world_->set_gravity(gravity);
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
