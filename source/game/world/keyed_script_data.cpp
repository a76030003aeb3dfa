#include "game/world/keyed_script_data.h"

#include "game/world/script_value_serializer.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"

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
    write_value(archive, static_cast<std::uint16_t>(entries_.size()));
    for (const auto& [key, value] : entries_) {
        serializer.write_name(archive, key.text());
        serializer.write_value(archive, value);
    }
}

void KeyedScriptData::read(Archive& archive, ScriptValueSerializer& serializer) {
    const auto count = read_value<std::uint16_t>(archive);
    for (std::uint16_t i = 0; i < count; ++i) {
        const idstring key = serializer.read_id(archive);
        entries_[key] = serializer.read_value(archive);
    }
}

}  // namespace kvr
