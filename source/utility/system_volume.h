// The machine's master volume, behind a narrow interface.
//
// The volume is the playback volume of the first sound card's "Master"
// control (ALSA's simple mixer), as a fraction 0..1 of its range, all
// channels alike. Where there is no such card or control (a build machine),
// or after use_memory_volume(true), the volume is kept in memory, so that
// setting and reading it back still agree. Values outside 0..1 are clamped.
//
// Nothing here throws. Main thread only.
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

namespace kvr::platform {

void set_master_volume(float volume);
float master_volume();
// Tests keep the machine's own volume alone with this.
void use_memory_volume(bool on);

}  // namespace kvr::platform
