// Any bytes as a movie file through the video library: a file that opens is
// stepped through every frame (and a few past the last), its picture
// copied in each surface layout after each and its first sound track's
// sound taken, then sent back to its first frame and decoded again; nothing
// reads or writes outside a picture or its sound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/video/ffmpeg_video.h"

namespace fuzz::clip {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    // The library opens files by path, as the engine hands it paths.
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("torvan-clip-fuzz-" + std::to_string(std::random_device()())))
                                        .string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Time stands far ahead: every frame is due.
    kvr::platform::FfmpegVideoLibrary library([] { return 1.0e6; });
    const kvr::VideoOpenRequest request{
        kvr::video_open_base | kvr::video_open_preload | kvr::video_open_sound_track, 0, 1, 0};
    auto clip = library.open(path, request);
    std::filesystem::remove(path);
    if (clip == nullptr) return 0;
    const std::uint32_t width = clip->width();
    const std::uint32_t height = clip->height();
    // Bounded so that a file claiming many frames ends in reasonable time.
    const std::uint32_t frames = std::min<std::uint32_t>(clip->frame_count(), 64) + 2;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::vector<std::int16_t> sound;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            clip->do_frame();
            for (const auto surface : {kvr::VideoSurface::b8g8r8x8, kvr::VideoSurface::r5g6b5,
                                       kvr::VideoSurface::a1r5g5b5, kvr::VideoSurface::a4r4g4b4}) {
                const std::int32_t bytes = surface == kvr::VideoSurface::b8g8r8x8 ? 4 : 2;
                clip->copy_to_buffer(pixels.data(), static_cast<std::int32_t>(width) * bytes, height,
                                     static_cast<std::uint32_t>(surface) | kvr::video_copy_all);
            }
            sound.clear();
            clip->take_sound(sound);
            if (clip->sound_channels() != 0 &&
                sound.size() % static_cast<std::size_t>(clip->sound_channels()) != 0)
                __builtin_trap();
            clip->next_frame();
        }
        clip->go_to(1, 0);
    }
    return 0;
}

}  // namespace fuzz::clip
