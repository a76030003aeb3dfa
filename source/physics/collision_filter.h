// The filter the physics world gives its kit world: whether two world
// objects may touch or overlap, decided from what the game attached to them
// (PhysicProperty keys) and the pair test of their bodies (body_template.h).
// It keeps no state.
//
// Pairs of bodies: the pair test when both belong to a Body, else no. A pair
// with a phantom: the deciding phantom is the first when it is a mover,
// mover-push or wheel phantom, else the second (or the only phantom); by its
// kind, movers touch bodies that collide with movers (and not their own
// unit's), push capsules bodies pushed by movers, swept-point phantoms any
// body but their excluded one, wheel phantoms (also any phantom whose filter
// word is 0xf0000000) bodies that collide with wheels; plain phantoms
// overlap everything.
//
// Rays: see is_ray_enabled.
//
// Called by the kit from inside its steps and queries; reads only.
#pragma once

#include <cstdint>

#include "platform/rigid_body/kit_world.h"

namespace kvr {

// Keys of the properties the game attaches to kit world objects. The unit
// and the ray types are copies of the Physic's, kept in step by it, so that
// a ray's filter judges each candidate without reading the Physic.
enum PhysicProperty : std::int32_t {
    property_body = 0,
    property_phantom = 1,
    property_unit = 2,
    property_ray_response = 3,
    property_phantom_kind = 4,
    property_excluded_body = 5,
    property_excluded_mover = 6,
    property_ray_types = 7,
    // What the pair test reads of a body, kept on its kit object by the body
    // so that the filter, asked for each overlapping pair every step, reads
    // no game object: collision group << 32 | collides-with mask, the state
    // bits below, and the unit whose collisions the body ignores.
    property_pair_groups = 8,
    property_pair_state = 9,
    property_exempt_unit = 10,
};

// Bits of property_pair_state: the template flags the pair test reads at
// their own places, and three of its own.
namespace pair_state {
inline constexpr std::uint32_t present = 0x100000;
inline constexpr std::uint32_t ray_blocks = 0x200000;
inline constexpr std::uint32_t kinematic = 0x400000;
}  // namespace pair_state

enum PhantomKind : std::int32_t {
    phantom_plain = 0,
    phantom_mover = 3,
    phantom_mover_push = 4,
    phantom_swept_point = 5,
    phantom_wheel = 7,
    phantom_ray_probe = 8,
};

inline constexpr std::uint32_t wheel_filter_word = 0xf0000000u;

class Body;
class Phantom;
class Physic;
class Unit;

// What the game attached to one kit world object.
struct CollisionPairInfo {
    CollisionPairInfo() = default;
    explicit CollisionPairInfo(const rigid_body::WorldObject& object);

    const rigid_body::WorldObject* object = nullptr;
    bool is_phantom = false;
    Body* body = nullptr;
    Phantom* phantom = nullptr;
    Physic* physic = nullptr;
    const Unit* unit = nullptr;
};

// The unit of a mover, which the units library knows; until it registers
// one, excluded movers have no unit.
using MoverUnitLookup = const Unit* (*)(std::intptr_t mover);
void set_mover_unit_lookup(MoverUnitLookup lookup);

// Writes what the pair test reads of the body onto its kit object; the body
// calls it again whenever its motion type or ignored unit changes.
void store_pair_record(const Body& body);

class CollisionFilter final : public rigid_body::CollisionFilter {
public:
    bool is_collision_enabled(const rigid_body::WorldObject& a, const rigid_body::WorldObject& b) const override;
    // A ray whose filter information is a RaycastParameters strikes what
    // it accepts (raycast.h); a ray without any strikes everything.
    bool is_ray_enabled(const rigid_body::RayInput& input,
                        const rigid_body::WorldObject& object) const override;
};

}  // namespace kvr
