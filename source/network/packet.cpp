#include "network/packet.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace kvr {

void throw_unpack_error() { throw UnpackError{}; }

// --- PacketWriter

void PacketWriter::need(std::size_t count) const {
    if (count > space()) throw std::logic_error("[Packet] Body larger than the writer's capacity.");
}

void PacketWriter::write_byte(std::uint8_t value) {
    need(1);
    *position_++ = value;
}

void PacketWriter::write_u16(std::uint16_t value) {
    need(2);
    *position_++ = static_cast<std::uint8_t>(value);
    *position_++ = static_cast<std::uint8_t>(value >> 8);
}

void PacketWriter::write_i32(std::int32_t value) {
    need(4);
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) *position_++ = static_cast<std::uint8_t>(bits >> shift);
}

void PacketWriter::write_f32(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    write_i32(bits);
}

void PacketWriter::write_bytes(const void* bytes, std::size_t count) {
    need(count);
    if (count) std::memcpy(position_, bytes, count);
    position_ += count;
}

void PacketWriter::write_string(std::string_view text) {
    if (text.size() > max_text_bytes) throw TextTooLong(text.size());
    const std::size_t length = text.size();
    need(1 + length);
    write_byte(static_cast<std::uint8_t>(length));
    write_bytes(text.data(), length);
}

void PacketWriter::limit_capacity(std::size_t capacity) { capacity_ = std::max(capacity, size()); }

void PacketWriter::advance(std::size_t count) {
    need(count);
    position_ += count;
}

// --- PacketReader

void PacketReader::need(std::size_t count) const {
    if (count > remaining()) throw_unpack_error();
}

std::uint8_t PacketReader::read_byte() {
    need(1);
    return *position_++;
}

std::uint16_t PacketReader::read_u16() {
    need(2);
    const auto value = static_cast<std::uint16_t>(position_[0] | (position_[1] << 8));
    position_ += 2;
    return value;
}

std::int32_t PacketReader::read_i32() {
    need(4);
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | position_[i];
    position_ += 4;
    return static_cast<std::int32_t>(bits);
}

float PacketReader::read_f32() {
    const std::int32_t bits = read_i32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void PacketReader::read_bytes(void* out, std::size_t count) {
    need(count);
    if (count) std::memcpy(out, position_, count);
    position_ += count;
}

std::string PacketReader::read_string() {
    need(1);
    const std::size_t length = position_[0];
    // The text must be there too; the length byte is not taken unless it is.
    need(1 + length);
    std::string text(reinterpret_cast<const char*>(position_ + 1), length);
    position_ += 1 + length;
    return text;
}

void PacketReader::skip(std::size_t count) {
    need(count);
    position_ += count;
}

// --- Packet

namespace {
// The one scratch area every body is written into.
std::uint8_t scratch[Packet::max_body_size];
}  // namespace

void Packet::on_receive(Connection&, const TransmissionDetails&) {}
void Packet::on_acknowledged(Connection&, const TransmissionDetails&) {}
void Packet::on_lost(Connection&, const TransmissionDetails&) {}

void Packet::print(std::ostream& out) const { out << "[Unknown packet, type: " << type() << "]"; }

std::string Packet::text() const {
    std::ostringstream out;
    print(out);
    return out.str();
}

void Packet::serialize() const {
    PacketWriter writer(scratch, sizeof scratch);
    write(writer);
    size_ = static_cast<std::int32_t>(writer.size());
    if (size_ <= 0) {
        size_ = 0;
        empty_ = true;
        bytes_.reset();
        return;
    }
    bytes_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));
    std::memcpy(bytes_.get(), scratch, static_cast<std::size_t>(size_));
}

std::int32_t Packet::serialized_size() const {
    if (size_ == -1) serialize();
    return size_;
}

const std::uint8_t* Packet::serialized_bytes() const {
    if (!bytes_ && !empty_) serialize();
    return bytes_.get();
}

void Packet::append_to(PacketWriter& writer) const {
    const std::uint8_t* const bytes = serialized_bytes();
    writer.write_bytes(bytes, static_cast<std::size_t>(size_));
}

bool Packet::equals(const Packet& other) const {
    const std::uint8_t* const mine = serialized_bytes();
    const std::uint8_t* const theirs = other.serialized_bytes();
    return size_ == other.size_ && (size_ == 0 || std::memcmp(mine, theirs, static_cast<std::size_t>(size_)) == 0);
}

void Packet::read_from(PacketReader& reader) {
    const std::size_t before = reader.offset();
    read(reader);
    size_ = static_cast<std::int32_t>(reader.offset() - before);
    empty_ = size_ == 0;
}

}  // namespace kvr
