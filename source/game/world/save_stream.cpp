#include "game/world/save_stream.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "game/world/script_value_serializer.h"
#include "network/bit_stream.h"
#include "network/quantizers.h"
#include "network/unpack_error.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/files/archive_values.h"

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
        throw std::range_error("[Save] Name index " + std::to_string(index) + " outside the name table of " +
                               archive.name());
    return names.id_at(index);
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

}  // namespace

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
    const std::size_t constraints = std::min(constraint_flags.size(), max_entries);
    q.constraint_count.write(writer, static_cast<std::int32_t>(constraints));
    for (std::size_t i = 0; i < constraints; ++i) write_flag(writer, constraint_flags[i]);
    const std::size_t body_count = std::min(bodies.size(), max_entries);
    q.body_count.write(writer, static_cast<std::int32_t>(body_count));
    for (std::size_t i = 0; i < body_count; ++i) {
        const SavedBody& body = bodies[i];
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

void SaveStream::write(Archive& archive, ScriptValueSerializer& serializer) const {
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
    if (read_value<std::uint32_t>(archive) != version) return;
    const auto table_offset = read_value<std::uint32_t>(archive);
    const std::int64_t records = archive.position();
    ArchiveNameTable names(2);
    archive.set_position(table_offset, 0);
    names.read(archive);
    archive.set_position(records, 0);

    NameTableScope scope(serializer, names);
    const auto count = read_value<std::uint32_t>(archive);
    // Records are made as they are read: a count larger than the file ends
    // at the archive's end, not in one huge allocation.
    for (std::uint32_t i = 0; i < count; ++i) {
        units.push_back(std::make_unique<SavedUnit>());
        units.back()->read(archive, names, serializer);
    }
    world_script_data.read(archive, serializer);
}

}  // namespace kvr
