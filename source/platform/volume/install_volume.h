// The volume role: the system's master volume over ALSA
// (utility/system/system_volume.h). Programs call install_volume (or
// platform::install(), platform/platform.h) first thing in main, before
// sound starts: it also keeps ALSA's and OpenAL Soft's own complaints (a
// machine without a sound card) off standard error, where the engine says
// in one line that sound is silent. Main thread.
#pragma once

namespace kvr::platform {

void install_volume();

}  // namespace kvr::platform
