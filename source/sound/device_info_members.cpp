// The script members of the sound settings ("SoundSettings").
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "sound/device_info.h"

namespace openal {

void DeviceInfo::register_members(kvr::script::MemberSet& set) {
    set.add("renderers", &DeviceInfo::renderer_names);
    set.add("qualities", &DeviceInfo::quality_names);
    set.add("enabled", &DeviceInfo::enabled);
    set.add("supports_quality", &DeviceInfo::supports_quality);
    set.add("supports_eax", &DeviceInfo::supports_eax);
    set.add("eax_version", &DeviceInfo::eax_version);
    set.add("eax_emulated_version", &DeviceInfo::eax_emulated_version);
    set.add("settings_eax", &DeviceInfo::get_settings_eax);
    set.add("settings_renderer", &DeviceInfo::get_settings_renderer);
    set.add("settings_quality", &DeviceInfo::get_settings_quality);
    set.add("set_settings", &DeviceInfo::set_settings);
    set.add("autodetect_settings", &DeviceInfo::autodetect_settings);
}

}  // namespace openal
