#include "sound/stream.h"

#include <AL/al.h>

#include <algorithm>
#include <array>
#include <limits>

#include "utility/files/async_file_reader.h"

namespace openal {

namespace {

constexpr std::int32_t header_bytes = 512;
// Later windows of a header that chunks pushed past the first.
constexpr std::int64_t later_header_bytes = 4096;
constexpr std::int32_t highest_priority = 7;

std::int32_t buffer_size(std::uint32_t buffer) {
    ALint bytes = 0;
    alGetBufferi(buffer, AL_SIZE, &bytes);
    return bytes;
}

}  // namespace

// --- File stream -----------------------------------------------------------------

FileStream::FileStream(std::string file, std::int64_t first_byte, std::int32_t read_priority,
                       std::string bank_name, kvr::AsyncFileReader& reader, std::int64_t byte_count)
    : path_(std::move(file)),
      offset_(first_byte),
      size_(byte_count > 0 ? byte_count : -1),
      priority_(read_priority),
      bank_(std::move(bank_name)),
      reader_(reader) {
    read_header(header_bytes);
}

FileStream::~FileStream() {
    for (Block& block : blocks_) {
        if (block.buffer != 0) alDeleteBuffers(1, &block.buffer);
    }
}

void FileStream::read_header(std::int64_t length) {
    if (size_ > 0) length = std::min(length, size_ - window_);
    window_asked_ = length;
    header_ = std::make_unique<kvr::AsyncReadRequest>(path_, priority_, offset_ + window_, length, reader_);
}

bool FileStream::is_ready() {
    if (!header_) return true;
    if (!header_->done) {
        header_->prioritize();
        return false;
    }
    const std::unique_ptr<kvr::AsyncReadRequest> read = std::move(header_);
    if (read->failed || read->buffer == nullptr) {
        throw WAVFileError("Streaming WAV file from bank " + bank_ + " not found at path: " + path_);
    }
    if (!take_header(*read)) {
        header_->prioritize();
        return false;
    }
    return true;
}

bool FileStream::take_header(const kvr::AsyncReadRequest& read) {
    const auto got = static_cast<std::size_t>(read.length);
    scan_.walk(read.buffer.get(), got, static_cast<std::uint64_t>(window_), path_);
    if (!scan_.done) {
        // Chunks push the data further: read on from where the walk
        // stopped, unless the bytes have ended.
        if (static_cast<std::int64_t>(got) < window_asked_ || (size_ > 0 && window_ + read.length >= size_))
            throw WAVFileError("[WAV] " + path_ + ": Not enough WAV header data.");
        const std::uint64_t wanted =
            std::min<std::uint64_t>(std::max<std::uint64_t>(scan_.needed, later_header_bytes),
                                    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
        // A "fmt " chunk larger than one read can hold gets no further.
        if (static_cast<std::int64_t>(scan_.position) == window_ &&
            static_cast<std::int64_t>(wanted) <= window_asked_)
            throw WAVFileError("[WAV] " + path_ + ": Not enough WAV header data.");
        window_ = static_cast<std::int64_t>(scan_.position);
        read_header(static_cast<std::int64_t>(wanted));
        return false;
    }
    format_ = scan_.format;
    // The data ends where the file (or the wave's range) does, whatever
    // its chunk declared.
    std::uint64_t remaining = read.remaining;
    if (size_ > 0) remaining = std::min(remaining, static_cast<std::uint64_t>(size_ - window_));
    const auto end = static_cast<std::uint64_t>(window_) + remaining;
    const auto start = static_cast<std::uint64_t>(format_.data_offset);
    // Block numbers are 32-bit.
    constexpr std::uint64_t most =
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) * block_bytes;
    const std::uint64_t room = std::min(end > start ? end - start : 0, most);
    // A size its writer did not know runs to the end, however far.
    if (format_.open_ended || static_cast<std::uint64_t>(format_.data_size) > room) {
        const auto unit = static_cast<std::uint64_t>(std::max(format_.data_unit(), 1));
        format_.data_size = static_cast<std::int64_t>(room - room % unit);
    }
    block_count_ = static_cast<std::int32_t>((format_.data_size + block_bytes - 1) / block_bytes);
    return true;
}

FileStream::Block* FileStream::find(std::int32_t i) {
    const auto found =
        std::find_if(blocks_.begin(), blocks_.end(), [i](const Block& b) { return b.index == i; });
    return found == blocks_.end() ? nullptr : &*found;
}

const FileStream::Block* FileStream::find(std::int32_t i) const {
    const auto found =
        std::find_if(blocks_.begin(), blocks_.end(), [i](const Block& b) { return b.index == i; });
    return found == blocks_.end() ? nullptr : &*found;
}

void FileStream::prepare_block(std::int32_t i) {
    Block* block = find(i);
    if (block == nullptr) {
        blocks_.emplace_back();
        block = &blocks_.back();
        block->index = i;
    }
    ++block->users;
    if (block->buffer != 0) return;
    alGenBuffers(1, &block->buffer);
    std::int64_t start = static_cast<std::int64_t>(i) * block_bytes;
    std::int64_t end = std::min(start + block_bytes, format_.data_size);
    // An IMA ADPCM block is never split between two buffers.
    if (format_.block_size != 0) {
        start -= start % format_.block_size;
        end -= end % format_.block_size;
    }
    // Nothing to read (past the data, or no whole ADPCM block): an empty
    // buffer of the stream's format, as a read of nothing leaves it.
    if (end <= start) {
        static const unsigned char none = 0;
        fill_buffer(block->buffer, format_, &none, 0);
        block->filled = true;
        return;
    }
    block->request = std::make_unique<kvr::AsyncReadRequest>(
        path_, highest_priority, offset_ + format_.data_offset + start, end - start, reader_);
    block->request->prioritize();
}

bool FileStream::is_block_ready(std::int32_t i) {
    Block* block = find(i);
    if (block == nullptr) return false;
    if (block->filled) return true;
    if (!block->request || !block->request->done) return false;
    const kvr::AsyncReadRequest& read = *block->request;
    // A failed read fills the buffer with what it delivered: nothing.
    const std::int32_t length = read.buffer != nullptr ? static_cast<std::int32_t>(read.length) : 0;
    static const unsigned char none = 0;
    fill_buffer(block->buffer, format_, read.buffer != nullptr ? read.buffer.get() : &none, length);
    block->request.reset();
    block->filled = true;
    return true;
}

std::uint32_t FileStream::block_buffer(std::int32_t i) const {
    const Block* block = find(i);
    return block != nullptr ? block->buffer : 0;
}

void FileStream::release_block(std::int32_t i) {
    Block* block = find(i);
    if (block == nullptr || --block->users > 0) return;
    if (block->buffer != 0) alDeleteBuffers(1, &block->buffer);
    blocks_.erase(blocks_.begin() + (block - blocks_.data()));
}

std::int32_t FileStream::memory() const {
    std::int32_t bytes = 0;
    for (const Block& block : blocks_) {
        if (block.filled) bytes += buffer_size(block.buffer);
        if (block.request && block.request->done) bytes += static_cast<std::int32_t>(block.request->length);
    }
    return bytes;
}

// --- Synthesizer ----------------------------------------------------------------------

Synthesizer::~Synthesizer() {
    for (Block& block : blocks_) alDeleteBuffers(1, &block.buffer);
}

WaveFormat Synthesizer::format() const {
    WaveFormat made;
    made.format = AL_FORMAT_MONO16;
    made.data_size = total_bytes;
    made.frequency = frequency;
    return made;
}

void Synthesizer::prepare_block(std::int32_t i) {
    auto found = std::find_if(blocks_.begin(), blocks_.end(), [i](const Block& b) { return b.index == i; });
    if (found == blocks_.end()) {
        blocks_.push_back({i, 0, 0});
        found = blocks_.end() - 1;
    }
    if (++found->users > 1) return;
    // A square wave of 128 samples' period between 0 and 0x8080.
    static const auto table = [] {
        std::array<std::int16_t, 4096> samples{};
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = (k / 64) % 2 == 1 ? std::int16_t(-32640) : 0;
        return samples;
    }();
    alGenBuffers(1, &found->buffer);
    alBufferData(found->buffer, AL_FORMAT_MONO16, table.data(),
                 std::min(block_bytes, total_bytes - block_bytes * i), frequency);
}

std::uint32_t Synthesizer::block_buffer(std::int32_t i) const {
    const auto found =
        std::find_if(blocks_.begin(), blocks_.end(), [i](const Block& b) { return b.index == i; });
    return found == blocks_.end() ? 0 : found->buffer;
}

void Synthesizer::release_block(std::int32_t i) {
    const auto found =
        std::find_if(blocks_.begin(), blocks_.end(), [i](const Block& b) { return b.index == i; });
    if (found == blocks_.end() || --found->users > 0) return;
    alDeleteBuffers(1, &found->buffer);
    blocks_.erase(found);
}

std::int32_t Synthesizer::memory() const {
    std::int32_t bytes = 0;
    for (const Block& block : blocks_) bytes += buffer_size(block.buffer);
    return bytes;
}

}  // namespace openal
