#include "physics/constraints.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "physics/body_template.h"
#include "physics/collision_filter.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_constraints.h"
#include "platform/rigid_body/kit_world.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"
#include "script/variant.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"
#include "utility/text/number_text.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;
using rigid_body::Constraint;
using rigid_body::SpringDamperMotor;

constexpr float degrees = 0.017453292f;

using ObjectMap = std::map<idstring, Object3D*>;

const std::vector<std::string_view> vector_words = {"vector", "xaxis", "yaxis", "zaxis", "position"};

std::vector<std::string_view> object_names(const ObjectMap& objects) {
    std::vector<std::string_view> names;
    for (const auto& [name, object] : objects) {
        if (object != nullptr) names.push_back(name.text());
    }
    return names;
}

// "kind:rest": "vector" reads three numbers, "xaxis", "yaxis", "zaxis" and
// "position" a row of the named object's world matrix; anything else (no
// colon, an unknown word or object) is said and leaves the value. Answers
// whether a value was taken.
bool read_constraint_vector(const XMLNode& element, idstring attribute, const ObjectMap& objects,
                            Vector3& value) {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) return false;
    const std::size_t colon = text->find(':');
    if (colon == std::string::npos) {
        warn_data_value("Physics", element, attribute,
                        "has no kind word (vector:, position:, xaxis:, yaxis: or zaxis:); it is ignored");
        return false;
    }
    // One word: blanks around it skipped, reading stops at a blank.
    const std::string_view head = std::string_view(*text).substr(0, colon);
    const std::size_t begin = head.find_first_not_of(" \t\n\r\f\v");
    const std::size_t end =
        begin == std::string_view::npos ? begin : head.find_first_of(" \t\n\r\f\v", begin);
    const std::string_view word = begin == std::string_view::npos
                                      ? std::string_view()
                                      : head.substr(begin, end == std::string_view::npos ? end : end - begin);
    std::string_view rest = std::string_view(*text).substr(colon + 1);
    if (word == "vector") {
        // One to three finite numbers; components not given keep their
        // values. Anything else is said and changes nothing.
        float read[3] = {value.x, value.y, value.z};
        std::size_t count = 0;
        if (read_float_list(rest, read, 3, count) != NumberFault::none) {
            script::warn("Physics",
                         attribute.text() + "=\"" + *text +
                             "\": what follows \"vector:\" is not 1 to 3 finite numbers; it is ignored",
                         element.location_text());
            return false;
        }
        value = {read[0], read[1], read[2]};
        return true;
    }
    int row = -1;
    if (word == "xaxis") row = 0;
    else if (word == "yaxis") row = 1;
    else if (word == "zaxis") row = 2;
    else if (word == "position") row = 3;
    if (row < 0) {
        DataPlace place = data_value_place(element, attribute);
        place.value = std::string(word.substr(0, 255));
        warn_data_place(
            "Physics", place,
            "has no known kind word (vector:, position:, xaxis:, yaxis: or zaxis:); it is ignored",
            vector_words);
        return false;
    }
    const auto found = objects.find(idstring(std::string(rest)));
    if (found == objects.end() || found->second == nullptr) {
        DataPlace place = data_value_place(element, attribute);
        place.value = std::string(rest);
        warn_data_place("Physics", place, "names no object of the file; it is ignored",
                        object_names(objects));
        return false;
    }
    const Matrix4& m = found->second->world_transform();
    value = {m.m[row][0], m.m[row][1], m.m[row][2]};
    return true;
}

// An axis read as no direction: z is taken when the record is resolved.
void read_constraint_axis(const XMLNode& element, idstring attribute, const ObjectMap& objects,
                          Vector3& value) {
    if (read_constraint_vector(element, attribute, objects, value) && value.length_squared() <= 1e-6f)
        warn_data_value("Physics", element, attribute,
                        "is no direction (zero length); the axis (0 0 1) is taken");
}

