// The volume role: the system's master volume over ALSA
// (utility/system/system_volume.h). Programs call install_volume (or
// platform::install(), platform/platform.h) first thing in main. Main
// thread.
#pragma once

namespace kvr::platform {

void install_volume();

}  // namespace kvr::platform
