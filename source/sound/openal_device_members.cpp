// The script members of the OpenAL device: those of every sound device,
// then its own.
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "sound/openal_device.h"

namespace openal {

void Device::register_members(kvr::script::MemberSet& set) {
    kvr::SoundDevice::register_members(set);
    set.add({"playing_sounds", "the number of sound instances playing"}, &Device::playing_sounds);
    set.add({"playing_voices", "the number of voices in use"}, &Device::playing_voices);
    set.add({"set_listener", "(object) the scene object that hears (usually the camera); void for none"},
            &Device::set_listener_member);
}

}  // namespace openal