// inverse(qB) x qA of two named objects, when both are found.
void read_target_pair(const XMLNode& element, const ObjectMap& objects, ConstraintInfo& info) {
    const std::string* a = element.find_parameter(interned<"target_a">(), nullptr);
    const std::string* b = element.find_parameter(interned<"target_b">(), nullptr);
    if (a == nullptr || b == nullptr) return;
    const auto object_a = objects.find(idstring(*a));
    const auto object_b = objects.find(idstring(*b));
    if (object_a == objects.end() || object_b == objects.end() || object_a->second == nullptr ||
        object_b->second == nullptr)
        return;
    GQuat qa;
    GQuat qb;
    qa.set_from_matrix(object_a->second->world_transform());
    qb.set_from_matrix(object_b->second->world_transform());
    qb.invert();
    info.target_rotation = GQuat::multiply(qb, qa);
    info.has_target = true;
}

void read_settings(const XMLNode& element, const ObjectMap& objects, ConstraintInfo& info) {
    if (element.read_id(info.body_a, interned<"body_a">()))
        info.body_a_place = data_value_place(element, interned<"body_a">());
    if (element.read_id(info.body_b, interned<"body_b">()))
        info.body_b_place = data_value_place(element, interned<"body_b">());
    read_constraint_vector(element, interned<"pivot">(), objects, info.pivot);
    read_constraint_vector(element, interned<"pivot_a">(), objects, info.pivot_a);
    read_constraint_vector(element, interned<"pivot_b">(), objects, info.pivot_b);
    read_constraint_axis(element, interned<"axis">(), objects, info.axis);
    read_constraint_axis(element, interned<"twist_axis">(), objects, info.twist_axis);
    read_constraint_axis(element, interned<"plane_axis">(), objects, info.plane_axis);
    read_finite_float(element, info.twist_min, interned<"twist_min">(), "ConstraintManager");
    read_finite_float(element, info.twist_max, interned<"twist_max">(), "ConstraintManager");
    read_finite_float(element, info.plane_min, interned<"plane_min">(), "ConstraintManager");
    read_finite_float(element, info.plane_max, interned<"plane_max">(), "ConstraintManager");
    read_finite_float(element, info.cone, interned<"cone">(), "ConstraintManager");
    read_finite_float(element, info.friction, interned<"friction">(), "ConstraintManager");
    read_finite_float(element, info.min_limit, interned<"min_limit">(), "ConstraintManager");
    read_finite_float(element, info.max_limit, interned<"max_limit">(), "ConstraintManager");
    read_finite_float(element, info.min_angle, interned<"min_angle">(), "ConstraintManager");
    read_finite_float(element, info.max_angle, interned<"max_angle">(), "ConstraintManager");
    read_target_pair(element, objects, info);
    read_finite_float(element, info.spring_constant, interned<"spring_constant">(), "ConstraintManager");
    read_finite_float(element, info.max_force, interned<"max_force">(), "ConstraintManager");
    read_finite_float(element, info.target_angle, interned<"target_angle">(), "ConstraintManager");
    read_finite_float(element, info.target_position, interned<"target_position">(), "ConstraintManager");
    // Components the text does not give are 0, not the default axis's.
    if (Vector3 axis; read_finite_vector3(element, axis, interned<"target_axis">(), "ConstraintManager"))
        info.target_axis = axis;
    read_finite_float(element, info.damping, interned<"damping">(), "ConstraintManager");
    read_finite_float(element, info.restore_stiffness, interned<"restore_stiffness">(), "ConstraintManager");
    read_finite_float(element, info.restore_damping, interned<"restore_damping">(), "ConstraintManager");
    read_finite_float(element, info.breaking_threshold, interned<"breaking_threshold">(),
                      "ConstraintManager");
}

Vector3 normalize_axis(const Vector3& axis) {
    return axis.length_squared() <= 1e-6f ? Vector3{0.0f, 0.0f, 1.0f} : axis.normalized();
}

