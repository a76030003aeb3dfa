#include "sound/wav_format.h"

#include <AL/al.h>
#include <AL/alext.h>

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

// "Unknown WAV file compression used." and what it is: the format tag, and
// the name of the common ones that are not read.
std::string unknown_compression(std::uint32_t tag) {
    static constexpr struct {
        std::uint32_t tag;
        const char* name;
    } known[] = {{2, "MS ADPCM"}, {3, "IEEE float"}, {6, "A-law"},   {7, "mu-law"},   {0x31, "GSM 6.10"},
                 {0x50, "MPEG"},  {0x55, "MP3"},     {0x161, "WMA"}, {0x2000, "AC-3"}};
    std::string text = "Unknown WAV file compression used. (format tag " + std::to_string(tag);
    for (const auto& format : known) {
        if (format.tag == tag) text += std::string(": ") + format.name;
    }
    return text + ")";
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
        } else if (std::memcmp(chunk + 26, subformat_pcm + 2, 14) == 0) {
            // The other sub-formats of the same family carry a format tag.
            fail(name, unknown_compression(u16(chunk + 24)));
        } else {
            fail(name, "Unknown WAV file compression used. (an extensible sub-format of no format tag)");
        }
    }
    if (tag == tag_pcm) {
        if ((bits == 8 || bits == 16) && (channels < 1 || channels > 2)) {
            fail(name, std::to_string(channels) + "-channel sound not supported (only 1 and 2)");
        }
        if (bits != 8 && bits != 16) fail(name, std::to_string(bits) + "-bit sound not supported (only 8 and 16)");
        // A frame is channels x bits / 8 bytes; a block alignment that says
        // otherwise is a writer's slip.
        result.format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                      : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
        result.block_size = 0;
    } else if (tag == tag_ima_adpcm) {
        if (channels < 1 || channels > 2) {
            fail(name, std::to_string(channels) + "-channel sound not supported (only 1 and 2)");
        }
        // Each channel's 4-byte header, then whole 4-byte words of each
        // channel in turn.
        const std::uint32_t word = 4u * channels;
        if (block_align <= word || block_align % word != 0) {
            fail(name, "block alignment " + std::to_string(block_align) + " does not fit IMA ADPCM of " +
                           std::to_string(channels) + " channels");
        }
        result.format = channels == 1 ? mono_ima4_format : stereo_ima4_format;
        result.block_size = block_align;
    } else {
        fail(name, unknown_compression(tag));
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

std::int32_t WaveFormat::block_frames() const {
    if (block_size == 0) return 0;
    const std::int32_t channels = is_stereo() ? 2 : 1;
    return (block_size / channels - 4) * 2 + 1;
}

std::int32_t WaveFormat::data_unit() const { return block_size != 0 ? block_size : pcm_frame_bytes(format); }

float WaveFormat::duration() const {
    if (frequency <= 0) return 0.0f;
    double frames = 0.0;
    if (is_ima4() && block_size > 0) {
        // A block's header carries one frame of its own.
        frames = static_cast<double>(data_size / block_size) * block_frames();
    } else if (const std::int32_t frame_bytes = pcm_frame_bytes(format); frame_bytes != 0) {
        frames = static_cast<double>(data_size / frame_bytes);
    } else {
        return 0.0f;
    }
    return static_cast<float>(frames / frequency);
}

WavHeaderScan::WavHeaderScan() {
    format.format = AL_FORMAT_MONO16;
    format.frequency = 22500;
}

void WavHeaderScan::walk(const unsigned char* bytes, std::size_t available, std::uint64_t window,
                         const std::string& name) {
    // Its sizes read little-endian would be nonsense.
    if (window == 0 && available >= 4 && std::memcmp(bytes, "RIFX", 4) == 0) {
        fail(name, "big-endian (RIFX) WAV data is not supported, only little-endian RIFF");
    }
    // Its chunks walked as WAV's would run past any end.
    if (window == 0 && available >= 12 && std::memcmp(bytes, "FORM", 4) == 0 &&
        (std::memcmp(bytes + 8, "AIFF", 4) == 0 || std::memcmp(bytes + 8, "AIFC", 4) == 0)) {
        fail(name, "Not enough WAV header data. (the data is " +
                       std::string(reinterpret_cast<const char*>(bytes + 8), 4) + ", not WAV)");
    }
    needed = 0;
    while (!done) {
        const std::uint64_t at = position - window;
        if (position < window || at > available || available - at < 8) {
            needed = 8;
            return;
        }
        const unsigned char* header = bytes + at;
        const std::uint32_t size = u32(header + 4);
        const std::uint64_t content = position + 8;
        if (std::memcmp(header, "data", 4) == 0) {
            format.data_offset = static_cast<std::int64_t>(content);
            format.data_size = size;
            format.open_ended =
                size == WaveFormat::undeclared_size || size == WaveFormat::sox_undeclared_size;
            if (format.open_ended && ds64_data_size) {
                if (*ds64_data_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    fail(name, "ds64 data size " + std::to_string(*ds64_data_size) + " not supported");
                format.data_size = static_cast<std::int64_t>(*ds64_data_size);
                format.open_ended = false;
            }
            if (const std::int32_t unit = format.data_unit(); unit != 0)
                format.data_size -= format.data_size % unit;
            done = true;
            return;
        }
        // RF64: the 64-bit sizes of the RIFF data and of the "data" chunk,
        // whose own size field then says 0xFFFFFFFF.
        if (std::memcmp(header, "ds64", 4) == 0 && size >= 16) {
            if (available - at - 8 < 16) {
                needed = 8 + 16;
                return;
            }
            ds64_data_size = static_cast<std::uint64_t>(u32(header + 16)) |
                             static_cast<std::uint64_t>(u32(header + 20)) << 32;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size > available - at - 8) {
                needed = 8 + static_cast<std::uint64_t>(size);
                return;
            }
            read_fmt(header + 8, size, name, format);
        }
        position = content + size + (size & 1u);
    }
}

WaveFormat read_wav_header(const unsigned char* bytes, std::size_t available, const std::string& name) {
    if (bytes == nullptr) fail(name, "Not enough WAV header data.");
    WavHeaderScan scan;
    scan.walk(bytes, available, 0, name);
    if (!scan.done) fail(name, "Not enough WAV header data.");
    return scan.format;
}

void fill_buffer(std::uint32_t buffer, const WaveFormat& format, const unsigned char* data,
                 std::int32_t bytes) {
    if (format.is_ima4()) alBufferi(buffer, AL_UNPACK_BLOCK_ALIGNMENT_SOFT, format.block_frames());
    alBufferData(buffer, format.format, data, bytes, format.frequency);
}

WaveBuffer create_buffer(const unsigned char* bytes, std::size_t available, const std::string& name) {
    WaveBuffer result;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alGetError();
    try {
        WaveFormat& format = result.format;
        format = read_wav_header(bytes, available, name);
        const std::uint64_t room = available - static_cast<std::uint64_t>(format.data_offset);
        if (format.open_ended) {
            const std::int32_t unit = std::max(format.data_unit(), 1);
            format.data_size = static_cast<std::int64_t>(room - room % static_cast<std::uint64_t>(unit));
        }
        if (static_cast<std::uint64_t>(format.data_size) > room) {
            fail(name, "data chunk of " + std::to_string(format.data_size) + " bytes ends beyond the " +
                           std::to_string(available) + " bytes read");
        }
        if (format.data_size > std::numeric_limits<std::int32_t>::max()) {
            fail(name,
                 "data chunk of " + std::to_string(format.data_size) + " bytes is too long for one buffer");
        }
    } catch (const WAVFileError& error) {
        alDeleteBuffers(1, &buffer);
        result.failed = true;
        result.error = error.what();
        return result;
    }
    fill_buffer(buffer, result.format, bytes + result.format.data_offset,
                static_cast<std::int32_t>(result.format.data_size));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        buffer = 0;
    }
    result.buffer = buffer;
    return result;
}

}  // namespace openal
