// Script values as bytes: the encoding of the values that save games and
// their keyed script data hold (keyed_script_data.h, save_stream.h).
//
// A serialised value is a u32 tag, then the payload of the handler with that
// tag; nothing marks its end. Handlers are searched in registration order: a
// value matches a handler when its class is the handler's class object, or,
// for handlers without one, when the value answers cast_to with the handler's
// tag used as a class id. Handlers with a class object are found by the
// value's class index, without a search; a native object is looked up once
// and asked for each cast, and a handler with a part writer gets the part
// that cast answered (no second look-up). The built-in handlers, in order:
// void, boolean, number, string, Vector3, rotation, script vector, script
// map, stats block; the Save object appends unit references and slot masks
// (save.h). Numbers, flags, strings and positions, whose classes always find
// the built-in handlers, are written and read by write_value and read_value
// themselves, and a script vector's runs of them after one check of the
// buffer's room.
//
// Names (string values, stats-block value names) go through the name table
// while one is set (a 16-bit index, width as the table says), else as text
// and a zero byte. Numbers are little-endian; floats IEEE single.
//
// Handlers write into staged bytes and read from a read-ahead
// (archive_staging.h): a value costs one archive write, a block of them one.
//
// Failures: write_value answers false when the value, or a value inside it,
// has no handler (written as tag 0, no payload), when a vector, map or stats
// block holds more than its 16-bit count says (written as an empty one), or
// when containers nest deeper than max_depth (a vector that holds itself),
// or one value holds more than max_visits containers counted along every
// path (a container held twice is written twice), never recursing or
// working without end. read_value answers void for tag 0, reading nothing more; it
// throws the archive's std::range_error past the end, and std::range_error
// "[Save] ..." (refuse_damaged) for a tag no handler knows, a name index
// outside the table, a stats-block value of another kind than its own, or
// containers nested deeper than max_depth, so bad files never exhaust the
// stack. Main thread only; one write or read at a time (the name table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/script_value.h"
#include "script/script_value_walk.h"
#include "utility/files/archive_staging.h"

class Archive;

namespace kvr {

class ArchiveNameTable;
namespace script {
class ClassString;
class ClassVector3;
}  // namespace script

// Throws std::range_error "[Save] The saved game <archive> is damaged: <how>",
// the refusal of every reader of saved games.
[[noreturn]] void refuse_damaged(const Archive& archive, const std::string& how);

class ScriptValueSerializer {
public:
    using Writer = bool (*)(ScriptValueSerializer&, ArchiveWriteBuffer&, const script::ScriptValue&);
    using Reader = script::ScriptValue (*)(ScriptValueSerializer&, ArchiveReadAhead&);
    // The writer of a handler without a class object, given what the
    // value's cast_to answered for the handler's tag.
    using PartWriter = bool (*)(ScriptValueSerializer&, ArchiveWriteBuffer&, void* part);

    struct Handler {
        std::uint32_t tag = 0;
        script::ScriptClass* script_class = nullptr;
        Writer writer = nullptr;
        Reader reader = nullptr;
        // Optional; used by write_value in place of writer.
        PartWriter part_writer = nullptr;
    };

    static constexpr std::uint32_t void_tag = 0xcab8111f;
    static constexpr std::uint32_t boolean_tag = 0xc26f15e8;
    static constexpr std::uint32_t number_tag = 0xb2ee912b;
    static constexpr std::uint32_t string_tag = 0x27118326;
    static constexpr std::uint32_t vector3_tag = 0x02b4dab5;
    static constexpr std::uint32_t rotation_tag = 0x80a63668;
    static constexpr std::uint32_t vector_tag = 0x35b5db93;
    static constexpr std::uint32_t map_tag = 0x04783d13;
    static constexpr std::uint32_t stats_block_tag = 0x185328d0;
    // Containers inside containers, counted from the outermost value.
    static constexpr std::int32_t max_depth = 128;
    // Containers written for one value, each path to a shared one again.
    static constexpr std::int64_t max_visits = script::ScriptValueWalk::default_max_visits;

    // The built-in handlers; no name table.
    ScriptValueSerializer();

    void add_handler(std::uint32_t tag, script::ScriptClass* script_class, Writer writer, Reader reader,
                     PartWriter part_writer = nullptr);

