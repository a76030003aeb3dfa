#include "game/world/keyed_script_data.h"

#include <algorithm>

#include "game/world/script_value_serializer.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"

namespace kvr {

using script::idstring;

namespace keyed_nodes {
namespace {

// One size only: every Entries node is the same. A node of another size
// (none today) bypasses the cache.
struct Cache {
    struct Free {
        Free* next;
    };
    Free* head = nullptr;
    std::size_t count = 0;
    std::size_t bytes = 0;
    ~Cache();
};

// Set when this thread's cache has ended: maps destroyed after it (static
// ones at exit) free their nodes directly. Trivially destructible, so it
// outlives the cache.
thread_local bool cache_ended = false;

Cache& cache() {
    thread_local Cache made;
    return made;
}

Cache::~Cache() {
    cache_ended = true;
    while (head != nullptr) {
        Free* const next = head->next;
        ::operator delete(head);
        head = next;
    }
}

}  // namespace

void* take(std::size_t bytes) {
    if (!cache_ended) {
        Cache& kept_nodes = cache();
        if (kept_nodes.head != nullptr && kept_nodes.bytes == bytes) {
            Cache::Free* const node = kept_nodes.head;
            kept_nodes.head = node->next;
            --kept_nodes.count;
            return node;
        }
    }
    return ::operator new(bytes);
}

void give(void* node, std::size_t bytes) noexcept {
    if (!cache_ended && bytes >= sizeof(Cache::Free)) {
        Cache& kept_nodes = cache();
        if (kept_nodes.count == 0) kept_nodes.bytes = bytes;
        if (kept_nodes.bytes == bytes && kept_nodes.count < kept) {
            kept_nodes.head = ::new (node) Cache::Free{kept_nodes.head};
            ++kept_nodes.count;
            return;
        }
    }
    ::operator delete(node);
}

}  // namespace keyed_nodes

KeyedScriptData& KeyedScriptData::operator=(const KeyedScriptData& other) {
    if (this != &other) entries_ = other.entries_;
    return *this;
}

void KeyedScriptData::on_unregistered() {
    if (script_owned_) delete this;
}

script::ScriptValue KeyedScriptData::load(idstring key, const script::ScriptValue& fallback) const {
    const auto found = entries_.find(key);
    return found != entries_.end() ? found->second : fallback;
}

void KeyedScriptData::save(idstring key, const script::ScriptValue& value) {
    if (ScriptValueSerializer::process().can_write(value)) entries_[key] = value;
}

void KeyedScriptData::write(Archive& archive, ScriptValueSerializer& serializer) const {
    // A table grows once for the keys, not key by key.
    if (ArchiveNameTable* const names = serializer.name_table())
        names->reserve(names->size() + static_cast<std::uint32_t>(entries_.size()));
    serializer.write_staged(archive, [&](ArchiveWriteBuffer& bytes) {
        // The count is 16 bits: entries past it would be read as the next
        // block's bytes, so they are left out.
        const std::size_t count = std::min<std::size_t>(entries_.size(), max_written);
        bytes.put(static_cast<std::uint16_t>(count));
        std::size_t written = 0;
        for (auto entry = entries_.begin(); written < count; ++entry, ++written) {
            serializer.write_id(bytes, entry->first);
            serializer.write_value(bytes, entry->second);
        }
    });
}

void KeyedScriptData::read(Archive& archive, ScriptValueSerializer& serializer) {
    ArchiveReadAhead bytes(archive);
    const auto count = bytes.get<std::uint16_t>();
    for (std::uint16_t i = 0; i < count; ++i) {
        const idstring key = serializer.read_id(bytes);
        // Keys come in the writer's order, which is usually this process's:
        // an insert at the end then costs no search (a hint, never a rule).
        script::ScriptValue value = serializer.read_value(bytes);
        entries_.insert_or_assign(entries_.end(), key, std::move(value));
    }
}

}  // namespace kvr
