// What scripts ask the level about where things are: which units, bodies
// or phantoms lie in a region, whether a point can be seen from the last
// camera that drew the world, whether a sphere hides behind occluders.
// Ray casts themselves are physics' (physics/raycast.h); the world's and
// the units' members only choose the mode.
//
// Query argument lists (find_units, find_units_quick, find_bodies): an
// optional leading Unit, left out of every result; any of the options
// "intersect" (candidates' collision shapes are tested against the query
// shape instead of their positions) and "disabled" (the unit manager's
// slots are walked whole, not only up to their first disabled unit); then
// a shape name and its values: "sphere" centre, radius; "aabb" two
// corners; "capsule", "cylinder", "cone" two points and a radius; "object"
// an Object3D; "unit" a unit (the sphere of its type's radius around it);
// "all". The values after the shape are slot values (none: every slot).
// An unknown shape name finds nothing; a value of the wrong kind throws
// script::TSError ("Unexpected type in variant call." or the conversion's
// own message). Results are new script vectors, nearest the query's
// centre first (equal distances in no fixed order).
//
// Candidates: find_bodies and find_units take the bodies of the current
// physics world (in a world, of a unit, in the slot mask); find_units
// lists each unit once, a body's position widened by its unit type's
// radius. find_units_quick takes the units of the unit manager's slots and
// tests each unit's own position widened by its type's radius; it needs no
// body.
//
// Main thread only; queries must not overlap (physics shares its
// broadphase buffers).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "scene/frustum.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

class UnitManager;

namespace kvr {

class Camera;
class Registry;
class Unit;

namespace script {
class ScriptVector;
}  // namespace script

// Lets physics' queries and ray casts read the slots of units (the unit
// slot lookup of physics/collectors.h).
void register_world_query_handlers(Registry& registry);

// The distances of the in-view test, engine units.
struct InViewOptions {
    float near_radius = 1500.0f;
    float margin = 300.0f;
    float far_limit = 15000.0f;
};

// The camera of the last frame that drew the world: its position, its six
// view planes (inward normals) and tan(fov / 2) / tan(30 degrees).
struct ViewState {
    Vector3 position;
    std::array<Frustum::Plane, 6> planes{};
    float distance_factor = 1.0f;

    static ViewState of_camera(const Camera& camera);
};

// The process's last view of the world; until one is recorded, a camera at
// the origin whose planes reject nothing.
const ViewState& last_world_view();
void record_world_view(const ViewState& view);

// Whether a position counts as seen: beyond the far limit (scaled by the
// distance factor) never; else the first plane that the position lies
// more than `margin` outside decides by the near radius, and the first it
// lies outside within the margin says yes.
bool is_in_view(const ViewState& view, const Vector3& position, float near_radius, float margin,
                float far_limit);
inline bool is_in_view(const ViewState& view, const Vector3& position, const InViewOptions& options) {
    return is_in_view(view, position, options.near_radius, options.margin, options.far_limit);
}

// The query members of the world; `units` may be null (no unit found by
// position then).
script::ScriptVector* find_units(const script::ArgumentList& arguments);
script::ScriptVector* find_units_quick(UnitManager* units, const script::ArgumentList& arguments);
script::ScriptVector* find_bodies(const script::ArgumentList& arguments);
// The bodies of the unit and of the units linked below it (breadth-first)
// whose positions lie within the radius of the centre; nearest first,
// equal distances in the order found. No physics query: bodies out of the
// physics world count too.
script::ScriptVector* bodies_of_unit_in_sphere(const Unit& unit, const Vector3& centre, float radius);
// (position, optional unit whose phantoms are left out): the phantoms
// whose broadphase box holds the point.
script::ScriptVector* find_phantoms(const script::ArgumentList& arguments);
// The list with "sphere" put in front, for the *_in_sphere members.
script::ArgumentList sphere_query(const script::ArgumentList& arguments);
// The list with the unit put in front, for a unit's own queries.
script::ArgumentList unit_query(const Unit* unit, const script::ArgumentList& arguments);

}  // namespace kvr
