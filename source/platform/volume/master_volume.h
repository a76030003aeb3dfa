// The "Master" playback volume of one ALSA card, with the in-memory volume
// that stands in when the card or its element is missing
// (utility/system/system_volume.h uses the default card's). Each call opens the
// mixer afresh, so a card that comes or goes is noticed. Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::platform {

class MasterVolume {
public:
    // card: an ALSA control name ("default", "hw:0").
    explicit MasterVolume(std::string card) : card_(std::move(card)) {}

    float get();
    void set(float volume);
    // Whether the card has a "Master" playback volume.
    bool has_mixer() const;
    // Keeps the volume in memory even where the card has a mixer.
    void use_memory(bool on) { memory_only_ = on; }

private:
    std::string card_;
    std::uint16_t memory_ = 65535;
    bool memory_only_ = false;
};

}  // namespace kvr::platform
