#include "physics/collision_filter.h"

#include "physics/body_template.h"
#include "physics/collectors.h"
#include "physics/physic.h"

namespace kvr {

namespace {

MoverUnitLookup mover_unit_lookup = nullptr;
UnitSlotLookup slot_lookup = nullptr;
UnitRadiusLookup radius_lookup = nullptr;

CollisionPairSubject subject_of(const Body& body) {
    CollisionPairSubject subject;
    subject.body_template = &body.parameters();
    subject.unit = body.unit();
    subject.ignored_unit = body.collision_exempt_unit();
    subject.ray_mode = static_cast<std::int32_t>(body.kit_object()->property(property_ray_response));
    subject.keyframed_or_fixed = body.is_keyframed() || body.is_fixed();
    return subject;
}

static_assert(sizeof(std::intptr_t) >= 8, "property_pair_groups packs two 32-bit masks");

constexpr std::uint32_t pair_flags = body_flags::collides_as_ray | body_flags::minor_body |
                                     body_flags::no_collision | body_flags::ignore_static;
static_assert((pair_flags & (pair_state::present | pair_state::ray_blocks | pair_state::kinematic)) == 0);

// The stored exempt unit is an address: a match counts only while the body
// says that unit still lives (a new unit may sit at a destroyed one's).
bool still_exempt(const rigid_body::WorldObject& object) {
    const auto* body = reinterpret_cast<const Body*>(object.property(property_body));
    return body != nullptr && body->collision_exempt_unit() != nullptr;
}

// test_collision_pair over two packed records, in its order.
bool test_packed_pair(const rigid_body::WorldObject& a, std::uint32_t sa, const rigid_body::WorldObject& b,
                      std::uint32_t sb) {
    using namespace body_flags;
    const std::intptr_t unit_a = a.property(property_unit);
    const std::intptr_t unit_b = b.property(property_unit);
    if (unit_a == unit_b) {
        const auto ga = static_cast<std::uint64_t>(a.property(property_pair_groups));
        const auto gb = static_cast<std::uint64_t>(b.property(property_pair_groups));
        if ((gb & (ga >> 32)) == 0 || (ga & (gb >> 32)) == 0) return false;
    }
    const std::intptr_t ignored_a = a.property(property_exempt_unit);
    const std::intptr_t ignored_b = b.property(property_exempt_unit);
    if ((ignored_a != 0 && ignored_a == unit_b && still_exempt(a)) ||
        (ignored_b != 0 && ignored_b == unit_a && still_exempt(b)))
        return false;
    if ((sa & collides_as_ray) != 0) return (sb & pair_state::ray_blocks) != 0;
    if ((sb & collides_as_ray) != 0) return (sa & pair_state::ray_blocks) != 0;
    if ((sa & sb & minor_body) != 0) return false;
    if (((sa | sb) & no_collision) != 0) return false;
    if ((sa & sb & pair_state::kinematic) != 0) return false;
    if (((sa & ignore_static) != 0 && (sb & pair_state::kinematic) != 0) ||
        ((sb & ignore_static) != 0 && (sa & pair_state::kinematic) != 0))
        return false;
    return true;
}

bool has_flag(const CollisionPairInfo& info, std::uint32_t flag) {
    return info.body != nullptr && info.body->parameters().has(flag);
}

}  // namespace

CollisionPairInfo::CollisionPairInfo(const rigid_body::WorldObject& kit) : object(&kit), is_phantom(kit.is_phantom()) {
    if (is_phantom) {
        phantom = reinterpret_cast<Phantom*>(kit.property(property_phantom));
        physic = phantom;
    } else {
        body = reinterpret_cast<Body*>(kit.property(property_body));
        physic = body;
    }
    if (physic != nullptr) unit = reinterpret_cast<const Unit*>(kit.property(property_unit));
}

void set_mover_unit_lookup(MoverUnitLookup lookup) { mover_unit_lookup = lookup; }

void set_unit_slot_lookup(UnitSlotLookup lookup) {
    slot_lookup = lookup;
    note_unit_slot_change();
}

std::int32_t unit_slot(const Unit* unit) { return slot_lookup != nullptr ? slot_lookup(unit) : -1; }

void set_unit_radius_lookup(UnitRadiusLookup lookup) { radius_lookup = lookup; }

float unit_radius(const Unit* unit) { return radius_lookup != nullptr ? radius_lookup(unit) : 0.0f; }

void store_pair_record(const Body& body) {
    rigid_body::WorldObject* object = body.kit_object();
    if (object == nullptr) return;
    const CollisionPairSubject subject = subject_of(body);
    std::uint32_t state = pair_state::present | (subject.body_template->flags & pair_flags);
    if (subject.ray_mode == ray_block) state |= pair_state::ray_blocks;
    if (subject.keyframed_or_fixed) state |= pair_state::kinematic;
    const std::uint64_t groups =
        (std::uint64_t{subject.body_template->collision_group} << 32) | subject.body_template->collides_with;
    object->set_property(property_pair_groups, static_cast<std::intptr_t>(groups));
    object->set_property(property_pair_state, static_cast<std::intptr_t>(state));
    object->set_property(property_exempt_unit, reinterpret_cast<std::intptr_t>(subject.ignored_unit));
}

bool CollisionFilter::is_collision_enabled(const rigid_body::WorldObject& a,
                                           const rigid_body::WorldObject& b) const {
    const auto state_a = static_cast<std::uint32_t>(a.property(property_pair_state));
    const auto state_b = static_cast<std::uint32_t>(b.property(property_pair_state));
    if ((state_a & state_b & pair_state::present) != 0) return test_packed_pair(a, state_a, b, state_b);
    const CollisionPairInfo first(a);
    const CollisionPairInfo second(b);
    if (!first.is_phantom && !second.is_phantom) {
        if (first.body == nullptr || second.body == nullptr) return false;
        return test_collision_pair(subject_of(*first.body), subject_of(*second.body));
    }
    const std::intptr_t kind_a = first.is_phantom ? a.property(property_phantom_kind) : 0;
    const bool a_decides =
        first.is_phantom && (!second.is_phantom || kind_a == phantom_mover || kind_a == phantom_mover_push ||
                             kind_a == phantom_wheel);
    const CollisionPairInfo& decider = a_decides ? first : second;
    const CollisionPairInfo& other = a_decides ? second : first;
    std::intptr_t kind = decider.object->property(property_phantom_kind);
    if (kind != phantom_mover && kind != phantom_mover_push && kind != phantom_swept_point &&
        decider.object->filter_word() == wheel_filter_word)
        kind = phantom_wheel;
    switch (kind) {
        case phantom_mover: {
            if (!has_flag(other, body_flags::collides_with_mover)) return false;
            const std::intptr_t mover = decider.object->property(property_excluded_mover);
            if (mover == 0) return true;
            // A mover of no unit leaves out no unit's bodies (nor the level's).
            const Unit* mover_unit = mover_unit_lookup != nullptr ? mover_unit_lookup(mover) : nullptr;
            return mover_unit == nullptr || other.unit != mover_unit;
        }
        case phantom_mover_push: return has_flag(other, body_flags::pushed_by_mover);
        case phantom_swept_point:
            return other.body != nullptr &&
                   reinterpret_cast<Body*>(decider.object->property(property_excluded_body)) != other.body;
        case phantom_wheel: return has_flag(other, body_flags::collides_with_wheels);
        default: return true;
    }
}

void SlotFilter::collect(KitObject object) {
    const CollisionPairInfo info(*object);
    if (info.unit == nullptr) return;
    const std::int32_t slot = unit_slot(info.unit);
    if (slot >= 0 && mask_.test(slot)) next_.collect(object);
}

}  // namespace kvr
