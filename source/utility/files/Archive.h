// Data stores and the Archive over them.
//
// A DataStore is random-access bytes: memory the caller owns
// (ConstMemoryDataStore), a growing block the store owns (MemoryDataStore),
// nothing at all (NullDataStore, which only measures), data compiled into the
// program (ResourceDataStore) or an operating-system file (FileDataStore, and
// the cached read-ahead store of cached_file_data_store.h).
//
// An Archive is a named window (start, size, position) onto one store, the
// value through which every loader and saver reads and writes. Archives copy
// cheaply: copies and sections share the store through a SharedPtr, and the
// last archive to let go deletes it. A bounded archive refuses to move, read
// or write past its size with std::range_error; an unbounded one grows. The
// failed-open archive has no store: reads from it give 0 bytes and writes to
// it throw kvr::ErrorWithCStack. Binary values travel as their raw
// little-endian bytes, one checked read or write per value.
//
// Threads: a store and an archive are used by one thread at a time; archives
// sharing a store may be copied and destroyed on different threads.
//
// File failures throw kvr::DiskError, whose message starts with the source
// location of the throw ("source/utility/Archive(120)Cannot open ...") and
// ends with the system's reason.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "utility/memory/shared_ptr.h"
#include "utility/system/system_file.h"

namespace kvr {

class DiskError : public std::runtime_error {
public:
    // system_error: the errno value behind it, 0 where the engine refused.
    explicit DiskError(const std::string& message, int system_error = 0)
        : std::runtime_error(message), system_error_(system_error) {}

    int system_error() const { return system_error_; }

private:
    int system_error_;
};

// "source(line)text", the form of every DiskError message.
std::string disk_error_message(std::string_view source, int line, std::string_view text);

// What a user reads of an error: a DiskError's message without the source
// location it starts with (the system's reason is theirs, where the engine
// noticed it is not), any other exception's message as it stands.
std::string error_text(const std::exception& error);

class DataStore {
public:
    virtual ~DataStore() = default;
    // Answers the number of bytes written.
    virtual std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) = 0;
    // Answers the number of bytes read: fewer than count past the store's end.
    virtual std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) = 0;
};

// A read-only view of the caller's block, which must outlive every archive
// over it. Writing throws kvr::ErrorWithCStack.
class ConstMemoryDataStore : public DataStore {
public:
    ConstMemoryDataStore(const void* data, std::uint64_t size);
    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override;
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override;

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
};

// A block owned by the store that grows with every write beyond it, by a
// fifth plus 10 bytes at least. It holds at most limit bytes: a write or
// reservation beyond throws kvr::ErrorWithCStack and leaves the store as it
// was. Bytes never written read as zero. Staged bytes may also be written
// in place at its end (end_room, append_in_place: archive_staging.h).
class MemoryDataStore : public DataStore {
public:
    static constexpr std::uint64_t limit = 0xFFFF'FFFF;

    MemoryDataStore() = default;
    MemoryDataStore(const MemoryDataStore&) = delete;
    MemoryDataStore& operator=(const MemoryDataStore&) = delete;
    ~MemoryDataStore() override;

    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override;
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override;

    // Reallocates to exactly max(capacity, size()) bytes unless it is that already.
    void reserve(std::uint64_t capacity);
    // Reserves size bytes and makes them the bytes in use.
    void resize(std::uint64_t size);

    // Room at the store's end for `count` bytes after the first `kept`,
    // which stay as they are; answers the store's end. The block grows to
    // twice its size at least. The bytes are no part of the store until
    // append_in_place takes them; until then any other change to the store
    // may drop them.
    std::uint8_t* end_room(std::uint64_t kept, std::uint64_t count);
    // Takes `count` bytes written at the end through end_room.
    void append_in_place(std::uint64_t count) { size_ += count; }

    // The block (null until something was written) and the bytes in use.
    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t capacity() const { return capacity_; }

private:
    void reallocate(std::uint64_t capacity);
    // Zeroes what end_room's writers left past the size.
    void clear_past_size();

    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t capacity_ = 0;
    // Past the size, bytes up to here may hold what end_room's writers left
    // there; from here on they are zero.
    std::uint64_t dirty_end_ = 0;
};

// Stores nothing; measures how far it was written. Reading throws
// kvr::ErrorWithCStack.
class NullDataStore : public DataStore {
public:
    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override;
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override;

    std::uint64_t size() const { return size_; }

private:
    std::uint64_t size_ = 0;
};

