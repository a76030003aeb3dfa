#include "game/world/save/save_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "game/world/script_value_serializer.h"
#include "network/bit_stream.h"
#include "network/quantizers.h"
#include "network/unpack_error.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/files/archive_values.h"
#include "utility/system/error.h"

namespace kvr {

using script::idstring;

SaveQuantizers::SaveQuantizers() {
    position.set_range_step(-100000.0f, 100000.0f, 1.0f);
    rotation.set_bits(26);
    constraint_count.set_range(0, 127);
    body_count.set_range(0, 127);
    linear_velocity.set_range_step(-10000.0f, 10000.0f, 10.0f);
    angular_velocity.set_range_step(-40.0f, 40.0f, 0.1f);
    network_id.set_range(-1, 4094);
    editor_id.set_range(-1, 65534);
    motion_type.set_range(0, 3);
}

const SaveQuantizers& save_quantizers() {
    static const SaveQuantizers quantizers;
    return quantizers;
}

namespace {

void write_flag(BitWriter& writer, bool flag) { writer.write_bits(flag ? 1 : 0, 1); }
bool read_flag(BitReader& reader) { return reader.read_bits(1) != 0; }

idstring read_name_index(Archive& archive, ArchiveNameTable& names) {
    const std::uint32_t index = names.read_index(archive);
    if (index >= names.size())
        refuse_damaged(archive, "a unit record names entry " + std::to_string(index) +
                                    " of its name table of " + std::to_string(names.size()));
    return names.id_at(index);
}

// A unit is spawned at the record's place and turn: a turn that is not a
// unit quaternion scales its bodies, which the physics kit refuses, and it
// would do so only once the load has deleted the units it replaces.
void check_record(const Archive& archive, const SavedUnit& record, std::size_t index, std::size_t count) {
    const std::string which = "the record of a " + record.type_name.text() + " (unit " +
                              std::to_string(index + 1) + " of " + std::to_string(count) + ")";
    const Vector3& p = record.position;
    const GQuat& q = record.rotation;
    const float turn = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(turn))
        refuse_damaged(archive, which + " holds a position or rotation that is not finite");
    const float far = SavedUnit::max_coordinate;
    if (std::fabs(p.x) > far || std::fabs(p.y) > far || std::fabs(p.z) > far)
        refuse_damaged(archive, which + " holds a position beyond " +
                                    std::to_string(static_cast<std::int64_t>(far)) + " units of the origin");
    if (std::fabs(turn - 1.0f) > SavedUnit::rotation_tolerance)
        refuse_damaged(archive,
                       which + " holds a rotation of squared length " + std::to_string(turn) + ", not 1");
}

// Sets the serializer's name table for one write or read.
class NameTableScope {
public:
    NameTableScope(ScriptValueSerializer& serializer, ArchiveNameTable& names) : serializer_(serializer) {
        serializer_.set_name_table(&names);
    }
    ~NameTableScope() { serializer_.set_name_table(nullptr); }
    NameTableScope(const NameTableScope&) = delete;
    NameTableScope& operator=(const NameTableScope&) = delete;

private:
    ScriptValueSerializer& serializer_;
};

// The text after the prefix starts with a capital.
[[noreturn]] void refuse(std::string what) {
    if (!what.empty() && what[0] >= 'a' && what[0] <= 'z') what[0] = static_cast<char>(what[0] - 'a' + 'A');
    throw SaveLimitError("[Save] " + what);
}

void check_script_data(const KeyedScriptData& data, const std::string& owner, ScriptValueSerializer& serializer) {
    if (data.entries().size() > KeyedScriptData::max_written) {
        refuse("The script data of " + owner + " holds " + std::to_string(data.entries().size()) +
               " entries; a save holds at most " + std::to_string(KeyedScriptData::max_written));
    }
    // A value was writable when it was saved, but a table it refers to may
    // have grown past its count since; written, it would read back empty.
    for (const auto& [key, value] : data.entries()) {
        if (!serializer.can_write(value)) {
            refuse("The script data of " + owner + " holds under \"" + key.text() +
                   "\" a value a save cannot hold (a table of more than " +
                   std::to_string(KeyedScriptData::max_written) + " entries, or a value of no saved kind)");
        }
    }
}

}  // namespace

