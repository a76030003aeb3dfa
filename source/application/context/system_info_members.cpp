// The script members of SystemInfo.
#include "application/context/system_info.h"

#include "script/member_binding.h"

void SystemInfo::register_members(kvr::script::MemberSet& set) {
    set.add("dx_version", &SystemInfo::dx_version);
    set.add("valid_dx_version", &SystemInfo::valid_dx_version);
    set.add("system_memory", &SystemInfo::system_memory);
    set.add("video_memory", &SystemInfo::video_memory);
    set.add("gpu_power", &SystemInfo::gpu_power);
    set.add("sound_device_description", &SystemInfo::sound_device_description);
    set.add("sound_device_hardware_id", &SystemInfo::sound_device_hardware_id);
    set.add("sound_device_provider", &SystemInfo::sound_device_provider);
    set.add("sound_device_driver_name", &SystemInfo::sound_device_driver_name);
    set.add("sound_device_driver_version", &SystemInfo::sound_device_driver_version);
    set.add("dir_dxdiag", &SystemInfo::dir_dxdiag);
}
