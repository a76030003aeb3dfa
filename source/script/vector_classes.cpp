#include "script/vector_classes.h"

#include <cmath>

#include "script/library_helper.h"
#include "script/number_classes.h"
#include "utility/text/number_text.h"

namespace kvr::script {

namespace {

struct Names {
    idstring x{"x"}, y{"y"}, z{"z"}, len{"len"}, normalized{"normalized"};
    idstring spin{"spin"}, yaw{"yaw"}, phi{"phi"}, tilt{"tilt"}, pitch{"pitch"}, theta{"theta"};
    idstring r{"r"}, radius{"radius"}, inverse{"inverse"}, roll{"roll"};
};

const Names& names() {
    static const Names table;
    return table;
}

// Radians to degrees for polar values: the float constant, with the
// product kept in double until it is shown or stored.
constexpr double polar_degrees_per_radian = 57.295776f;
double polar_degrees(float radians) { return radians * polar_degrees_per_radian; }

void euler_angles(const GQuat& q, float& a, float& b, float& c) {
    Matrix4::to_euler_angles(q.to_matrix(), a, b, c);
}

[[noreturn]] void throw_type_error(const char* expected, const ScriptValue& value) {
    throw TSError(std::string("Value is not of type ") + expected + ", it is of type" + value.type_name() +
                  (is_deleted_object(value) ? ": the object was deleted" : ""));
}

}  // namespace

ScriptValue ScriptValue::from_vector3(const Vector3& v) { return ClassVector3::make_value(v); }
ScriptValue ScriptValue::from_polar(const Polar& p) { return ClassPolar::make_value(p); }
ScriptValue ScriptValue::from_rotation(const GQuat& q) { return ClassQuaternion::make_value(q); }

Vector3 ScriptValue::to_vector3() const {
    if (!is(ClassVector3::instance())) throw_type_error("<vector3>", *this);
    return ClassVector3::instance().value(payload_);
}
Vector3 ScriptValue::to_vector3_ref() const { return to_vector3(); }

Polar ScriptValue::to_polar() const {
    if (!is(ClassPolar::instance())) throw_type_error("<polar>", *this);
    return ClassPolar::instance().value(payload_);
}

GQuat ScriptValue::to_rotation() const {
    if (!is(ClassQuaternion::instance())) throw_type_error("<rotation>", *this);
    return ClassQuaternion::instance().value(payload_);
}
GQuat ScriptValue::to_rotation_ref() const { return to_rotation(); }

// Vectors.

ClassVector3& ClassVector3::instance() {
    static ClassVector3* const object = new ClassVector3;
    return *object;
}

ScriptValue ClassVector3::make_value(const Vector3& v) { return instance().make_stored(v); }

std::string ClassVector3::type_name(std::uint32_t) { return "<vector3>"; }

std::string ClassVector3::to_string(std::uint32_t payload) {
    const Vector3 v = value(payload);
    return "[x:" + format_fixed(v.x, 4) + " y:" + format_fixed(v.y, 4) + " z:" + format_fixed(v.z, 4) + "]";
}

ScriptValue ClassVector3::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    const Names& n = names();
    const Vector3 v = value(payload);
    if (member == n.x) return ScriptValue::from_number(v.x);
    if (member == n.y) return ScriptValue::from_number(v.y);
    if (member == n.z) return ScriptValue::from_number(v.z);
    if (member == n.len) return ScriptValue::from_number(std::sqrt(v.length_squared()));
    if (member == n.normalized) {
        const float s = v.length_squared();
        if (!(s > 9.9999997e-07f)) return make_value({0.0f, 0.0f, 1.0f});
        return make_value(v / std::sqrt(s));
    }
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

ScriptValue ClassVector3::add(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) throw_type_error("<vector3>", right);
    return make_value(value(payload) + value(right.payload()));
}

ScriptValue ClassVector3::subtract(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) throw_type_error("<vector3>", right);
    return make_value(value(payload) - value(right.payload()));
}

ScriptValue ClassVector3::multiply(std::uint32_t payload, ScriptValue right) {
    if (right.is(ClassQuaternion::instance())) {
        const Matrix4 rotation = ClassQuaternion::instance().value(right.payload()).to_matrix();
        return make_value(Vector3::transform(value(payload), rotation));
    }
    return make_value(value(payload) * right.to_number());
}