void SavedUnit::check(ScriptValueSerializer& serializer) const {
    const std::string unit_name = "the unit \"" + type_name.text() + "\"";
    const auto fits = [&unit_name](std::size_t count, const char* what) {
        if (count > max_entries) {
            refuse(unit_name + " has " + std::to_string(count) + " " + what + "; a saved unit holds at most " +
                   std::to_string(max_entries));
        }
    };
    fits(constraint_flags.size(), "constraints");
    fits(bodies.size(), "bodies");
    check_script_data(script_data, unit_name, serializer);
}

void SavedUnit::write(Archive& archive, ArchiveNameTable& names, ScriptValueSerializer& serializer) const {
    const SaveQuantizers& q = save_quantizers();
    write_value(archive, stream_key);
    names.write_index(archive, names.add_id(type_name));

    std::array<std::uint8_t, block_capacity> block;
    BitWriter writer(block.data(), block.size());
    writer.write_bytes(&position, sizeof position);
    writer.write_bytes(&rotation, sizeof rotation);
    write_flag(writer, enabled);
    write_flag(writer, mass_unit);
    q.network_id.write(writer, network_id);
    q.editor_id.write(writer, editor_id);
    q.constraint_count.write(writer, static_cast<std::int32_t>(constraint_flags.size()));
    for (const bool flag : constraint_flags) write_flag(writer, flag);
    q.body_count.write(writer, static_cast<std::int32_t>(bodies.size()));
    for (const SavedBody& body : bodies) {
        write_flag(writer, body.in_world);
        write_flag(writer, body.active);
        q.motion_type.write(writer, body.motion_type);
        if (!body.carries_state()) continue;
        q.position.write_vector3(writer, body.position);
        q.rotation.write(writer, body.rotation);
        q.linear_velocity.write_vector3(writer, body.linear_velocity);
        q.angular_velocity.write_vector3(writer, body.angular_velocity);
    }
    write_flag(writer, script_data.empty());
    archive.checked_write(block.data(), static_cast<std::uint32_t>(writer.bytes_used()));

    if (!script_data.empty()) script_data.write(archive, serializer);
}

void SavedUnit::read(Archive& archive, ArchiveNameTable& names, ScriptValueSerializer& serializer) {
    stream_key = read_value<std::uint32_t>(archive);
    unit.reset();
    type_name = read_name_index(archive, names);

    // One read ahead of at most a block's capacity; the block says how much
    // of it was its own.
    const std::int64_t start = archive.position();
    std::array<std::uint8_t, block_capacity> block;
    const auto ahead =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(block_capacity, bytes_left(archive)));
    read_bytes(archive, block.data(), ahead);
    BitReader reader(block.data(), ahead);
    try {
        read_block(reader);
    } catch (const UnpackError&) {
        throw_read_past_end(archive);
    }
    archive.set_position(start + static_cast<std::int64_t>(reader.bytes_used()), 0);

    if (!no_script_data_) script_data.read(archive, serializer);
}

void SavedUnit::read_block(BitReader& reader) {
    const SaveQuantizers& q = save_quantizers();
    reader.read_bytes(&position, sizeof position);
    reader.read_bytes(&rotation, sizeof rotation);
    enabled = read_flag(reader);
    mass_unit = read_flag(reader);
    network_id = q.network_id.read(reader);
    editor_id = q.editor_id.read(reader);
    constraint_flags.resize(static_cast<std::size_t>(q.constraint_count.read(reader)));
    for (std::size_t i = 0; i < constraint_flags.size(); ++i) constraint_flags[i] = read_flag(reader);
    bodies.resize(static_cast<std::size_t>(q.body_count.read(reader)));
    for (SavedBody& body : bodies) {
        body.in_world = read_flag(reader);
        body.active = read_flag(reader);
        body.motion_type = q.motion_type.read(reader);
        if (!body.carries_state()) continue;
        body.position = q.position.read_vector3(reader);
        body.rotation = q.rotation.read(reader);
        body.linear_velocity = q.linear_velocity.read_vector3(reader);
        body.angular_velocity = q.angular_velocity.read_vector3(reader);
    }
    no_script_data_ = read_flag(reader);
}

