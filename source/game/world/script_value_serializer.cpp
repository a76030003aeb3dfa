#include "game/world/script_value_serializer.h"

#include <stdexcept>

#include "online/stats_block.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/number_classes.h"
#include "script/string_class.h"
#include "script/vector_classes.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/files/archive_values.h"
#include "utility/math/math_types.h"

namespace kvr {

using script::idstring;

using script::ScriptValue;

namespace {

ScriptValueSerializer* installed_serializer = nullptr;

template <class T>
T* object_of(const ScriptValue& value, std::uint32_t class_id) {
    void* const part = value.cast_to(class_id);
    return part == nullptr ? nullptr : static_cast<T*>(static_cast<script::ScriptInterface*>(part));
}

// Counts the containers being written or read, so that a container holding
// itself, or a file of nested containers, ends instead of using up the
// stack.
class DepthGuard {
public:
    explicit DepthGuard(std::int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool too_deep() const { return depth_ > ScriptValueSerializer::max_depth; }

private:
    std::int32_t& depth_;
};

bool write_void(ScriptValueSerializer&, Archive&, const ScriptValue&) { return true; }
ScriptValue read_void(ScriptValueSerializer&, Archive&) { return ScriptValue(); }

bool write_boolean(ScriptValueSerializer&, Archive& archive, const ScriptValue& value) {
    write_value<std::uint8_t>(archive, value.to_bool() ? 1 : 0);
    return true;
}
ScriptValue read_boolean(ScriptValueSerializer&, Archive& archive) {
    return ScriptValue::from_bool(read_value<std::uint8_t>(archive) != 0);
}

bool write_number(ScriptValueSerializer&, Archive& archive, const ScriptValue& value) {
    write_value<float>(archive, value.to_number());
    return true;
}
ScriptValue read_number(ScriptValueSerializer&, Archive& archive) {
    return ScriptValue::from_number(read_value<float>(archive));
}

bool write_string(ScriptValueSerializer& serializer, Archive& archive, const ScriptValue& value) {
    serializer.write_name(archive, value.to_string());
    return true;
}
ScriptValue read_string(ScriptValueSerializer& serializer, Archive& archive) {
    return ScriptValue::from_string(serializer.read_name(archive));
}

bool write_vector3(ScriptValueSerializer&, Archive& archive, const ScriptValue& value) {
    write_value(archive, value.to_vector3());
    return true;
}
ScriptValue read_vector3(ScriptValueSerializer&, Archive& archive) {
    return ScriptValue::from_vector3(read_value<Vector3>(archive));
}

bool write_rotation(ScriptValueSerializer&, Archive& archive, const ScriptValue& value) {
    write_value(archive, value.to_rotation());
    return true;
}
ScriptValue read_rotation(ScriptValueSerializer&, Archive& archive) {
    return ScriptValue::from_rotation(read_value<GQuat>(archive));
}

bool write_vector(ScriptValueSerializer& serializer, Archive& archive, const ScriptValue& value) {
    const auto* vector = object_of<script::ScriptVector>(value, script::ScriptVector::class_id);
    const auto count = static_cast<std::uint16_t>(vector->size());
    write_value(archive, count);
    bool ok = true;
    for (std::uint16_t i = 0; i < count; ++i) ok = serializer.write_value(archive, vector->get(i)) && ok;
    return ok;
}
ScriptValue read_vector(ScriptValueSerializer& serializer, Archive& archive) {
    auto* vector = new script::ScriptVector(true);
    ScriptValue result = vector->make_value();
    const auto count = read_value<std::uint16_t>(archive);
    vector->resize(count);
    for (std::uint16_t i = 0; i < count; ++i) vector->set(i, serializer.read_value(archive));
    return result;
}

bool write_map(ScriptValueSerializer& serializer, Archive& archive, const ScriptValue& value) {
    const auto* map = object_of<script::ScriptMap>(value, script::ScriptMap::class_id);
    // Past 65535 entries the count cannot say how many follow.
    if (map->entries().size() > 0xffff) return false;
    write_value(archive, static_cast<std::uint16_t>(map->entries().size()));
    bool ok = true;
    for (const auto& [key, entry] : map->entries()) {
        ok = serializer.write_value(archive, key) && ok;
        ok = serializer.write_value(archive, entry) && ok;
    }
    return ok;
}
ScriptValue read_map(ScriptValueSerializer& serializer, Archive& archive) {
    auto* map = new script::ScriptMap(true);
    ScriptValue result = map->make_value();
    const auto count = read_value<std::uint16_t>(archive);
    for (std::uint16_t i = 0; i < count; ++i) {
        ScriptValue key = serializer.read_value(archive);
        map->insert(std::move(key), serializer.read_value(archive));
    }
    return result;
}

bool write_stats_block(ScriptValueSerializer& serializer, Archive& archive, const ScriptValue& value) {
    const auto* block = object_of<StatsBlock>(value, StatsBlock::class_id);
    if (block->value_count() > 0xffff) return false;
    const auto count = static_cast<std::uint16_t>(block->value_count());
    write_value(archive, count);
    for (std::uint16_t i = 0; i < count; ++i) {
        serializer.write_name(archive, block->name_at(i).text());
        write_value(archive, static_cast<std::uint8_t>(block->value_type_at(i)));
    }
    bool ok = true;
    for (std::uint16_t i = 0; i < count; ++i) ok = serializer.write_value(archive, block->get_value(i)) && ok;
    return ok;
}
ScriptValue read_stats_block(ScriptValueSerializer& serializer, Archive& archive) {
    auto* block = new StatsBlock();
    block->set_script_owned(true);
    ScriptValue result = block->make_value();
    const auto count = read_value<std::uint16_t>(archive);
    std::vector<std::int32_t> indices(count, -1);
    for (std::uint16_t i = 0; i < count; ++i) {
        const idstring name = serializer.read_id(archive);
        indices[i] = block->add_value(name, read_value<std::uint8_t>(archive));
    }
    block->register_members();
    // A kind the block does not know added no value: its value is read and
    // dropped, so the rest stays in step.
    for (std::uint16_t i = 0; i < count; ++i) {
        ScriptValue read = serializer.read_value(archive);
        if (indices[i] >= 0) block->set_value(indices[i], read);
    }
    return result;
}

}  // namespace

ScriptValueSerializer::ScriptValueSerializer() {
    add_handler(void_tag, &script::ScriptClass::void_class(), &write_void, &read_void);
    add_handler(boolean_tag, &script::ClassBoolean::instance(), &write_boolean, &read_boolean);
    add_handler(number_tag, &script::ClassNumber::instance(), &write_number, &read_number);
    add_handler(string_tag, &script::ClassString::instance(), &write_string, &read_string);
    add_handler(vector3_tag, &script::ClassVector3::instance(), &write_vector3, &read_vector3);
    add_handler(rotation_tag, &script::ClassQuaternion::instance(), &write_rotation, &read_rotation);
    add_handler(vector_tag, nullptr, &write_vector, &read_vector);
    add_handler(map_tag, nullptr, &write_map, &read_map);
    add_handler(stats_block_tag, nullptr, &write_stats_block, &read_stats_block);
}

void ScriptValueSerializer::add_handler(std::uint32_t tag, script::ScriptClass* script_class, Writer writer,
                                        Reader reader) {
    handlers_.push_back({tag, script_class, writer, reader});
}

const ScriptValueSerializer::Handler& ScriptValueSerializer::find_handler(const ScriptValue& value) const {
    static const Handler none;
    for (const Handler& handler : handlers_)
        if (handler.script_class != nullptr && value.is(*handler.script_class)) return handler;
    for (const Handler& handler : handlers_)
        if (handler.script_class == nullptr && value.cast_to(handler.tag) != nullptr) return handler;
    return none;
}

const ScriptValueSerializer::Handler& ScriptValueSerializer::find_handler_by_tag(std::uint32_t tag) const {
    static const Handler none;
    if (tag == 0) return none;
    for (const Handler& handler : handlers_)
        if (handler.tag == tag) return handler;
    return none;
}

bool ScriptValueSerializer::write_value(Archive& archive, const ScriptValue& value) {
    const Handler& handler = find_handler(value);
    kvr::write_value<std::uint32_t>(archive, handler.tag);
    if (handler.tag == 0) return false;
    DepthGuard guard(depth_);
    if (guard.too_deep()) return false;
    return handler.writer(*this, archive, value);
}

ScriptValue ScriptValueSerializer::read_value(Archive& archive) {
    const Handler& handler = find_handler_by_tag(kvr::read_value<std::uint32_t>(archive));
    if (handler.reader == nullptr) return ScriptValue();
    DepthGuard guard(depth_);
    if (guard.too_deep())
        throw std::range_error("[Save] Script values nested too deeply in " + archive.name());
    return handler.reader(*this, archive);
}

bool ScriptValueSerializer::can_write(const ScriptValue& value) {
    if (find_handler(value).tag == 0) return false;
    Archive measure("null", new NullDataStore(), 0, 0, true);
    // Names go into a throw-away table too, so the real one gains nothing.
    ArchiveNameTable* const table = name_table_;
    name_table_ = nullptr;
    const bool ok = write_value(measure, value);
    name_table_ = table;
    return ok;
}

void ScriptValueSerializer::write_name(Archive& archive, const std::string& text) {
    if (name_table_ == nullptr) {
        archive.write_string(text);
        return;
    }
    name_table_->write_index(archive, name_table_->add_name(text));
}

std::string ScriptValueSerializer::read_name(Archive& archive) {
    if (name_table_ == nullptr) {
        std::string text;
        archive.read_string(text);
        return text;
    }
    const std::uint32_t index = name_table_->read_index(archive);
    if (index >= name_table_->size())
        throw std::range_error("[Save] Name index " + std::to_string(index) + " outside the name table of " +
                               archive.name());
    return name_table_->entry(index).text;
}

idstring ScriptValueSerializer::read_id(Archive& archive) {
    if (name_table_ == nullptr) return idstring(read_name(archive));
    const std::uint32_t index = name_table_->read_index(archive);
    if (index >= name_table_->size())
        throw std::range_error("[Save] Name index " + std::to_string(index) + " outside the name table of " +
                               archive.name());
    return name_table_->id_at(index);
}

ScriptValueSerializer& ScriptValueSerializer::process() {
    if (installed_serializer != nullptr) return *installed_serializer;
    static ScriptValueSerializer built_in;
    return built_in;
}

void ScriptValueSerializer::install(ScriptValueSerializer* serializer) { installed_serializer = serializer; }

}  // namespace kvr
