#include "sound/wav_format.h"

#include <AL/al.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace openal {

std::int32_t mono_ima4_format = 0;
std::int32_t stereo_ima4_format = 0;

namespace {

constexpr std::uint16_t tag_pcm = 1;
constexpr std::uint16_t tag_ima_adpcm = 17;
constexpr std::uint16_t tag_extensible = 0xFFFE;
constexpr std::size_t fmt_size = 16;
constexpr std::size_t extensible_fmt_size = 40;
constexpr unsigned char subformat_pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr unsigned char subformat_ima_adpcm[16] = {0x54, 0x64, 0x89, 0x89, 0x8A, 0xA3, 0x32, 0x4B,
                                                   0x95, 0x16, 0xD8, 0xD8, 0x25, 0x15, 0xBA, 0x1C};

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[noreturn]] void fail(const std::string& name, const std::string& reason) {
    throw WAVFileError("[WAV] " + name + ": " + reason);
}

// Bytes of one sample frame of a PCM format; 0 for the others.
std::int32_t pcm_frame_bytes(std::int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8: return 1;
        case AL_FORMAT_MONO16:
        case AL_FORMAT_STEREO8: return 2;
        case AL_FORMAT_STEREO16: return 4;
        default: return 0;
    }
}

void read_fmt(const unsigned char* chunk, std::size_t size, const std::string& name, WaveFormat& result) {
    if (size < fmt_size) fail(name, "fmt chunk of " + std::to_string(size) + " bytes is too short");
    std::uint16_t tag = u16(chunk);
    const std::uint16_t channels = u16(chunk + 2);
    const std::uint32_t rate = u32(chunk + 4);
    const std::uint16_t block_align = u16(chunk + 12);
    const std::uint16_t bits = u16(chunk + 14);
    if (tag == tag_extensible) {
        if (size < extensible_fmt_size) fail(name, "extensible fmt chunk of " + std::to_string(size) + " bytes is too short");
        if (std::memcmp(chunk + 24, subformat_pcm, 16) == 0) {
            tag = tag_pcm;
        } else if (std::memcmp(chunk + 24, subformat_ima_adpcm, 16) == 0) {
            tag = tag_ima_adpcm;
        } else {
            fail(name, "Unknown WAV file compression used.");
        }
    }
    if (tag == tag_pcm) {
        if ((bits == 8 || bits == 16) && (channels < 1 || channels > 2)) {
            fail(name, std::to_string(channels) + "-channel sound not supported (only 1 and 2)");
        }
        if (bits != 8 && bits != 16) fail(name, std::to_string(bits) + "-bit sound not supported (only 8 and 16)");
        result.format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                      : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
        result.block_size = 0;
        if (block_align != channels * bits / 8) {
            fail(name, "block alignment " + std::to_string(block_align) + " does not fit " + std::to_string(channels) +
                           " channels of " + std::to_string(bits) + " bits");
        }
    } else if (tag == tag_ima_adpcm) {
        if (channels < 1 || channels > 2) {
            fail(name, std::to_string(channels) + "-channel sound not supported (only 1 and 2)");
        }
        result.format = channels == 1 ? mono_ima4_format : stereo_ima4_format;
        result.block_size = 36 * channels;
        if (block_align != result.block_size) {
            fail(name, "block alignment " + std::to_string(block_align) + " does not fit IMA ADPCM of " +
                           std::to_string(channels) + " channels");
        }
    } else {
        fail(name, "Unknown WAV file compression used.");
    }
    if (rate == 0 || rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        fail(name, "sample rate " + std::to_string(rate) + " not supported");
    }
    result.frequency = static_cast<std::int32_t>(rate);
}

}  // namespace

bool WaveFormat::is_stereo() const {
    return format == AL_FORMAT_STEREO8 || format == AL_FORMAT_STEREO16 ||
           (format == stereo_ima4_format && stereo_ima4_format != 0);
}

bool WaveFormat::is_ima4() const {
    return format != 0 && (format == mono_ima4_format || format == stereo_ima4_format);
}

float WaveFormat::duration() const {
    float frame_bytes = 0.0f;
    if (format == AL_FORMAT_MONO8) {
        frame_bytes = 1.0f;
    } else if (format == AL_FORMAT_MONO16 || format == AL_FORMAT_STEREO8) {
        frame_bytes = 2.0f;
    } else if (format == AL_FORMAT_STEREO16) {
        frame_bytes = 4.0f;
    } else if (format != 0 && format == mono_ima4_format) {
        frame_bytes = 0.5f;
    } else if (format != 0 && format == stereo_ima4_format) {
        frame_bytes = 1.0f;
    }
    if (frame_bytes == 0.0f || frequency <= 0) return 0.0f;
    return static_cast<float>(data_size) / (static_cast<float>(frequency) * frame_bytes);
}

WaveFormat read_wav_header(const unsigned char* bytes, std::size_t available, const std::string& name) {
    WaveFormat result;
    result.format = AL_FORMAT_MONO16;
    result.frequency = 22500;
    if (bytes == nullptr || available < 12) fail(name, "Not enough WAV header data.");
    std::size_t position = 12;
    for (;;) {
        if (available - position < 8) fail(name, "Not enough WAV header data.");
        const unsigned char* header = bytes + position;
        const std::uint32_t size = u32(header + 4);
        const std::size_t content = position + 8;
        if (std::memcmp(header, "data", 4) == 0) {
            constexpr std::uint32_t limit = std::numeric_limits<std::int32_t>::max();
            if (content > limit) fail(name, "data chunk starts too far into the file");
            result.data_offset = static_cast<std::int32_t>(content);
            std::uint32_t data_size = std::min(size, static_cast<std::uint32_t>(limit - content));
            std::uint32_t unit = static_cast<std::uint32_t>(result.block_size);
            if (unit == 0) unit = static_cast<std::uint32_t>(pcm_frame_bytes(result.format));
            if (unit != 0) data_size -= data_size % unit;
            result.data_size = static_cast<std::int32_t>(data_size);
            return result;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size > available - content) fail(name, "Not enough WAV header data.");
            read_fmt(bytes + content, size, name, result);
        }
        const std::uint64_t next = static_cast<std::uint64_t>(content) + size + (size & 1u);
        if (next > available) fail(name, "Not enough WAV header data.");
        position = static_cast<std::size_t>(next);
    }
}

WaveBuffer create_buffer(const unsigned char* bytes, std::size_t available, const std::string& name) {
    WaveBuffer result;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alGetError();
    try {
        result.format = read_wav_header(bytes, available, name);
        const std::uint64_t end = static_cast<std::uint64_t>(result.format.data_offset) +
                                  static_cast<std::uint64_t>(result.format.data_size);
        if (end > available) {
            fail(name, "data chunk of " + std::to_string(result.format.data_size) + " bytes ends beyond the " +
                           std::to_string(available) + " bytes read");
        }
    } catch (const WAVFileError& error) {
        alDeleteBuffers(1, &buffer);
        result.failed = true;
        result.error = error.what();
        return result;
    }
    alBufferData(buffer, result.format.format, bytes + result.format.data_offset, result.format.data_size,
                 result.format.frequency);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        buffer = 0;
    }
    result.buffer = buffer;
    return result;
}

}  // namespace openal
