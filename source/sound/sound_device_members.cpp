// The script members of sound devices and sounds.
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "sound/sound_device.h"

namespace kvr {

void SoundDevice::register_members(script::MemberSet& set) {
    set.add("add_soundbank", &SoundDevice::add_soundbank_for_script);
    set.add("flush_wavebank", &SoundDevice::flush_wavebank_for_script);
    set.add("enable_headphones", &SoundDevice::enable_headphones);
    set.add("pause", &SoundDevice::pause);
    set.add("set_volume", &SoundDevice::set_volume);
    set.add("get_volume", &SoundDevice::get_volume);
    set.add("make", &SoundDevice::make_for_script);
    set.add("make_bank", &SoundDevice::make_bank_for_script);
    set.add("set_control", &SoundDevice::set_control);
    set.add("set_control_ramp", &SoundDevice::set_control_ramp);
    set.add("set_variable", &SoundDevice::set_variable);
    set.add("categories", &SoundDevice::categories);
    set.add("set_noise_level", &SoundDevice::set_noise_level);
    set.add("set_environment", &SoundDevice::set_environment);
    set.add("num_environments", &SoundDevice::num_environments);
    set.add("environment_name", &SoundDevice::environment_name);
    set.add("environment_parameter", &SoundDevice::environment_parameter);
    set.add("load_milieu", &SoundDevice::load_milieu);
    set.add("clear_milieu", &SoundDevice::clear_milieu);
    set.add("add_milieu_point", &SoundDevice::add_milieu_point);
    set.add("build_milieu", &SoundDevice::build_milieu);
    set.add("set_default_environment", &SoundDevice::set_default_environment);
    set.add("set_occlusion_range", &SoundDevice::set_occlusion_range);
    set.add("set_occlusion_slot_mask", &SoundDevice::set_occlusion_slot_mask);
    set.add("listener_position", &SoundDevice::listener_position);
    set.add("load", &SoundDevice::load_ignored);
}

void Sound::register_members(script::MemberSet& set) {
    using script::ScriptValue;
    const ScriptValue all = ScriptValue::from_number(-1.0f);
    set.add("play", &Sound::play);
    set.add("set_position", &Sound::set_position);
    set.add("set_velocity", &Sound::set_velocity);
    set.add_with_defaults("stop", &Sound::stop, {all});
    set.add("set_output", &Sound::set_output);
    set.add("set_ambient", &Sound::set_ambient);
    set.add_with_defaults("set_control", &Sound::set_control, {all});
    set.add_with_defaults("set_control_for_new", &Sound::set_control, {ScriptValue::from_number(-2.0f)});
    set.add_with_defaults("set_control_ramp", &Sound::set_control_ramp, {all});
    set.add_with_defaults("is_playing", &Sound::is_playing, {all});
    set.add_with_defaults("switch_sound", &Sound::switch_sound, {all});
    set.add_with_defaults("last_queued_wave", &Sound::last_queued_wave, {all});
    set.add_with_defaults("last_queued_cue", &Sound::last_queued_cue, {all});
}

}  // namespace kvr
