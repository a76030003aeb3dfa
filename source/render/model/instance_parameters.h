// Instance structs: what one batched draw passes to its shader for each of
// the instances it draws at once.
//
// A struct is read from one `instance_struct` element of the instance-struct
// file (the batcher registry reads the file, batcher_registry.h): its batch
// size (`instances_per_batch`) and its `variable` children in document
// order, each a kind of per-instance value laid out as a shader constant
// array indexed by instance number:
//
//   type            array(s) filled, per instance
//   "world_tm"      "world_tm": the world matrix
//   "ambient_cube"  "ambient_cube": six vectors (the cube's colours)
//   "diffuse_color" "diffuse_color": a vector; "diffuse_opacity": a float
//   "bones"         "bones": up to `value` bone matrices
//   "scalar"        <name>: the parameter block's float of that name
//   "vector3"       <name>: its vector of that name
//   "matrix4"       <name>: its matrix of that name
//   "texture"       none: the draw takes texture <name> from its first
//                   instance, and only instances with the same textures
//                   share a draw
//
// Other types (and `variable`s without one) are dropped without a word;
// `value` is 0 when absent. A struct without `instances_per_batch` takes
// default_instances_per_batch.
//
// InstanceParameters is the CustomSP of every batched atom: the render
// device binds its arrays by name. It keeps CustomSP's class id and kind
// test. collect fills the arrays for one draw; they keep their names, order
// and storage from draw to draw (only their sizes are reset), so collecting
// allocates nothing once the largest batch has been seen. float_value
// answers "time" from a copy of the default game clock and 0 for every
// other name.
//
// An instance whose shader parameters lack a partial source that a variable
// reads (transform, light, matrix blending, parameter block) contributes
// neutral values in its place (identity matrices, zero vectors, white, no
// bones, no textures), so that every later instance keeps its slot.
//
// Copies are deep. Main thread only; nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/animation_clock.h"
#include "render/custom_sp.h"
#include "utility/math/math_types.h"

namespace kvr {

class XMLNode;
struct IndexedRenderAtom;

namespace atombatcher {

enum class InstanceVariableKind : std::int32_t {
    world_tm = 0,
    ambient_cube = 1,
    diffuse_color = 2,
    bones = 3,
    scalar = 4,
    vector3 = 5,
    matrix4 = 6,
};

struct InstanceVariable {
    script::idstring name;
    InstanceVariableKind kind = InstanceVariableKind::world_tm;
    std::int32_t value = 0;
};

struct InstanceTexture {
    script::idstring name;
    // Not owned; null until collected.
    Texture* texture = nullptr;
};

class InstanceParameters : public CustomSP {
public:
    // Enough world matrices for the 256 constant registers of a vertex
    // shader with room to spare.
    static constexpr std::int32_t default_instances_per_batch = 32;

    template <class T>
    struct NamedArray {
        script::idstring name;
        std::vector<T> values;
    };

    // Empty lists; the clock a copy of the default game clock.
    InstanceParameters();

    // One `instance_struct` element.
    void load(const XMLNode& element);

    // The arrays for the instances of one draw, in filing order.
    void collect(const std::vector<IndexedRenderAtom*>& instances);
    // Whether the candidate may join a draw whose first instance is `first`.
    bool same_textures(const IndexedRenderAtom& first, const IndexedRenderAtom& candidate) const;

    const std::vector<InstanceVariable>& variables() const { return variables_; }
    const std::vector<InstanceTexture>& textures() const { return textures_; }
    const std::vector<NamedArray<Vector3>>& vector_arrays() const { return vector_arrays_; }
    const std::vector<NamedArray<Matrix4>>& matrix_arrays() const { return matrix_arrays_; }
    const std::vector<NamedArray<float>>& float_arrays() const { return float_arrays_; }

    // CustomSP
    const std::vector<Vector3>& vector3_array(idstring name) override;
    const std::vector<Matrix4>& matrix4_array(idstring name) override;
    const std::vector<float>& scalar_array(idstring name) override;
    float float_value(idstring name) override;
    Texture* texture_value(idstring name) override;
    std::int32_t value_kind(idstring name) override;

    std::int32_t instances_per_batch = default_instances_per_batch;

private:
    std::vector<InstanceVariable> variables_;
    std::vector<NamedArray<Vector3>> vector_arrays_;
    std::vector<NamedArray<Matrix4>> matrix_arrays_;
    std::vector<NamedArray<float>> float_arrays_;
    std::vector<InstanceTexture> textures_;
    AnimationClock clock_;
};

}  // namespace atombatcher
}  // namespace kvr
