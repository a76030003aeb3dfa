// The script members of sound devices and sounds.
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "sound/sound_device.h"

namespace kvr {

void SoundDevice::register_members(script::MemberSet& set) {
    set.add({"add_soundbank",
             "(bank) loads the named sound bank's sounds ahead of use; warns when there is no such bank"},
            &SoundDevice::add_soundbank_for_script);
    set.add({"flush_wavebank",
             "(bank) unloads every wave of the named wave bank, stopping the sounds that play them; warns "
             "when there is no such bank"},
            &SoundDevice::flush_wavebank_for_script);
    set.add({"enable_headphones", "(on) nothing on this device"}, &SoundDevice::enable_headphones);
    set.add({"pause", "(category, paused) nothing on this device"}, &SoundDevice::pause);
    set.add(
        {"set_volume", "(category, gain) the category's gain, in decibels (0: full, -50 or less: silence)"},
        &SoundDevice::set_volume);
    set.add({"get_volume", "(category) the category's gain, in decibels"}, &SoundDevice::get_volume);
    set.add(
        {"make", "(name) a new sound of the named definition, owned by the script; void when there is none"},
        &SoundDevice::make_for_script);
    set.add({"make_bank",
             "(bank, name) a new sound of the definition in the named bank, owned by the script; void when "
             "there is none"},
            &SoundDevice::make_bank_for_script);
    set.add({"set_control",
             "(category, control, value) sets a control of the category (\"gain\" in decibels, \"pitch\" in "
             "semitones...)"},
            &SoundDevice::set_control);
    set.add({"set_control_ramp",
             "(category, control, from, to, seconds) moves a control of the category from `from` to `to` "
             "over the seconds of real time"},
            &SoundDevice::set_control_ramp);
    set.add({"set_variable", "(a, b) nothing on this device"}, &SoundDevice::set_variable);
    set.add({"categories", "a vector of the sound categories' names"}, &SoundDevice::categories);
    set.add({"set_noise_level", "(level) nothing on this device"}, &SoundDevice::set_noise_level);
    set.add({"set_environment", "(environment) selects the named reverb environment"},
            &SoundDevice::set_environment);
    set.add({"num_environments", "the number of reverb environments"}, &SoundDevice::num_environments);
    set.add({"environment_name", "(index) the name of the reverb environment (0 first); empty out of range"},
            &SoundDevice::environment_name);
    set.add(
        {"environment_parameter",
         "(environment, parameter) a parameter of the named reverb environment; 0 when either is unknown"},
        &SoundDevice::environment_parameter);
    set.add({"load_milieu", "(path) reads the echo zones from the XML file"}, &SoundDevice::load_milieu);
    set.add({"clear_milieu", "forgets the echo zones"}, &SoundDevice::clear_milieu);
    set.add({"add_milieu_point",
             "(position, environment, [echo_distance], [range], [echo_direction], [echo_gain]) adds an echo "
             "zone point, used once `build_milieu` runs; dropped for an unknown environment"},
            &SoundDevice::add_milieu_point, script::Arity{2, 6});
    set.add({"build_milieu", "makes the echo zones of the points added since the last build"},
            &SoundDevice::build_milieu);
    set.add({"set_default_environment", "(environment) the reverb environment outside every echo zone"},
            &SoundDevice::set_default_environment);
    set.add({"set_occlusion_range",
             "(near, far) sounds nearer than near (cm) are never muffled by obstacles; the muffling grows to "
             "full at far"},
            &SoundDevice::set_occlusion_range);
    set.add(
        {"set_occlusion_slot_mask",
         "(slot...) the slots (numbers 0-63, vectors of them or slot masks; none: every slot) whose units' "
         "bodies of the ray type \"sound\" muffle sounds; such bodies of no unit muffle whatever the slots"},
        &SoundDevice::set_occlusion_slot_mask);
    set.add({"listener_position", "the listener's world position; zero without a listener"},
            &SoundDevice::listener_position);
    set.add({"load", "(path) nothing (kept for old scripts)"}, &SoundDevice::load_ignored);
}

void Sound::register_members(script::MemberSet& set) {
    using script::ScriptValue;
    const ScriptValue all = ScriptValue::from_number(-1.0f);
    set.add({"play",
             "(keyword...) starts an instance, with the keywords its definition chooses by; its id, or 0 "
             "when nothing started (also for a wave that is missing, unreadable or refused, with a warning)"},
            &Sound::play);
    set.add({"set_position", "(position) where its new and playing instances sound, in centimetres"},
            &Sound::set_position);
    set.add({"set_velocity", "(velocity) moves it by the velocity (cm per second) each update"},
            &Sound::set_velocity);
    set.add_with_defaults({"stop", "(instance) stops the instance of that id, or every instance (-1)"},
                          &Sound::stop, {all});
    set.add({"set_output", "(object) the scene object it sounds at, while that exists"}, &Sound::set_output);
    set.add({"set_ambient", "(on) whether it plays by itself while the listener is near"},
            &Sound::set_ambient);
    set.add_with_defaults(
        {"set_control",
         "(control, value, instance) sets a control (\"gain\" in decibels, \"pitch\" in semitones, "
         "\"crossfade\", \"t\") of the instance, of every instance (-1) or of later ones (-2)"},
        &Sound::set_control, {all});
    set.add_with_defaults(
        {"set_control_for_new",
         "(control, value, instance) as `set_control`, by default for instances started later (-2)"},
        &Sound::set_control, {ScriptValue::from_number(-2.0f)});
    set.add_with_defaults({"set_control_ramp",
                           "(control, from, to, seconds, instance) moves a control of the instance (-1: "
                           "every instance) from `from` to `to` over the seconds"},
                          &Sound::set_control_ramp, {all});
    set.add_with_defaults({"is_playing", "(instance) whether the instance of that id plays, or any (-1)"},
                          &Sound::is_playing, {all});
    set.add_with_defaults(
        {"switch_sound",
         "(sound, instance) switches the instance (-1: every instance) to another sound's definition"},
        &Sound::switch_sound, {all});
    set.add_with_defaults(
        {"last_queued_wave",
         "(instance) the name of the wave the instance (-1: the first) queued last; empty when none plays"},
        &Sound::last_queued_wave, {all});
    set.add_with_defaults(
        {"last_queued_cue",
         "(instance) the name of the cue the instance (-1: the first) queued last; empty when none plays"},
        &Sound::last_queued_cue, {all});
}

}  // namespace kvr
