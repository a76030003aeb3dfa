// Packets: everything that travels between two copies of the game.
//
// A Packet knows its one-byte wire type, writes and reads its own body, says
// on which channel it travels (0 unreliable, 1 reliable, 2 ordered) and
// reacts when it arrives, when its delivery is confirmed or when it is given
// up. Its body is written once: the first serialized_size, serialized_bytes,
// append_to or equals keeps the bytes, and every later send copies them, so
// the body must not change afterwards. A received packet keeps only the
// count of bytes it consumed.
//
// Wire rules of every body: numbers little-endian, floats as their IEEE
// single bytes, texts as one length byte and that many bytes (a longer
// text is refused whole, TextTooLong). PacketReader checks every read against the bytes left and
// throws UnpackError without moving; PacketWriter refuses (logic_error) a
// body beyond its capacity, which only a programming error can reach since
// bodies are bounded by the datagram.
//
// TransmissionPacket is one send or one receipt of a packet on one
// connection: it holds a reference to the packet and counts its sends.
//
// Packets and wrappers are reference counted (reference_counted.h) and used
// on the main thread only; serialization shares one scratch buffer and is
// not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "network/reference_counted.h"
#include "network/unpack_error.h"

namespace kvr {

class Connection;

// The three channels, by Packet::delivery.
inline constexpr std::int32_t delivery_unreliable = 0;
inline constexpr std::int32_t delivery_reliable = 1;
inline constexpr std::int32_t delivery_ordered = 2;

class PacketWriter {
public:
    PacketWriter(std::uint8_t* start, std::size_t capacity) : start_(start), position_(start), capacity_(capacity) {}

    void write_byte(std::uint8_t value);
    void write_u16(std::uint16_t value);
    void write_i32(std::int32_t value);
    void write_f32(float value);
    void write_bytes(const void* bytes, std::size_t count);
    // One byte of the length, then that many bytes; a text longer than 255
    // bytes throws TextTooLong and writes nothing.
    void write_string(std::string_view text);

    std::size_t size() const { return static_cast<std::size_t>(position_ - start_); }
    std::size_t capacity() const { return capacity_; }
    std::size_t space() const { return capacity_ - size(); }
    std::uint8_t* start() const { return start_; }
    std::uint8_t* position() const { return position_; }
    // Cuts the capacity; never below what is written.
    void limit_capacity(std::size_t capacity);
    // For writers that filled bytes at position() themselves.
    void advance(std::size_t count);

private:
    void need(std::size_t count) const;

    std::uint8_t* start_;
    std::uint8_t* position_;
    std::size_t capacity_;
};

class PacketReader {
public:
    PacketReader(const std::uint8_t* start, std::size_t length) : start_(start), position_(start), length_(length) {}

    // Each throws UnpackError, without moving, when the bytes are not there.
    std::uint8_t read_byte();
    std::uint16_t read_u16();
    std::int32_t read_i32();
    float read_f32();
    void read_bytes(void* out, std::size_t count);
    std::string read_string();
    void skip(std::size_t count);

    std::size_t remaining() const { return length_ - offset(); }
    std::size_t offset() const { return static_cast<std::size_t>(position_ - start_); }
    const std::uint8_t* position() const { return position_; }

private:
    void need(std::size_t count) const;

    const std::uint8_t* start_;
    const std::uint8_t* position_;
    std::size_t length_;
};

// What on_receive, on_acknowledged and on_lost learn of the send or receipt.
struct TransmissionDetails {
    std::uint16_t datagram_number = 0;
    std::int32_t state = 0;
    std::int32_t send_count = 0;
};

class Packet : public ReferenceCounted {
public:
    // The largest body: the scratch buffer serialize writes into.
    static constexpr std::size_t max_body_size = 3000;

    Packet() = default;
    ~Packet() override = default;

    virtual std::int32_t type() const = 0;
    virtual void write(PacketWriter& writer) const = 0;
    virtual void read(PacketReader& reader) = 0;
    virtual std::int32_t delivery() const { return delivery_unreliable; }
    virtual bool needs_ack() const { return delivery() != delivery_unreliable; }
    virtual bool is_valid() const { return true; }
    virtual void on_receive(Connection& connection, const TransmissionDetails& details);
    virtual void on_acknowledged(Connection& connection, const TransmissionDetails& details);
    virtual void on_lost(Connection& connection, const TransmissionDetails& details);
    // "[Unknown packet, type: N]" unless a class prints itself.
    virtual void print(std::ostream& out) const;

    // Writes the body once into the shared scratch buffer and keeps it.
    void serialize() const;
    std::int32_t serialized_size() const;
    // Null for an empty body.
    const std::uint8_t* serialized_bytes() const;
    // Copies the kept bytes to the writer (serializing first if needed).
    void append_to(PacketWriter& writer) const;
    bool equals(const Packet& other) const;
    // read, then keep the count of bytes consumed as the serialized size.
    void read_from(PacketReader& reader);
    bool is_empty() const { return empty_; }
    // print into a string.
    std::string text() const;

private:
    mutable std::unique_ptr<std::uint8_t[]> bytes_;
    mutable std::int32_t size_ = -1;
    mutable bool empty_ = false;
};

// A packet whose body is one u16 or one short text.
template <std::int32_t Type, class T, std::int32_t Delivery>
class SimplePacket : public Packet {
public:
    SimplePacket() = default;
    explicit SimplePacket(T v) : value(std::move(v)) {}

    std::int32_t type() const override { return Type; }
    std::int32_t delivery() const override { return Delivery; }
    void write(PacketWriter& writer) const override {
        if constexpr (std::is_same_v<T, std::string>) {
            writer.write_string(value);
        } else {
            writer.write_u16(value);
        }
    }
    void read(PacketReader& reader) override {
        if constexpr (std::is_same_v<T, std::string>) {
            value = reader.read_string();
        } else {
            value = reader.read_u16();
        }
    }

    T value{};
};

// One send or receipt of a packet on one connection.
class TransmissionPacket : public ReferenceCounted {
public:
    enum State : std::int32_t { created = 0, queued = 1, sent = 2, acknowledged = 3, lost = 4, received = 5 };

    explicit TransmissionPacket(Packet* p) : packet(p) {}

    TransmissionDetails details() const { return {datagram_number, state, send_count}; }

    const Ref<Packet> packet;
    std::uint16_t datagram_number = 0;
    std::int32_t state = created;
    std::int32_t send_count = 0;
};

}  // namespace kvr
