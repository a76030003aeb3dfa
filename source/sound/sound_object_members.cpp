// The script members of the OpenAL device's sounds: those of every sound,
// then "loop".
#include "scene/object_3d.h"
#include "script/member_binding.h"
#include "sound/sound_object.h"

namespace openal {

void SoundObject::register_members(kvr::script::MemberSet& set) {
    kvr::Sound::register_members(set);
    set.add_with_defaults({"loop", "(on, instance) whether the instance (-1: every instance) repeats"},
                          &SoundObject::loop_member, {kvr::script::ScriptValue::from_number(-1.0f)});
}

}  // namespace openal
