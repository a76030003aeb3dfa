// Any bytes read as a WAV header either are refused with a WAVFileError or
// give a format whose data range starts inside the bytes; the reader never
// looks past them (the input is copied to a buffer of exactly its size, so
// AddressSanitizer sees any overread).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sound/wav_format.h"

namespace fuzz::wav_header {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    openal::mono_ima4_format = 0x1300;
    openal::stereo_ima4_format = 0x1301;
    auto bytes = std::make_unique<unsigned char[]>(size);
    if (size != 0) std::memcpy(bytes.get(), data, size);
    try {
        const openal::WaveFormat format = openal::read_wav_header(bytes.get(), size, "fuzz.wav");
        if (format.data_offset < 12 || static_cast<std::size_t>(format.data_offset) > size) std::abort();
        if (format.data_size < 0 || format.frequency <= 0) std::abort();
        if (format.block_size != 0 && format.data_size % format.block_size != 0) std::abort();
        (void)format.duration();
    } catch (const openal::WAVFileError&) {
    }
    return 0;
}

}  // namespace fuzz::wav_header
