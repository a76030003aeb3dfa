// Any bytes read as a WAV header either are refused with a WAVFileError or
// give a format whose data range starts inside the bytes; the reader never
// looks past them (the input is copied to a buffer of exactly its size, so
// AddressSanitizer sees any overread). The same walk through windows of the
// bytes (as a stream reads its header), each window as its own buffer,
// ends alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "sound/wav_format.h"

namespace fuzz::wav_header {

namespace {

// The walk in windows of `first` bytes, then of at least `later` (or what
// the walk asks for), each copied to a buffer of its own size; empty when
// refused or the bytes end first.
std::optional<openal::WaveFormat> walk_in_windows(const std::uint8_t* data, std::size_t size,
                                                  std::size_t first, std::size_t later) {
    openal::WavHeaderScan scan;
    std::uint64_t window = 0;
    std::size_t length = first;
    try {
        for (;;) {
            const std::size_t got = window < size ? std::min<std::uint64_t>(length, size - window) : 0;
            auto bytes = std::make_unique<unsigned char[]>(got);
            if (got != 0) std::memcpy(bytes.get(), data + window, got);
            scan.walk(bytes.get(), got, window, "fuzz.wav");
            if (scan.done) return scan.format;
            if (got < length) return std::nullopt;
            window = scan.position;
            length = static_cast<std::size_t>(std::max<std::uint64_t>(scan.needed, later));
        }
    } catch (const openal::WAVFileError&) {
        return std::nullopt;
    }
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
    openal::mono_ima4_format = 0x1300;
    openal::stereo_ima4_format = 0x1301;
    auto bytes = std::make_unique<unsigned char[]>(size);
    if (size != 0) std::memcpy(bytes.get(), data, size);
    std::optional<openal::WaveFormat> whole;
    try {
        const openal::WaveFormat format = openal::read_wav_header(bytes.get(), size, "fuzz.wav");
        if (format.data_offset < 12 || static_cast<std::size_t>(format.data_offset) > size) std::abort();
        if (format.data_size < 0 || format.frequency <= 0) std::abort();
        if (format.block_size != 0 && format.data_size % format.block_size != 0) std::abort();
        if (format.block_size != 0 && format.block_frames() < 2) std::abort();
        if (!(format.duration() >= 0.0f)) std::abort();
        whole = format;
    } catch (const openal::WAVFileError&) {
    }
    const std::size_t first = size == 0 ? 12 : 12 + data[0] % 64;
    const std::optional<openal::WaveFormat> windowed = walk_in_windows(data, size, first, 8);
    if (whole.has_value() != windowed.has_value()) std::abort();
    if (whole && (whole->format != windowed->format || whole->data_offset != windowed->data_offset ||
                  whole->data_size != windowed->data_size || whole->block_size != windowed->block_size))
        std::abort();
    return 0;
}

}  // namespace fuzz::wav_header
