#include "sound/stream.h"

#include <AL/al.h>

#include <algorithm>
#include <array>

#include "utility/files/async_file_reader.h"

namespace openal {

namespace {

constexpr std::int32_t header_bytes = 512;
constexpr std::int32_t highest_priority = 7;

std::int32_t buffer_size(std::uint32_t buffer) {
    ALint bytes = 0;
    alGetBufferi(buffer, AL_SIZE, &bytes);
    return bytes;
}

}  // namespace

// --- File stream -----------------------------------------------------------------

FileStream::FileStream(std::string file, std::int32_t first_byte, std::int32_t read_priority,
                       std::string bank_name, kvr::AsyncFileReader& reader)
    : path_(std::move(file)), offset_(first_byte), bank_(std::move(bank_name)), reader_(reader) {
    header_ = std::make_unique<kvr::AsyncReadRequest>(path_, read_priority, offset_, header_bytes, reader_);
}

FileStream::~FileStream() {
    for (Block& block : blocks_) {
        if (block.buffer != 0) alDeleteBuffers(1, &block.buffer);
    }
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
    format_ = read_wav_header(read->buffer.get(), static_cast<std::size_t>(read->length), path_);
    block_count_ = (format_.data_size + block_bytes - 1) / block_bytes;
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
    std::int32_t start = i * block_bytes;
    std::int32_t end = std::min(start + block_bytes, format_.data_size);
    // An IMA ADPCM block is never split between two buffers.
    if (format_.block_size != 0) {
        start -= start % format_.block_size;
        end -= end % format_.block_size;
    }
    block->request = std::make_unique<kvr::AsyncReadRequest>(
        path_, highest_priority, offset_ + format_.data_offset + start, std::max(end - start, 0), reader_);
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
    alBufferData(block->buffer, format_.format, read.buffer != nullptr ? read.buffer.get() : &none, length,
                 format_.frequency);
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
