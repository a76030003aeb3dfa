#include "platform/volume/master_volume.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/volume/install_volume.h"
#include "utility/system/system_volume.h"

namespace kvr::platform {

namespace {

constexpr float steps = 65535.0f;

float clamped(float volume) {
    if (std::isnan(volume)) return 0.0f;
    return std::clamp(volume, 0.0f, 1.0f);
}

// ALSA prints its failures to standard error; a missing card is an expected
// case here.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// The open mixer of a card with its "Master" element, closed on the way out.
class Mixer {
public:
    explicit Mixer(const std::string& card) {
        if (snd_mixer_open(&mixer_, 0) < 0) {
            mixer_ = nullptr;
            return;
        }
        if (snd_mixer_attach(mixer_, card.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0)
            return;
        snd_mixer_selem_id_t* id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) < 0) return;
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, "Master");
        snd_mixer_elem_t* element = snd_mixer_find_selem(mixer_, id);
        snd_mixer_selem_id_free(id);
        if (element == nullptr || !snd_mixer_selem_has_playback_volume(element)) return;
        if (snd_mixer_selem_get_playback_volume_range(element, &minimum_, &maximum_) < 0 || maximum_ <= minimum_)
            return;
        element_ = element;
    }
    ~Mixer() {
        if (mixer_ != nullptr) snd_mixer_close(mixer_);
    }
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    bool usable() const { return element_ != nullptr; }

    bool read(float& volume) const {
        long value = 0;
        if (snd_mixer_selem_get_playback_volume(element_, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) return false;
        volume = static_cast<float>(value - minimum_) / static_cast<float>(maximum_ - minimum_);
        return true;
    }
    bool write(float volume) {
        const long range = maximum_ - minimum_;
        const long value = minimum_ + static_cast<long>(static_cast<double>(volume) * static_cast<double>(range));
        return snd_mixer_selem_set_playback_volume_all(element_, value) >= 0;
    }

private:
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* element_ = nullptr;
    long minimum_ = 0;
    long maximum_ = 0;
};

}  // namespace

float MasterVolume::get() {
    if (!memory_only_) {
        Mixer mixer(card_);
        float volume = 0.0f;
        if (mixer.usable() && mixer.read(volume)) return volume;
    }
    return static_cast<float>(memory_) / steps;
}

void MasterVolume::set(float volume) {
    const float value = clamped(volume);
    if (!memory_only_) {
        Mixer mixer(card_);
        if (mixer.usable() && mixer.write(value)) return;
    }
    memory_ = static_cast<std::uint16_t>(value * steps);
}

bool MasterVolume::has_mixer() const { return Mixer(card_).usable(); }

namespace {

MasterVolume& system_master() {
    static MasterVolume master("default");
    return master;
}

class AlsaVolumeLayer final : public VolumeLayer {
public:
    float system_volume() override { return system_master().get(); }
    void set_system_volume(float volume) override { system_master().set(volume); }
    void use_memory_volume(bool on) override { system_master().use_memory(on); }
};

}  // namespace

void install_volume() {
    static AlsaVolumeLayer layer;
    install_volume_layer(&layer);
    // Without a sound card ALSA (ours, and the one OpenAL Soft loads: the
    // same library, so the same handler) and OpenAL Soft would print a
    // dozen lines of complaints before the engine says in one that sound is
    // silent. ALSOFT_LOGLEVEL given by the user still holds.
    snd_lib_error_set_handler(quiet_alsa_errors);
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

}  // namespace kvr::platform
