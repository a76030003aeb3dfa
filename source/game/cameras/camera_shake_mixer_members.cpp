// The script members of the camera shake mixer.
#include "game/cameras/camera_shake.h"
#include "script/member_binding.h"

void CameraShakeMixer::register_members(kvr::script::MemberSet& set) {
    using kvr::script::ScriptValue;
    set.add_with_defaults("play", &CameraShakeMixer::play,
                          {ScriptValue::from_number(1.0f), ScriptValue::from_number(1.0f),
                           ScriptValue::from_number(0.0f)});
    set.add("stop", &CameraShakeMixer::stop);
    set.add("stop_immediately", &CameraShakeMixer::stop_immediately);
    set.add("stop_all", &CameraShakeMixer::stop_all);
    set.add("set_parameter", &CameraShakeMixer::set_parameter);
    set.add("set_parameter_soft", &CameraShakeMixer::set_parameter_soft);
    set.add("set_parameter_ramp", &CameraShakeMixer::set_parameter_ramp);
    set.add("get_parameter", &CameraShakeMixer::get_parameter);
}
