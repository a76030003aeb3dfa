// Named custom shader inputs: floats, vectors, matrices and textures looked
// up by interned name, and arrays of them for shader constant arrays.
//
// A render atom reaches its CustomSP through its shader parameters'
// parameter block (ShaderParameterSource::parameter_block); the device
// asks it for each custom variable of the atom's shader, by the variable's
// declared type. Every query has a neutral default (the source does not
// hold the name) except value_kind, which each implementation answers:
// 0 float, 1 vector, 2 matrix, 3 texture, 4 a second reference kind, kept
// and answered like a texture, 8 a name the source does not provide.
//
// The array queries answer a vector the implementation owns; use it at
// once, an implementation may rebuild it for the next draw. The defaults
// answer three process-wide empty vectors.
//
// CustomShaderParameterSource is the implementation that holds its values
// by name, filled by native code and (through set_variable) by values that
// scripts hand over; scripts see it as "<CustomShaderParameterSource>".
//
// Ownership: a source is owned by whatever embeds it (a material, an
// effect); it never owns the textures it names. Main thread only. No query
// throws.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Texture;

namespace custom_kind {
inline constexpr std::int32_t float_value = 0;
inline constexpr std::int32_t vector = 1;
inline constexpr std::int32_t matrix = 2;
inline constexpr std::int32_t texture = 3;
inline constexpr std::int32_t reference = 4;
inline constexpr std::int32_t not_provided = 8;
}  // namespace custom_kind

class CustomSP : public Class<CustomSP, RTTI> {
public:
    using idstring = script::idstring;
    static constexpr std::uint32_t class_id = 0x65956df7;

    virtual const std::vector<Vector3>& vector3_array(idstring name);
    virtual const std::vector<Matrix4>& matrix4_array(idstring name);
    virtual const std::vector<float>& scalar_array(idstring name);
    virtual float float_value(idstring name);
    virtual const Vector3& vector_value(idstring name);
    virtual const Matrix4& matrix_value(idstring name);
    virtual Texture* texture_value(idstring name);
    virtual Texture* reference_value(idstring name);
    virtual std::int32_t value_kind(idstring name) = 0;
};

class CustomShaderParameterSource
    : public Class<CustomShaderParameterSource, CustomSP, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x5de610b1;
    static constexpr std::string_view script_name = "CustomShaderParameterSource";
    // No members of its own: scripts hand it on to native members.
    static void register_members(script::MemberSet& set);

    // Each replaces whatever the name held, of any kind.
    void set_float(idstring name, float value);
    void set_vector(idstring name, const Vector3& value);
    void set_matrix(idstring name, const Matrix4& value);
    void set_texture(idstring name, Texture* texture);
    void set_reference(idstring name, Texture* texture);
    // A vector value becomes a vector, any other value its number (a colour
    // is handed over as a vector, an alpha as a number).
    void set_variable(idstring name, const script::ScriptValue& value);
    // Afterwards the source no longer provides the name.
    void remove_variable(idstring name);

    float float_value(idstring name) override;
    const Vector3& vector_value(idstring name) override;
    const Matrix4& matrix_value(idstring name) override;
    Texture* texture_value(idstring name) override;
    Texture* reference_value(idstring name) override;
    std::int32_t value_kind(idstring name) override;

private:
    struct Variable {
        std::int32_t kind = custom_kind::float_value;
        float number = 0.0f;
        Vector3 vector;
        Matrix4 matrix;
        Texture* texture = nullptr;
    };

    // The variable of that name and kind, or null.
    const Variable* find(idstring name, std::int32_t kind) const;
    Variable& fresh(idstring name, std::int32_t kind);

    std::map<idstring, Variable> variables_;
};

}  // namespace kvr