Vector3 rotate_by(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// A point in the space of the object a body drives (identity without one).
Vector3 in_owner_space(const Body& body, const Vector3& point) {
    const Object3D* owner = body.owner();
    if (owner == nullptr) return point;
    const Matrix4& m = owner->world_transform();
    const Vector3 d = point - owner->world_position();
    return {m.m[0][0] * d.x + m.m[0][1] * d.y + m.m[0][2] * d.z, m.m[1][0] * d.x + m.m[1][1] * d.y + m.m[1][2] * d.z,
            m.m[2][0] * d.x + m.m[2][1] * d.y + m.m[2][2] * d.z};
}

// A world direction in the frame of a kit body (its rotation's columns).
rigid_body::Vector4 into_frame(const rigid_body::Rotation& r, const rigid_body::Vector4& v) {
    return {r.column[0].x * v.x + r.column[0].y * v.y + r.column[0].z * v.z,
            r.column[1].x * v.x + r.column[1].y * v.y + r.column[1].z * v.z,
            r.column[2].x * v.x + r.column[2].y * v.y + r.column[2].z * v.z, 0.0f};
}

rigid_body::Vector4 point_in_frame(const rigid_body::Transform& t, const rigid_body::Vector4& p) {
    const rigid_body::Vector4 d{p.x - t.translation.x, p.y - t.translation.y, p.z - t.translation.z, 0.0f};
    return into_frame(t.rotation, d);
}

SpringDamperMotor* make_motor(const ResolvedConstraintInfo& info, float target) {
    auto* motor = new SpringDamperMotor;
    motor->target = target;
    motor->spring_term = 1.0f / info.spring_constant;
    motor->max_force = info.max_force;
    motor->damping = info.damping;
    return motor;
}

// The powered prismatic's slide: rotation locked as it is now, the axis and
// two directions across it in A's frame.
rigid_body::GenericSlide generic_slide(const ResolvedConstraintInfo& info, const rigid_body::RigidBody& a,
                                       const rigid_body::RigidBody& b) {
    const rigid_body::Transform ta = a.transform();
    const rigid_body::Transform tb = b.transform();
    const rigid_body::Vector4 pivot = to_havok(info.pivot);
    rigid_body::GenericSlide slide;
    slide.pivot_a = point_in_frame(ta, pivot);
    slide.pivot_b = point_in_frame(tb, pivot);
    const rigid_body::Vector4 axis = into_frame(ta.rotation, {info.axis.x, info.axis.y, info.axis.z, 0.0f});
    const Vector3 a_axis{axis.x, axis.y, axis.z};
    Vector3 p = a_axis;
    if (std::abs(p.x) < 0.01f) p.x = 1.0f;
    else if (std::abs(p.y) < 0.01f) p.y = 1.0f;
    else p.x = 0.0f;
    Vector3 first = p - a_axis * Vector3::dot(p, a_axis);
    first = first.length() < 0.0001f ? Vector3{} : first.normalized();
    const Vector3 second = Vector3::cross(a_axis, first);
    slide.linear_basis[0] = axis;
    slide.linear_basis[1] = {first.x, first.y, first.z, 0.0f};
    slide.linear_basis[2] = {second.x, second.y, second.z, 0.0f};
    slide.minimum = 0.01f * info.min_limit;
    slide.maximum = 0.01f * info.max_limit;
    return slide;
}

// The kit constraint of a record, wrapped as it asks; null when it cannot
// be built.
Constraint* build_kit_constraint(const ResolvedConstraintInfo& info, rigid_body::World* world) {
    if (info.body_a == nullptr || info.body_b == nullptr || info.body_a == info.body_b) return nullptr;
    rigid_body::RigidBody* a = info.body_a->rigid_body();
    rigid_body::RigidBody* b = info.body_b->rigid_body();
    if (a == nullptr || b == nullptr || a == b) return nullptr;
    const rigid_body::Vector4 pivot = to_havok(info.pivot);
    const rigid_body::Vector4 axis{info.axis.x, info.axis.y, info.axis.z, 0.0f};
    rigid_body::RagdollLimits ragdoll;
    ragdoll.twist_min = info.twist_min;
    ragdoll.twist_max = info.twist_max;
    ragdoll.plane_min_sine = std::sin(info.plane_min);
    ragdoll.plane_max_sine = std::sin(info.plane_max);
    ragdoll.cone_cosine = std::cos(info.cone);
    ragdoll.friction = info.friction;
    const rigid_body::Vector4 twist{info.twist_axis.x, info.twist_axis.y, info.twist_axis.z, 0.0f};
    const rigid_body::Vector4 plane{info.plane_axis.x, info.plane_axis.y, info.plane_axis.z, 0.0f};

    Constraint* made = nullptr;
    SpringDamperMotor* motor = nullptr;
    const idstring kind = info.kind;
    if (kind == interned<"ball_and_socket">()) {
        made = Constraint::ball_and_socket(a, b, to_havok(in_owner_space(*info.body_a, info.pivot)),
                                           to_havok(in_owner_space(*info.body_b, info.pivot)));
    } else if (kind == interned<"hinge">()) {
        made = Constraint::hinge(a, b, pivot, axis);
    } else if (kind == interned<"limited_hinge">()) {
        made = Constraint::limited_hinge(a, b, pivot, axis, info.min_angle, info.max_angle, info.friction);
    } else if (kind == interned<"powered_hinge">()) {
        motor = make_motor(info, info.target_angle);
        made = Constraint::powered_hinge(a, b, pivot, axis, info.min_angle, info.max_angle, info.friction, motor,
                                         false, true);
    } else if (kind == interned<"stiff_spring">()) {
        made = Constraint::stiff_spring(a, b, to_havok(info.pivot_a), to_havok(info.pivot_b));
    } else if (kind == interned<"ragdoll">()) {
        made = Constraint::ragdoll(a, b, pivot, twist, plane, ragdoll);
    } else if (kind == interned<"powered_ragdoll">()) {
        motor = make_motor(info, 0.0f);
        GQuat target = info.target_rotation;
        if (!info.has_target) target = GQuat::from_axis_angle(normalize_axis(info.target_axis), info.target_angle);
        made = Constraint::powered_ragdoll(a, b, pivot, twist, plane, ragdoll, motor, to_havok_quaternion(target));
    } else if (kind == interned<"prismatic">() || kind == interned<"fixed">()) {
        made = Constraint::prismatic(a, b, pivot, axis, 0.01f * info.min_limit, 0.01f * info.max_limit,
                                     info.friction);
    } else if (kind == interned<"powered_prismatic">()) {
        motor = make_motor(info, 0.01f * info.target_position);
        made = Constraint::generic(a, b, generic_slide(info, *a, *b), motor);
    }
    rigid_body::release(motor);
    if (made == nullptr) return nullptr;

    if (info.restore_damping >= 0.0f || info.restore_stiffness >= 0.0f) {
        Constraint* wrapper = Constraint::malleable(made);
        if (info.restore_stiffness > 0.0f) wrapper->set_stiffness(info.restore_stiffness);
        if (info.restore_damping > 0.0f) wrapper->set_damping(info.restore_damping);
        made->remove_reference();
        made = wrapper;
    }
    if (info.breaking_threshold > 0.0f) {
        Constraint* wrapper = Constraint::breakable(world, made);
        wrapper->set_threshold(info.breaking_threshold * info.breaking_threshold);
        wrapper->set_remove_when_broken(true);
        made->remove_reference();
        made = wrapper;
    }
    return made;
}

// A body name that names no body (the world body stands in), said where
// it is written with the nearest body's name.
void say_unknown_body(idstring name, const DataPlace& place, const ConstraintBodyLookup& bodies,
                      const ConstraintBodyNames& body_names) {
    if (name.empty() || name == interned<"@world">() || bodies(name) != nullptr) return;
    std::vector<std::string> names = body_names ? body_names() : std::vector<std::string>();
    names.emplace_back("@world");
    const std::vector<std::string_view> known(names.begin(), names.end());
    warn_data_place("ConstraintManager", place, "names no body; the world body is joined in its place",
                    known);
}

Body* body_of(const rigid_body::RigidBody* kit) {
    return kit != nullptr ? reinterpret_cast<Body*>(kit->property(property_body)) : nullptr;
}

void wake(Body* body) {
    if (body != nullptr && body->in_world() && body->rigid_body() != nullptr) body->rigid_body()->activate();
}

}  // namespace

