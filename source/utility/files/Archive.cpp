#include "utility/files/Archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "utility/files/resource_registry.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

constexpr std::string_view archive_source_path = "source/utility/Archive";

[[noreturn]] void throw_archive_error(int line, const std::string& text, int error) {
    throw DiskError(disk_error_message(archive_source_path, line, text + ": " + platform::error_text(error)), error);
}

// The read of the stores whose bytes are all in memory: what lies past the
// end is not delivered.
std::uint32_t bounded_read(const std::uint8_t* data, std::uint64_t size, std::uint64_t position,
                           void* destination, std::uint32_t count) {
    if (position >= size) return 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - position));
    if (n > 0) std::memcpy(destination, data + position, n);
    return n;
}

}  // namespace

std::string disk_error_message(std::string_view source, int line, std::string_view text) {
    std::string message(source);
    message += '(';
    message += std::to_string(line);
    message += ')';
    message += text;
    return message;
}

std::string error_text(const std::exception& error) {
    const std::string_view text = error.what();
    if (dynamic_cast<const DiskError*>(&error) == nullptr) return std::string(text);
    // "<source>(<line>)": a path without blanks, then the line's digits.
    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos || open == 0 ||
        text.substr(0, open).find(' ') != std::string_view::npos || close == open + 1 ||
        text.substr(open + 1, close - open - 1).find_first_not_of("0123456789") != std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(close + 1));
}

ConstMemoryDataStore::ConstMemoryDataStore(const void* data, std::uint64_t size)
    : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

std::uint32_t ConstMemoryDataStore::write(std::uint64_t, const void*, std::uint32_t) {
    throw ErrorWithCStack("Cant write to const memmory data store");
}

std::uint32_t ConstMemoryDataStore::read(std::uint64_t position, void* destination, std::uint32_t count) {
    return bounded_read(data_, size_, position, destination, count);
}

MemoryDataStore::~MemoryDataStore() { delete[] data_; }

std::uint32_t MemoryDataStore::write(std::uint64_t position, const void* source, std::uint32_t count) {
    // A block addressed past 4 GiB would have wrapped: refuse before growing.
    if (position > limit || count > limit - position) {
        throw ErrorWithCStack("Memory data store cannot grow past 4 GiB");
    }
    const std::uint64_t end = position + count;
    if (end > capacity_) {
        const double grown = static_cast<double>(capacity_) * static_cast<double>(1.2f) + 10.0;
        std::uint64_t next = std::min(static_cast<std::uint64_t>(grown), limit);
        if (end >= next) next = end;
        // Grown here, not by reallocate: only the bytes this write skips
        // are zeroed, not those it fills (a store written in one block is
        // touched once).
        auto* block = new std::uint8_t[next];
        if (size_ > 0) std::memcpy(block, data_, size_);
        const std::uint64_t gap_end = std::max(position, size_);
        std::memset(block + size_, 0, gap_end - size_);
        std::memset(block + end, 0, next - end);
        delete[] data_;
        data_ = block;
        capacity_ = next;
        dirty_end_ = 0;
    } else if (position > size_) {
        clear_past_size();
    }
    if (count > 0) std::memcpy(data_ + position, source, count);
    if (end > size_) size_ = end;
    return count;
}

std::uint8_t* MemoryDataStore::end_room(std::uint64_t kept, std::uint64_t count) {
    if (kept > limit - size_ || count > limit - size_ - kept) {
        throw ErrorWithCStack("Memory data store cannot grow past 4 GiB");
    }
    const std::uint64_t end = size_ + kept + count;
    if (end > capacity_) {
        // Not zeroed: the bytes past the size are cleared when a write or
        // resize would show them.
        const std::uint64_t next = std::max(end, std::min(capacity_ * 2, limit));
        auto* block = new std::uint8_t[next];
        if (size_ + kept > 0) std::memcpy(block, data_, size_ + kept);
        delete[] data_;
        data_ = block;
        capacity_ = next;
        dirty_end_ = next;
    }
    dirty_end_ = std::max(dirty_end_, end);
    return data_ + size_;
}

void MemoryDataStore::clear_past_size() {
    if (dirty_end_ > size_) std::memset(data_ + size_, 0, dirty_end_ - size_);
    dirty_end_ = 0;
}

