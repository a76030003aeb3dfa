#include "utility/files/archive_staging.h"

#include <limits>
#include <utility>

#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"

namespace kvr {

namespace {

// Chunks grow from 256 bytes, so that one small value costs one small read,
// to this, so that a long block costs few.
constexpr std::size_t largest_chunk = 64 * 1024;
// The most room a block staged in place asks of a store at first, so that
// after a rare huge block a small one does not take as much.
constexpr std::size_t largest_first_room = std::size_t{1} << 20;

}  // namespace

void ArchiveWriteBuffer::stage_for(Archive& archive) {
    use_own();
    used_ = 0;
    auto* const store = dynamic_cast<MemoryDataStore*>(archive.store());
    if (store == nullptr || !archive.unbounded() ||
        static_cast<std::uint64_t>(archive.start() + archive.position()) != store->size())
        return;
    // Whatever follows a block (a name table after its keys) often fits
    // too, and a block like the last grows nothing.
    const std::size_t room = std::clamp<std::size_t>(last_size_ + last_size_ / 2, 256, largest_first_room);
    bytes_ = store->end_room(0, room);
    capacity_ = room;
    store_ = store;
}

void ArchiveWriteBuffer::leave_store() {
    if (store_ == nullptr) return;
    // The staged bytes stay where they are in the store's block until
    // something else is written there: copied out first.
    const std::uint8_t* const staged = bytes_;
    const std::size_t count = used_;
    use_own();
    used_ = 0;
    append(staged, count);
}

void ArchiveWriteBuffer::use_own() {
    store_ = nullptr;
    bytes_ = own_.get();
    capacity_ = own_capacity_;
}

void ArchiveWriteBuffer::grow(std::size_t count) {
    const std::size_t capacity = std::max(capacity_ * 2, used_ + count + 256);
    if (store_ != nullptr) {
        bytes_ = store_->end_room(used_, capacity - used_);
        capacity_ = capacity;
        return;
    }
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (used_ > 0) std::memcpy(bytes.get(), bytes_, used_);
    own_ = std::move(bytes);
    own_capacity_ = capacity;
    bytes_ = own_.get();
    capacity_ = capacity;
}

void ArchiveWriteBuffer::write_to(Archive& archive) {
    last_size_ = used_;
    if (store_ != nullptr) {
        // In place: the store takes the bytes, the archive moves past them.
        archive.set_position(static_cast<std::int64_t>(used_), 1);
        store_->append_in_place(used_);
        use_own();
        used_ = 0;
        return;
    }
    std::size_t done = 0;
    while (done < used_) {
        const auto count = static_cast<std::uint32_t>(
            std::min<std::size_t>(used_ - done, std::numeric_limits<std::uint32_t>::max()));
        archive.checked_write(bytes_ + done, count);
        done += count;
    }
    used_ = 0;
}

void ArchiveWriteBuffer::reset(std::size_t keep) {
    use_own();
    used_ = 0;
    if (own_capacity_ > keep) {
        own_.reset();
        own_capacity_ = 0;
        use_own();
    }
}

ArchiveReadAhead::~ArchiveReadAhead() {
    if (end_ > at_) archive_.set_position(-static_cast<std::int64_t>(end_ - at_), 1);
}

bool ArchiveReadAhead::fetch(std::size_t at_least) {
    std::size_t want = std::max(chunk_, at_least);
    chunk_ = std::min(chunk_ * 4, largest_chunk);
    // A bounded archive would refuse a read past its end: ask for what is left.
    if (!archive_.unbounded()) want = std::min<std::uint64_t>(want, bytes_left(archive_));
    want = std::min<std::size_t>(want, std::numeric_limits<std::uint32_t>::max());
    // The bytes not taken yet move to the front (of a larger buffer when
    // they and the new ones do not fit).
    const std::size_t kept = end_ - at_;
    if (kept + want > capacity_) {
        const std::size_t capacity = std::max(kept + want, 2 * capacity_);
        auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (kept > 0) std::memcpy(bytes.get(), bytes_.get() + at_, kept);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    } else if (at_ > 0 && kept > 0) {
        std::memmove(bytes_.get(), bytes_.get() + at_, kept);
    }
    at_ = 0;
    end_ = kept;
    if (want == 0) return false;
    const std::uint32_t got = archive_.checked_read(bytes_.get() + end_, static_cast<std::uint32_t>(want));
    end_ += got;
    return got > 0;
}

void ArchiveReadAhead::fill(std::size_t count) {
    fetch(count - (end_ - at_));
    if (count > end_ - at_) throw_read_past_end(archive_);
}

void ArchiveReadAhead::get_text(std::string& text) {
    text.clear();
    for (;;) {
        if (at_ == end_ && !fetch(1)) return;
        const std::uint8_t* const from = bytes_.get() + at_;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(from, 0, end_ - at_));
        const std::size_t length = zero == nullptr ? end_ - at_ : static_cast<std::size_t>(zero - from);
        text.append(reinterpret_cast<const char*>(from), length);
        at_ += length;
        if (zero != nullptr) {
            ++at_;
            return;
        }
    }
}

}  // namespace kvr