// --- Records ------------------------------------------------------------------

ResolvedConstraintInfo ResolvedConstraintInfo::resolve(const ConstraintInfo& info, const ConstraintBodyLookup& bodies,
                                                       Body* world_body, const Matrix4& placement) {
    ResolvedConstraintInfo resolved;
    static_cast<ConstraintSettings&>(resolved) = info;
    auto find = [&](idstring name) -> Body* {
        if (name == interned<"@world">() || !bodies) return world_body;
        Body* body = bodies(name);
        return body != nullptr ? body : world_body;
    };
    resolved.body_a = find(info.body_a);
    resolved.body_b = find(info.body_b);
    resolved.pivot = Vector3::transform(info.pivot, placement);
    resolved.pivot_a = Vector3::transform(info.pivot_a, placement);
    resolved.pivot_b = Vector3::transform(info.pivot_b, placement);
    resolved.axis = rotate_by(normalize_axis(info.axis), placement);
    resolved.twist_axis = rotate_by(normalize_axis(info.twist_axis), placement);
    resolved.plane_axis = rotate_by(normalize_axis(info.plane_axis), placement);
    for (float* angle : {&resolved.twist_min, &resolved.twist_max, &resolved.plane_min, &resolved.plane_max,
                         &resolved.cone, &resolved.min_angle, &resolved.max_angle, &resolved.target_angle}) {
        *angle *= degrees;
    }
    return resolved;
}

