// The script members of the camera shake mixer.
#include "game/cameras/camera_shake.h"
#include "script/member_binding.h"

void CameraShakeMixer::register_members(kvr::script::MemberSet& set) {
    using kvr::script::ScriptValue;
    set.add_with_defaults(
        {"play",
         "(shake, amplitude, frequency, offset) plays the named shake definition on the camera (offset: "
         "seconds into it); the layer's id, -1 for an unknown name"},
        &CameraShakeMixer::play,
        {ScriptValue::from_number(1.0f), ScriptValue::from_number(1.0f), ScriptValue::from_number(0.0f)});
    set.add({"stop", "(id) starts the layer's decay"}, &CameraShakeMixer::stop);
    set.add({"stop_immediately", "(id) ends the layer at once"}, &CameraShakeMixer::stop_immediately);
    set.add({"stop_all", "ends every layer at once"}, &CameraShakeMixer::stop_all);
    set.add({"set_parameter",
             "(id, name, value) sets a layer's \"sustain\", \"attack\", \"decay\" (seconds), \"amplitude\", "
             "\"frequency\" or \"offset\""},
            &CameraShakeMixer::set_parameter);
    set.add({"set_parameter_soft",
             "(id, name, value, weight) moves a layer's parameter the share weight (0-1) of the way to the "
             "value"},
            &CameraShakeMixer::set_parameter_soft);
    set.add(
        {"set_parameter_ramp",
         "(id, name, from, to, seconds) moves a layer's parameter from `from` to `to` over the game seconds"},
        &CameraShakeMixer::set_parameter_ramp);
    set.add({"get_parameter", "(id, name) a layer's parameter; 0 for an unknown name or id"},
            &CameraShakeMixer::get_parameter);
}
