// WAV data: the header reader and the making of OpenAL buffers from a
// wave's bytes.
//
// A header is a 12-byte RIFF header (not checked, but for a big-endian
// "RIFX" one, which is refused by name) followed by chunks (id, 32-bit
// size, content, one pad byte after an odd size). "fmt " gives the format:
// PCM or IMA ADPCM, plain or extensible; the first "data" chunk ends the
// walk. PCM frames are channels x bits / 8 bytes whatever the block
// alignment says. IMA ADPCM comes in blocks of the file's block alignment
// (36 x channels in the classic layout, 256 to 2048 bytes as sox and
// ffmpeg write it); each holds (block / channels - 4) x 2 + 1 sample frames
// (its header carries the first). It uses the renderer's IMA4 format codes,
// which the device stores in the two globals below when it starts, and
// tells OpenAL the frames of a block.
//
// read_wav_header reads only the header and may be given the first bytes of
// a longer wave (a stream's first block), so a "data" chunk may declare more
// than was read; create_buffer, which has all the bytes, refuses that,
// unless the chunk declares a size its writer did not know (what writers to
// a pipe leave: 0xFFFFFFFF from ffmpeg, 0x7FFFF000 from sox): such data
// runs to the end of the bytes; an RF64 file's "data" chunk declares
// 0xFFFFFFFF too, and its "ds64" chunk gives the true size. Neither reads
// past the bytes it is given. Sizes and offsets are 64-bit.
//
// Failures: read_wav_header throws WAVFileError "[WAV] <name>: <reason>";
// a compression that is not read is named after the reason (its format
// tag and, for the common ones, what it is), and AIFF data is named as
// such. create_buffer never throws and records the failure in the result.
// Both may run on the file reader's thread; create_buffer calls OpenAL
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "utility/system/error.h"

namespace openal {

class WAVFileError : public kvr::ErrorWithCStack {
public:
    using kvr::ErrorWithCStack::ErrorWithCStack;
};

// The renderer's AL_FORMAT_MONO_IMA4 and AL_FORMAT_STEREO_IMA4, 0 when it
// has none; written by the device before any wave loads.
extern std::int32_t mono_ima4_format;
extern std::int32_t stereo_ima4_format;

struct WaveFormat {
    // The sizes a "data" chunk declares when its writer did not know it:
    // ffmpeg's, and sox's (which stays below 2 GiB for readers that take
    // the size as signed).
    static constexpr std::uint32_t undeclared_size = 0xFFFFFFFF;
    static constexpr std::uint32_t sox_undeclared_size = 0x7FFFF000;

    // An OpenAL format; -1 until read.
    std::int32_t format = -1;
    std::int64_t data_offset = 0;
    std::int64_t data_size = 0;
    std::int32_t frequency = 0;
    // 0 for PCM; the bytes of one IMA ADPCM block.
    std::int32_t block_size = 0;
    // The "data" chunk declared one of the undeclared sizes: its data runs
    // to the end of the file (data_size is then what was declared, cut to
    // whole frames or blocks, until the reader of the whole data knows).
    bool open_ended = false;

    bool is_stereo() const;
    bool is_ima4() const;
    // Sample frames of one IMA ADPCM block; 0 for PCM.
    std::int32_t block_frames() const;
    // Bytes of one PCM frame or IMA ADPCM block: the unit whole data is
    // cut to; 0 for an unknown format.
    std::int32_t data_unit() const;
    // Seconds of sound in data_size; 0 for an unknown format.
    float duration() const;
};

// The format of the WAV data in bytes[0, available); `name` names the file
// in messages.
WaveFormat read_wav_header(const unsigned char* bytes, std::size_t available, const std::string& name);

// The chunk walk, resumable for a reader that sees the WAV data through
// windows (a stream reads the header a window at a time): the chunks that
// lie in a window are walked; a chunk header or "fmt " chunk that runs past
// the window's end leaves the walk at that chunk, asking for `needed` bytes
// from `position` on.
struct WavHeaderScan {
    WavHeaderScan();

    // From the start of the WAV data: the next chunk's header.
    std::uint64_t position = 12;
    WaveFormat format;
    // A "data" chunk was met; format.data_offset is then its content.
    bool done = false;
    // The data size an RF64 file's "ds64" chunk gives, once walked.
    std::optional<std::uint64_t> ds64_data_size;
    std::uint64_t needed = 0;

    // bytes[0, available) are the WAV data's bytes from `window` on (at or
    // before position). Throws WAVFileError for a refused format, or for a
    // big-endian file when the window starts at 0.
    void walk(const unsigned char* bytes, std::size_t available, std::uint64_t window,
              const std::string& name);
};

struct WaveBuffer {
    std::uint32_t buffer = 0;
    WaveFormat format;
    bool failed = false;
    // Why it failed.
    std::string error;
};

// An OpenAL buffer of the WAV data: failed (no buffer) when the header is
// refused or the data is not all there; no buffer without failed when
// OpenAL refused the data.
WaveBuffer create_buffer(const unsigned char* bytes, std::size_t available, const std::string& name);

// alBufferData of WAV data of that format, telling OpenAL the frames of an
// IMA ADPCM block first.
void fill_buffer(std::uint32_t buffer, const WaveFormat& format, const unsigned char* data,
                 std::int32_t bytes);

}  // namespace openal
