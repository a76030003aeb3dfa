#include "network/state_packets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "network/bit_stream.h"
#include "network/quantizers.h"

namespace kvr {
namespace {

constexpr std::size_t state_scratch_size = 1500;

constexpr std::int32_t body_bits = 150;
constexpr std::int32_t group_header_bits = 16;

void clamp_into(Vector3& v, float bound) {
    v.x = std::clamp(v.x, -bound, bound);
    v.y = std::clamp(v.y, -bound, bound);
    v.z = std::clamp(v.z, -bound, bound);
}

// The entries that the count field can name.
template <class List>
std::size_t written_count(const List& list, const QuantizedInt& count, const char* packet) {
    if (list.empty()) throw std::logic_error(std::string("[") + packet + "] Nothing to write.");
    return std::min(list.size(), static_cast<std::size_t>(count.highest));
}

void copy_block(PacketWriter& writer, const BitWriter& bits) { writer.write_bytes(bits.data(), bits.bytes_used()); }

// Checked once the whole body is read, so that the next packet of the
// datagram is still found. The quantized fields cannot carry such values.
void refuse_non_finite_time(float game_time, const char* packet) {
    if (!std::isfinite(game_time)) throw PacketError(std::string(packet) + " with a game time that is not finite");
}

// A bit reader over the rest of the packet reader; the packet reader moves
// past what it used.
template <class Body>
void read_block(PacketReader& reader, Body&& body) {
    BitReader bits(reader.position(), reader.remaining());
    body(bits);
    reader.skip(bits.bytes_used());
}

}  // namespace

// --- UnitPacket

bool UnitPacket::is_full() const {
    const GameQuantizers& q = game_quantizers();
    const auto n = static_cast<std::int64_t>(entries.size());
    const std::int64_t entry_bits = q.network_id.bits + 3 * q.position.bits + 2 + 3 * q.rotation.component.bits;
    return n >= 256 || n * entry_bits + q.unit_entries.bits + 32 > state_packet_bit_budget;
}

void UnitPacket::write(PacketWriter& writer) const {
    static std::uint8_t scratch[state_scratch_size];
    const GameQuantizers& q = game_quantizers();
    const std::size_t count = written_count(entries, q.unit_entries, "UnitPacket");
    BitWriter bits(scratch, sizeof scratch);
    bits.write_float(game_time);
    q.unit_entries.write(bits, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        UnitState& entry = entries[i];
        clamp_into(entry.position, 100000.0f);
        q.network_id.write(bits, entry.network_id + 1);
        q.position.write_vector3(bits, entry.position);
        q.rotation.write(bits, entry.rotation);
    }
    copy_block(writer, bits);
}

void UnitPacket::read(PacketReader& reader) {
    const GameQuantizers& q = game_quantizers();
    entries.clear();
    read_block(reader, [&](BitReader& bits) {
        game_time = bits.read_float();
        const std::int32_t count = q.unit_entries.read(bits);
        for (std::int32_t i = 0; i < count; ++i) {
            UnitState entry;
            entry.network_id = q.network_id.read(bits) - 1;
            entry.position = q.position.read_vector3(bits);
            entry.rotation = q.rotation.read(bits);
            entries.push_back(entry);
        }
    });
    refuse_non_finite_time(game_time, "UnitPacket");
}

// --- UnitPositionPacket

bool UnitPositionPacket::is_full() const {
    const GameQuantizers& q = game_quantizers();
    const auto n = static_cast<std::int64_t>(entries.size());
    const std::int64_t entry_bits = q.network_id.bits + 3 * q.position.bits;
    return n >= 256 || n * entry_bits + q.position_entries.bits + 32 > state_packet_bit_budget;
}

void UnitPositionPacket::write(PacketWriter& writer) const {
    static std::uint8_t scratch[state_scratch_size];
    const GameQuantizers& q = game_quantizers();
    const std::size_t count = written_count(entries, q.position_entries, "UnitPositionPacket");
    BitWriter bits(scratch, sizeof scratch);
    bits.write_float(game_time);
    q.position_entries.write(bits, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        UnitPositionState& entry = entries[i];
        clamp_into(entry.position, 100000.0f);
        q.network_id.write(bits, entry.network_id + 1);
        q.position.write_vector3(bits, entry.position);
    }
    copy_block(writer, bits);
}

void UnitPositionPacket::read(PacketReader& reader) {
    const GameQuantizers& q = game_quantizers();
    entries.clear();
    read_block(reader, [&](BitReader& bits) {
        game_time = bits.read_float();
        const std::int32_t count = q.position_entries.read(bits);
        for (std::int32_t i = 0; i < count; ++i) {
            UnitPositionState entry;
            entry.network_id = q.network_id.read(bits) - 1;
            entry.position = q.position.read_vector3(bits);
            entries.push_back(entry);
        }
    });
    refuse_non_finite_time(game_time, "UnitPositionPacket");
}

// --- BodyPacket

bool BodyPacket::is_full() const {
    return static_cast<std::int32_t>(groups.size()) >= max_groups || estimated_bits > state_packet_bit_budget;
}

void BodyPacket::add_body(std::int32_t body_index, const Vector3& position, const GQuat& rotation,
                          const Vector3& linear_velocity, const Vector3& angular_velocity) {
    if (groups.empty() || groups.back().network_id != current_unit ||
        static_cast<std::int32_t>(groups.back().bodies.size()) >= max_bodies_per_group) {
        groups.push_back({current_unit, {}});
        estimated_bits += group_header_bits;
    }
    groups.back().bodies.push_back({body_index, position, rotation, linear_velocity, angular_velocity});
    estimated_bits += body_bits;
}

std::int32_t BodyPacket::estimated_size() {
    estimated_bits = 6;
    for (const BodyGroup& group : groups) {
        estimated_bits += group_header_bits + body_bits * static_cast<std::int32_t>(group.bodies.size());
    }
    return estimated_bits / 8;
}

void BodyPacket::write(PacketWriter& writer) const {
    static std::uint8_t scratch[state_scratch_size];
    const GameQuantizers& q = game_quantizers();
    const std::size_t group_count = written_count(groups, q.body_groups, "BodyPacket");
    BitWriter bits(scratch, sizeof scratch);
    q.body_groups.write(bits, static_cast<std::int32_t>(group_count));
    for (std::size_t g = 0; g < group_count; ++g) {
        BodyGroup& group = groups[g];
        const std::size_t body_count = written_count(group.bodies, q.bodies_per_group, "BodyPacket");
        q.network_id.write(bits, group.network_id + 1);
        q.bodies_per_group.write(bits, static_cast<std::int32_t>(body_count));
        for (std::size_t b = 0; b < body_count; ++b) {
            BodyState& body = group.bodies[b];
            clamp_into(body.position, 100000.0f);
            clamp_into(body.linear_velocity, 10000.0f);
            clamp_into(body.angular_velocity, 40.0f);
            q.body_index.write(bits, body.body_index + 1);
            q.position.write_vector3(bits, body.position);
            q.rotation.write(bits, body.rotation);
            q.velocity.write_vector3(bits, body.linear_velocity);
            q.angular_velocity.write_vector3(bits, body.angular_velocity);
        }
    }
    copy_block(writer, bits);
}

void BodyPacket::read(PacketReader& reader) {
    const GameQuantizers& q = game_quantizers();
    groups.clear();
    read_block(reader, [&](BitReader& bits) {
        const std::int32_t group_count = q.body_groups.read(bits);
        for (std::int32_t g = 0; g < group_count; ++g) {
            BodyGroup group;
            group.network_id = q.network_id.read(bits) - 1;
            const std::int32_t body_count = q.bodies_per_group.read(bits);
            for (std::int32_t b = 0; b < body_count; ++b) {
                BodyState body;
                body.body_index = q.body_index.read(bits) - 1;
                body.position = q.position.read_vector3(bits);
                body.rotation = q.rotation.read(bits);
                body.linear_velocity = q.velocity.read_vector3(bits);
                body.angular_velocity = q.angular_velocity.read_vector3(bits);
                group.bodies.push_back(body);
            }
            groups.push_back(std::move(group));
        }
    });
}

}  // namespace kvr
