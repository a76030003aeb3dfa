// The packets whose bodies follow declared definitions: RPC calls (types 4,
// 5, 6) and stats blocks (types 13, 14).
//
// An RPC packet is the message number (one byte) and a bit block with the
// call's arguments, encoded by the message's declared parameters; a
// stats-block packet is the definition number (one byte) and a bit block
// with the unit reference and the block's declared values. The bodies carry
// no length: the receiver measures them with the definitions. The
// definitions are read from the network settings; whoever reads them
// installs them here (PacketDefinitions::install) for as long as they live.
//
// Reading a number that names no definition (none installed included)
// throws PacketError "RPC message index out of range" or "Statsblock
// definition index out of range"; data ending early throws UnpackError; a
// number that is not finite throws PacketError once the body is measured,
// so that the datagram's next packet is still found.
// A received packet keeps its measured bytes; decoding the arguments and
// applying the values belong to the RPC and stats-block layers.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "network/bit_stream.h"
#include "network/packet.h"
#include "network/quantizers.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace kvr {

class StatsBlock;

// The declared messages and stats-block layouts, as the packets need them.
class PacketDefinitions {
public:
    virtual ~PacketDefinitions() = default;

    virtual std::int32_t message_count() const = 0;
    virtual std::int32_t parameter_count(std::int32_t message) const = 0;
    // The arguments by the message's parameters (as many as it declares).
    virtual void write_arguments(BitWriter& writer, std::int32_t message,
                                 const script::ArgumentList& arguments) const = 0;
    // Reads past the arguments of the message; false when a number among
    // them is not finite (read past all the same).
    virtual bool skip_arguments(BitReader& reader, std::int32_t message) const = 0;

    virtual std::int32_t statsblock_count() const = 0;
    virtual script::idstring statsblock_name(std::int32_t definition) const = 0;
    // The declared values of the block (null: none to send).
    virtual void write_statsblock(BitWriter& writer, std::int32_t definition, const StatsBlock* block) const = 0;
    // As skip_arguments.
    virtual bool skip_statsblock(BitReader& reader, std::int32_t definition) const = 0;
    // -1 when no definition has the name.
    virtual std::int32_t statsblock_number(script::idstring /*name*/) const { return -1; }
    // Into the block's values by name (null: read past them).
    virtual void read_statsblock(BitReader& reader, std::int32_t definition, StatsBlock* /*block*/) const {
        skip_statsblock(reader, definition);
    }
    // A digest of everything that decides how calls and stats blocks are
    // numbered, encoded and run: two copies whose digests differ would run
    // each other's calls as other messages. 0 for none.
    virtual std::uint32_t declarations_digest() const { return 0; }

    // The installed definitions, or null.
    static const PacketDefinitions* current();
    // Null uninstalls.
    static void install(const PacketDefinitions* definitions);
};

class RPCParentPacket : public Packet {
public:
    RPCParentPacket() = default;
    // A call to send. Its body is written on first use; whoever builds one
    // to send calls serialize() at once, so that encoding failures surface
    // there, on a whole object (a constructor that threw would leave the
    // deferred release list a freed object).
    RPCParentPacket(std::int32_t message_number, script::ArgumentList call_arguments);

    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    void print(std::ostream& out) const override { out << "[RPCPacket " << message << "]"; }

    std::int32_t message = -1;
    script::ArgumentList arguments;
    // The measured argument bytes of a received packet.
    std::vector<std::uint8_t> stored;
};

template <std::int32_t Type, std::int32_t Delivery>
class RPCPacket : public RPCParentPacket {
public:
    RPCPacket() = default;
    RPCPacket(std::int32_t message_number, script::ArgumentList call_arguments)
        : RPCParentPacket(message_number, std::move(call_arguments)) {}
    std::int32_t type() const override { return Type; }
    std::int32_t delivery() const override { return Delivery; }
};

using RPCUnreliablePacket = RPCPacket<4, delivery_unreliable>;
using RPCReliablePacket = RPCPacket<5, delivery_reliable>;
using RPCOrderedPacket = RPCPacket<6, delivery_ordered>;

class StatsblockPacket : public Packet {
public:
    StatsblockPacket() = default;
    // A block to send: the unit it belongs to and the block's values.
    StatsblockPacket(std::int32_t definition_number, const UnitReference& owner, const StatsBlock* block)
        : definition(definition_number), unit(owner), source_block(block) {}

    bool needs_ack() const override { return true; }
    void write(PacketWriter& writer) const override;
    void read(PacketReader& reader) override;
    // While its unit exists; the unit layer hears of its acknowledgement.
    bool is_valid() const override;
    void on_acknowledged(Connection& connection, const TransmissionDetails& details) override;

    // Another unit, another epoch or other bytes.
    bool differs(const StatsblockPacket& other) const;
    // The received values into the block (which must have every declared
    // value); nothing without installed definitions.
    void read_values(StatsBlock& block) const;

    std::int32_t definition = -1;
    UnitReference unit;
    script::idstring name;
    const StatsBlock* source_block = nullptr;
    // The unit layer's stats epoch when built; never sent.
    std::int32_t epoch = 0;
    // The measured bit block (unit reference and values) of a received packet.
    std::vector<std::uint8_t> stored;
};

class ClientStatsblockPacket : public StatsblockPacket {
public:
    using StatsblockPacket::StatsblockPacket;
    std::int32_t type() const override { return 13; }
    void print(std::ostream& out) const override { out << "[ClientStatsblockPacket " << name.text() << "]"; }
};

class ServerStatsblockPacket : public StatsblockPacket {
public:
    using StatsblockPacket::StatsblockPacket;
    std::int32_t type() const override { return 14; }
    void print(std::ostream& out) const override { out << "[ServerStatsblockPacket " << name.text() << "]"; }
};

}  // namespace kvr
