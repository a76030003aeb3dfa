// The sound library's registration (script/registry.h): the sound
// settings ("SoundSettings", offered here), the OpenAL device, and the
// sound device and sound interfaces.
#pragma once

namespace kvr {

class Registry;

void register_sound_types(Registry& registry);

}  // namespace kvr
