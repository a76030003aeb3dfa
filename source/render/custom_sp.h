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
// CustomSPCombiner answers from an ordered list of sources (not owned): for
// each name the first source whose value_kind is not 8 answers, and that
// choice is cached per name until a source is removed; a name that no
// source provides is not cached and gets the defaults.
//
// StaticCustomSPSet<T> is the base of sources whose variables are the same
// for every object of T: one CustomSPTable per class, made by
// StaticCustomSPSet<T>::create() from T::declare_variables(table) at
// start-up, answers value_kind (8 for a name not declared) and
// find_variable (the declared index, -1 for none); T answers the values.
// Declaring a name twice keeps the first entry.
//
// Ownership: a source is owned by whatever embeds it (a material, an
// effect); it never owns the textures it names. Main thread only. No query
// throws.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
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
// A list of vectors (vector3_array).
inline constexpr std::int32_t vector_list = 5;
// A 32-bit render-state value (state_value); a float travels as its bits.
inline constexpr std::int32_t state = 6;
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
    virtual std::int32_t state_value(idstring name);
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

class CustomSPCombiner : public Class<CustomSPCombiner, CustomSP> {
public:
    static constexpr std::uint32_t class_id = 0x5b95473e;

    // Appends a non-null source (also one listed already); false for null.
    bool add_source(CustomSP* source);
    // The first entry of the source takes the last entry and the list
    // shrinks; the cache is emptied. Nothing when it is not listed.
    void remove_source(CustomSP* source);
    const std::vector<CustomSP*>& sources() const { return sources_; }

    const std::vector<Vector3>& vector3_array(idstring name) override;
    const std::vector<Matrix4>& matrix4_array(idstring name) override;
    const std::vector<float>& scalar_array(idstring name) override;
    float float_value(idstring name) override;
    const Vector3& vector_value(idstring name) override;
    const Matrix4& matrix_value(idstring name) override;
    Texture* texture_value(idstring name) override;
    Texture* reference_value(idstring name) override;
    std::int32_t state_value(idstring name) override;
    std::int32_t value_kind(idstring name) override;

private:
    // The source that answers the name, or null.
    CustomSP* answering(idstring name);

    std::map<idstring, std::uint32_t> cache_;
    std::vector<CustomSP*> sources_;
};

// The variables of one class of static sets: name -> {kind, index}.
class CustomSPTable {
public:
    struct Entry {
        std::int32_t kind = custom_kind::not_provided;
        std::int32_t index = -1;
    };

    // Keeps the first entry of a name.
    void insert(script::idstring name, std::int32_t kind, std::int32_t index) {
        entries_.emplace(name, Entry{kind, index});
    }
    // 8 for a name not in the table.
    std::int32_t type_of(script::idstring name) const {
        const auto found = entries_.find(name);
        return found != entries_.end() ? found->second.kind : custom_kind::not_provided;
    }
    // -1 for a name not in the table.
    std::int32_t find_variable(script::idstring name) const {
        const auto found = entries_.find(name);
        return found != entries_.end() ? found->second.index : -1;
    }
    std::size_t size() const { return entries_.size(); }

private:
    std::map<script::idstring, Entry> entries_;
};

template <class T>
class StaticCustomSPSet : public CustomSP {
public:
    // Makes the class's table once; T::declare_variables(CustomSPTable&)
    // fills it. Later calls answer the same table.
    static const CustomSPTable& create() {
        static const CustomSPTable* const table = [] {
            auto* made = new CustomSPTable;
            T::declare_variables(*made);
            return made;
        }();
        return *table;
    }
    static const CustomSPTable& table() { return create(); }

    std::int32_t value_kind(idstring name) override { return table().type_of(name); }
    static std::int32_t find_variable(idstring name) { return table().find_variable(name); }
};

}  // namespace kvr
