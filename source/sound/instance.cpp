#include "sound/instance.h"

#include "sound/openal_device.h"
#include "sound/voice.h"

namespace openal {

Instance::~Instance() {
    if (!has_echo) return;
    Device* device = Device::instance();
    if (device == nullptr) return;
    if (echo_instance == -1) {
        device->retime_pending_echoes(id, echo_delay);
    } else {
        device->schedule_stop(echo_instance, echo_delay);
    }
}

void Instance::take(const VoiceControl::Setup& setup) {
    sound = setup.sound;
    cue = setup.cue;
    definition = setup.definition;
    keywords = setup.keywords;
    start_time = setup.start_time;
    category = setup.category;
    locate = setup.locate;
}

PlayingInstance::PlayingInstance(const VoiceControl::Setup& setup) {
    take(setup);
    voice = setup.voice;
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
