// Many small values through an Archive at the cost of a few archive calls.
//
// Every checked read or write of an Archive goes through its store (a
// virtual call, bounds checks, a copy). Writers of many small values stage
// them in an ArchiveWriteBuffer and write it at once (where the archive
// appends to a memory store, the bytes are staged in place at the store's
// end and taken without a copy: stage_for); readers take them
// from an ArchiveReadAhead, which reads the archive in growing chunks and,
// when it ends, moves the archive's position back over the bytes it read
// but did not hand out, so the archive stands just after the last value
// taken, as if each had been read alone.
//
// Failures: taking bytes past the archive's end (or past what its store
// delivers) throws the std::range_error of Archive::checked_read
// (archive_values.h), as a read of each value alone would.
//
// One thread at a time, like the archive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class Archive;

namespace kvr {

class MemoryDataStore;

class ArchiveWriteBuffer {
public:
    ArchiveWriteBuffer() = default;
    ArchiveWriteBuffer(const ArchiveWriteBuffer&) = delete;
    ArchiveWriteBuffer& operator=(const ArchiveWriteBuffer&) = delete;

    // Before the first byte of a block for `archive`: where the archive is
    // unbounded and stands at the end of a MemoryDataStore, the bytes go
    // straight to the store's end, with room for the last block's size and
    // half again (1 MB at most); else to the buffer's own bytes. write_to
    // must then be given the same archive, written by nothing else
    // meanwhile.
    void stage_for(Archive& archive);
    // Moves bytes staged in place into the buffer's own, so that the
    // archive may be written before them.
    void leave_store();

    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        append(&value, sizeof value);
    }
    // The text and a zero byte, as Archive::write_string.
    void put_text(std::string_view text) {
        append(text.data(), text.size());
        put<char>('\0');
    }
    void append(const void* bytes, std::size_t count) {
        if (count == 0) return;
        if (count > capacity_ - used_) grow(count);
        std::memcpy(bytes_ + used_, bytes, count);
        used_ += count;
    }

    // Room for up to `count` bytes at the end, written through the pointer
    // and then taken with commit: several small values at the cost of one
    // check (stores through a byte pointer make the compiler reload the
    // buffer's members after each put).
    std::uint8_t* room(std::size_t count) {
        if (count > capacity_ - used_) grow(count);
        return bytes_ + used_;
    }
    // The bytes written from room()'s pointer up to `end` become part of
    // the buffer.
    void commit(const std::uint8_t* end) { used_ = static_cast<std::size_t>(end - bytes_); }

    std::size_t size() const { return used_; }
    // One checked write of the staged bytes (or the store taking those
    // staged in place); the buffer is empty afterwards.
    void write_to(Archive& archive);
    // Empties the buffer for its next use, keeping its own bytes for it
    // unless there are more than `keep` of them. Bytes staged in place and
    // not written are dropped.
    void reset(std::size_t keep);

private:
    // Doubles at least; the new bytes are not cleared (each is written
    // before it is used).
    void grow(std::size_t count);
    // Back to the buffer's own bytes.
    void use_own();

    // Where the staged bytes go: own_ or the end of store_'s block.
    std::uint8_t* bytes_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::unique_ptr<std::uint8_t[]> own_;
    std::size_t own_capacity_ = 0;
    MemoryDataStore* store_ = nullptr;
    // The size of the last block written, the room asked of a store next.
    std::size_t last_size_ = 0;
};

class ArchiveReadAhead {
public:
    explicit ArchiveReadAhead(Archive& archive) : archive_(archive) {}
    // Gives back the bytes read ahead and not taken.
    ~ArchiveReadAhead();
    ArchiveReadAhead(const ArchiveReadAhead&) = delete;
    ArchiveReadAhead& operator=(const ArchiveReadAhead&) = delete;

    template <class T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        take(&value, sizeof value);
        return value;
    }
    void take(void* destination, std::size_t count) {
        if (count > end_ - at_) fill(count);
        std::memcpy(destination, bytes_.get() + at_, count);
        at_ += count;
    }
    // As Archive::read_string: up to a zero byte, the bytes the store does not
    // deliver or the archive's end.
    void get_text(std::string& text);

    Archive& archive() const { return archive_; }

private:
    // Makes count bytes ready or throws the archive's read-past-end error.
    void fill(std::size_t count);
    // Reads at least `at_least` more bytes where the archive has them;
    // answers whether any came.
    bool fetch(std::size_t at_least);

    Archive& archive_;
    // Not cleared when it grows: the archive's bytes are read over it.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::size_t chunk_ = 256;
};

}  // namespace kvr