void SaveStream::check(ScriptValueSerializer& serializer) const {
    for (const auto& unit : units) unit->check(serializer);
    check_script_data(world_script_data, "the world", serializer);
}

void SaveStream::write(Archive& archive, ScriptValueSerializer& serializer) const {
    check(serializer);
    write_checked(archive, serializer);
}

void SaveStream::write_checked(Archive& archive, ScriptValueSerializer& serializer) const {
    write_value(archive, version);
    const std::int64_t offset_position = archive.position();
    write_value<std::uint32_t>(archive, 0);

    ArchiveNameTable names(2);
    NameTableScope scope(serializer, names);
    write_value(archive, static_cast<std::uint32_t>(units.size()));
    for (const auto& unit : units) unit->write(archive, names, serializer);
    world_script_data.write(archive, serializer);

    const std::int64_t table_position = archive.position();
    archive.set_position(offset_position, 0);
    write_value(archive, static_cast<std::uint32_t>(table_position));
    archive.set_position(table_position, 0);
    names.write(archive);
}

void SaveStream::read(Archive& archive, ScriptValueSerializer& serializer) {
    const std::int64_t start = archive.position();
    if (bytes_left(archive) < 12)
        refuse_damaged(archive, "it holds " + std::to_string(bytes_left(archive)) +
                                    " bytes, fewer than the 12 of a save's header");
    const auto found_version = read_value<std::uint32_t>(archive);
    if (found_version != version)
        refuse_damaged(archive, "it is no saved game of this engine (version " +
                                    std::to_string(found_version) + ", not " + std::to_string(version) + ")");
    const auto table_offset = read_value<std::uint32_t>(archive);
    const std::int64_t records = archive.position();
    // The table comes last: a stream cut anywhere loses it, or part of it.
    // The name table's count takes 4 bytes.
    if (table_offset < records + 4 || table_offset > archive.size() - 4)
        refuse_damaged(archive, "its name table would lie at byte " + std::to_string(table_offset) +
                                    " of its " + std::to_string(archive.size() - start));
    ArchiveNameTable names(2);
    archive.set_position(table_offset, 0);
    try {
        if (!names.read(archive)) refuse_damaged(archive, "it ends inside its name table");
    } catch (const std::range_error& error) {
        if (std::string_view(error.what()).starts_with("[Save]")) throw;
        refuse_damaged(archive, "its name table counts more names than it holds");
    }
    const std::int64_t end = archive.position();
    archive.set_position(records, 0);

    NameTableScope scope(serializer, names);
    try {
        const auto count = read_value<std::uint32_t>(archive);
        // Records are made as they are read: a count larger than the file
        // ends at the archive's end, not in one huge allocation.
        for (std::uint32_t i = 0; i < count; ++i) {
            units.push_back(std::make_unique<SavedUnit>());
            units.back()->read(archive, names, serializer);
            check_record(archive, *units.back(), i, count);
        }
        world_script_data.read(archive, serializer);
    } catch (const std::range_error& error) {
        if (std::string_view(error.what()).starts_with("[Save]")) throw;
        // The archive's own: a count or size that runs past the end.
        refuse_damaged(archive, "its records or data run past the end of the file");
    }
    if (archive.position() != table_offset)
        refuse_damaged(archive, "its data ends at byte " + std::to_string(archive.position()) +
                                    ", not at its name table (byte " + std::to_string(table_offset) + ")");
    archive.set_position(end, 0);
}

}  // namespace kvr
