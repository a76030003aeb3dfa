#include "utility/files/archive_name_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "utility/files/Archive.h"
#include "utility/files/archive_staging.h"
#include "utility/text/text_hash.h"

namespace kvr {

ArchiveNameTable::Spare& ArchiveNameTable::spare() {
    thread_local Spare kept;
    return kept;
}

ArchiveNameTable::ArchiveNameTable(std::int32_t index_width) : index_width_(index_width) {
    // Empty vectors with the capacity of the last table's.
    Spare& kept = spare();
    slots_ = std::move(kept.slots);
    entries_ = std::move(kept.entries);
    kept.slots.clear();
    kept.entries.clear();
}

ArchiveNameTable::~ArchiveNameTable() {
    Spare& kept = spare();
    if (slots_.capacity() <= spare_limit && slots_.capacity() > kept.slots.capacity()) {
        slots_.clear();
        kept.slots = std::move(slots_);
    }
    if (entries_.capacity() <= spare_limit && entries_.capacity() > kept.entries.capacity()) {
        entries_.clear();
        kept.entries = std::move(entries_);
    }
}

inline std::size_t ArchiveNameTable::slot_of(std::string_view text, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = slots_[slot];
        if (held.held == 0 || (held.hash == hash && same_text(entries_[held.held - 1].text, text)))
            return slot;
    }
}

void ArchiveNameTable::rehash(std::size_t count) {
    if (slots_.empty()) {
        // Nothing mapped yet: the vector's memory (maybe a spare's) serves.
        slots_.assign(count, Slot{});
        return;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(count, Slot{});
    const std::size_t mask = slots_.size() - 1;
    // The texts are all different: each goes to the first free slot.
    for (const Slot& held : old) {
        if (held.held == 0) continue;
        std::size_t slot = held.hash & mask;
        while (slots_[slot].held != 0) slot = (slot + 1) & mask;
        slots_[slot] = held;
    }
}

void ArchiveNameTable::reserve(std::uint32_t count) {
    if (count > entries_.capacity()) entries_.reserve(std::max<std::size_t>(count, 2 * entries_.capacity()));
    std::size_t slots = slots_.empty() ? 64 : slots_.size();
    while (2 * std::size_t{count} > slots) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
}

std::uint32_t ArchiveNameTable::add_name(const std::string& text) {
    if (2 * (mapped_ + 1) > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    const std::uint32_t hash = text_hash(text);
    Slot& slot = slots_[slot_of(text, hash)];
    if (slot.held != 0) return slot.held - 1;
    entries_.emplace_back(text, script::idstring::from_id(-1));
    slot = {size(), hash};
    ++mapped_;
    return size() - 1;
}

std::uint32_t ArchiveNameTable::add_id(script::idstring id) {
    const auto [position, added] = index_of_id_.try_emplace(id.id(), 0);
    if (added) {
        position->second = add_name(id.text());
        entries_[position->second].id = id;
    }
    return position->second;
}

script::idstring ArchiveNameTable::id_at(std::uint32_t index) {
    Entry& found = entries_[index];
    if (found.id == -1) found.id = script::idstring(found.text);
    return found.id;
}

std::int64_t ArchiveNameTable::find(const std::string& text) const {
    if (slots_.empty()) return -1;
    const std::uint32_t held = slots_[slot_of(text, text_hash(text))].held;
    return held == 0 ? -1 : static_cast<std::int64_t>(held) - 1;
}

void ArchiveNameTable::write(Archive& archive) const {
    const std::uint32_t count = size();
    // Measured first, so the texts go into one block of the right size
    // instead of one grown and copied as they come.
    std::size_t total = sizeof count;
    for (const Entry& item : entries_) total += item.text.size() + 1;
    ArchiveWriteBuffer bytes;
    std::uint8_t* at = bytes.room(total);
    std::memcpy(at, &count, sizeof count);
    at += sizeof count;
    for (const Entry& item : entries_) {
        // With its zero byte, which std::string keeps after the text.
        std::memcpy(at, item.text.c_str(), item.text.size() + 1);
        at += item.text.size() + 1;
    }
    bytes.commit(at);
    bytes.write_to(archive);
}

void ArchiveNameTable::read(Archive& archive) {
    std::uint32_t count = 0;
    if (archive.checked_read(&count, sizeof count) != sizeof count) {
        throw std::range_error("Name table of " + archive.name() + " cut short");
    }
    // Every text takes at least its zero byte.
    if (count > archive.size() - archive.position()) {
        throw std::range_error("Name table of " + archive.name() + " counts more texts than it holds");
    }
    entries_.reserve(entries_.size() + count);
    ArchiveReadAhead bytes(archive);
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        bytes.get_text(text);
        entries_.emplace_back(text, script::idstring::from_id(-1));
    }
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

std::uint32_t ArchiveNameTable::read_index(ArchiveReadAhead& bytes) const {
    switch (index_width_) {
    case 2:
        return bytes.get<std::uint16_t>();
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
