// The video library: what the movie object (bink_movie.h) asks of the
// platform to open movie files and decode their pictures.
//
// A VideoClip is one open movie file. Its frames are numbered from 1; the
// clip keeps the number of the frame to be shown next, which do_frame
// decodes and next_frame moves on. Time runs on the library's clock from
// the open, or from the last go_to, and stands still while paused: the
// frame n is due (n - 1) / frames-per-second seconds in, and wait answers
// whether the next frame is not yet due.
//
// Open requests carry the open flags below. open_frame_rate makes the clip
// run at `rate_numerator / rate_divisor` frames a second in place of its
// own; open_sound_track selects the sound track `sound_track` (an id that
// track_id answers); open_preload reads the whole file at the open.
//
// The platform's video role (platform/video/) implements the library over
// FFmpeg and installs it at start-up; video_library() throws
// std::logic_error "[Platform] No video library installed" when nobody
// did. A clip is used by one thread at a time; clips do not share state,
// so different clips may run on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utility/system/platform_layer.h"

namespace kvr {

// Surface types of copy_to_buffer: the pixel layouts a clip writes.
enum class VideoSurface : std::uint32_t {
    b8g8r8x8 = 5,   // 32 bits: blue, green, red, 255 in memory order
    a4r4g4b4 = 7,   // 16 bits, alpha 15
    r5g6b5 = 10,    // 16 bits
    a1r5g5b5 = 11,  // 16 bits, alpha 1
};

// Asks copy_to_buffer for the whole picture, not only its changed parts.
inline constexpr std::uint32_t video_copy_all = 0x80000000u;

inline constexpr std::uint32_t video_open_base = 0x200000u;
inline constexpr std::uint32_t video_open_frame_rate = 0x1000u;
inline constexpr std::uint32_t video_open_preload = 0x2000u;
inline constexpr std::uint32_t video_open_sound_track = 0x4000u;

struct VideoOpenRequest {
    std::uint32_t flags = video_open_base;
    std::uint32_t rate_numerator = 0;
    std::uint32_t rate_divisor = 1;
    std::int32_t sound_track = 0;
};

class VideoClip {
public:
    virtual ~VideoClip() = default;

    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual std::uint32_t frame_count() const = 0;
    // The frame to be shown next, from 1.
    virtual std::uint32_t frame() const = 0;
    virtual std::uint32_t rate_numerator() const = 0;
    virtual std::uint32_t rate_divisor() const = 0;
    virtual std::int32_t track_count() const = 0;
    // The id of the sound track at `index` (0 .. track_count - 1).
    virtual std::int32_t track_id(std::int32_t index) const = 0;

    // Whether the next frame is not yet due.
    virtual bool wait() = 0;
    // Decodes the frame to be shown next; a frame the file cannot give
    // leaves the last picture.
    virtual void do_frame() = 0;
    // Moves on to the next frame (not past the last).
    virtual void next_frame() = 0;
    // The frame to be shown next becomes `frame` (clamped to the clip), due
    // now; `flags` are reserved (0).
    virtual void go_to(std::uint32_t frame, std::uint32_t flags) = 0;
    virtual void pause(bool paused) = 0;
    // 32768 is unity; 0 silence.
    virtual void set_volume(std::int32_t track, std::int32_t volume) = 0;
    // The selected sound track's format: samples a second (0: the clip
    // decodes no sound) and channels (1 or 2).
    virtual std::uint32_t sound_rate() const { return 0; }
    virtual std::int32_t sound_channels() const { return 0; }
    // Appends the sound decoded since the last call: 16-bit samples,
    // channels interleaved. Sound nobody takes is kept up to a few seconds.
    virtual void take_sound(std::vector<std::int16_t>& samples) { (void)samples; }
    // Writes the last decoded picture, `height` rows (at most the clip's)
    // `pitch` bytes apart from `destination`, in the layout of the surface
    // type (VideoSurface, optionally with video_copy_all). An unknown type,
    // or no picture decoded yet, writes nothing.
    virtual void copy_to_buffer(void* destination, std::int32_t pitch, std::uint32_t height,
                                std::uint32_t surface_type) = 0;
};

class VideoLibrary {
public:
    virtual ~VideoLibrary() = default;
    // Opens a file by its disk path; null when it cannot be opened or holds
    // no picture the library can decode, and then, given `refusal`, writes
    // there why in a few words (without the path).
    virtual std::unique_ptr<VideoClip> open(const std::string& path, const VideoOpenRequest& request,
                                            std::string* refusal = nullptr) = 0;
};

inline platform::InstalledLayer<VideoLibrary> installed_video_library{"video library"};

// Throws std::logic_error when none is installed.
inline VideoLibrary& video_library() { return installed_video_library.get(); }
// Installs the library (null: none) and answers the one it replaces.
inline VideoLibrary* install_video_library(VideoLibrary* library) {
    return installed_video_library.install(library);
}

}  // namespace kvr
