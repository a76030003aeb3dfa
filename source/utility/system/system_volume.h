// The system's master playback volume, as a fraction 0..1.
//
// Scripts set and read the machine's volume. platform/system/volume.cpp
// implements it over ALSA's simple mixer element "Master" of the default
// card; on a machine without a card or without that element, the volume
// lives in memory (starting at 1), so a value set reads back the same. A
// value is stored in steps of 1/65535, truncated; values outside 0..1 are
// clamped. Reading answers the first playback channel; setting sets every
// channel alike.
//
// Main thread. Nothing throws; the system's failures leave the volume as it
// was.
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

namespace kvr::platform {

float system_volume();
void set_system_volume(float volume);
// Tests keep the machine's own volume alone with this.
void use_memory_volume(bool on);

}  // namespace kvr::platform
