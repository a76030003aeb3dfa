#include "sound/sound_types.h"

#include "script/global_libraries.h"
#include "script/registry.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_device.h"
#include "sound/sound_object.h"
#include "sound/sound_source_3d.h"
#include "sound/sound_subsystem.h"
#include "sound/video/video_player.h"
#include "sound/video/video_player_subsystem.h"

namespace kvr {

namespace {

void offer_sound_libraries(script::GlobalLibraries& libraries) {
    libraries.offer("SoundSettings", openal::DeviceInfo::instance());
}

}  // namespace

void register_sound_types(Registry& registry) {
    registry.add_class<openal::DeviceInfo>();
    registry.add_class<openal::Device>();
    registry.add_class<SoundDevice>();
    registry.add_class<Sound>();
    registry.add_class<openal::SoundObject>();
    registry.add_class<SoundSource3D>();
    registry.add_libraries(&offer_sound_libraries);
    registry.add_subsystem<SoundSubsystem>(
        {Stage::sound}, {Phase::sound_debug, Phase::sound, Phase::unload_sounds, Phase::loaded_sounds});
    registry.add_class<VideoPlayer>();
    registry.add_subsystem<VideoPlayerSubsystem>({Stage::video_player}, {Phase::loaded_video});
}

}  // namespace kvr
