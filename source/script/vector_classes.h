// Vector ("<vector3>"), polar ("<polar>") and rotation ("<rotation>")
// values: the engine's math types (utility/math/math_types.h) as script values.
//
// Each payload is a slot of the class's store; elements are never changed
// once written, so values are immutable and every operation makes a new
// value. Angles are radians inside and degrees at the script interface.
//
// Operators (the left operand's class decides): a vector adds and subtracts
// vectors, is rotated by a rotation on the right, and is scaled by any
// other right operand's to_number (vectors, polars and rotations count as
// -1); a polar adds and subtracts polars and is scaled by any to_number; a
// rotation multiplies rotations only. Wrong kinds throw TSError: "Value is
// not of type <vector3>, it is of type<type>" for a vector's + and -, the
// same with <polar> for a polar's, and the base operator error otherwise.
// Division by zero gives infinities or NaNs, no error.
//
// The class objects and their stores are made on first use and never
// destroyed. Main thread only.
#pragma once

#include "script/stored_class.h"
#include "utility/math/math_types.h"

namespace kvr::script {

// The common part: these values convert to -1 and to true.
template <class Element>
class GeometryClass : public StoredClass<Element> {
public:
    const Element& value(std::uint32_t payload) { return this->element(payload); }
    float to_number(std::uint32_t) override { return -1.0f; }
    bool to_bool(std::uint32_t) override { return true; }
};

class ClassVector3 final : public GeometryClass<Vector3> {
public:
    static ClassVector3& instance();
    static ScriptValue make_value(const Vector3& v);
    std::string to_string(std::uint32_t payload) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    ScriptValue add(std::uint32_t payload, ScriptValue right) override;
    ScriptValue subtract(std::uint32_t payload, ScriptValue right) override;
    ScriptValue multiply(std::uint32_t payload, ScriptValue right) override;
    ScriptValue divide(std::uint32_t payload, ScriptValue right) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
};

class ClassPolar final : public GeometryClass<Polar> {
public:
    static ClassPolar& instance();
    static ScriptValue make_value(const Polar& p);
    std::string to_string(std::uint32_t payload) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    ScriptValue add(std::uint32_t payload, ScriptValue right) override;
    ScriptValue subtract(std::uint32_t payload, ScriptValue right) override;
    ScriptValue multiply(std::uint32_t payload, ScriptValue right) override;
    ScriptValue divide(std::uint32_t payload, ScriptValue right) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
};

class ClassQuaternion final : public GeometryClass<GQuat> {
public:
    static ClassQuaternion& instance();
    static ScriptValue make_value(const GQuat& q);
    std::string to_string(std::uint32_t payload) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    ScriptValue multiply(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
};

}  // namespace kvr::script
