// The bit-packed state packets: unit states, unit positions and body states
// of the units a machine drives, many per datagram.
//
// Each is one block of the bit stream (bit_stream.h) through the fixed game
// quantizers (quantizers.h); UnitPacket and UnitPositionPacket put the game
// time as four raw bytes in front of it. Writing clamps positions and
// velocities into their ranges and stores the clamped values back, once,
// since a body is written once. Collectors ask is_full before they add an
// entry and start a new packet when it is: a body stays below 11000 bits plus
// one entry, inside one datagram.
//
// A game time that is not finite throws PacketError once the body is read
// (the quantized fields are finite by their encoding).
// Writing an empty packet is a programming error (logic_error): the count
// fields cannot say 0. Main thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "network/packet.h"
#include "utility/math/math_types.h"

namespace kvr {

inline constexpr std::int32_t state_packet_bit_budget = 11000;

struct UnitState {
    std::int32_t network_id = -1;
    Vector3 position;
    GQuat rotation;
};

struct UnitPositionState {
    std::int32_t network_id = -1;
    Vector3 position;
};

struct BodyState {
    std::int32_t body_index = 0;
    Vector3 position;
    GQuat rotation;
    Vector3 linear_velocity;
    Vector3 angular_velocity;
};

struct BodyGroup {
    std::int32_t network_id = -1;
    std::vector<BodyState> bodies;
};

class UnitPacket : public Packet {
public:
    std::int32_t type() const override { return 12; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override { out << "[UnitPacket]"; }

    // 256 entries, or 92 bits an entry + 40 past 11000 bits (120 entries).
    bool is_full() const;

    float game_time = 0.0f;
    mutable std::vector<UnitState> entries;  // clamped when written
};

class UnitPositionPacket : public Packet {
public:
    std::int32_t type() const override { return 18; }
    bool needs_ack() const override { return true; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override { out << "[UnitPositionPacket]"; }

    // 256 entries, or 66 bits an entry + 41 past 11000 bits (167 entries).
    bool is_full() const;

    float game_time = 0.0f;
    mutable std::vector<UnitPositionState> entries;
};

class BodyPacket : public Packet {
public:
    static constexpr std::int32_t max_groups = 64;
    static constexpr std::int32_t max_bodies_per_group = 16;

    std::int32_t type() const override { return 9; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override { out << "[BodyPacket]"; }

    // 64 groups, or the estimate past 11000 bits.
    bool is_full() const;
    // Adds a body of the unit current_unit names; a new group when the last
    // one is another unit's or holds 16 bodies.
    void add_body(std::int32_t body_index, const Vector3& position, const GQuat& rotation,
                  const Vector3& linear_velocity, const Vector3& angular_velocity);
    // The estimate recomputed from the groups, in whole bytes.
    std::int32_t estimated_size();

    mutable std::vector<BodyGroup> groups;
    std::int32_t current_unit = -1;
    std::int32_t estimated_bits = 6;
};

}  // namespace kvr
