#include "game/world/keyed_script_data.h"

#include "game/world/script_value_serializer.h"
#include "utility/files/Archive.h"

namespace kvr {

using script::idstring;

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
    ArchiveWriteBuffer bytes;
    bytes.put(static_cast<std::uint16_t>(entries_.size()));
    for (const auto& [key, value] : entries_) {
        serializer.write_id(bytes, key);
        serializer.write_value(bytes, value);
    }
    bytes.write_to(archive);
}

void KeyedScriptData::read(Archive& archive, ScriptValueSerializer& serializer) {
    ArchiveReadAhead bytes(archive);
    const auto count = bytes.get<std::uint16_t>();
    for (std::uint16_t i = 0; i < count; ++i) {
        const idstring key = serializer.read_id(bytes);
        entries_[key] = serializer.read_value(bytes);
    }
}

}  // namespace kvr