ScriptValue ClassVector3::divide(std::uint32_t payload, ScriptValue right) {
    return make_value(value(payload) / right.to_number());
}

bool ClassVector3::less(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) return default_less(payload, right);
    const Vector3 a = value(payload);
    const Vector3 b = value(right.payload());
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// Polar coordinates.

ClassPolar& ClassPolar::instance() {
    static ClassPolar* const object = new ClassPolar;
    return *object;
}

ScriptValue ClassPolar::make_value(const Polar& p) { return instance().make_stored(p); }

std::string ClassPolar::type_name(std::uint32_t) { return "<polar>"; }

std::string ClassPolar::to_string(std::uint32_t payload) {
    const Polar p = value(payload);
    return "[spin:" + format_fixed(polar_degrees(p.spin), 6) +
           " pitch:" + format_fixed(polar_degrees(p.pitch), 6) + " r:" + format_fixed(p.radius, 6) + "]";
}

ScriptValue ClassPolar::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    const Names& n = names();
    const Polar p = value(payload);
    if (member == n.spin || member == n.yaw || member == n.phi)
        return ScriptValue::from_number(static_cast<float>(polar_degrees(p.spin)));
    if (member == n.tilt || member == n.pitch || member == n.theta) {
        return ScriptValue::from_number(static_cast<float>(polar_degrees(p.pitch)));
    }
    if (member == n.r || member == n.radius || member == n.len) return ScriptValue::from_number(p.radius);
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

ScriptValue ClassPolar::add(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) throw_type_error("<polar>", right);
    const Polar a = value(payload);
    const Polar b = value(right.payload());
    return make_value({a.radius + b.radius, a.pitch + b.pitch, a.spin + b.spin});
}

ScriptValue ClassPolar::subtract(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) throw_type_error("<polar>", right);
    return make_value(Polar::subtract(value(payload), value(right.payload())));
}

ScriptValue ClassPolar::multiply(std::uint32_t payload, ScriptValue right) {
    const float y = right.to_number();
    const Polar p = value(payload);
    return make_value({p.radius * y, p.pitch * y, p.spin * y});
}

ScriptValue ClassPolar::divide(std::uint32_t payload, ScriptValue right) {
    const float y = 1.0f / right.to_number();
    const Polar p = value(payload);
    return make_value({p.radius * y, p.pitch * y, p.spin * y});
}

bool ClassPolar::less(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) return default_less(payload, right);
    const Polar a = value(payload);
    const Polar b = value(right.payload());
    if (a.radius != b.radius) return a.radius < b.radius;
    if (a.pitch != b.pitch) return a.pitch < b.pitch;
    return a.spin < b.spin;
}

// Rotations.

ClassQuaternion& ClassQuaternion::instance() {
    static ClassQuaternion* const object = new ClassQuaternion;
    return *object;
}

ScriptValue ClassQuaternion::make_value(const GQuat& q) { return instance().make_stored(q); }

std::string ClassQuaternion::type_name(std::uint32_t) { return "<rotation>"; }

std::string ClassQuaternion::to_string(std::uint32_t payload) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    euler_angles(value(payload), a, b, c);
    const auto degrees = [](float angle) { return format_general(angle * 0.31830987f * 180.0f, 6); };
    return "[yaw: " + degrees(a) + ", pitch: " + degrees(b) + ", roll: " + degrees(c) + "]";
}

ScriptValue ClassQuaternion::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    const Names& n = names();
    const GQuat q = value(payload);
    if (member == n.x || member == n.y || member == n.z) {
        const Matrix4 m = q.to_matrix();
        const int row = member == n.x ? 0 : member == n.y ? 1 : 2;
        return ClassVector3::make_value({m.m[row][0], m.m[row][1], m.m[row][2]});
    }
    if (member == n.inverse) {
        GQuat inverse = q;
        inverse.invert();
        return make_value(inverse);
    }
    if (member == n.yaw || member == n.pitch || member == n.roll) {
        float a = 0.0f, b = 0.0f, c = 0.0f;
        euler_angles(q, a, b, c);
        const float angle = member == n.yaw ? a : member == n.pitch ? b : c;
        return ScriptValue::from_number(angle * 57.2957763671875f);
    }
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

ScriptValue ClassQuaternion::multiply(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) throw_no_operator(payload, right, " * ");
    return make_value(GQuat::multiply(value(payload), value(right.payload())));
}

}  // namespace kvr::script
