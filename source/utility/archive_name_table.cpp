#include "utility/archive_name_table.h"

#include <stdexcept>

#include "utility/Archive.h"

namespace kvr {

std::uint32_t ArchiveNameTable::add_name(const std::string& text) {
    const auto [position, added] = index_of_.try_emplace(text, size());
    if (added) entries_.push_back({text, script::idstring::from_id(-1)});
    return position->second;
}

std::uint32_t ArchiveNameTable::add_id(script::idstring id) {
    const std::uint32_t index = add_name(id.text());
    entries_[index].id = id;
    return index;
}

script::idstring ArchiveNameTable::id_at(std::uint32_t index) {
    Entry& found = entries_[index];
    if (found.id == -1) found.id = script::idstring(found.text);
    return found.id;
}

std::int64_t ArchiveNameTable::find(const std::string& text) const {
    const auto found = index_of_.find(text);
    return found == index_of_.end() ? -1 : static_cast<std::int64_t>(found->second);
}

void ArchiveNameTable::write(Archive& archive) const {
    const std::uint32_t count = size();
    archive.checked_write(&count, sizeof count);
    for (const Entry& item : entries_) archive.write_string(item.text);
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
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        archive.read_string(text);
        append_read(text);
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

}  // namespace kvr
