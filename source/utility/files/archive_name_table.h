// A table of texts written once and referred to by index.
//
// Binary formats that repeat names (the XML binary cache, save games) write
// each distinct text once in a table and refer to it by its position, an
// index of 2, 3 or 4 bytes. Writers add texts (add_name, add_id) and write
// the table before the data that uses it; readers read the table back and
// turn indexes into texts or interned ids (id_at interns on first request).
//
// Index layout: width 2 is an unsigned 16-bit number, width 3 one byte of
// bits 16-23 followed by bits 0-15 as unsigned 16-bit, width 4 an unsigned
// 32-bit number, all little-endian. Other widths write nothing and read 0.
//
// Failures: the archive's own (std::range_error past the end of a bounded
// archive, kvr::ErrorWithCStack without a store). `read` refuses a count
// larger than the bytes left in the archive with std::range_error, so a bad
// table never allocates beyond its file. Texts of 4 GB or more in all are
// refused with std::length_error. `text` and `id_at` take indexes below
// size() only (callers check them).
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utility/files/archive_staging.h"
#include "utility/text/idstring.h"
#include "utility/text/text_hash.h"

class Archive;

namespace kvr {

class ArchiveReadAhead;

class ArchiveNameTable {
public:
    // A table takes the memory of the last one this thread ended (see
    // Spare), so that a save writing one table after another touches warm
    // memory instead of fresh pages.
    explicit ArchiveNameTable(std::int32_t index_width);
    ~ArchiveNameTable();
    ArchiveNameTable(const ArchiveNameTable&) = delete;
    ArchiveNameTable& operator=(const ArchiveNameTable&) = delete;

    // The text's index, appended when new. The text must not lie in this
    // table's own texts (a `text` of it).
    std::uint32_t add_name(std::string_view text) { return add_name(text, text_hash(text)); }
    // The same with the text's text_hash, when the caller has it (an id
    // keeps its own: idstring::interned). Inline: a save game adds every
    // key and string.
    std::uint32_t add_name(std::string_view text, std::uint32_t hash);
    // add_name of the id's text; the entry remembers the id.
    std::uint32_t add_id(script::idstring id);

    // Room for `count` texts in all: adding up to that many grows nothing.
    void reserve(std::uint32_t count);

    // The entry's text, valid until the next text is added or read.
    std::string_view text(std::uint32_t index) const {
        const Span& span = spans_[index];
        return {texts_.get() + span.start, span.size};
    }
    script::idstring id_at(std::uint32_t index);
    std::uint32_t size() const { return span_count_; }
    // The index of a text added by add_name or add_id, or -1.
    std::int64_t find(std::string_view text) const;
    std::int32_t index_width() const { return index_width_; }

    // u32 count, then each text and a zero byte.
    void write(Archive& archive) const;
    // Appends the texts of a written table. False when the archive ended
    // before the last text's zero byte: the text it cut ends there and the
    // texts after it read as empty (a reader that must not take a cut table
    // refuses it).
    bool read(Archive& archive);

    void write_index(Archive& archive, std::uint32_t index) const;
    std::uint32_t read_index(Archive& archive) const;
    // The same through staged bytes (archive_staging.h).
    void write_index(ArchiveWriteBuffer& bytes, std::uint32_t index) const {
        // Inline: a save game writes one for every key and string, all of
        // width 2.
        if (index_width_ == 2) [[likely]] {
            bytes.put(static_cast<std::uint16_t>(index));
        } else if (index_width_ == 3) {
            bytes.put(static_cast<std::uint8_t>(index >> 16));
            bytes.put(static_cast<std::uint16_t>(index));
        } else if (index_width_ == 4) {
            bytes.put(index);
        }
    }
    std::uint32_t read_index(ArchiveReadAhead& bytes) const {
        // Inline, as write_index.
        if (index_width_ == 2) [[likely]]
            return bytes.get<std::uint16_t>();
        return read_wide_index(bytes);
    }

private:
    // Where an entry's text lies in texts_, and its text_hash.
    struct Span {
        std::uint32_t start;
        std::uint32_t size;
        std::uint32_t hash;
    };
    // Each slot: 0 or an entry's index + 1. Four bytes, so that the slots
    // of a block's keys stay in the nearest cache: a probe of a new key,
    // which finds an empty slot, reads nothing else.
    using Slot = std::uint32_t;