ResolvedConstraintInfo ResolvedConstraintInfo::from_script_arguments(idstring kind,
                                                                     const script::ArgumentList& arguments) {
    if (kind != interned<"limited_hinge">())
        throw ErrorWithCStack("[ConstraintManager] Can only script create limited hinge.");
    if (arguments.size() != 8) throw ErrorWithCStack("[ConstraintManager] Need 8 arguments to make a limited hinge.");
    ResolvedConstraintInfo info;
    info.kind = kind;
    info.enable = true;
    info.name = arguments[0].to_id();
    info.body_a = script::to_native<Body>(arguments[1]);
    info.body_b = script::to_native<Body>(arguments[2]);
    info.pivot = script::detail::Param<Vector3>::get(arguments[3]);
    info.axis = script::detail::Param<Vector3>::get(arguments[4]);
    info.min_angle = script::detail::Param<float>::get(arguments[5]) * degrees;
    info.max_angle = script::detail::Param<float>::get(arguments[6]) * degrees;
    info.friction = script::detail::Param<float>::get(arguments[7]);
    return info;
}

ConstraintsInit* ConstraintsInit::create(const XMLNode& element, const ObjectMap& objects) {
    static const std::vector<std::string_view> kinds = {
        "ball_and_socket", "hinge",           "limited_hinge", "powered_hinge",     "stiff_spring",
        "ragdoll",         "powered_ragdoll", "prismatic",     "powered_prismatic", "fixed"};
    auto* made = new ConstraintsInit;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        ConstraintInfo info;
        info.kind = child.name_id();
        if (std::find(kinds.begin(), kinds.end(), std::string_view(child.name())) == kinds.end()) {
            DataPlace place = data_element_place(child);
            place.value = child.name();
            warn_data_place("ConstraintManager", place, "is no kind of constraint; it makes none", kinds);
        }
        child.read_id(info.name, interned<"name">());
        child.read_bool(info.enable, interned<"enable">());
        read_settings(child, objects, info);
        for (auto inner = child.children_begin(XMLNode::element); inner != child.children_end(); ++inner)
            read_settings(**inner, objects, info);
        // The kit takes a lower limit above the upper as no limit at all.
        if ((info.kind == interned<"limited_hinge">() || info.kind == interned<"powered_hinge">()) &&
            info.min_angle > info.max_angle) {
            warn_data_place("ConstraintManager", data_element_place(child),
                            "has min_angle " + format_general(info.min_angle, 6) + " above max_angle " +
                                format_general(info.max_angle, 6) + "; the hinge turns without limit");
        }
        // Both ends on one body hold nothing (a slip of one name for the
        // other), and the kit cannot join a body to itself.
        if (!info.body_a.empty() && info.body_a == info.body_b && info.body_a != interned<"@world">()) {
            warn_data_place(
                "ConstraintManager", info.body_b_place,
                "names the body that body_a names: a constraint joins two bodies; it is left out");
            continue;
        }
        made->records_.push_back(info);
    }
    return made;
}