    bool write_value(Archive& archive, const script::ScriptValue& value);
    script::ScriptValue read_value(Archive& archive);
    // The same inside a block of staged bytes.
    bool write_value(ArchiveWriteBuffer& bytes, const script::ScriptValue& value);
    script::ScriptValue read_value(ArchiveReadAhead& bytes);
    // Whether write_value would succeed; writes into a measuring store only.
    bool can_write(const script::ScriptValue& value);
    // write_value of each element in turn, same bytes and answer (a
    // container writer's elements).
    bool write_elements(ArchiveWriteBuffer& bytes, const script::ScriptValue* elements, std::size_t count);
    // Calls write(bytes) with staged bytes, then writes them to the archive
    // at once. The bytes are the serializer's, kept between calls, so that
    // large blocks do not allocate each time, or staged in place at the end
    // of the archive's memory store (ArchiveWriteBuffer::stage_for); a
    // nested call stages its own, and its bytes come before the outer's.
    template <class Write>
    void write_staged(Archive& archive, Write&& write);

    // The first match, else an all-zero handler.
    const Handler& find_handler(const script::ScriptValue& value) const;
    const Handler& find_handler_by_tag(std::uint32_t tag) const;

    void set_name_table(ArchiveNameTable* table) { name_table_ = table; }
    ArchiveNameTable* name_table() const { return name_table_; }
    // A name as the stream holds it: table index, or text and a zero byte.
    void write_name(ArchiveWriteBuffer& bytes, const std::string& text);
    // write_name of the id's text, without copying it.
    void write_id(ArchiveWriteBuffer& bytes, script::idstring id);
    std::string read_name(ArchiveReadAhead& bytes);
    // A string value of the name read_name reads, its text made in place.
    script::ScriptValue read_name_value(ArchiveReadAhead& bytes);
    script::idstring read_id(ArchiveReadAhead& bytes);

    // The one the Save object installed, else a built-in one.
    static ScriptValueSerializer& process();
    static void install(ScriptValueSerializer* serializer);

private:
    std::vector<Handler> handlers_;
    // By class index: 1 + the index in handlers_ of the first handler with
    // that class object, else 0.
    std::vector<std::uint16_t> by_class_;
    // The handlers without a class object, in registration order.
    std::vector<std::uint16_t> by_cast_;
    // find_handler, with the part the cast answered when the handler has
    // no class object (else null).
    [[gnu::always_inline]] const Handler& find_handler(const script::ScriptValue& value, void*& part) const;
    // The tag of a value written in place (number, flag, string, position),
    // else 0; at most longest_in_place bytes with its payload.
    [[gnu::always_inline]] std::uint32_t in_place_tag(std::uint32_t class_index) const;
    static constexpr std::size_t longest_in_place = sizeof(std::uint32_t) + 3 * sizeof(float);
    // The payload of such a value but a string's (its name goes through
    // write_name) at `at`; answers where the next value goes.
    [[gnu::always_inline]] std::uint8_t* store_payload(std::uint8_t* at, std::uint32_t tag,
                                                       const script::ScriptValue& value) const;
    // A table index read from the bytes, checked against the table.
    std::uint32_t read_table_index(ArchiveReadAhead& bytes) const;

    // Classes of scalars that write_value writes itself, and of native
    // objects.
    script::ClassString* string_class_ = nullptr;
    script::ClassVector3* vector3_class_ = nullptr;
    std::uint32_t string_index_ = 0;
    std::uint32_t vector3_index_ = 0;
    std::uint32_t object_index_ = 0;
    ArchiveNameTable* name_table_ = nullptr;
    std::int32_t depth_ = 0;
    // The bound of the value being written or read (script_value_walk.h).
    std::optional<script::ScriptValueWalk> walk_;
    ArchiveWriteBuffer staging_;
    bool staging_lent_ = false;
};

template <class Write>
void ScriptValueSerializer::write_staged(Archive& archive, Write&& write) {
    if (staging_lent_) {
        staging_.leave_store();
        ArchiveWriteBuffer bytes;
        write(bytes);
        bytes.write_to(archive);
        return;
    }
    // Bytes kept for the next block; a rare huge one is not held on to.
    constexpr std::size_t kept_bytes = std::size_t{1} << 20;
    struct Lease {
        ScriptValueSerializer& owner;
        ~Lease() {
            owner.staging_.reset(kept_bytes);
            owner.staging_lent_ = false;
        }
    } lease{*this};
    staging_lent_ = true;
    staging_.stage_for(archive);
    write(staging_);
    staging_.write_to(archive);
}

}  // namespace kvr
