#include "network/game_packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "network/rpc_packets.h"
#include "network/state_packets.h"

namespace kvr {

void SpawnUnitPacket::write(PacketWriter& writer) const {
    writer.write_string(unit_type);
    writer.write_f32(position.x);
    writer.write_f32(position.y);
    writer.write_f32(position.z);
    writer.write_f32(rotation.x);
    writer.write_f32(rotation.y);
    writer.write_f32(rotation.z);
    writer.write_f32(rotation.w);
    writer.write_u16(unit_id);
}

void SpawnUnitPacket::read(PacketReader& reader) {
    unit_type = reader.read_string();
    position.x = reader.read_f32();
    position.y = reader.read_f32();
    position.z = reader.read_f32();
    rotation.x = reader.read_f32();
    rotation.y = reader.read_f32();
    rotation.z = reader.read_f32();
    rotation.w = reader.read_f32();
    unit_id = reader.read_u16();
    // After the whole body, so that the datagram's next packet is found. A
    // rotation whose square overflows turns no unit either.
    const float turn = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                       rotation.w * rotation.w;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(turn))
        throw PacketError(std::string(class_name()) + " with a position or rotation that is not finite");
}

void AssignClientUnitIdPacket::write(PacketWriter& writer) const {
    writer.write_u16(client_unit_id);
    writer.write_u16(unit_id);
}

void AssignClientUnitIdPacket::read(PacketReader& reader) {
    client_unit_id = reader.read_u16();
    unit_id = reader.read_u16();
}

SaveGameSegmentPacket::SaveGameSegmentPacket(std::uint16_t transfer, std::uint16_t index,
                                             const std::uint8_t* save_game, std::int32_t total)
    : transfer_id(transfer), segment_index(index), total_size(total) {
    const std::int32_t m = length();
    if (m > 0) std::memcpy(data.data(), save_game + static_cast<std::ptrdiff_t>(index) * segment_size, m);
}

std::int32_t SaveGameSegmentPacket::length() const {
    const std::int64_t left = static_cast<std::int64_t>(total_size) - std::int64_t{segment_index} * segment_size;
    return static_cast<std::int32_t>(std::min<std::int64_t>(segment_size, left));
}

void SaveGameSegmentPacket::write(PacketWriter& writer) const {
    writer.write_u16(transfer_id);
    writer.write_u16(segment_index);
    writer.write_i32(total_size);
    if (const std::int32_t m = length(); m > 0) writer.write_bytes(data.data(), static_cast<std::size_t>(m));
}

void SaveGameSegmentPacket::read(PacketReader& reader) {
    transfer_id = reader.read_u16();
    segment_index = reader.read_u16();
    total_size = reader.read_i32();
    // An index at or beyond the end carries no data.
    if (const std::int32_t m = length(); m > 0) reader.read_bytes(data.data(), static_cast<std::size_t>(m));
}

void SaveGameSegmentPacket::print(std::ostream& out) const {
    out << "[SaveGameSegmentPacket " << static_cast<std::int16_t>(segment_index) << " of "
        << segment_count(total_size) << "]";
}

Packet* create_packet(std::int32_t type) {
    switch (type) {
        case 0: return new AcknowledgePacket;
        case 1: return new ReliableIdPacket;
        case 2: return new OrderedSeqnoPacket;
        case 3: return new DebugStringPacket;
        case 4: return new RPCUnreliablePacket;
        case 5: return new RPCReliablePacket;
        case 6: return new RPCOrderedPacket;
        case 7: return new SpawnUnitPacket;
        case 8: return new UnspawnUnitPacket;
        case 9: return new BodyPacket;
        case 10: return new ClientSpawnUnitPacket;
        case 11: return new AssignClientUnitIdPacket;
        case 12: return new UnitPacket;
        case 13: return new ClientStatsblockPacket;
        case 14: return new ServerStatsblockPacket;
        case 15: return new PingPacket;
        case 16: return new IAmServerPacket;
        case 17: return new IAmClientPacket;
        case 18: return new UnitPositionPacket;
        case 19: return new SaveGameSegmentPacket;
        case 20: return new ClientUnspawnUnitPacket;
        case 21: return new SpawnUnitOnClientPacket;
        case 22: return new WantsToSendOrderedPacket;
        case 23: return new CannotReceiveOrderedPacket;
        case 24: return new SaveGameReceivedPacket;
        case 25: return new UnitSpawnedPacket;
        case 26: return new DeclarationsPacket;
        default: return nullptr;
    }
}

}  // namespace kvr