// Data compiled into the program (resource_registry.h). A missing resource
// is no error: the store stays empty. Writes change nothing and answer 0.
class ResourceDataStore : public DataStore {
public:
    ResourceDataStore(std::string_view module, std::uint16_t id);
    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override;
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override;

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// The interface of every store over an operating-system file.
class FileDataStoreBase : public DataStore {
public:
    virtual bool is_open() const = 0;
    // The file's length now, in bytes.
    virtual std::uint64_t size() const = 0;
};

using FileCreation = platform::FileCreation;
inline constexpr unsigned file_read = platform::file_read;
inline constexpr unsigned file_write = platform::file_write;

// A file read and written with plain synchronous calls. The constructor
// throws DiskError "Cannot open " + path when the system refuses the file
// (also for FileCreation::none and for directories); reads and writes throw
// DiskError "Cannot read from file " / "Cannot write to file " + path.
// Reading past the end of the file is no error: the short count comes back.
// The store closes the file when destroyed.
class FileDataStore : public FileDataStoreBase {
public:
    // access: file_read and/or file_write. Others may always read the file.
    FileDataStore(const std::string& path, FileCreation creation, unsigned access);
    // Over a file opened already (open, not closed).
    FileDataStore(std::string path, platform::File&& file);

    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override;
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override;
    bool is_open() const override { return file_.is_open(); }
    std::uint64_t size() const override;
    // Waits until the written bytes are on the disk itself; answers 0 or
    // the errno value.
    int sync() { return file_.sync(); }
    // platform::File::take_place_of.
    int take_place_of(const std::string& replaced) { return file_.take_place_of(replaced); }

    const std::string& path() const { return path_; }

private:
    platform::File file_;
    std::string path_;
};

}  // namespace kvr

class Archive {
public:
    // The failed-open archive: no name, no store, unbounded, size 0.
    Archive() = default;
    // Takes ownership of store (may be null); position 0.
    Archive(std::string name, kvr::DataStore* store, std::int64_t start, std::int64_t size, bool unbounded);
    // A window onto the parent's store at the parent's start + offset, sharing
    // the store and the name. A bounded parent allows only bounded sections
    // inside its size; negative offsets and sizes are refused everywhere.
    // Throws std::range_error "Attempt to grow archive <name> beyond limits".
    Archive(const Archive& parent, std::int64_t offset, std::int64_t size, bool unbounded);
    // The same section under its own name (a file inside a bundle).
    Archive(const Archive& parent, std::int64_t offset, std::int64_t size, bool unbounded, std::string name)
        : Archive(parent, offset, size, unbounded) {
        name_ = std::move(name);
    }

    Archive(const Archive&) = default;
    Archive& operator=(const Archive&) = default;
    ~Archive() = default;

    const std::string& name() const { return name_; }
    kvr::DataStore* store() const { return store_.get(); }
    std::int64_t start() const { return start_; }
    std::int64_t size() const { return size_; }
    std::int64_t position() const { return position_; }
    bool unbounded() const { return unbounded_; }

    // origin 0: from the beginning, 1: from the position, 2: back from the end
    // (size - offset); any other origin means position 0. Throws
    // std::range_error past the end of a bounded archive and before the
    // beginning of any; an unbounded archive grows to the new position.
    void set_position(std::int64_t offset, int origin);

    // Reads count bytes at the position and answers how many the store
    // delivered (the position moves by that). Throws std::range_error past the
    // end of a bounded archive, reading nothing.
    std::uint32_t checked_read(void* destination, std::uint32_t count);
    // Writes count bytes at the position. Throws std::range_error past the end
    // of a bounded archive, kvr::ErrorWithCStack without a store.
    void checked_write(const void* source, std::uint32_t count);

    // Reads a zero-terminated text. It ends at the zero byte, at bytes the
    // store does not deliver or at the archive's end, whichever comes first.
    void read_string(std::string& text);
    // The text and one zero byte, in one checked write.
    void write_string(std::string_view text);
    // Reads a line ended by "\n", "\r\n", a zero byte or the archive's end;
    // the end is not part of the text. At the archive's end the text is empty.
    void read_line(std::string& text);
    // The text and "\r\n", in one checked write.
    void write_line(std::string_view text);

private:
    // Reads the window from the position on in steps, handing each step to
    // scan until it answers how many bytes the text took; answers the bytes
    // consumed, terminator included.
    template <class Scan>
    std::int64_t scan_window(Scan&& scan);

    std::string name_;
    kvr::SharedPtr<kvr::DataStore> store_;
    std::int64_t start_ = 0;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    bool unbounded_ = true;
};
