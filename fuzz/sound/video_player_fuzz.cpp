// Any bytes as a full-screen video: three bytes give the movie's place (x and
// y, signed, three pixels a step; -128 centres, past the screen reaches far
// beyond it) and the fade, the rest is the movie file. The player starts it
// over a 64 x 48 screen, steps every frame there is (and a few past the
// last), fades out and stops; a start it refuses leaves it idle. Nothing
// writes outside the screen copy or its picture, and no picture put on the
// screen is of another size than the screen's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/video/ffmpeg_video.h"
#include "sound/video/video_library.h"
#include "sound/video/video_player.h"
#include "sound/video/video_screen.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace {

class FuzzScreen final : public kvr::VideoScreen {
public:
    static constexpr std::int32_t width = 64;
    static constexpr std::int32_t height = 48;

    bool back_buffer_size(std::int32_t& w, std::int32_t& h) override {
        w = width;
        h = height;
        return true;
    }
    bool read_back_buffer(std::uint8_t* pixels, std::int32_t pitch) override {
        for (int y = 0; y < height; ++y) std::memset(pixels + y * pitch, 0x40, width * 4);
        return true;
    }
    bool update_back_buffer(const std::uint8_t* pixels, std::int32_t w, std::int32_t h) override {
        if (w != width || h != height) std::abort();
        std::memcpy(back.data(), pixels, back.size());
        return true;
    }
    Shown present() override { return Shown::presented; }

    std::vector<std::uint8_t> back = std::vector<std::uint8_t>(width * height * 4);
};

std::int32_t video_place(std::uint8_t byte) {
    const auto step = static_cast<std::int8_t>(byte);
    if (step == std::numeric_limits<std::int8_t>::min()) return -1;
    if (step > 100) return std::numeric_limits<std::int32_t>::max() - step;
    return step * 3;
}

}  // namespace

namespace fuzz::video_player {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static kvr::VirtualFileSystem files;
    // Time stands far ahead: every frame is due at each step.
    static kvr::platform::FfmpegVideoLibrary library([] { return 1.0e6; });
    kvr::install_video_library(&library);
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("torvan-video-player-fuzz-" + std::to_string(std::random_device()())))
                                        .string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));
    }
    FuzzScreen screen;
    kvr::VideoPlayer player;
    player.screen = [&screen] { return &screen; };
    const float fade = static_cast<float>(data[2] & 3) * 0.25f;
    try {
        player.start(false, path, (data[2] & 4) != 0, video_place(data[0]), video_place(data[1]), false, fade,
                     fade, data[2], 0, 0);
    } catch (const kvr::ErrorWithCStack&) {
        if (player.movie().is_open()) std::abort();
    }
    if (player.movie().is_open()) {
        // Bounded: a file claiming many frames ends in reasonable time.
        for (int i = 0; i < 24; ++i) player.update();
        player.fade_out(0.0f, 0.0f, 0, 0, 0);
        player.update();
    }
    player.stop_playing(true);
    std::filesystem::remove(path);
    kvr::install_video_library(nullptr);
    return 0;
}

}  // namespace fuzz::video_player
