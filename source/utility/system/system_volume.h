// The system's master playback volume, as a fraction 0..1.
//
// Scripts set and read the machine's volume. platform/volume/volume.cpp
// implements it over ALSA's simple mixer element "Master" of the default
// card; on a machine without a card or without that element, the volume
// lives in memory (starting at 1), so a value set reads back the same. A
// value is stored in steps of 1/65535, truncated; values outside 0..1 are
// clamped. Reading answers the first playback channel; setting sets every
// channel alike.
//
// Main thread. Nothing throws once a layer is installed; the system's
// failures leave the volume as it was.
//
// The engine names what it needs here as the VolumeLayer; the platform's
// volume role implements it and installs it at start-up. Every call below
// goes to the installed layer and throws std::logic_error "[Platform] No
// volume layer installed" when there is none.
#pragma once

namespace kvr::platform {

float system_volume();
void set_system_volume(float volume);
// Tests keep the machine's own volume alone with this.
void use_memory_volume(bool on);

// What the platform implements: the calls above, as they describe them.
class VolumeLayer {
public:
    virtual float system_volume() = 0;
    virtual void set_system_volume(float volume) = 0;
    virtual void use_memory_volume(bool on) = 0;

protected:
    ~VolumeLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
VolumeLayer* install_volume_layer(VolumeLayer* layer);

}  // namespace kvr::platform
