#include "utility/files/archive_name_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "utility/files/Archive.h"
#include "utility/files/archive_staging.h"
#include "utility/files/archive_values.h"
#include "utility/text/text_hash.h"

namespace kvr {

namespace {

// The first zero byte in [from, end), or null. Names are short: the first
// word is scanned in place, without memchr's call.
const char* table_text_end(const char* from, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (end - from >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from, 8);
            // The lowest set bit marks the first zero byte exactly.
            const std::uint64_t zeros = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
            if (zeros != 0) return from + (std::countr_zero(zeros) >> 3);
            from += 8;
        }
    }
    if (from == end) return nullptr;
    return static_cast<const char*>(std::memchr(from, 0, static_cast<std::size_t>(end - from)));
}

}  // namespace

ArchiveNameTable::Spare& ArchiveNameTable::spare() {
    thread_local Spare kept;
    return kept;
}

ArchiveNameTable::ArchiveNameTable(std::int32_t index_width) : index_width_(index_width) {
    // Empty, with the memory of the last table's.
    Spare& kept = spare();
    slots_ = std::move(kept.slots);
    slot_capacity_ = std::exchange(kept.slot_capacity, 0);
    texts_ = std::move(kept.texts);
    text_capacity_ = std::exchange(kept.text_capacity, 0);
    spans_ = std::move(kept.spans);
    span_capacity_ = std::exchange(kept.span_capacity, 0);
}

ArchiveNameTable::~ArchiveNameTable() {
    Spare& kept = spare();
    if (slot_capacity_ <= spare_limit && slot_capacity_ > kept.slot_capacity) {
        kept.slots = std::move(slots_);
        kept.slot_capacity = slot_capacity_;
    }
    if (text_capacity_ <= 16 * spare_limit && text_capacity_ > kept.text_capacity) {
        kept.texts = std::move(texts_);
        kept.text_capacity = text_capacity_;
    }
    if (span_capacity_ <= spare_limit && span_capacity_ > kept.span_capacity) {
        kept.spans = std::move(spans_);
        kept.span_capacity = span_capacity_;
    }
}

void ArchiveNameTable::rehash(std::size_t count) {
    // An empty table's memory (maybe a spare's) serves when large enough.
    std::unique_ptr<Slot[]> old;
    if (mapped_ != 0 || count > slot_capacity_) {
        old = std::exchange(slots_, std::unique_ptr<Slot[]>(new Slot[count]));
        slot_capacity_ = count;
    }
    const std::size_t old_count = std::exchange(slot_count_, count);
    std::memset(slots_.get(), 0, count * sizeof(Slot));
    if (mapped_ == 0) return;
    const std::size_t mask = count - 1;
    // The texts are all different: each goes to the first free slot.
    for (std::size_t i = 0; i < old_count; ++i) {
        const Slot held = old[i];
        if (held == 0) continue;
        std::size_t slot = spans_[held - 1].hash & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = held;
    }
}

void ArchiveNameTable::reserve(std::uint32_t count) {
    if (count > span_capacity_) grow_spans(count);
    std::size_t slots = slot_count_ == 0 ? 64 : slot_count_;
    while (2 * std::size_t{count} > slots) slots *= 2;
    if (slots > slot_count_) rehash(slots);
}

void ArchiveNameTable::grow_spans(std::size_t needed) {
    const std::size_t capacity = std::max({needed, 2 * span_capacity_, std::size_t{64}});
    std::unique_ptr<Span[]> grown(new Span[capacity]);
    if (span_count_ != 0) std::memcpy(grown.get(), spans_.get(), span_count_ * sizeof(Span));
    spans_ = std::move(grown);
    span_capacity_ = capacity;
}

