// The packet catalogue: the game's packet types with their wire bodies.
//
//   type  class                        channel     body
//   3     DebugStringPacket            ordered     short text
//   4-6   RPC packets (rpc_packets.h)  0 / 1 / 2   message number, arguments
//   7     SpawnUnitPacket              ordered     spawn record
//   8     UnspawnUnitPacket            ordered     u16 network id
//   9     BodyPacket (state_packets.h) unreliable  bit-packed body states
//   10    ClientSpawnUnitPacket        ordered     spawn record
//   11    AssignClientUnitIdPacket     ordered     u16 client id, u16 id
//   12    UnitPacket (state_packets.h) unreliable  bit-packed unit states
//   13-14 stats-block packets (rpc_packets.h), unreliable, acknowledged
//   16    IAmServerPacket              unreliable  none
//   17    IAmClientPacket              unreliable  none
//   18    UnitPositionPacket           unreliable  bit-packed positions
//   19    SaveGameSegmentPacket        ordered     segment of a save game
//   20    ClientUnspawnUnitPacket      ordered     u16
//   21    SpawnUnitOnClientPacket      ordered     spawn record
//   24    SaveGameReceivedPacket       reliable    none
//   25    UnitSpawnedPacket            reliable    i32 unit id
// Types 0-2, 15, 22 and 23 are the transport's (control_packets.h).
// create_packet makes an empty packet of a type byte for the receiving side.
//
// What a received packet does to the game belongs to the network object and
// the unit layer; these classes only carry the values. Reads throw
// UnpackError when the datagram ends early (packet.h), and PacketError, past
// the whole body, for a spawn record whose position or rotation is not
// finite.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "network/control_packets.h"
#include "network/packet.h"
#include "utility/math/math_types.h"

namespace kvr {

class DebugStringPacket : public SimplePacket<3, std::string, delivery_ordered> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[DebugStringPacket " << value << "]"; }
};

// The spawn record of types 7, 10 and 21.
class SpawnUnitPacket : public Packet {
public:
    SpawnUnitPacket() = default;
    SpawnUnitPacket(std::string type_name, const Vector3& at, const GQuat& turned, std::uint16_t id)
        : unit_type(std::move(type_name)), position(at), rotation(turned), unit_id(id) {}

    std::int32_t type() const override { return 7; }
    std::int32_t delivery() const override { return delivery_ordered; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override { out << "[" << class_name() << " " << unit_id << "]"; }

    std::string unit_type;
    Vector3 position;
    GQuat rotation;
    std::uint16_t unit_id = 0;

protected:
    virtual const char* class_name() const { return "SpawnUnitPacket"; }
};

// A client's own unit, under the client's id for it.
class ClientSpawnUnitPacket : public SpawnUnitPacket {
public:
    using SpawnUnitPacket::SpawnUnitPacket;
    std::int32_t type() const override { return 10; }

protected:
    const char* class_name() const override { return "ClientSpawnUnitPacket"; }
};

class SpawnUnitOnClientPacket : public SpawnUnitPacket {
public:
    using SpawnUnitPacket::SpawnUnitPacket;
    std::int32_t type() const override { return 21; }

protected:
    const char* class_name() const override { return "SpawnUnitOnClientPacket"; }
};

class UnspawnUnitPacket : public SimplePacket<8, std::uint16_t, delivery_ordered> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[UnspawnUnitPacket " << value << "]"; }
};

class ClientUnspawnUnitPacket : public SimplePacket<20, std::uint16_t, delivery_ordered> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[ClientUnspawnUnitPacket " << value << "]"; }
};

class AssignClientUnitIdPacket : public Packet {
public:
    AssignClientUnitIdPacket() = default;
    AssignClientUnitIdPacket(std::uint16_t client_id, std::uint16_t id) : client_unit_id(client_id), unit_id(id) {}

    std::int32_t type() const override { return 11; }
    std::int32_t delivery() const override { return delivery_ordered; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override {
        out << "[AssignClientUnitPacket " << client_unit_id << " " << unit_id << "]";
    }

    std::uint16_t client_unit_id = 0;
    std::uint16_t unit_id = 0;
};

class IAmServerPacket : public EmptyPacket<16, delivery_unreliable> {
public:
    void print(std::ostream& out) const override { out << "[IAmServerPacket]"; }
};

class IAmClientPacket : public EmptyPacket<17, delivery_unreliable> {
public:
    void print(std::ostream& out) const override { out << "[IAmClientPacket]"; }
};

// One segment of a save game: bytes index * 1300 on, at most 1300 of them.
class SaveGameSegmentPacket : public Packet {
public:
    static constexpr std::int32_t segment_size = 1300;

    SaveGameSegmentPacket() = default;
    // Copies its own segment out of the save game's bytes.
    SaveGameSegmentPacket(std::uint16_t transfer, std::uint16_t index, const std::uint8_t* save_game,
                          std::int32_t total);

    std::int32_t type() const override { return 19; }
    std::int32_t delivery() const override { return delivery_ordered; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override;

    // The segment's data length; 0 or less for an index beyond the end.
    std::int32_t length() const;
    static std::int32_t segment_count(std::int32_t total) { return (total + segment_size - 1) / segment_size; }

    std::uint16_t transfer_id = 0;
    std::uint16_t segment_index = 0;
    std::int32_t total_size = 0;
    std::array<std::uint8_t, segment_size> data{};
};

class SaveGameReceivedPacket : public EmptyPacket<24, delivery_reliable> {
public:
    void print(std::ostream& out) const override { out << "[SaveGameReceivedPacket]"; }
};

class UnitSpawnedPacket : public Packet {
public:
    UnitSpawnedPacket() = default;
    explicit UnitSpawnedPacket(std::int32_t id) : unit_id(id) {}

    std::int32_t type() const override { return 25; }
    std::int32_t delivery() const override { return delivery_reliable; }
    void write(PacketWriter& writer) const override { writer.write_i32(unit_id); }
    void read(PacketReader& reader) override { unit_id = reader.read_i32(); }
    void print(std::ostream& out) const override { out << "[UnitSpawnedPacket]"; }

    std::int32_t unit_id = 0;
};

// The highest type byte in use.
inline constexpr std::int32_t last_packet_type = 26;

// A new, empty packet of the type (listed for release at the end of the
// frame), or null for a type above 25.
Packet* create_packet(std::int32_t type);

}  // namespace kvr
