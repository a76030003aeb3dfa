// The script members of SystemInfo.
#include "application/context/system_info.h"

#include "script/member_binding.h"

void SystemInfo::register_members(kvr::script::MemberSet& set) {
    set.add({"dx_version", "the graphics API version as text (\"9.0c\"); empty when unknown"},
            &SystemInfo::dx_version);
    set.add({"valid_dx_version", "whether the graphics API is 9.0c or later"}, &SystemInfo::valid_dx_version);
    set.add({"system_memory", "the physical memory, in MiB"}, &SystemInfo::system_memory);
    set.add({"video_memory", "the display memory, in MiB"}, &SystemInfo::video_memory);
    set.add({"gpu_power", "the graphics card's class from the card database; 0 for an unknown card"},
            &SystemInfo::gpu_power);
    set.add({"sound_device_description", "the default sound device's description; empty without one"},
            &SystemInfo::sound_device_description);
    set.add({"sound_device_hardware_id", "the default sound device's hardware id; empty without one"},
            &SystemInfo::sound_device_hardware_id);
    set.add({"sound_device_provider", "the default sound device's maker; empty without one"},
            &SystemInfo::sound_device_provider);
    set.add({"sound_device_driver_name", "the default sound device's driver file; empty without one"},
            &SystemInfo::sound_device_driver_name);
    set.add({"sound_device_driver_version", "the default sound device's driver version; empty without one"},
            &SystemInfo::sound_device_driver_version);
    set.add({"dir_dxdiag", "(path) nothing (kept for old scripts)"}, &SystemInfo::dir_dxdiag);
}
