// Any bytes, loaded as the instance-struct file through the virtual file
// system: the registry reads them or raises the XML reader's own error, and
// every struct it keeps collects the arrays its variables promise for a
// draw of instances whose shader parameters provide nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "render/model/batcher_registry.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

using kvr::atombatcher::InstanceParameters;
using kvr::atombatcher::InstanceVariableKind;

struct StructFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == "structs.xml"; }
};

bool is_reader_error(std::string_view message) {
    for (const std::string_view prefix :
         {"structs.xml (", "Archive structs.xml", "Error in archive structs.xml"}) {
        if (message.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

template <class T>
std::size_t total(const std::vector<InstanceParameters::NamedArray<T>>& arrays) {
    std::size_t sum = 0;
    for (const auto& array : arrays) sum += array.values.size();
    return sum;
}

// Three instances: per instance, one matrix per world_tm and matrix4
// variable, six vectors per ambient cube, one vector per diffuse colour and
// vector3, one float per diffuse colour and scalar; no bones without a
// blending source.
void check(const InstanceParameters& definition) {
    InstanceParameters copy = definition;
    kvr::ShaderParameterSource nothing;
    std::vector<kvr::IndexedRenderAtom> atoms(3);
    std::vector<kvr::IndexedRenderAtom*> instances;
    for (kvr::IndexedRenderAtom& atom : atoms) {
        atom.parameters = &nothing;
        instances.push_back(&atom);
    }
    copy.collect(instances);
    std::size_t matrices = 0;
    std::size_t vectors = 0;
    std::size_t floats = 0;
    for (const auto& variable : copy.variables()) {
        switch (variable.kind) {
            case InstanceVariableKind::world_tm:
            case InstanceVariableKind::matrix4:
                ++matrices;
                break;
            case InstanceVariableKind::ambient_cube:
                vectors += 6;
                break;
            case InstanceVariableKind::diffuse_color:
                ++vectors, ++floats;
                break;
            case InstanceVariableKind::vector3:
                ++vectors;
                break;
            case InstanceVariableKind::scalar:
                ++floats;
                break;
            case InstanceVariableKind::bones:
                break;
        }
    }
    if (total(copy.matrix_arrays()) != 3 * matrices || total(copy.vector_arrays()) != 3 * vectors ||
        total(copy.float_arrays()) != 3 * floats)
        std::abort();
    for (const auto& texture : copy.textures()) {
        if (texture.texture != nullptr) std::abort();
    }
}

}  // namespace

namespace fuzz::instance_structs {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    mounted<StructFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    try {
        kvr::atombatcher::BatcherRegistry registry("structs.xml");
        for (const auto& [name, definition] : registry.structs()) check(*definition);
    } catch (const kvr::ErrorWithCStack& error) {
        if (!is_reader_error(error.what())) std::abort();
    }
    return 0;
}

}  // namespace fuzz::instance_structs
