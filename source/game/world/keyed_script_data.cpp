#include "game/world/keyed_script_data.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/world/script_value_serializer.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/object_handle_table.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/system/error.h"

namespace kvr {

using script::idstring;

namespace {

// The first entry whose key is not below `key`.
template <class Items>
auto first_not_below(Items& items, idstring key) {
    return std::lower_bound(items.begin(), items.end(), key,
                            [](const KeyedEntries::value_type& item, idstring k) { return item.first < k; });
}

}  // namespace

std::vector<KeyedEntries::value_type>& KeyedEntries::ordered() const {
    if (sorted_ == items_.size()) return items_;
    const auto by_key = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    const auto tail = items_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    // Stable both, so that of equal keys the one appended last comes last.
    std::stable_sort(tail, items_.end(), by_key);
    std::inplace_merge(items_.begin(), tail, items_.end(), by_key);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (kept > 0 && items_[kept - 1].first == items_[i].first)
            items_[kept - 1].second = std::move(items_[i].second);
        else if (kept != i)
            items_[kept++] = std::move(items_[i]);
        else
            ++kept;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
    sorted_ = items_.size();
    return items_;
}

KeyedEntries::const_iterator KeyedEntries::find(script::idstring key) const {
    const std::vector<value_type>& items = ordered();
    const auto found = first_not_below(items, key);
    return found != items.end() && found->first == key ? found : items.end();
}

KeyedEntries::iterator KeyedEntries::find(script::idstring key) {
    std::vector<value_type>& items = ordered();
    const auto found = first_not_below(items, key);
    return found != items.end() && found->first == key ? found : items.end();
}

script::ScriptValue& KeyedEntries::operator[](script::idstring key) {
    std::vector<value_type>& items = ordered();
    const auto at = first_not_below(items, key);
    if (at != items.end() && at->first == key) return at->second;
    ++sorted_;
    return items.emplace(at, key, script::ScriptValue())->second;
}

void KeyedEntries::assign(script::idstring key, script::ScriptValue value) {
    const bool in_order = sorted_ == items_.size();
    if (in_order && !items_.empty() && items_.back().first == key) {
        items_.back().second = std::move(value);
        return;
    }
    const bool after = items_.empty() || items_.back().first < key;
    items_.emplace_back(key, std::move(value));
    if (in_order && after) ++sorted_;
}

KeyedScriptData& KeyedScriptData::operator=(const KeyedScriptData& other) {
    if (this != &other) {
        entries_ = other.entries_;
        refused_ = other.refused_;
    }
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
    std::string why = unsaved_part(value);
    if (why.empty() && ScriptValueSerializer::process().can_write(value)) {
        entries_.assign(key, value);
        return;
    }
    if (why.empty()) why = "a value of no saved kind (" + value.type_name() + ")";
    script::warn("Save", "The value saved under \"" + key.text() + "\" is " + why +
                             ", which a save cannot keep; it is left out, and the save answers false");
    refused_.push_back("under \"" + key.text() + "\" " + why);
}

namespace {

class UnsavedPart {
public:
    std::string of(const script::ScriptValue& value) {
        if (value.is(script::LibraryHelper::cpp_class()) &&
            script::ObjectHandleTable::instance().object(static_cast<std::int32_t>(value.payload())) ==
                nullptr)
            return "a deleted object";
        const script::ScriptVector* const vector = script::native_or_null<script::ScriptVector>(value);
        const script::ScriptMap* const map = script::native_or_null<script::ScriptMap>(value);
        const void* const container = vector != nullptr ? static_cast<const void*>(vector) : map;
        if (container == nullptr) return {};
        const char* const kind = vector != nullptr ? "a vector" : "a map";
        if (std::find(path_.begin(), path_.end(), container) != path_.end())
            return std::string(kind) + " that holds itself";
        if (path_.size() >= static_cast<std::size_t>(ScriptValueSerializer::max_depth))
            return "containers nested deeper than " + std::to_string(ScriptValueSerializer::max_depth);
        if (!done_.insert(container).second) return {};
        path_.push_back(container);
        std::string found;
        if (vector != nullptr) {
            for (int i = 0; i < vector->size() && found.empty(); ++i) found = of(vector->get(i));
        } else {
            for (const auto& [key, item] : map->entries()) {
                found = of(key);
                if (found.empty()) found = of(item);
                if (!found.empty()) break;
            }
        }
        path_.pop_back();
        return found;
    }

private:
    std::vector<const void*> path_;
    std::set<const void*> done_;
};

}  // namespace

std::string unsaved_part(const script::ScriptValue& value) {
    UnsavedPart walk;
    return walk.of(value);
}

void KeyedScriptData::write(Archive& archive, ScriptValueSerializer& serializer) const {
    // A table grows once for the block, not name by name: room for the
    // keys and as many names again (string values), which also keeps its
    // probes short.
    if (ArchiveNameTable* const names = serializer.name_table())
        names->reserve(names->size() + 2 * static_cast<std::uint32_t>(entries_.size()));
    // The count is 16 bits: entries past it have no place, and leaving them
    // out would lose them without a word.
    const std::size_t count = entries_.size();
    if (count > max_written) {
        throw ErrorWithCStack("[Save] Script data of " + std::to_string(count) + " entries; a save holds at most " +
                              std::to_string(max_written));
    }
    serializer.write_staged(archive, [&](ArchiveWriteBuffer& bytes) {
        bytes.put(static_cast<std::uint16_t>(count));
        for (const auto& [key, value] : entries_) {
            serializer.write_id(bytes, key);
            serializer.write_value(bytes, value);
        }
    });
}

void KeyedScriptData::read(Archive& archive, ScriptValueSerializer& serializer) {
    ArchiveReadAhead bytes(archive);
    const auto count = bytes.get<std::uint16_t>();
    // At most 65,535 entries of 16 bytes, whatever the file says.
    entries_.reserve(entries_.size() + count);
    for (std::uint16_t i = 0; i < count; ++i) {
        const idstring key = serializer.read_id(bytes);
        // Keys come in the writer's order, usually this process's key order:
        // each is then appended where it belongs.
        script::ScriptValue value = serializer.read_value(bytes);
        entries_.assign(key, std::move(value));
    }
}

}  // namespace kvr
