#include "game/world/script_value_serializer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "online/stats_block.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/library_helper.h"
#include "script/number_classes.h"
#include "script/object_handle_table.h"
#include "script/script_error.h"
#include "script/script_value_walk.h"
#include "script/string_class.h"
#include "script/vector_classes.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/math/math_types.h"

namespace kvr {

using script::idstring;

using script::ScriptValue;

namespace {

ScriptValueSerializer* installed_serializer = nullptr;

// The object of a part that cast_to answered for T's class id.
template <class T>
T* part_as(void* part) {
    return part == nullptr ? nullptr : static_cast<T*>(static_cast<script::ScriptInterface*>(part));
}

// Counts the containers being written or read through the shared bound of
// walks over script values, so that a container holding itself, a file of
// nested containers, or a value that reaches one container through many
// paths (each written again) ends instead of using up the stack or the
// time. The outermost guard makes the walk; each guard is one open level.
class DepthGuard {
public:
    DepthGuard(std::optional<script::ScriptValueWalk>& walk, std::int32_t& depth, std::int64_t max_visits)
        : walk_(walk), depth_(depth) {
        if (!walk_) {
            walk_.emplace("Save", script::ScriptValueWalk::Sharing::every_path, ScriptValueSerializer::max_depth,
                          max_visits);
            outermost_ = true;
        }
        step_ = walk_->enter(this);
        ++depth_;
    }
    ~DepthGuard() {
        --depth_;
        if (step_ == script::ScriptValueWalk::Step::first) walk_->leave(this);
        if (outermost_) walk_.reset();
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // Past the depth, or past the work of one value.
    bool too_deep() const { return step_ != script::ScriptValueWalk::Step::first; }

private:
    std::optional<script::ScriptValueWalk>& walk_;
    std::int32_t& depth_;
    script::ScriptValueWalk::Step step_ = script::ScriptValueWalk::Step::first;
    bool outermost_ = false;
};

// A value's bytes at `at`, as ArchiveWriteBuffer::put writes them; answers
// where the next value goes.
template <class T>
std::uint8_t* store(std::uint8_t* at, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

bool write_void(ScriptValueSerializer&, ArchiveWriteBuffer&, const ScriptValue&) { return true; }
ScriptValue read_void(ScriptValueSerializer&, ArchiveReadAhead&) { return ScriptValue(); }

bool write_boolean(ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    bytes.put<std::uint8_t>(value.to_bool() ? 1 : 0);
    return true;
}
ScriptValue read_boolean(ScriptValueSerializer&, ArchiveReadAhead& bytes) {
    return ScriptValue::from_bool(bytes.get<std::uint8_t>() != 0);
}

bool write_number(ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    bytes.put<float>(value.to_number());
    return true;
}
ScriptValue read_number(ScriptValueSerializer&, ArchiveReadAhead& bytes) {
    return ScriptValue::from_number(bytes.get<float>());
}

bool write_string(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    // The text in place: no copy for the name table to hash.
    if (value.is(script::ClassString::instance()))
        serializer.write_name(bytes, script::ClassString::instance().text(value.payload()));
    else
        serializer.write_name(bytes, value.to_string());
    return true;
}
ScriptValue read_string(ScriptValueSerializer& serializer, ArchiveReadAhead& bytes) {
    return serializer.read_name_value(bytes);
}

bool write_vector3(ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    bytes.put(value.to_vector3());
    return true;
}
ScriptValue read_vector3(ScriptValueSerializer&, ArchiveReadAhead& bytes) {
    return ScriptValue::from_vector3(bytes.get<Vector3>());
}

bool write_rotation(ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    bytes.put(value.to_rotation());
    return true;
}
ScriptValue read_rotation(ScriptValueSerializer&, ArchiveReadAhead& bytes) {
    return ScriptValue::from_rotation(bytes.get<GQuat>());
}

bool write_vector_part(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, void* part) {
    const auto* vector = part_as<script::ScriptVector>(part);
    // Past 65535 elements the count would keep only its remainder: refused,
    // as an empty vector, as a map is.
    if (vector->size() > 0xffff) {
        bytes.put(std::uint16_t{0});
        return false;
    }
    const auto count = static_cast<std::uint16_t>(vector->size());
    bytes.put(count);
    // The elements in place: a writer runs no script that could change them.
    return serializer.write_elements(bytes, vector->elements().data(), count);
}
bool write_vector(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    return write_vector_part(serializer, bytes, value.cast_to(script::ScriptVector::class_id));
}
ScriptValue read_vector(ScriptValueSerializer& serializer, ArchiveReadAhead& bytes) {
    auto* vector = new script::ScriptVector(true);
    ScriptValue result = vector->make_value();
    const auto count = bytes.get<std::uint16_t>();
    vector->reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) vector->push_back(serializer.read_value(bytes));
    return result;
}

bool write_map_part(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, void* part) {
    const auto* map = part_as<script::ScriptMap>(part);
    // Past 65535 entries the count cannot say how many follow: refused,
    // as an empty map, so that the bytes after it still read.
    if (map->entries().size() > 0xffff) {
        bytes.put(std::uint16_t{0});
        return false;
    }
    bytes.put(static_cast<std::uint16_t>(map->entries().size()));
    bool ok = true;
    for (const auto& [key, entry] : map->entries()) {
        ok = serializer.write_value(bytes, key) && ok;
        ok = serializer.write_value(bytes, entry) && ok;
    }
    return ok;
}
bool write_map(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    return write_map_part(serializer, bytes, value.cast_to(script::ScriptMap::class_id));
}
ScriptValue read_map(ScriptValueSerializer& serializer, ArchiveReadAhead& bytes) {
    auto* map = new script::ScriptMap(true);
    ScriptValue result = map->make_value();
    const auto count = bytes.get<std::uint16_t>();
    for (std::uint16_t i = 0; i < count; ++i) {
        ScriptValue key = serializer.read_value(bytes);
        map->insert(std::move(key), serializer.read_value(bytes));
    }
    return result;
}

bool write_stats_block_part(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, void* part) {
    const auto* block = part_as<StatsBlock>(part);
    if (block->value_count() > 0xffff) {
        bytes.put(std::uint16_t{0});  // refused as above
        return false;
    }
    const auto count = static_cast<std::uint16_t>(block->value_count());
    bytes.put(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        serializer.write_id(bytes, block->name_at(i));
        bytes.put(static_cast<std::uint8_t>(block->value_type_at(i)));
    }
    bool ok = true;
    for (std::uint16_t i = 0; i < count; ++i) ok = serializer.write_value(bytes, block->get_value(i)) && ok;
    return ok;
}
bool write_stats_block(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    return write_stats_block_part(serializer, bytes, value.cast_to(StatsBlock::class_id));
}
ScriptValue read_stats_block(ScriptValueSerializer& serializer, ArchiveReadAhead& bytes) {
    auto* block = new StatsBlock();
    block->set_script_owned(true);
    ScriptValue result = block->make_value();
    const auto count = bytes.get<std::uint16_t>();
    std::vector<std::int32_t> indices(count, -1);
    for (std::uint16_t i = 0; i < count; ++i) {
        const idstring name = serializer.read_id(bytes);
        indices[i] = block->add_value(name, bytes.get<std::uint8_t>());
    }
    block->register_members();
    // A kind the block does not know added no value: its value is read and
    // dropped, so the rest stays in step.
    for (std::uint16_t i = 0; i < count; ++i) {
        ScriptValue read = serializer.read_value(bytes);
        if (indices[i] < 0) continue;
        // A saved block's values are of their kinds; another is damage.
        try {
            block->set_value(indices[i], read);
        } catch (const script::TSError&) {
            refuse_damaged(bytes.archive(), "the stats-block value \"" + block->name_at(indices[i]).text() +
                                                "\" holds a value of another kind");
        }
    }
    return result;
}

}  // namespace

void refuse_damaged(const Archive& archive, const std::string& how) {
    throw std::range_error("[Save] The saved game " + archive.name() + " is damaged: " + how);
}

ScriptValueSerializer::ScriptValueSerializer() {
    add_handler(void_tag, &script::ScriptClass::void_class(), &write_void, &read_void);
    add_handler(boolean_tag, &script::ClassBoolean::instance(), &write_boolean, &read_boolean);
    add_handler(number_tag, &script::ClassNumber::instance(), &write_number, &read_number);
    add_handler(string_tag, &script::ClassString::instance(), &write_string, &read_string);
    add_handler(vector3_tag, &script::ClassVector3::instance(), &write_vector3, &read_vector3);
    add_handler(rotation_tag, &script::ClassQuaternion::instance(), &write_rotation, &read_rotation);
    add_handler(vector_tag, nullptr, &write_vector, &read_vector, &write_vector_part);
    add_handler(map_tag, nullptr, &write_map, &read_map, &write_map_part);
    add_handler(stats_block_tag, nullptr, &write_stats_block, &read_stats_block, &write_stats_block_part);
    string_class_ = &script::ClassString::instance();
    vector3_class_ = &script::ClassVector3::instance();
    string_index_ = string_class_->index();
    vector3_index_ = vector3_class_->index();
    object_index_ = script::LibraryHelper::cpp_class().index();
}

void ScriptValueSerializer::add_handler(std::uint32_t tag, script::ScriptClass* script_class, Writer writer,
                                        Reader reader, PartWriter part_writer) {
    const auto position = static_cast<std::uint16_t>(handlers_.size() + 1);
    handlers_.push_back({tag, script_class, writer, reader, part_writer});
    if (script_class == nullptr) {
        by_cast_.push_back(position - 1);
        return;
    }
    const std::uint32_t index = script_class->index();
    if (index >= by_class_.size()) by_class_.resize(index + 1, 0);
    // The first handler of a class wins, as a search in order would find it.
    if (by_class_[index] == 0) by_class_[index] = position;
}

// Inline: write_value looks up every container and native object.
inline const ScriptValueSerializer::Handler& ScriptValueSerializer::find_handler(const ScriptValue& value,
                                                                                 void*& part) const {
    static const Handler none;
    part = nullptr;
    const std::uint32_t index = value.class_index();
    if (index < by_class_.size() && by_class_[index] != 0) return handlers_[by_class_[index] - 1];
    if (index == object_index_) {
        // The object once, then its casts; a destroyed one matches nothing.
        script::LibraryHelper* const object =
            script::ObjectHandleTable::instance().object(static_cast<std::int32_t>(value.payload()));
        if (object == nullptr) return none;
        for (const std::uint16_t cast : by_cast_)
            if ((part = object->cast_to(handlers_[cast].tag)) != nullptr) return handlers_[cast];
        return none;
    }
    for (const std::uint16_t cast : by_cast_)
        if ((part = value.cast_to(handlers_[cast].tag)) != nullptr) return handlers_[cast];
    return none;
}

const ScriptValueSerializer::Handler& ScriptValueSerializer::find_handler(const ScriptValue& value) const {
    void* part = nullptr;
    return find_handler(value, part);
}

const ScriptValueSerializer::Handler& ScriptValueSerializer::find_handler_by_tag(std::uint32_t tag) const {
    static const Handler none;
    if (tag == 0) return none;
    for (const Handler& handler : handlers_)
        if (handler.tag == tag) return handler;
    return none;
}

bool ScriptValueSerializer::write_value(Archive& archive, const ScriptValue& value) {
    bool ok = false;
    write_staged(archive, [&](ArchiveWriteBuffer& bytes) { ok = write_value(bytes, value); });
    return ok;
}

ScriptValue ScriptValueSerializer::read_value(Archive& archive) {
    ArchiveReadAhead bytes(archive);
    return read_value(bytes);
}

inline std::uint32_t ScriptValueSerializer::in_place_tag(std::uint32_t class_index) const {
    return class_index == script::detail::number_class_index    ? number_tag
           : class_index == script::detail::boolean_class_index ? boolean_tag
           : class_index == string_index_                       ? string_tag
           : class_index == vector3_index_                      ? vector3_tag
                                                                : 0;
}

inline std::uint8_t* ScriptValueSerializer::store_payload(std::uint8_t* at, std::uint32_t tag,
                                                          const ScriptValue& value) const {
    static_assert(longest_in_place == sizeof(std::uint32_t) + sizeof(Vector3));
    if (tag == number_tag) return store<std::uint32_t>(at, value.payload());  // the float's bits
    if (tag == boolean_tag) {
        *at = value.payload() != 0 ? 1 : 0;
        return at + 1;
    }
    return store(at, vector3_class_->value(value.payload()));
}

bool ScriptValueSerializer::write_value(ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    // The scalars that make most of a block in place, without the
    // handler's call: their classes find the built-in handlers (registered
    // first). The depth is checked as for any value.
    const std::uint32_t tag = in_place_tag(value.class_index());
    if (tag != 0) {
        // Tag and payload after one check of the buffer's room.
        std::uint8_t* at = store(bytes.room(longest_in_place), tag);
        if (depth_ >= max_depth) {
            bytes.commit(at);
            return false;
        }
        if (tag == string_tag) {
            bytes.commit(at);
            write_name(bytes, string_class_->text(value.payload()));
            return true;
        }
        bytes.commit(store_payload(at, tag, value));
        return true;
    }
    void* part = nullptr;
    const Handler& handler = find_handler(value, part);
    bytes.put<std::uint32_t>(handler.tag);
    if (handler.tag == 0) return false;
    DepthGuard guard(walk_, depth_, max_visits);
    if (guard.too_deep()) return false;
    if (part != nullptr && handler.part_writer != nullptr) return handler.part_writer(*this, bytes, part);
    return handler.writer(*this, bytes, value);
}

bool ScriptValueSerializer::write_elements(ArchiveWriteBuffer& bytes, const ScriptValue* elements,
                                           std::size_t count) {
    bool ok = true;
    std::size_t i = 0;
    // Past the depth limit every element fails alone.
    if (depth_ >= max_depth) {
        for (; i < count; ++i) ok = write_value(bytes, elements[i]) && ok;
        return ok;
    }
    // Runs of numbers, flags, positions and strings after one check of the
    // room for a run of positions (a string's name, written apart, checks
    // again); other values alone.
    constexpr std::size_t run = 64;
    while (i < count) {
        const std::size_t end = std::min(count, i + run);
        std::uint8_t* at = bytes.room((end - i) * longest_in_place);
        for (; i < end; ++i) {
            const ScriptValue& element = elements[i];
            const std::uint32_t tag = in_place_tag(element.class_index());
            if (tag == 0) break;
            at = store(at, tag);
            if (tag == string_tag) {
                bytes.commit(at);
                write_name(bytes, string_class_->text(element.payload()));
                at = bytes.room((end - i - 1) * longest_in_place);
            } else {
                at = store_payload(at, tag, element);
            }
        }
        bytes.commit(at);
        if (i < end) ok = write_value(bytes, elements[i++]) && ok;
    }
    return ok;
}

ScriptValue ScriptValueSerializer::read_value(ArchiveReadAhead& bytes) {
    const auto tag = bytes.get<std::uint32_t>();
    // The scalars and vectors in place (their handlers are the first of
    // their tags, so a search would find these); the rest through their
    // handlers.
    const bool built_in = tag == number_tag || tag == boolean_tag || tag == string_tag || tag == vector3_tag ||
                          tag == vector_tag;
    const Handler* handler = nullptr;
    if (!built_in) {
        handler = &find_handler_by_tag(tag);
        // Tag 0 is what a value of no saved kind was written as; any other
        // tag no handler knows leaves the rest of the stream unreadable.
        if (handler->reader == nullptr && tag != 0) {
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(tag));
            refuse_damaged(bytes.archive(), std::string("it holds a value of no known kind (") + hex + ")");
        }
        if (handler->reader == nullptr) return ScriptValue();
    }
    // A file's containers are a tree that its bytes bound: depth only.
    DepthGuard guard(walk_, depth_, std::numeric_limits<std::int64_t>::max());
    if (guard.too_deep())
        throw std::range_error("[Save] Script values nested too deeply in " + bytes.archive().name());
    switch (tag) {
    case number_tag:
        return ScriptValue::from_number(bytes.get<float>());
    case boolean_tag:
        return ScriptValue::from_bool(bytes.get<std::uint8_t>() != 0);
    case string_tag:
        return read_name_value(bytes);
    case vector3_tag:
        return ScriptValue::from_vector3(bytes.get<Vector3>());
    case vector_tag:
        return read_vector(*this, bytes);
    default:
        return handler->reader(*this, bytes);
    }
}

bool ScriptValueSerializer::can_write(const ScriptValue& value) {
    if (find_handler(value).tag == 0) return false;
    ArchiveWriteBuffer scratch;
    // Names go as texts, so the real table gains nothing.
    ArchiveNameTable* const table = name_table_;
    name_table_ = nullptr;
    const bool ok = write_value(scratch, value);
    name_table_ = table;
    return ok;
}

void ScriptValueSerializer::write_name(ArchiveWriteBuffer& bytes, const std::string& text) {
    if (name_table_ == nullptr)
        bytes.put_text(text);
    else
        name_table_->write_index(bytes, name_table_->add_name(text));
}

void ScriptValueSerializer::write_id(ArchiveWriteBuffer& bytes, idstring id) {
    const script::interned_text& named = id.interned();
    if (name_table_ == nullptr)
        bytes.put_text(named.text);
    else
        // add_name, not add_id: a table of new keys finds the text's hash
        // (kept with the id) cheaper than a second map from ids.
        name_table_->write_index(bytes, name_table_->add_name(named.text, named.hash));
}

std::uint32_t ScriptValueSerializer::read_table_index(ArchiveReadAhead& bytes) const {
    const std::uint32_t index = name_table_->read_index(bytes);
    if (index >= name_table_->size())
        refuse_damaged(bytes.archive(), "it names entry " + std::to_string(index) + " of its name table of " +
                                            std::to_string(name_table_->size()));
    return index;
}

std::string ScriptValueSerializer::read_name(ArchiveReadAhead& bytes) {
    if (name_table_ == nullptr) {
        std::string text;
        bytes.get_text(text);
        return text;
    }
    return std::string(name_table_->text(read_table_index(bytes)));
}

ScriptValue ScriptValueSerializer::read_name_value(ArchiveReadAhead& bytes) {
    if (name_table_ == nullptr) return ScriptValue::from_string(read_name(bytes));
    return script::ClassString::make_value_from_text(name_table_->text(read_table_index(bytes)));
}

idstring ScriptValueSerializer::read_id(ArchiveReadAhead& bytes) {
    if (name_table_ == nullptr) return idstring(read_name(bytes));
    return name_table_->id_at(read_table_index(bytes));
}

ScriptValueSerializer& ScriptValueSerializer::process() {
    if (installed_serializer != nullptr) return *installed_serializer;
    static ScriptValueSerializer built_in;
    return built_in;
}

void ScriptValueSerializer::install(ScriptValueSerializer* serializer) { installed_serializer = serializer; }

}  // namespace kvr