std::uint32_t MemoryDataStore::read(std::uint64_t position, void* destination, std::uint32_t count) {
    return bounded_read(data_, size_, position, destination, count);
}

void MemoryDataStore::reserve(std::uint64_t capacity) {
    const std::uint64_t target = std::max(capacity, size_);
    if (target > limit) throw ErrorWithCStack("Memory data store cannot grow past 4 GiB");
    if (target != capacity_) reallocate(target);
}

void MemoryDataStore::resize(std::uint64_t size) {
    reserve(size);
    if (size > size_) clear_past_size();
    size_ = size;
}

void MemoryDataStore::reallocate(std::uint64_t capacity) {
    // Zeroed, so bytes skipped by a write beyond the end never show old heap data.
    auto* block = new std::uint8_t[capacity]();
    if (size_ > 0) std::memcpy(block, data_, size_);
    delete[] data_;
    data_ = block;
    capacity_ = capacity;
    dirty_end_ = 0;
}

std::uint32_t NullDataStore::write(std::uint64_t position, const void*, std::uint32_t count) {
    const std::uint64_t end = position > std::numeric_limits<std::uint64_t>::max() - count
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : position + count;
    if (end > size_) size_ = end;
    return count;
}

std::uint32_t NullDataStore::read(std::uint64_t, void*, std::uint32_t) {
    throw ErrorWithCStack("Cant read from null data store");
}

ResourceDataStore::ResourceDataStore(std::string_view module, std::uint16_t id) {
    const ResourceBytes resource = find_resource(module, id);
    data_ = resource.data;
    size_ = resource.data == nullptr ? 0 : resource.size;
}

// The bytes belong to the program's image and are never changed.
std::uint32_t ResourceDataStore::write(std::uint64_t, const void*, std::uint32_t) { return 0; }

std::uint32_t ResourceDataStore::read(std::uint64_t position, void* destination, std::uint32_t count) {
    return bounded_read(data_, size_, position, destination, count);
}

FileDataStore::FileDataStore(const std::string& path, FileCreation creation, unsigned access) : path_(path) {
    const int error = file_.open(path, access, creation);
    if (error != 0) throw_archive_error(__LINE__, "Cannot open " + path, error);
}

FileDataStore::FileDataStore(std::string path, platform::File&& file)
    : file_(std::move(file)), path_(std::move(path)) {}

std::uint32_t FileDataStore::write(std::uint64_t position, const void* source, std::uint32_t count) {
    if (count == 0) return 0;
    const platform::IoResult result = file_.write_at(position, source, count);
    if (!result.ok()) throw_archive_error(__LINE__, "Cannot write to file " + path_, result.error);
    return static_cast<std::uint32_t>(result.bytes);
}

std::uint32_t FileDataStore::read(std::uint64_t position, void* destination, std::uint32_t count) {
    const platform::IoResult result = file_.read_at(position, destination, count);
    if (!result.ok()) throw_archive_error(__LINE__, "Cannot read from file " + path_, result.error);
    return static_cast<std::uint32_t>(result.bytes);
}

std::uint64_t FileDataStore::size() const {
    const platform::IoResult result = file_.size();
    if (!result.ok()) throw_archive_error(__LINE__, "Cannot read the size of file " + path_, result.error);
    return result.bytes;
}

}  // namespace kvr

namespace {

constexpr std::int64_t max_position = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void throw_range(const char* operation, const char* what, const std::string& name) {
    throw std::range_error(std::string(operation) + " Attempt to " + what + " archive '" + name + "'");
}

}  // namespace

Archive::Archive(std::string name, kvr::DataStore* store, std::int64_t start, std::int64_t size, bool unbounded)
    : name_(std::move(name)), store_(store), start_(start), size_(size), unbounded_(unbounded) {}

Archive::Archive(const Archive& parent, std::int64_t offset, std::int64_t size, bool unbounded)
    : name_(parent.name_), store_(parent.store_), size_(size), unbounded_(unbounded) {
    const bool outside = offset < 0 || size < 0 ||
                         (!parent.unbounded_ && (unbounded || offset > parent.size_ - size)) ||
                         __builtin_add_overflow(parent.start_, offset, &start_);
    if (outside) throw std::range_error("Attempt to grow archive " + name_ + " beyond limits");
}