void ConstraintsInit::instantiate(const ConstraintBodyLookup& bodies, const Matrix4& placement,
                                  std::vector<NamedIndex>& out, const ConstraintBodyNames& body_names) const {
    ConstraintManager* manager = ConstraintManager::instance();
    if (manager == nullptr) return;
    bodies_said_.resize(records_.size(), false);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const ConstraintInfo& record = records_[i];
        if (!bodies_said_[i] && bodies) {
            bodies_said_[i] = true;
            say_unknown_body(record.body_a, record.body_a_place, bodies, body_names);
            say_unknown_body(record.body_b, record.body_b_place, bodies, body_names);
        }
        const ResolvedConstraintInfo resolved =
            ResolvedConstraintInfo::resolve(record, bodies, manager->world_body(), placement);
        const std::int32_t index = manager->add_constraint(resolved, record.enable);
        if (index >= 0) out.emplace_back(record.name, index);
    }
}

// --- The manager ---------------------------------------------------------------

ConstraintManager::ConstraintManager(PhysicsWorld& world, Body* world_body) : world_(world), world_body_(world_body) {}

ConstraintManager::~ConstraintManager() { release_all(); }

bool ConstraintManager::in_use(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < entries_.size() &&
           slot_states_[static_cast<std::size_t>(index)] >= 1;
}

std::int32_t ConstraintManager::allocate_index() {
    if (static_cast<std::size_t>(free_head_) < entries_.size()) {
        const std::int32_t index = free_head_;
        free_head_ = -slot_states_[static_cast<std::size_t>(index)];
        slot_states_[static_cast<std::size_t>(index)] = 1;
        return index;
    }
    entries_.push_back({});
    slot_states_.push_back(1);
    ++free_head_;
    return static_cast<std::int32_t>(entries_.size()) - 1;
}

std::int32_t ConstraintManager::add_constraint(const ResolvedConstraintInfo& info, bool enabled) {
    Constraint* built = build_kit_constraint(info, world_.kit_world());
    if (built == nullptr) return -1;
    const std::int32_t index = allocate_index();
    entries_[static_cast<std::size_t>(index)] = {built, enabled};
    if (enabled) add_to_world(index);
    return index;
}

bool ConstraintManager::is_constraint_enabled(std::int32_t index) const {
    return in_use(index) && entries_[static_cast<std::size_t>(index)].enabled;
}

bool ConstraintManager::is_in_world(std::int32_t index) const {
    return in_use(index) && entries_[static_cast<std::size_t>(index)].constraint->world() != nullptr;
}

rigid_body::Constraint* ConstraintManager::kit_constraint(std::int32_t index) const {
    return in_use(index) ? entries_[static_cast<std::size_t>(index)].constraint : nullptr;
}

void ConstraintManager::constraint_bodies(std::int32_t index, Body*& a, Body*& b) const {
    a = b = nullptr;
    if (!in_use(index)) return;
    const Constraint& constraint = *entries_[static_cast<std::size_t>(index)].constraint;
    a = body_of(constraint.body_a());
    b = body_of(constraint.body_b());
}

bool ConstraintManager::joinable(std::int32_t index) const {
    Body* a = nullptr;
    Body* b = nullptr;
    constraint_bodies(index, a, b);
    return a != nullptr && b != nullptr && a->in_world() && b->in_world();
}

