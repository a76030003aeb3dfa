// Streams: waves that are not loaded into one buffer but cut into numbered
// blocks, each with an OpenAL buffer of its own made on request and shared
// by every user of the block. A FileStream reads the WAV data of a streamed
// wave entry block by block (32,768 bytes, never splitting an IMA ADPCM
// block) through the asynchronous file reader; the Synthesizer makes a
// fixed test tone (a 176 Hz square wave for 5 seconds, in 28 blocks).
//
// A wave owns its stream; the queue instance prepares the blocks it plays
// and releases each one after it has been played. A block's buffer goes
// with its last user.
//
// A FileStream reads its header 512 bytes at a time and goes on reading
// from where the chunk walk stopped while chunks (a "bext" or "JUNK" one,
// say) push the "data" chunk further. Its data ends where the file (or the
// wave's byte range in a bank file) does, whatever the "data" chunk
// declares: a writer to a pipe declares 0xFFFFFFFF bytes. Sizes and offsets
// are 64-bit, so a stream may run past 2 GB.
//
// Failures: a stream file that cannot be read throws WAVFileError
// "Streaming WAV file from bank <bank> not found at path: <path>" from
// is_ready once the reader has answered; a bad header throws the header
// reader's error the same way. Its wave says so once and plays it as a
// stream without blocks (Wave::ensure_loaded). Main thread only; the reads run on the
// reader's worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/wav_format.h"

namespace kvr {
class AsyncFileReader;
class AsyncReadRequest;
}  // namespace kvr

namespace openal {

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    virtual std::int32_t block_count() const = 0;
    // One more user of block i; the first one makes its buffer.
    virtual void prepare_block(std::int32_t i) = 0;
    virtual bool is_block_ready(std::int32_t i) = 0;
    virtual std::uint32_t block_buffer(std::int32_t i) const = 0;
    // One user less; the last one deletes the buffer.
    virtual void release_block(std::int32_t i) = 0;
    // The format is known.
    virtual bool is_ready() { return true; }
    // Bytes held in buffers and finished reads.
    virtual std::int32_t memory() const = 0;
    virtual WaveFormat format() const = 0;
};

class FileStream final : public Stream {
public:
    static constexpr std::int32_t block_bytes = 32768;

    // Starts reading the first 512 bytes at first_byte (the WAV header).
    // byte_count bounds the wave's bytes; 0 or less: to the end of the file.
    FileStream(std::string file, std::int64_t first_byte, std::int32_t read_priority, std::string bank_name,
               kvr::AsyncFileReader& reader, std::int64_t byte_count = -1);
    ~FileStream() override;

    std::int32_t block_count() const override { return block_count_; }
    void prepare_block(std::int32_t i) override;
    bool is_block_ready(std::int32_t i) override;
    std::uint32_t block_buffer(std::int32_t i) const override;
    void release_block(std::int32_t i) override;
    bool is_ready() override;
    std::int32_t memory() const override;
    WaveFormat format() const override { return format_; }

private:
    struct Block {
        std::int32_t index = 0;
        bool filled = false;
        std::uint32_t buffer = 0;
        std::int32_t users = 0;
        std::unique_ptr<kvr::AsyncReadRequest> request;
    };

    Block* find(std::int32_t i);
    const Block* find(std::int32_t i) const;
    // Reads `length` bytes of the header from window_ on.
    void read_header(std::int64_t length);
    // The header's window arrived; false while more is to be read.
    bool take_header(const kvr::AsyncReadRequest& read);

    std::string path_;
    std::int64_t offset_;
    std::int64_t size_;
    std::int32_t priority_;
    std::string bank_;
    kvr::AsyncFileReader& reader_;
    std::unique_ptr<kvr::AsyncReadRequest> header_;
    WavHeaderScan scan_;
    // Where header_ reads, from offset_; and how much it asked for.
    std::int64_t window_ = 0;
    std::int64_t window_asked_ = 0;
    WaveFormat format_;
    std::int32_t block_count_ = 0;
    std::vector<Block> blocks_;
};

class Synthesizer final : public Stream {
public:
    static constexpr std::int32_t total_bytes = 225280;
    static constexpr std::int32_t block_bytes = 8192;
    static constexpr std::int32_t frequency = 22528;

    ~Synthesizer() override;

    std::int32_t block_count() const override { return 28; }
    void prepare_block(std::int32_t i) override;
    bool is_block_ready(std::int32_t) override { return true; }
    std::uint32_t block_buffer(std::int32_t i) const override;
    void release_block(std::int32_t i) override;
    std::int32_t memory() const override;
    WaveFormat format() const override;

private:
    struct Block {
        std::int32_t index = 0;
        std::uint32_t buffer = 0;
        std::int32_t users = 0;
    };

    std::vector<Block> blocks_;
};

}  // namespace openal