void ArchiveNameTable::grow_texts(std::size_t needed) {
    if (needed > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("[Archive] Name table texts of 4 GB or more");
    const std::size_t capacity = std::max({needed, 2 * text_capacity_, std::size_t{1024}});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (text_used_ != 0) std::memcpy(grown.get(), texts_.get(), text_used_);
    texts_ = std::move(grown);
    text_capacity_ = capacity;
}

std::uint32_t ArchiveNameTable::add_id(script::idstring id) {
    const auto [position, added] = index_of_id_.try_emplace(id.id(), 0);
    if (added) {
        const script::interned_text& named = id.interned();
        position->second = add_name(named.text, named.hash);
        if (ids_.size() < size()) ids_.resize(size(), script::idstring::from_id(-1));
        ids_[position->second] = id;
    }
    return position->second;
}

script::idstring ArchiveNameTable::id_at(std::uint32_t index) {
    if (ids_.size() < size()) ids_.resize(size(), script::idstring::from_id(-1));
    script::idstring& found = ids_[index];
    if (found == -1) {
        // The entry's hash is the text's text_hash, as the id table's.
        found = script::idstring::from_id(script::idstring_table::instance().intern(text(index), spans_[index].hash));
    }
    return found;
}

std::int64_t ArchiveNameTable::find(std::string_view text) const {
    if (slot_count_ == 0) return -1;
    const std::uint32_t held = slots_[slot_of(text, text_hash(text))];
    return held == 0 ? -1 : static_cast<std::int64_t>(held) - 1;
}

void ArchiveNameTable::write(Archive& archive) const {
    const std::uint32_t count = size();
    archive.checked_write(&count, sizeof count);
    // The texts are kept as the stream holds them.
    if (text_used_ != 0) archive.checked_write(texts_.get(), static_cast<std::uint32_t>(text_used_));
}

bool ArchiveNameTable::read(Archive& archive) {
    std::uint32_t count = 0;
    if (archive.checked_read(&count, sizeof count) != sizeof count) {
        throw std::range_error("Name table of " + archive.name() + " cut short");
    }
    // Every text takes at least its zero byte.
    if (count > archive.size() - archive.position()) {
        throw std::range_error("Name table of " + archive.name() + " counts more texts than it holds");
    }
    if (count == 0) return true;
    if (std::size_t{span_count_} + count > span_capacity_) grow_spans(std::size_t{span_count_} + count);
    // The body is read in chunks straight into texts_, which keeps texts as
    // the stream holds them; each zero byte ends a span, hashed on the way.
    // Bytes read past the last text are given back to the archive.
    std::size_t start = text_used_;  // of the text being scanned
    std::size_t scanned = start;     // up to here the text has no zero
    std::size_t chunk = std::min<std::size_t>(std::max<std::size_t>(std::size_t{count} * 16, 256), 64 * 1024);
    bool ended = false;
    bool whole = true;
    try {
        for (std::uint32_t i = 0; i < count;) {
            const char* const base = texts_.get();
            const char* const zero = table_text_end(base + scanned, base + text_used_);
            if (zero != nullptr) {
                const std::string_view text(base + start, static_cast<std::size_t>(zero - base) - start);
                spans_[span_count_++] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(text.size()),
                                         text_hash(text)};
                start = scanned = start + text.size() + 1;
                ++i;
                continue;
            }
            scanned = text_used_;
            std::size_t got = 0;
            if (!ended) {
                // As Archive::read_string: a bounded archive is read up to
                // its end, an unbounded one as far as its store delivers.
                std::uint64_t want = chunk;
                chunk = std::min<std::size_t>(chunk * 4, 64 * 1024);
                if (!archive.unbounded()) want = std::min(want, bytes_left(archive));
                if (text_used_ + want > text_capacity_) grow_texts(text_used_ + want);
                if (want != 0) got = archive.checked_read(texts_.get() + text_used_, static_cast<std::uint32_t>(want));
                text_used_ += got;
                ended = got == 0;
            }
            if (got == 0) {
                // The archive ended: the text ends there, and those after it
                // are empty.
                whole = false;
                const std::size_t needed = text_used_ + (count - i);
                if (needed > text_capacity_) grow_texts(needed);
                for (; i < count; ++i) {
                    texts_[text_used_] = '\0';
                    const std::string_view text(texts_.get() + start, text_used_ - start);
                    spans_[span_count_++] = {static_cast<std::uint32_t>(start),
                                             static_cast<std::uint32_t>(text.size()), text_hash(text)};
                    start = ++text_used_;
                }
            }
        }
    } catch (...) {
        text_used_ = start;
        throw;
    }
    if (text_used_ > start) archive.set_position(-static_cast<std::int64_t>(text_used_ - start), 1);
    text_used_ = start;
    return whole;
}

void ArchiveNameTable::write_index(Archive& archive, std::uint32_t index) const {
    switch (index_width_) {
    case 2: {
        const auto low = static_cast<std::uint16_t>(index);
        archive.checked_write(&low, sizeof low);
        break;
    }
    case 3: {
        const auto high = static_cast<std::uint8_t>(index >> 16);
        const auto low = static_cast<std::uint16_t>(index);
        archive.checked_write(&high, sizeof high);
        archive.checked_write(&low, sizeof low);
        break;
    }
    case 4:
        archive.checked_write(&index, sizeof index);
        break;
    default:
        break;
    }
}

std::uint32_t ArchiveNameTable::read_index(Archive& archive) const {
    switch (index_width_) {
    case 2: {
        std::uint16_t low = 0;
        archive.checked_read(&low, sizeof low);
        return low;
    }
    case 3: {
        std::uint8_t high = 0;
        std::uint16_t low = 0;
        archive.checked_read(&high, sizeof high);
        archive.checked_read(&low, sizeof low);
        return (std::uint32_t{high} << 16) | low;
    }
    case 4: {
        std::uint32_t index = 0;
        archive.checked_read(&index, sizeof index);
        return index;
    }
    default:
        return 0;
    }
}

std::uint32_t ArchiveNameTable::read_wide_index(ArchiveReadAhead& bytes) const {
    switch (index_width_) {
    case 3: {
        const auto high = bytes.get<std::uint8_t>();
        return (std::uint32_t{high} << 16) | bytes.get<std::uint16_t>();
    }
    case 4:
        return bytes.get<std::uint32_t>();
    default:
        return 0;
    }
}

}  // namespace kvr