void ConstraintManager::add_to_world(std::int32_t index) {
    if (!in_use(index) || is_in_world(index) || !joinable(index)) return;
    Body* a = nullptr;
    Body* b = nullptr;
    constraint_bodies(index, a, b);
    wake(a);
    wake(b);
    world_.kit_world()->add_constraint(entries_[static_cast<std::size_t>(index)].constraint);
}

void ConstraintManager::remove_from_world(std::int32_t index) {
    if (!is_in_world(index)) return;
    Body* a = nullptr;
    Body* b = nullptr;
    constraint_bodies(index, a, b);
    wake(a);
    wake(b);
    Constraint* constraint = entries_[static_cast<std::size_t>(index)].constraint;
    constraint->world()->remove_constraint(constraint);
}

void ConstraintManager::enable_constraint(std::int32_t index) {
    if (!in_use(index) || entries_[static_cast<std::size_t>(index)].enabled) return;
    entries_[static_cast<std::size_t>(index)].enabled = true;
    add_to_world(index);
}

void ConstraintManager::disable_constraint(std::int32_t index) {
    if (!is_constraint_enabled(index)) return;
    entries_[static_cast<std::size_t>(index)].enabled = false;
    remove_from_world(index);
}

void ConstraintManager::refresh_constraint(std::int32_t index) {
    if (!in_use(index)) return;
    const bool wanted = entries_[static_cast<std::size_t>(index)].enabled && joinable(index);
    const Constraint& constraint = *entries_[static_cast<std::size_t>(index)].constraint;
    if (is_in_world(index) && !wanted) {
        remove_from_world(index);
    } else if (!is_in_world(index) && wanted && !constraint.broken()) {
        add_to_world(index);
    }
}

void ConstraintManager::body_changed_world(const Body& body) {
    const rigid_body::RigidBody* kit = body.rigid_body();
    if (kit == nullptr) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Constraint* constraint = entries_[i].constraint;
        if (constraint != nullptr && (constraint->body_a() == kit || constraint->body_b() == kit))
            refresh_constraint(static_cast<std::int32_t>(i));
    }
}

void ConstraintManager::configure_constraint(std::int32_t index, idstring parameter, const script::Variant& value) {
    Constraint* constraint = kit_constraint(index);
    if (constraint == nullptr || constraint->kind() != rigid_body::ConstraintKind::powered_hinge) return;
    value.expect_type(script::Variant::kind_number);
    SpringDamperMotor* motor = constraint->motor();
    const float number = value.as_number();
    // The motor is read by the solver every step: one NaN turns the joined
    // bodies NaN.
    if (!std::isfinite(number))
        throw ErrorWithCStack("[ConstraintManager] " + parameter.text() + " needs a finite number");
    if (parameter == interned<"spring_constant">()) {
        motor->spring_term = 1.0f / number;
    } else if (parameter == interned<"max_force">()) {
        motor->max_force = number;
    } else if (parameter == interned<"target_angle">()) {
        motor->target = number * degrees;
    }
}

void ConstraintManager::release_constraint(std::int32_t index) {
    if (!in_use(index)) return;
    remove_from_world(index);
    const auto slot = static_cast<std::size_t>(index);
    rigid_body::release(entries_[slot].constraint);
    entries_[slot] = {};
    if (slot_states_[slot]-- == 1) {
        slot_states_[slot] = -free_head_;
        free_head_ = index;
    }
}

void ConstraintManager::release_all() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (slot_states_[i] < 1) continue;
        Constraint* constraint = entries_[i].constraint;
        if (constraint->world() != nullptr) constraint->world()->remove_constraint(constraint);
        rigid_body::release(constraint);
    }
    entries_.clear();
    slot_states_.clear();
    free_head_ = 0;
}

std::int32_t ConstraintManager::used_count() const {
    return static_cast<std::int32_t>(std::count_if(slot_states_.begin(), slot_states_.end(),
                                                   [](std::int32_t state) { return state >= 1; }));
}

}  // namespace kvr
