#include "render/model/instance_parameters.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "script/interned_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr::atombatcher {

using script::idstring;
using script::interned;

namespace {

struct KindName {
    const char* type;
    InstanceVariableKind kind;
};

constexpr std::array<KindName, 7> kind_names{{
    {"world_tm", InstanceVariableKind::world_tm},
    {"ambient_cube", InstanceVariableKind::ambient_cube},
    {"diffuse_color", InstanceVariableKind::diffuse_color},
    {"bones", InstanceVariableKind::bones},
    {"scalar", InstanceVariableKind::scalar},
    {"vector3", InstanceVariableKind::vector3},
    {"matrix4", InstanceVariableKind::matrix4},
}};

// The array of that name, appended empty when the list has none yet.
template <class T>
std::vector<T>& array_named(std::vector<InstanceParameters::NamedArray<T>>& arrays, idstring name) {
    for (auto& array : arrays) {
        if (array.name == name) return array.values;
    }
    arrays.push_back({name, {}});
    return arrays.back().values;
}

template <class T>
const std::vector<T>& find_array(const std::vector<InstanceParameters::NamedArray<T>>& arrays,
                                 idstring name) {
    static const std::vector<T> empty;
    for (const auto& array : arrays) {
        if (array.name == name) return array.values;
    }
    return empty;
}

CustomSP* block_of(const IndexedRenderAtom& atom) {
    return atom.parameters != nullptr ? atom.parameters->parameter_block() : nullptr;
}

}  // namespace

InstanceParameters::InstanceParameters() {
    AnimationClock::create_defaults();
    if (default_game_clock != nullptr) clock_ = *default_game_clock;
}

void InstanceParameters::load(const XMLNode& element) {
    // A batch holds one instance at least.
    element.read_int(instances_per_batch, interned<"instances_per_batch">(),
                     {1, std::numeric_limits<std::int32_t>::max()});
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& variable = **it;
        if (variable.name_id() != interned<"variable">()) continue;
        const std::string* type = variable.find_parameter(interned<"type">(), nullptr);
        if (type == nullptr) continue;
        const std::string* name = variable.find_parameter(interned<"name">(), nullptr);
        const idstring name_id = name != nullptr && !name->empty() ? idstring(*name) : idstring();
        if (*type == "texture") {
            textures_.push_back({name_id, nullptr});
            continue;
        }
        const auto known = std::find_if(kind_names.begin(), kind_names.end(),
                                        [&](const KindName& entry) { return *type == entry.type; });
        if (known == kind_names.end()) {
            std::vector<std::string_view> words = {"texture"};
            for (const KindName& entry : kind_names) words.push_back(entry.type);
            warn_data_value("BatcherRegistry", variable, interned<"type">(),
                            "is no instance variable type; the variable is left out", words);
            variable.mark_tree_read();
            continue;
        }
        InstanceVariable entry{name_id, known->kind, 0};
        variable.read_int(entry.value, interned<"value">());
        variables_.push_back(entry);
    }
}

