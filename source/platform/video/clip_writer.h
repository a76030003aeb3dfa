// Writes movie files for tests, benchmarks and tools: each frame drawn by
// the caller as 32-bit pixels (blue, green, red, unused), encoded with
// libavcodec into a container chosen by the file's extension.
//
// Codecs: lossless keeps every pixel as drawn (FFV1, for tests that check
// pixels); mpeg4 is lossy, as shipped movies are; or any of libavcodec's
// encoders by name. Throws std::runtime_error "[ClipWriter] ..." when the
// file cannot be written (or the encoder is missing or refuses the clip).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kvr::platform {

struct ClipSpec {
    enum class Codec { lossless, mpeg4 };
    std::int32_t width = 64;
    std::int32_t height = 48;
    std::int32_t frames = 10;
    std::int32_t rate_numerator = 10;
    std::int32_t rate_divisor = 1;
    Codec codec = Codec::lossless;
    // An encoder of libavcodec by name ("mpeg2video", "libx264"...) in place
    // of codec, at mpeg4's bit rate, in the first pixel format it lists.
    std::string encoder;
    // Pictures from one key frame to the next.
    std::int32_t key_frame_interval = 12;
    // Adds this many silent audio streams (sound tracks), as long as the
    // pictures last.
    std::int32_t sound_tracks = 0;
    // An audio encoder of libavcodec by name ("libvorbis", "libopus"...) for
    // the sound tracks, mono at 22,050 samples a second (or the rate nearest
    // above it that the encoder takes), in place of 16-bit PCM.
    std::string sound_encoder;
};

// draw(frame index from 0, pixels, pitch in bytes) fills one picture.
using DrawFrame = std::function<void(std::int32_t, std::uint8_t*, std::int32_t)>;

void write_clip(const std::string& path, const ClipSpec& spec, const DrawFrame& draw);

}  // namespace kvr::platform
