// The transport's own packets.
//
// Types 0, 1 and 2 (acknowledgement, reliable group id, ordered group
// number) are handled by the receiving connection by their type byte and
// never reach on_receive. A PingPacket only asks for an acknowledgement, so
// that the round trip is measured. WantsToSendOrderedPacket and
// CannotReceiveOrderedPacket negotiate the ordered channel (connection.h).
// A DeclarationsPacket rides with the hand-shake: the digest of the
// sender's declared calls, which the peer compares with its own.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "network/packet.h"

namespace kvr {

inline constexpr std::int32_t packet_acknowledge = 0;
inline constexpr std::int32_t packet_reliable_id = 1;
inline constexpr std::int32_t packet_ordered_seqno = 2;
inline constexpr std::int32_t packet_ping = 15;
inline constexpr std::int32_t packet_declarations = 26;

class AcknowledgePacket : public SimplePacket<0, std::uint16_t, delivery_unreliable> {
public:
    using SimplePacket::SimplePacket;
    bool needs_ack() const override { return false; }
    void print(std::ostream& out) const override { out << "[AcknowledgePacket " << value << "]"; }
};

class ReliableIdPacket : public SimplePacket<1, std::uint16_t, delivery_unreliable> {
public:
    using SimplePacket::SimplePacket;
    bool needs_ack() const override { return false; }
    void print(std::ostream& out) const override { out << "[ReliableIdPacket " << value << "]"; }
};

class OrderedSeqnoPacket : public SimplePacket<2, std::uint16_t, delivery_unreliable> {
public:
    using SimplePacket::SimplePacket;
    bool needs_ack() const override { return false; }
    void print(std::ostream& out) const override { out << "[OrderedSeqnoPacket " << value << "]"; }
};

// A packet without a body.
template <std::int32_t Type, std::int32_t Delivery>
class EmptyPacket : public Packet {
public:
    std::int32_t type() const override { return Type; }
    std::int32_t delivery() const override { return Delivery; }
    void write(PacketWriter&) const override {}
    void read(PacketReader&) override {}
};

class PingPacket : public EmptyPacket<15, delivery_unreliable> {
public:
    bool needs_ack() const override { return true; }
    void print(std::ostream& out) const override { out << "[PingPacket]"; }
};

// The digest of the sender's declarations (PacketDefinitions), and whether
// it asks for the peer's in return. Body: the digest (4 bytes, low first),
// then 1 or 0.
class DeclarationsPacket : public Packet {
public:
    DeclarationsPacket() = default;
    DeclarationsPacket(std::uint32_t declared, bool wants_answer) : digest(declared), asks(wants_answer) {}
    std::int32_t type() const override { return packet_declarations; }
    bool needs_ack() const override { return false; }
    void write(PacketWriter& writer) const override {
        writer.write_i32(static_cast<std::int32_t>(digest));
        writer.write_byte(asks ? 1 : 0);
    }
    void read(PacketReader& reader) override {
        digest = static_cast<std::uint32_t>(reader.read_i32());
        asks = reader.read_byte() != 0;
    }
    void print(std::ostream& out) const override { out << "[DeclarationsPacket " << digest << "]"; }

    std::uint32_t digest = 0;
    bool asks = false;
};

// Asks the peer to make its ordered receiver ready; once acknowledged, the
// ordered channel may send.
class WantsToSendOrderedPacket : public EmptyPacket<22, delivery_unreliable> {
public:
    bool needs_ack() const override { return true; }
    void on_receive(Connection& connection, const TransmissionDetails& details) override;
    void on_acknowledged(Connection& connection, const TransmissionDetails& details) override;
    void print(std::ostream& out) const override { out << "[WantsToSendOrderedPacket]"; }
};

// Tells the peer that its ordered packets were dropped: it starts its ordered
// channel again.
class CannotReceiveOrderedPacket : public EmptyPacket<23, delivery_reliable> {
public:
    void on_receive(Connection& connection, const TransmissionDetails& details) override;
    void print(std::ostream& out) const override { out << "[CannotReceiveOrderedPacket]"; }
};

}  // namespace kvr