void InstanceParameters::collect(const std::vector<IndexedRenderAtom*>& instances) {
    for (auto& array : vector_arrays_) array.values.clear();
    for (auto& array : matrix_arrays_) array.values.clear();
    for (auto& array : float_arrays_) array.values.clear();

    for (const IndexedRenderAtom* atom : instances) {
        ShaderParameterSource* source = atom->parameters;
        TransformSP* transform = source != nullptr ? source->transform_sp() : nullptr;
        LightSP* light = source != nullptr ? source->light_sp() : nullptr;
        CustomSP* block = source != nullptr ? source->parameter_block() : nullptr;
        for (const InstanceVariable& variable : variables_) {
            switch (variable.kind) {
                case InstanceVariableKind::world_tm:
                    array_named(matrix_arrays_, interned<"world_tm">())
                        .push_back(transform != nullptr ? transform->world_matrix() : Matrix4::identity());
                    break;
                case InstanceVariableKind::ambient_cube: {
                    std::vector<Vector3>& cube = array_named(vector_arrays_, interned<"ambient_cube">());
                    const float* colours = light != nullptr ? light->ambient_cube() : nullptr;
                    for (int side = 0; side < 6; ++side) {
                        cube.push_back(colours != nullptr ? Vector3{colours[4 * side], colours[4 * side + 1],
                                                                    colours[4 * side + 2]}
                                                          : Vector3::zero());
                    }
                    break;
                }
                case InstanceVariableKind::diffuse_color: {
                    static constexpr std::array<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
                    const float* rgba = light != nullptr ? light->diffuse_color() : nullptr;
                    if (rgba == nullptr) rgba = white.data();
                    array_named(vector_arrays_, interned<"diffuse_color">())
                        .push_back({rgba[0], rgba[1], rgba[2]});
                    array_named(float_arrays_, interned<"diffuse_opacity">()).push_back(rgba[3]);
                    break;
                }
                case InstanceVariableKind::bones: {
                    std::vector<Matrix4>& bones = array_named(matrix_arrays_, interned<"bones">());
                    MatrixBlendingSP* blending = source != nullptr ? source->matrix_blending_sp() : nullptr;
                    if (blending == nullptr) break;
                    const std::vector<const Matrix4*>& palette = blending->bone_matrices();
                    const std::size_t take =
                        std::min(palette.size(), static_cast<std::size_t>(std::max(variable.value, 0)));
                    for (std::size_t i = 0; i < take; ++i)
                        bones.push_back(palette[i] != nullptr ? *palette[i] : Matrix4::identity());
                    break;
                }
                case InstanceVariableKind::scalar:
                    array_named(float_arrays_, variable.name)
                        .push_back(block != nullptr ? block->float_value(variable.name) : 0.0f);
                    break;
                case InstanceVariableKind::vector3:
                    array_named(vector_arrays_, variable.name)
                        .push_back(block != nullptr ? block->vector_value(variable.name) : Vector3::zero());
                    break;
                case InstanceVariableKind::matrix4:
                    array_named(matrix_arrays_, variable.name)
                        .push_back(block != nullptr ? block->matrix_value(variable.name)
                                                    : Matrix4::identity());
                    break;
            }
        }
    }

    if (textures_.empty()) return;
    CustomSP* first = instances.empty() ? nullptr : block_of(*instances.front());
    for (InstanceTexture& texture : textures_)
        texture.texture = first != nullptr ? first->texture_value(texture.name) : nullptr;
}

bool InstanceParameters::same_textures(const IndexedRenderAtom& first,
                                       const IndexedRenderAtom& candidate) const {
    if (textures_.empty()) return true;
    CustomSP* a = block_of(first);
    CustomSP* b = block_of(candidate);
    if (a == nullptr || b == nullptr) return true;
    for (const InstanceTexture& texture : textures_) {
        if (a->texture_value(texture.name) != b->texture_value(texture.name)) return false;
    }
    return true;
}

const std::vector<Vector3>& InstanceParameters::vector3_array(idstring name) {
    return find_array(vector_arrays_, name);
}

const std::vector<Matrix4>& InstanceParameters::matrix4_array(idstring name) {
    return find_array(matrix_arrays_, name);
}

const std::vector<float>& InstanceParameters::scalar_array(idstring name) {
    return find_array(float_arrays_, name);
}

float InstanceParameters::float_value(idstring name) {
    if (name == interned<"time">() && clock_.timer != nullptr) return clock_.time();
    return 0.0f;
}

Texture* InstanceParameters::texture_value(idstring name) {
    for (const InstanceTexture& texture : textures_) {
        if (texture.name == name) return texture.texture;
    }
    return nullptr;
}

std::int32_t InstanceParameters::value_kind(idstring /*name*/) { return custom_kind::not_provided; }

}  // namespace kvr::atombatcher
