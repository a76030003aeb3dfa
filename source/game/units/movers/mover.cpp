#include "game/units/movers/mover.h"

#include <algorithm>
#include <limits>

#include "game/units/movers/default_havok_mover.h"
#include "game/units/movers/mesh_crawler_mover.h"
#include "script/interned_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

std::unique_ptr<MoverData> MoverData::from_xml(const XMLNode& element) {
    script::idstring type = interned<"havok">();
    element.read_id(type, interned<"type">());
    std::unique_ptr<MoverData> data;
    if (type == interned<"havok">()) {
        data = std::make_unique<DefaultHavokMoverData>();
    } else if (type == interned<"mesh">()) {
        data = std::make_unique<MeshCrawlerMoverData>();
    } else {
        // Said here, once, rather than each attribute as unread.
        element.warn_unread(interned<"type">(), type.text(), "is none of havok, mesh; it makes no mover");
        element.mark_tree_read();
        return nullptr;
    }
    data->load(element);
    return data;
}

// A number that is not finite keeps the field (with the reader's warning):
// it would place the mover at NaN or push bodies with it.
// A size of no width lets the walker fall through the world, one past a
// kilometre puts its capsule's points past what the physics can place, a negative mass
// or push throws what it meets the wrong way, and a floor angle past the
// vertical makes every wall a floor: refused with the range, the default kept.
void MoverData::load(const XMLNode& element) {
    const idstring size_name = interned<"size">();
    Vector3 given = size;
    if (read_finite_vector3(element, given, size_name)) {
        // The capsule is size.x wide and size.z tall; size.y is not read.
        constexpr float largest = 100000.0f;  // centimetres
        if (given.x > 0.0f && given.z > 0.0f && given.x <= largest && given.z <= largest) {
            size = given;
        } else {
            element.warn_unread(size_name, *element.find_parameter(size_name, nullptr),
                                "is no capsule size: its first and third numbers must be above 0 and at most "
                                "100000 (centimetres); it is ignored");
        }
    }
    element.read_float(mass, interned<"mass">(), {0.0f, std::numeric_limits<float>::max()});
    name = {};
    element.read_id(name, interned<"name">());
}

void DefaultHavokMoverData::load(const XMLNode& element) {
    MoverData::load(element);
    element.read_float(push_force, interned<"push_force">(), {0.0f, std::numeric_limits<float>::max()});
    element.read_float(max_floor_angle, interned<"max_floor_angle">(), {0.0f, 90.0f});
    element.read_float(max_hard_floor_angle, interned<"max_hard_floor_angle">(), {0.0f, 90.0f});
    read_finite_float(element, floor_timer_limit, interned<"floor_timer_limit">());
}

std::unique_ptr<Mover> DefaultHavokMoverData::create_mover(Unit* unit, const Vector3& position) const {
    return std::make_unique<DefaultHavokMover>(unit, *this, position);
}

float DefaultHavokMoverData::height_offset() const { return (size.x + std::max(size.z - size.x, 0.0f)) * 0.5f; }

std::unique_ptr<Mover> MeshCrawlerMoverData::create_mover(Unit* unit, const Vector3& position) const {
    return std::make_unique<MeshCrawlerMover>(unit, *this, position);
}

Mover::Mover(Unit* unit_, const MoverData& data, const Vector3& position_)
    : unit(unit_),
      name(data.name),
      position(position_),
      mass(data.mass),
      radius(data.size.x * 0.5f),
      height(std::max(data.size.z - data.size.x, 0.0f)) {}

void Mover::copy_state(const Mover& from) {
    position = from.position;
    velocity = from.velocity;
    gravity = from.gravity;
    acceleration = from.acceleration;
}

Mover::Step Mover::integrate(float dt, const Vector3& displacement) {
    Step step{position, acceleration, {}};
    acceleration = {};
    const float h = dt * dt * 0.5f;
    step.target = step.start + displacement + velocity * dt + step.acceleration * h + gravity * h;
    if (!Vector3::is_finite(step.target)) {
        // Refused: nothing moves, and a velocity that led there is dropped.
        if (!Vector3::is_finite(velocity)) velocity = {};
        step.target = step.start;
        step.acceleration = {};
    }
    return step;
}

}  // namespace kvr
