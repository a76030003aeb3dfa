// Any bytes as the sound settings file: the device information reads it
// over the renderers OpenAL offers (probed once, on the null back end, for
// the whole run) and either keeps its earlier settings or takes the file's;
// whatever it reads, the renderers stay the probed ones and every question
// a script may ask of it answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sound/device_info.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* settings_file = "settings\\sound.xml";

struct SettingsFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == settings_file; }
};

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

namespace fuzz::sound_settings {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static const bool null_back_end = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();
    (void)null_back_end;
    kvr::set_xml_cache_writing(false);
    kvr::set_xml_rethrow(false);
    fuzz::mounted<SettingsFileSystem>().bytes.assign(reinterpret_cast<const char*>(data), size);
    openal::DeviceInfo& info = openal::DeviceInfo::instance();
    static const std::size_t probed = [&info] {
        info.load_settings("");
        return info.renderers.size();
    }();
    info.load_settings("settings/sound.xml");
    // Workarounds may drop renderers, never add one.
    require(info.renderers.size() <= probed);
    for (const openal::RendererInfo& renderer : info.renderers) {
        info.enabled(renderer.name);
        info.supports_eax(renderer.name);
        info.device_settings_of(renderer.name);
    }
    for (const openal::QualitySetting& quality : info.qualities) info.quality_setting(quality.name);
    info.device_parameters();
    return 0;
}

}  // namespace fuzz::sound_settings
