// The video role: the video library (sound/video/video_library.h) over FFmpeg.
// Programs call install_video (or platform::install(), platform/platform.h)
// first thing in main. Main thread.
#pragma once

namespace kvr::platform {

void install_video();

}  // namespace kvr::platform
