#include "network/bit_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "network/unpack_error.h"

namespace kvr {

// --- BitWriter

void BitWriter::need_bytes(std::size_t count) const {
    if (count > capacity_ || position_ > capacity_ - count) {
        throw std::logic_error("[BitWriter] Data larger than the writer's capacity.");
    }
}

void BitWriter::write_bits(std::uint32_t value, std::int32_t n) {
    if (n <= 0) return;
    if (n > 32) n = 32;
    need_bytes(static_cast<std::size_t>((bit_offset_ + n + 7) / 8));
    while (n > 0) {
        if (bit_offset_ == 0) start_[position_] = 0;
        const std::int32_t take = std::min(n, 8 - bit_offset_);
        const std::uint32_t mask = (1u << take) - 1u;
        start_[position_] = static_cast<std::uint8_t>(start_[position_] | (value & mask) << bit_offset_);
        value = take == 32 ? 0 : value >> take;
        n -= take;
        bit_offset_ += take;
        if (bit_offset_ == 8) {
            bit_offset_ = 0;
            ++position_;
        }
    }
}

void BitWriter::align() {
    if (bit_offset_) {
        bit_offset_ = 0;
        ++position_;
    }
}

void BitWriter::write_byte(std::uint8_t value) { write_bytes(&value, 1); }

void BitWriter::write_i32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    write_bytes(bytes, 4);
}

void BitWriter::write_float(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    write_i32(bits);
}

void BitWriter::write_vector3(const Vector3& value) {
    write_float(value.x);
    write_float(value.y);
    write_float(value.z);
}

void BitWriter::write_bytes(const void* bytes, std::size_t count) {
    align();
    need_bytes(count);
    if (count) std::memcpy(start_ + position_, bytes, count);
    position_ += count;
}

void BitWriter::write_string(std::string_view text) {
    // Cut to its length modulo 256 it would arrive as another text.
    if (text.size() > max_text_bytes) throw TextTooLong(text.size());
    const std::size_t length = text.size();
    align();
    need_bytes(1 + length);
    write_byte(static_cast<std::uint8_t>(length));
    write_bytes(text.data(), length);
}

// --- BitReader

std::uint32_t BitReader::read_bits(std::int32_t n) {
    if (n <= 0) return 0;
    if (n > 32) n = 32;
    const auto needed = static_cast<std::size_t>((bit_offset_ + n + 7) / 8);
    if (position_ > length_ || needed > length_ - position_) throw_unpack_error();
    std::uint32_t value = 0;
    std::int32_t done = 0;
    while (done < n) {
        const std::int32_t take = std::min(n - done, 8 - bit_offset_);
        const std::uint32_t mask = (1u << take) - 1u;
        value |= ((static_cast<std::uint32_t>(start_[position_]) >> bit_offset_) & mask) << done;
        done += take;
        bit_offset_ += take;
        if (bit_offset_ == 8) {
            bit_offset_ = 0;
            ++position_;
        }
    }
    return value;
}

void BitReader::align() {
    if (bit_offset_) {
        bit_offset_ = 0;
        ++position_;
    }
}

void BitReader::need_aligned(std::size_t count) {
    if (count > remaining()) throw_unpack_error();
    align();
}

std::uint8_t BitReader::read_byte() {
    need_aligned(1);
    return start_[position_++];
}

std::int32_t BitReader::read_i32() {
    need_aligned(4);
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | start_[position_ + static_cast<std::size_t>(i)];
    position_ += 4;
    return static_cast<std::int32_t>(bits);
}

float BitReader::read_float() {
    const std::int32_t bits = read_i32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

Vector3 BitReader::read_vector3() {
    need_aligned(12);
    Vector3 v;
    v.x = read_float();
    v.y = read_float();
    v.z = read_float();
    return v;
}

void BitReader::read_bytes(void* out, std::size_t count) {
    need_aligned(count);
    if (count) std::memcpy(out, start_ + position_, count);
    position_ += count;
}

std::string BitReader::read_string() {
    need_aligned(1);
    const std::size_t length = start_[position_];
    if (1 + length > remaining()) throw_unpack_error();
    ++position_;
    std::string text(reinterpret_cast<const char*>(start_ + position_), length);
    position_ += length;
    return text;
}

}  // namespace kvr