    // Memory of an ended table kept for this thread's next one; at most
    // spare_limit slots and spans (and 16 times as many bytes of text), so
    // one huge table is not held on to.
    struct Spare {
        std::unique_ptr<Slot[]> slots;
        std::size_t slot_capacity = 0;
        std::unique_ptr<char[]> texts;
        std::size_t text_capacity = 0;
        std::unique_ptr<Span[]> spans;
        std::size_t span_capacity = 0;
    };
    static constexpr std::size_t spare_limit = std::size_t{1} << 16;
    static Spare& spare();

    // read_index of the widths other than 2.
    std::uint32_t read_wide_index(ArchiveReadAhead& bytes) const;
    // The slot of `text` in slots_, or of the empty slot where it would go.
    [[gnu::always_inline]] std::size_t slot_of(std::string_view text, std::uint32_t hash) const;
    // Moves the mapped texts into `count` slots (a power of two).
    [[gnu::noinline]] void rehash(std::size_t count);
    // Appends the text and its zero byte to texts_ and a span for it.
    [[gnu::always_inline]] void append(std::string_view text, std::uint32_t hash);
    // Out of line, so that adding keeps few registers.
    [[gnu::noinline]] void grow_texts(std::size_t needed);
    [[gnu::noinline]] void grow_spans(std::size_t needed);

    std::int32_t index_width_;
    // The texts as the table's stream body holds them ("text\0text\0..."),
    // so that writing is one copy. Entries are spans into it, not strings
    // of their own: adding a text copies its bytes once, allocating nothing.
    std::unique_ptr<char[]> texts_;
    std::size_t text_used_ = 0;
    std::size_t text_capacity_ = 0;
    std::unique_ptr<Span[]> spans_;
    std::uint32_t span_count_ = 0;
    std::size_t span_capacity_ = 0;
    // Interned ids by entry, made on the first id_at or add_id; -1 where
    // not interned yet.
    std::vector<script::idstring> ids_;
    // Texts added by add_name and add_id, hashed: open addressing over a
    // power-of-two count of slots, at most half of them used. Writers look
    // every text up (a save game every key and string), so the lookup is a
    // hash and one or two probes, not a search.
    std::unique_ptr<Slot[]> slots_;
    std::size_t slot_count_ = 0;
    std::size_t slot_capacity_ = 0;
    std::uint32_t mapped_ = 0;
    // add_id's shortcut: ids already added, so that their texts are not
    // hashed again.
    std::unordered_map<std::int32_t, std::uint32_t> index_of_id_;
};

inline std::size_t ArchiveNameTable::slot_of(std::string_view text, std::uint32_t hash) const {
    const std::size_t mask = slot_count_ - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot held = slots_[slot];
        if (held == 0) return slot;
        const Span& span = spans_[held - 1];
        if (span.hash == hash && same_text({texts_.get() + span.start, span.size}, text)) return slot;
    }
}

inline void ArchiveNameTable::append(std::string_view text, std::uint32_t hash) {
    const std::size_t needed = text_used_ + text.size() + 1;
    if (needed > text_capacity_) [[unlikely]]
        grow_texts(needed);
    char* const at = texts_.get() + text_used_;
    const std::size_t n = text.size();
    if (n >= 4 && n <= 8) {
        // Names are short: two overlapping loads and stores, no call.
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, text.data(), 4);
        std::memcpy(&high, text.data() + n - 4, 4);
        std::memcpy(at, &low, 4);
        std::memcpy(at + n - 4, &high, 4);
    } else if (n != 0) {
        std::memcpy(at, text.data(), n);
    }
    at[n] = '\0';
    if (span_count_ == span_capacity_) [[unlikely]]
        grow_spans(std::size_t{span_count_} + 1);
    spans_[span_count_++] = {static_cast<std::uint32_t>(text_used_), static_cast<std::uint32_t>(n), hash};
    text_used_ = needed;
}

inline std::uint32_t ArchiveNameTable::add_name(std::string_view text, std::uint32_t hash) {
    if (2 * (mapped_ + 1) > slot_count_) [[unlikely]]
        rehash(slot_count_ == 0 ? 64 : slot_count_ * 2);
    Slot& slot = slots_[slot_of(text, hash)];
    if (slot != 0) return slot - 1;
    append(text, hash);
    slot = span_count_;
    ++mapped_;
    return span_count_ - 1;
}

}  // namespace kvr
