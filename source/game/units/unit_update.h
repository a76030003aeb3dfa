// A unit's part in the frame: its frame update (before physics for units
// without a link parent, after it for linked units), its after-physics
// step, the animation level of detail of units out of view, the occlusion
// test, and the switches enabled and visible with the notifications that
// keep the unit manager's lists right.
//
// The world answers the view, occluder and level-bounds questions through
// the services below; empty entries mean: every point is in view, nothing
// occludes, every point is inside the level.
//
// lod_period must be positive and the unit's timers set: the frame update
// divides by the one and reads the others' steps. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "game/units/unit.h"
#include "utility/math/math_types.h"

namespace kvr {
class OccluderManager;
class Timer;
}  // namespace kvr

struct UnitUpdateServices {
    // SceneManager::is_in_view for the unit's position and its lod values.
    std::function<bool(const kvr::Vector3& position, float near, float margin, float far)> in_view;
    // The world's occluder manager; null when it has none.
    std::function<const kvr::OccluderManager*()> occluders;
    // Inclusive on all three axes.
    std::function<bool(const kvr::Vector3& position)> in_bounds;
    // Where the callbacks that physics raises during its steps wait; null
    // (or empty): nobody hears them.
    std::function<DeferredCallQueue*()> deferred_calls;
};

namespace unit_update {

using kvr::Unit;

// The process's services, filled by the world.
UnitUpdateServices& services();

// Occlusion tests count only the first six occluders.
constexpr std::int32_t occluder_limit = 6;

// False when the unit's extensions deleted it: it must not be touched.
[[nodiscard]] bool frame_update(Unit& unit);
// The same after the collision callbacks of its bodies.
[[nodiscard]] bool post_physics_update(Unit& unit);
// Whether the unit's next frame update and after-physics step would change
// nothing, and go on changing nothing until Unit::stir: no extension,
// mover, state machine, animator, link or collision record to run, and a
// model with its update flag off, no pass open, no level lists to choose
// from and no bodies to place again. Its place stays, so the level-bounds
// check keeps its answer. Asked after the unit's after-physics step.
bool at_rest(const Unit& unit);

void set_enabled(Unit& unit, bool enabled);
void set_visible(Unit& unit, bool visible);
// Hidden for good: the scene model's culling groups are deleted.
void disable_rendering_permanent(Unit& unit);
// The unit, its scene model and every linked unit (recursively).
void set_timer(Unit& unit, kvr::Timer* timer);
void set_animation_timer(Unit& unit, kvr::Timer* timer);

// At most one test per value of the main timer.
bool occluded(Unit& unit);
float occlusion_time(Unit& unit);

// The translation of the unit's world matrix.
kvr::Vector3 world_position(const Unit& unit);

}  // namespace unit_update
