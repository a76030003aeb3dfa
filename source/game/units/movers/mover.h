// Movers: what carries a unit over the world without making it a physics
// body, and their descriptions in unit types.
//
// A unit type describes its movers with `mover` elements; each becomes a
// MoverData (kind "havok": DefaultHavokMoverData, the default; "mesh":
// MeshCrawlerMoverData; any other kind: none). When a unit is spawned, each
// description makes a mover for it (create_mover), centred height_offset()
// above the unit's position; the unit owns its movers and the first is
// active. Each frame the active mover gets the move the unit wants
// (update) and the unit takes its position and rotation back from it.
//
// A mover keeps a position (its centre, cm), velocity (cm/s), gravity
// (cm/s^2, (0, 0, -982) at first), the acceleration collected since its
// last update (the next update with a time step uses it once and clears
// it), mass (kg) and its capsule's radius and straight height (cm). Every
// update with a time step starts alike (integrate): the target is the
// position + the displacement + dt x velocity + dt^2 / 2 x (acceleration +
// gravity); a step without time moves nothing. A target that is not
// finite (a velocity or acceleration without end) is refused: the mover
// stays, and a velocity that led there is dropped.
//
// Scripts see movers as objects of the classes below; the unit reads and
// writes the public state directly. Reading a description never fails:
// absent or unreadable attributes keep their defaults. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Mover;
class Unit;
class XMLNode;

class MoverData {
public:
    // The description of a `mover` element ("type": "havok" when absent,
    // or "mesh"); null for another type.
    static std::unique_ptr<MoverData> from_xml(const XMLNode& element);

    virtual ~MoverData() = default;
    // "size" (three numbers), "mass" and "name" (the empty name when
    // absent); each absent number, and each that is not finite, keeps its
    // value.
    virtual void load(const XMLNode& element);
    // A new mover of the description's kind, owned by the caller.
    virtual std::unique_ptr<Mover> create_mover(Unit* unit, const Vector3& position) const = 0;
    // How far above the unit's position the mover's centre sits.
    virtual float height_offset() const = 0;

    script::idstring name;
    // x: the capsule's diameter; z: its total height; y is kept, unused.
    Vector3 size{100.0f, 100.0f, 100.0f};
    float mass = 80.0f;
};

// Kind "havok": the capsule that walks through the physics world.
class DefaultHavokMoverData final : public MoverData {
public:
    void load(const XMLNode& element) override;
    std::unique_ptr<Mover> create_mover(Unit* unit, const Vector3& position) const override;
    // Half the capsule's total height (its radius when shorter).
    float height_offset() const override;

    float push_force = 0.25f;
    float max_floor_angle = 60.0f;       // degrees
    float max_hard_floor_angle = 60.0f;  // degrees
    float floor_timer_limit = 1.0f;      // seconds
};

// Kind "mesh": the mover that crawls on a model's surface.
class MeshCrawlerMoverData final : public MoverData {
public:
    std::unique_ptr<Mover> create_mover(Unit* unit, const Vector3& position) const override;
    float height_offset() const override { return 0.0f; }
};

class Mover : public Class<Mover, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x350519cb;
    static constexpr std::string_view script_name = "Mover";
    // A mover has no members of its own.
    static void register_members(script::MemberSet&) {}

    Mover(Unit* unit, const MoverData& data, const Vector3& position);
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;
    ~Mover() override = default;

    // Whether the mover can take over the unit where it stands; writes
    // where it would stand to free_position (when given).
    virtual bool can_activate(float max_distance, Vector3* free_position) = 0;
    virtual bool is_standing() const = 0;
    // Position, velocity, gravity and collected acceleration; nothing else.
    virtual void copy_state(const Mover& from);
    // One step of dt seconds: the unit wants the mover moved by the
    // displacement and facing the rotation.
    virtual void update(float dt, const Vector3& displacement, const GQuat& rotation) = 0;

    Unit* unit;
    script::idstring name;
    Vector3 position;
    Vector3 velocity;
    Vector3 gravity{0.0f, 0.0f, -982.0f};
    Vector3 acceleration;
    float mass;
    float radius;
    float height;
    GQuat rotation;

protected:
    // The start of every update with a time step.
    struct Step {
        Vector3 start;
        Vector3 acceleration;
        Vector3 target;
    };
    // Takes the collected acceleration (clearing it) and gives the target;
    // one that is not finite is the start, with no acceleration.
    Step integrate(float dt, const Vector3& displacement);
};

}  // namespace kvr
