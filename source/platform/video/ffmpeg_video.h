// The video library over FFmpeg: any container and picture codec of
// libavformat and libavcodec, converted by libswscale into the surface
// types of copy_to_buffer. Sound tracks are the file's audio streams in
// their order (ids 0, 1, ...); the selected one is decoded by libavcodec
// and converted by libswresample to 16 bits as its packets are read, for
// the owner to play; at the last picture the rest of the file's sound
// comes too (up to a few seconds), so the clip's whole sound is heard.
// set_volume only records the level.
//
// A clip decodes its video stream in order from the file's first packet;
// going back (go_to an earlier frame, a loop) opens the file afresh and
// decodes forward, since not every container seeks to its first picture.
// Files whose pictures are wider or taller than max_size, or that hold no
// decodable video stream, do not open.
//
// Time: seconds from the library's clock, the monotonic clock unless a
// test gives its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sound/video/video_library.h"

namespace kvr::platform {

class FfmpegVideoLibrary final : public VideoLibrary {
public:
    static constexpr std::uint32_t max_size = 8192;

    using Clock = std::function<double()>;
    // A null clock: the monotonic clock.
    explicit FfmpegVideoLibrary(Clock clock = nullptr);

    std::unique_ptr<VideoClip> open(const std::string& path, const VideoOpenRequest& request,
                                    std::string* refusal = nullptr) override;

private:
    std::unique_ptr<VideoClip> open_clip(const std::string& path, const VideoOpenRequest& request,
                                         std::string& refusal);

    Clock clock_;
};

}  // namespace kvr::platform
