// Body templates: the physical and behavioural record every rigid body and
// phantom carries, and the pair test of two physics objects.
//
// A BodyTemplate is a plain record copied by value into each physics
// object. Named templates come from the physics settings file
// (BodyTemplateDatabase); body descriptions start from one and apply their
// own keys with read(). A new record takes its damping, friction and
// restitution from the database at the time it is made.
//
// Reading never fails on unknown or malformed keys (booleans are "true" or
// not; a number, or a list of them, that is not wholly finite numbers is
// reported with its file and line and leaves its field as it was, see
// xml/finite_attributes.h); a slot-mask key naming a slot outside 0 to 63
// throws kvr::ErrorWithCStack (slot_mask.h). Making a template, or reading
// one, needs the database: without it they throw
// kvr::ErrorWithCStack "[BodyTemplate] No body-template database".
//
// Main thread only.
#pragma once

#include <cstdint>

#include "physics/slot_mask.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;
class Unit;

namespace body_flags {
inline constexpr std::uint32_t keyframed = 0x1;
inline constexpr std::uint32_t fixed = 0x2;
inline constexpr std::uint32_t collides_with_mover = 0x4;
inline constexpr std::uint32_t pushed_by_mover = 0x8;
inline constexpr std::uint32_t minor_body = 0x10;
inline constexpr std::uint32_t no_collision = 0x20;
inline constexpr std::uint32_t ignore_static = 0x40;
inline constexpr std::uint32_t collision_force_from_mover = 0x80;
inline constexpr std::uint32_t give_standing_velocity = 0x100;
inline constexpr std::uint32_t get_standing_weight = 0x200;
inline constexpr std::uint32_t editable = 0x400;
inline constexpr std::uint32_t collides_as_ray = 0x800;
inline constexpr std::uint32_t synchronized = 0x1000;
inline constexpr std::uint32_t collides_with_wheels = 0x2000;
inline constexpr std::uint32_t novodex_disabled = 0x4000;
inline constexpr std::uint32_t novodex_exclusive = 0x8000;
inline constexpr std::uint32_t welded = 0x10000;
inline constexpr std::uint32_t defaults = 0x308c;
}  // namespace body_flags

// Ray modes of a physics object.
enum RayMode : std::int32_t { ray_block = 0, ray_pass = 1, ray_ignore = 2 };

struct CollisionReaction {
    std::int32_t effect_index = -1;  // filled on first use, never read from XML
    script::idstring effect;
    float effect_filter = 0.0f;
    script::idstring script_tag;
    float script_filter = 0.0f;
    float script_quiet_time = 0.0f;
    float effect_quiet_time = 0.0f;
    SlotMask script_slot_mask = SlotMask::all();
    SlotMask effect_slot_mask = SlotMask::all();
};

struct WaterReaction {
    std::int32_t effect_index = -1;
    script::idstring effect;
    float effect_filter = 0.0f;
    script::idstring script_tag;
    float script_filter = 0.0f;
};

struct BodyTemplate {
    using idstring = script::idstring;

    idstring name;
    std::uint32_t collision_group = 0xffffffffu;
    std::uint32_t collides_with = 0xffffffffu;
    bool collides_with_given = false;
    bool start_active = true;
    std::int32_t ray_mode = ray_block;
    std::uint32_t ray_types = 3;  // "body" and "phantom"
    std::int32_t material = 0;    // "none"
    float angular_damping;
    float linear_damping;
    float friction;
    float restitution;
    CollisionReaction collision;
    WaterReaction enter_water;
    WaterReaction exit_water;
    idstring activate_tag;
    idstring deactivate_tag;
    idstring on_collision;
    float filter_velocity = 0.0f;
    std::uint32_t flags = body_flags::defaults;
    idstring tag;
    float max_velocity = -1.0f;
    float max_angular_velocity = 45.0f;  // radians per second
    bool sweep = false;
    float sweep_velocity = 1000.0f;
    bool max_walk_angle_given = false;
    float max_walk_cosine = 0.5f;

    // The defaults, with the database's damping, friction and restitution.
    BodyTemplate();

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }

    // Applies the keys of one element to the record.
    void read(const XMLNode& element);
    // When the element has the key: sets the bit for "true", clears it for
    // any other text, and answers true; otherwise changes nothing.
    bool read_flag(const XMLNode& element, script::idstring key, std::uint32_t bit);
};

// What the pair test reads of one physics object.
struct CollisionPairSubject {
    const BodyTemplate* body_template = nullptr;
    const Unit* unit = nullptr;          // null: no unit
    const Unit* ignored_unit = nullptr;  // whose collisions it ignores; null for none
    std::int32_t ray_mode = ray_block;   // as set on the kit object
    bool keyframed_or_fixed = false;     // by motion type
};

// Whether two physics objects may collide: group masks within one unit,
// ignored units, collides-as-ray, minor bodies, no_collision, static pairs
// and ignore_static, in that order.
bool test_collision_pair(const CollisionPairSubject& a, const CollisionPairSubject& b);

}  // namespace kvr
