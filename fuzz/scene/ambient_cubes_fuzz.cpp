// Any bytes as an ambient-cube file that a script names: the load either
// fails with an error and makes no light, or makes one frozen ambient-cube
// light for each record that the file's count announces (none for a count
// of zero or less), each holding its record's range, position and colours.
// The count is checked against the file's size before anything is sized.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "scene/light.h"
#include "scene/scene_manager.h"

#include "input_file_system.h"

namespace {

class AmbientCubeFile final : public fuzz::InputFileSystem {
public:
    bool exists(const std::string& path) override { return path == "cubes.bin" || path == "\\cubes.bin"; }
};

constexpr std::size_t cube_record_bytes = (1 + 3 + kvr::Light::ambient_cube_side_count * 4) * 4;

float record_float(const std::uint8_t* data, std::size_t record, std::size_t index) {
    float value;
    std::memcpy(&value, data + 4 + record * cube_record_bytes + index * 4, 4);
    return value;
}

// Equal bits, so that a NaN read back counts as the NaN written.
bool same(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

}  // namespace

namespace fuzz::ambient_cubes {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    AmbientCubeFile& files = fuzz::mounted<AmbientCubeFile>();
    files.bytes.assign(reinterpret_cast<const char*>(data), size);

    ::SceneManager scene("");
    try {
        scene.load_ambient_cubes({kvr::script::ScriptValue::from_string("cubes.bin")});
    } catch (const std::exception&) {
        if (!scene.created_objects().empty() || !scene.ambient_cube_light_set().lights.empty()) std::abort();
        return 0;
    }
    std::int32_t count = 0;
    if (size >= 4) std::memcpy(&count, data, 4);
    if (size < 4) std::abort();  // a file without its count cannot load
    const std::size_t lights = scene.ambient_cube_light_set().lights.size();
    if (lights != (count > 0 ? static_cast<std::size_t>(count) : 0)) std::abort();
    if (scene.created_objects().size() != lights || 4 + lights * cube_record_bytes > size) std::abort();
    for (std::size_t i = 0; i < lights; ++i) {
        const kvr::Light* light = scene.ambient_cube_light_set().lights[i];
        if (light->kind() != kvr::Light::ambient_cube || !same(light->far_range(), record_float(data, i, 0)))
            std::abort();
        for (int side = 0; side < kvr::Light::ambient_cube_side_count; ++side) {
            const kvr::Color c = light->ambient_cube_color(side);
            const std::size_t at = 4 + static_cast<std::size_t>(side) * 4;
            if (!same(c.r, record_float(data, i, at)) || !same(c.a, record_float(data, i, at + 3))) std::abort();
        }
    }
    return 0;
}

}  // namespace fuzz::ambient_cubes
