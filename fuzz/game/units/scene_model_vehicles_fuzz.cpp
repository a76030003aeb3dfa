// Any bytes as a scene-model file read by the scene-model loader with the
// units' readers registered: its `vehicle` elements become the definition's
// vehicle description (the last one wins) or the file raises the loader's
// error. A description read is copied as every vehicle copies it and asked
// for its transmission ratio. Nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "game/units/vehicles/vehicle_info.h"
#include "scene/model/scene_model_loader.h"

#include "input_file_system.h"

namespace {

struct VehicleFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path.ends_with("input.xml"); }
};

}  // namespace

namespace fuzz::scene_model_vehicles {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        kvr::start_up<kvr::StartUpLibrary::game_units>();
        return true;
    }();
    (void)started;
    mounted<VehicleFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    kvr::SceneModelSettings settings;
    settings.object_folder = "\\objects\\";
    kvr::SceneModelLoader loader(settings);
    try {
        if (const kvr::SceneModelDefinition* definition =
                loader.load("input.xml", false, kvr::script::idstring("fuzz"))) {
            if (const kvr::VehicleInfo* info = kvr::vehicle_info_of(*definition)) {
                const kvr::VehicleInfo copy = *info;
                if (copy.wheels.size() != info->wheels.size() ||
                    copy.skid_callbacks.size() != info->skid_callbacks.size())
                    __builtin_trap();
                (void)copy.primary_transmission_ratio();
            }
        }
    } catch (const std::exception&) {
    }
    loader.purge_all();
    return 0;
}

}  // namespace fuzz::scene_model_vehicles
