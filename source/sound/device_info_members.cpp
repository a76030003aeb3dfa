// The script members of the sound settings ("SoundSettings").
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "sound/device_info.h"

namespace openal {

void DeviceInfo::register_members(kvr::script::MemberSet& set) {
    set.add({"renderers", "a vector of the sound renderers' names"}, &DeviceInfo::renderer_names);
    set.add({"qualities", "a vector of the sound quality levels' names"}, &DeviceInfo::quality_names);
    set.add({"enabled", "(renderer) whether the renderer gives enough voices to be chosen"},
            &DeviceInfo::enabled);
    set.add({"supports_quality",
             "(renderer, quality) whether the renderer gives the voices the quality level needs"},
            &DeviceInfo::supports_quality);
    set.add({"supports_eax", "(renderer) whether the renderer offers EAX 4 (never with OpenAL Soft)"},
            &DeviceInfo::supports_eax);
    set.add({"eax_version", "(renderer) the highest EAX version (0-4) the renderer offers"},
            &DeviceInfo::eax_version);
    set.add({"eax_emulated_version", "(renderer) the highest emulated EAX version (0-4) the renderer offers"},
            &DeviceInfo::eax_emulated_version);
    set.add({"settings_eax", "whether the chosen settings use EAX"}, &DeviceInfo::get_settings_eax);
    set.add({"settings_renderer", "the chosen renderer's name (\"nil\": no sound)"},
            &DeviceInfo::get_settings_renderer);
    set.add({"settings_quality", "the chosen quality level's name"}, &DeviceInfo::get_settings_quality);
    set.add({"set_settings",
             "(renderer, eax, quality) the settings the next sound device starts with (see "
             "`Application.restart_sound`)"},
            &DeviceInfo::set_settings);
    set.add({"autodetect_settings", "chooses the renderer, EAX and quality from what the machine offers"},
            &DeviceInfo::autodetect_settings);
}

}  // namespace openal
