// Any bytes as the OpenAL device's part of the sound settings file (groups,
// echo, environments, occlusion, and the wave and sound bank lists, whose
// banks are the input again), read by a device made on OpenAL Soft's null
// back end: the device starts whatever the file says, every group it keeps
// is found under its own name, the environments and categories answer, the
// sound banks preload, a frame updates, and the device goes without leaving
// anything behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_bank.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/path.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

// Every ".xml" path holds the input; nothing else exists.
class SettingsFiles final : public fuzz::MappedFileSystem {
public:
    std::string input;

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 ? &input : nullptr;
    }
};

void require(bool condition) {
    if (!condition) std::abort();
}

kvr::AsyncFileReader& reader() {
    static kvr::AsyncFileReader* const instance = new kvr::AsyncFileReader;
    return *instance;
}

}  // namespace

namespace fuzz::sound_device_settings {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static const bool null_back_end = [] {
        setenv("ALSOFT_DRIVERS", "null", 0);
        kvr::set_xml_cache_writing(false);
        kvr::set_xml_rethrow(false);
        openal::DeviceInfo::instance().load_settings("");
        return true;
    }();
    (void)null_back_end;
    fuzz::mounted<SettingsFiles>().input.assign(reinterpret_cast<const char*>(data), size);
    openal::DeviceOptions options;
    options.reader = &reader();
    openal::Device device("settings\\sound.xml", options);
    for (const auto& [name, group] : device.groups) require(device.find_group(name) == &group);
    const std::int32_t environments = device.num_environments();
    for (std::int32_t i = 0; i < environments; ++i) {
        const openal::idstring name = device.environment_name(i);
        device.environment_parameter(name, openal::idstring("echo_distance"));
        device.set_environment(name);
    }
    device.set_volume(openal::idstring("sfx"), -3.0f);
    // Preloading reaches the wave banks the sounds resolved.
    for (const auto& bank : device.soundbanks.banks) bank->preload();
    device.update(1.0f / 30.0f);
    return 0;
}

}  // namespace fuzz::sound_device_settings
