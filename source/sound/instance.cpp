#include "sound/instance.h"

#include "sound/openal_device.h"
#include "sound/voice.h"

namespace openal {

PlayingInstance::PlayingInstance(const VoiceControl::Setup& setup) {
    cue = setup.cue;
    definition = setup.definition;
    voice = setup.voice;
    keywords = setup.keywords;
    start_time = setup.start_time;
    category = setup.category;
    locate = setup.locate;
    control.init(*this, setup);
}

PlayingInstance::~PlayingInstance() { control.release(); }

bool PlayingInstance::reserve_partner() {
    if (voice == nullptr) return false;
    if (voice->partner != nullptr) return true;
    Device* device = Device::instance();
    if (device == nullptr || definition == nullptr) return false;
    Voice* partner = device->allocate_voice(*definition, voice);
    if (partner == nullptr) return false;
    voice->partner = partner;
    partner->partner_of = voice;
    return true;
}

}  // namespace openal