void Archive::set_position(std::int64_t offset, int origin) {
    std::int64_t target = 0;
    bool overflow = false;
    switch (origin) {
        case 0: target = offset; break;
        case 1: overflow = __builtin_add_overflow(position_, offset, &target); break;
        case 2: overflow = __builtin_sub_overflow(size_, offset, &target); break;
        default: break;
    }
    if (overflow) {
        const bool backwards = origin == 1 && offset < 0;
        throw_range("Archive::set_position()", backwards ? "seek before beginning of" : "seek past end of", name_);
    }
    if (target < 0) throw_range("Archive::set_position()", "seek before beginning of", name_);
    if (!unbounded_ && target > size_) throw_range("Archive::set_position()", "seek past end of", name_);
    position_ = target;
    if (position_ > size_) size_ = position_;
}

std::uint32_t Archive::checked_read(void* destination, std::uint32_t count) {
    if ((!unbounded_ && count > size_ - position_) || count > max_position - position_) {
        throw_range("Archive::checked_read()", "read past end of", name_);
    }
    if (!store_) return 0;
    const std::uint32_t n = store_->read(static_cast<std::uint64_t>(start_) + static_cast<std::uint64_t>(position_),
                                         destination, count);
    position_ += n;
    return n;
}

void Archive::checked_write(const void* source, std::uint32_t count) {
    if ((!unbounded_ && count > size_ - position_) || count > max_position - position_) {
        throw_range("Archive::checked_write()", "write past end of", name_);
    }
    if (!store_) {
        throw kvr::ErrorWithCStack("Archive::checked_write() Attempt to write to unopened archive '" + name_ + "'");
    }
    const std::uint32_t n = store_->write(static_cast<std::uint64_t>(start_) + static_cast<std::uint64_t>(position_),
                                          source, count);
    position_ += n;
    if (position_ > size_) size_ = position_;
}

template <class Scan>
std::int64_t Archive::scan_window(Scan&& scan) {
    constexpr std::uint32_t step = 512;
    char buffer[step];
    // Texts end at the window's end, not the store's: past a section's end
    // lie another file's bytes (a bundle), which are no part of this text.
    const std::int64_t remaining = std::max<std::int64_t>(size_ - position_, 0);
    std::int64_t offset = 0;
    while (store_ && offset < remaining) {
        const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(step, remaining - offset));
        const std::uint64_t at = static_cast<std::uint64_t>(start_) + static_cast<std::uint64_t>(position_ + offset);
        const std::uint32_t got = store_->read(at, buffer, want);
        // Bytes the store does not deliver read as zero bytes, ending the text.
        if (got < want) std::memset(buffer + got, 0, want - got);
        const std::uint32_t end = scan(buffer, want);
        if (end < want) return offset + end + 1;
        offset += want;
    }
    return -1;
}

void Archive::read_string(std::string& text) {
    text.clear();
    const std::int64_t consumed = scan_window([&](const char* bytes, std::uint32_t count) {
        const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, count));
        const auto length = static_cast<std::uint32_t>(zero == nullptr ? count : zero - bytes);
        text.append(bytes, length);
        return length;
    });
    position_ = consumed < 0 ? size_ : position_ + consumed;
}

void Archive::read_line(std::string& text) {
    text.clear();
    const std::int64_t consumed = scan_window([&](const char* bytes, std::uint32_t count) {
        std::uint32_t length = 0;
        while (length < count && bytes[length] != '\n' && bytes[length] != '\0') ++length;
        text.append(bytes, length);
        // The '\r' of a "\r\n" may have come with the previous step.
        if (length < count && bytes[length] == '\n' && !text.empty() && text.back() == '\r') text.pop_back();
        return length;
    });
    position_ = consumed < 0 ? size_ : position_ + consumed;
}

void Archive::write_string(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw_range("Archive::write_string()", "write past end of", name_);
    }
    std::string bytes(text);
    bytes.push_back('\0');
    checked_write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void Archive::write_line(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        throw_range("Archive::write_line()", "write past end of", name_);
    }
    std::string bytes(text);
    bytes += "\r\n";
    checked_write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
