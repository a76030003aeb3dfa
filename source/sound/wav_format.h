// WAV data: the header reader and the making of OpenAL buffers from a
// wave's bytes.
//
// A header is a 12-byte RIFF header (not checked) followed by chunks (id,
// 32-bit size, content, one pad byte after an odd size). "fmt " gives the
// format: PCM or IMA ADPCM, plain or extensible; the first "data" chunk ends
// the walk. IMA ADPCM uses the renderer's IMA4 format codes, which the
// device stores in the two globals below when it starts.
//
// read_wav_header reads only the header and may be given the first bytes of
// a longer wave (a stream's first block), so a "data" chunk may declare more
// than was read; create_buffer, which has all the bytes, refuses that.
// Neither reads past the bytes it is given.
//
// Failures: read_wav_header throws WAVFileError "[WAV] <name>: <reason>";
// create_buffer never throws and records the failure in the result. Both
// may run on the file reader's thread; create_buffer calls OpenAL there.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // An OpenAL format; -1 until read.
    std::int32_t format = -1;
    std::int32_t data_offset = 0;
    std::int32_t data_size = 0;
    std::int32_t frequency = 0;
    // 0 for PCM; 36 x channels for IMA ADPCM.
    std::int32_t block_size = 0;

    bool is_stereo() const;
    bool is_ima4() const;
    // Seconds of sound in data_size; 0 for an unknown format.
    float duration() const;
};

// The format of the WAV data in bytes[0, available); `name` names the file
// in messages.
WaveFormat read_wav_header(const unsigned char* bytes, std::size_t available, const std::string& name);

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

}  // namespace openal
