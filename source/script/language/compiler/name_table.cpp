#include "script/language/compiler/name_table.h"

namespace kvr::script {

NameTable::NameTable() : slots_(1024) {
    texts_.reserve(512);
    intern({});
}

std::uint32_t NameTable::hash(std::string_view text) {
    std::uint32_t value = 2166136261u;
    for (const char c : text) value = (value ^ static_cast<unsigned char>(c)) * 16777619u;
    return value;
}

std::size_t NameTable::slot_of(std::string_view text, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.id_plus_one == 0) return at;
        if (slot.hash == hash && *texts_[static_cast<std::size_t>(slot.id_plus_one - 1)] == text) return at;
    }
}

std::int32_t NameTable::find(std::string_view text) const {
    const Slot& slot = slots_[slot_of(text, hash(text))];
    return slot.id_plus_one - 1;
}

std::int32_t NameTable::intern(std::string_view text) {
    const std::uint32_t text_hash = hash(text);
    std::size_t at = slot_of(text, text_hash);
    if (slots_[at].id_plus_one != 0) return slots_[at].id_plus_one - 1;
    // At most half full, so that probes stay short.
    if (2 * (texts_.size() + 1) > slots_.size()) {
        grow();
        at = slot_of(text, text_hash);
    }
    texts_.push_back(&storage_.emplace_back(text));
    const auto id = static_cast<std::int32_t>(texts_.size()) - 1;
    slots_[at] = {id + 1, text_hash};
    return id;
}

void NameTable::grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id_plus_one == 0) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].id_plus_one != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

}  // namespace kvr::script
