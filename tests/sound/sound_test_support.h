// What the sound tests share: OpenAL Soft on its null backend (no sound
// card, no display), a data folder mounted as the virtual file system with
// its own file reader, and WAV files made to measure.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/data_tree.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"

namespace openal::test {

// Before the first OpenAL call of the process.
inline const bool null_backend = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    return true;
}();

class SoundFiles {
public:
    SoundFiles() { files.mount("/", &disk, false); }

    // Writes the file and answers its virtual path.
    std::string write(std::string_view name, std::string_view bytes) {
        data.write(name, bytes);
        return std::string(name);
    }

    kvr::test::DataTree data;
    kvr::VirtualFileSystem files;
    kvr::DiskFileSystem disk{data.root()};
    kvr::AsyncFileReader reader;
};

inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline std::string chunk(std::string_view id, std::string_view content, std::uint32_t declared = 0xFFFFFFFF) {
    std::string out(id);
    put32(out, declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(content.size()) : declared);
    out += content;
    if (content.size() % 2 != 0) out += '\0';
    return out;
}

inline std::string fmt_chunk(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                             std::uint32_t block_align) {
    std::string content;
    put16(content, tag);
    put16(content, channels);
    put32(content, rate);
    put32(content, rate * block_align);
    put16(content, block_align);
    put16(content, bits);
    return chunk("fmt ", content);
}

// A RIFF file of the chunks.
inline std::string riff(std::string_view chunks) {
    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(chunks.size() + 4));
    out += "WAVE";
    out += chunks;
    return out;
}

inline std::string pcm_wav(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate, std::string_view samples) {
    return riff(fmt_chunk(1, channels, rate, bits, channels * bits / 8) + chunk("data", samples));
}

// A mono 16-bit sine.
inline std::string sine_samples(float frequency, std::uint32_t rate, std::uint32_t count, float amplitude = 0.5f) {
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double value = amplitude * std::sin(2.0 * 3.14159265358979 * frequency * i / rate);
        put16(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(value * 32767.0)) & 0xFFFF);
    }
    return out;
}

}  // namespace openal::test
