#include "utility/system_volume.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdint>

namespace kvr::platform {

namespace {

constexpr float detail_range = 65535.0f;

struct MemoryVolume {
    bool forced = false;
    std::uint32_t detail = static_cast<std::uint32_t>(detail_range);
};

MemoryVolume& memory_volume() {
    static MemoryVolume volume;
    return volume;
}

// The first card's "Master" control for the time of one call.
class MasterControl {
public:
    MasterControl() {
        if (snd_mixer_open(&mixer_, 0) < 0) {
            mixer_ = nullptr;
            return;
        }
        if (snd_mixer_attach(mixer_, "default") < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0)
            return;
        snd_mixer_selem_id_t* id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) < 0) return;
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, "Master");
        element_ = snd_mixer_find_selem(mixer_, id);
        snd_mixer_selem_id_free(id);
        if (element_ != nullptr && (!snd_mixer_selem_has_playback_volume(element_) ||
                                    snd_mixer_selem_get_playback_volume_range(element_, &min_, &max_) < 0 ||
                                    max_ <= min_))
            element_ = nullptr;
    }
    MasterControl(const MasterControl&) = delete;
    MasterControl& operator=(const MasterControl&) = delete;
    ~MasterControl() {
        if (mixer_ != nullptr) snd_mixer_close(mixer_);
    }

    bool usable() const { return element_ != nullptr; }
    void set(float fraction) {
        const long value = min_ + static_cast<long>(fraction * static_cast<float>(max_ - min_));
        snd_mixer_selem_set_playback_volume_all(element_, value);
    }
    float get() const {
        long value = min_;
        snd_mixer_selem_get_playback_volume(element_, SND_MIXER_SCHN_FRONT_LEFT, &value);
        return static_cast<float>(value - min_) / static_cast<float>(max_ - min_);
    }

private:
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* element_ = nullptr;
    long min_ = 0;
    long max_ = 0;
};

// ALSA reports a missing card on the standard error stream; a machine
// without sound is normal here.
void quiet_errors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void set_master_volume(float volume) {
    // NaN counts as silence.
    const float fraction = volume >= 0.0f ? std::min(volume, 1.0f) : 0.0f;
    MemoryVolume& memory = memory_volume();
    memory.detail = static_cast<std::uint32_t>(fraction * detail_range);
    if (memory.forced) return;
    snd_lib_error_set_handler(quiet_errors);
    MasterControl control;
    if (control.usable()) control.set(fraction);
}

float master_volume() {
    const MemoryVolume& memory = memory_volume();
    if (!memory.forced) {
        snd_lib_error_set_handler(quiet_errors);
        MasterControl control;
        if (control.usable()) return control.get();
    }
    return static_cast<float>(memory.detail) / detail_range;
}

void use_memory_volume(bool on) { memory_volume().forced = on; }

}  // namespace kvr::platform
