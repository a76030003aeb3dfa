// The bit stream of the packed encoding.
//
// Bits are counted from bit 0 (least significant) of the first byte to bit
// 7, then on into the next byte; a value of n bits (at most 32) takes the next
// n positions, least significant bit first. Unused high bits of the last
// byte are 0, and the stream's size counts a partly used last byte whole.
// Byte-aligned items (one byte, a 32-bit number or float little-endian, a
// vector of three floats, n raw bytes, a short text of one length byte and
// the text) first close a partly used byte; bit fields after them start at
// bit 0 of the next byte.
//
// BitReader throws UnpackError, without moving, when a field needs a byte at
// or beyond the bytes it may read. BitWriter refuses (logic_error) to pass
// its capacity, which only a programming error reaches: packet bodies are
// sized to fit; and refuses (TextTooLong) a text that one length byte
// cannot count, which a script's text can be. Plain values over memory that stays the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utility/math/math_types.h"

namespace kvr {

class BitWriter {
public:
    BitWriter(std::uint8_t* start, std::size_t capacity) : start_(start), capacity_(capacity) {}

    // The low n bits of value; n <= 0 writes nothing.
    void write_bits(std::uint32_t value, std::int32_t n);
    void align();
    void write_byte(std::uint8_t value);
    void write_i32(std::int32_t value);
    void write_float(float value);
    void write_vector3(const Vector3& value);
    void write_bytes(const void* bytes, std::size_t count);
    // One byte of the length, then that many bytes; a text longer than 255
    // bytes throws TextTooLong (unpack_error.h) and writes nothing.
    void write_string(std::string_view text);

    // Whole bytes used, a partly used last byte included.
    std::size_t bytes_used() const { return position_ + (bit_offset_ ? 1 : 0); }
    const std::uint8_t* data() const { return start_; }

private:
    void need_bytes(std::size_t count) const;

    std::uint8_t* start_;
    std::size_t position_ = 0;
    std::int32_t bit_offset_ = 0;
    std::size_t capacity_;
};

class BitReader {
public:
    BitReader(const std::uint8_t* start, std::size_t length) : start_(start), length_(length) {}

    // n bits as a number whose bit 0 is the first read; n <= 0 reads nothing.
    std::uint32_t read_bits(std::int32_t n);
    void align();
    std::uint8_t read_byte();
    std::int32_t read_i32();
    float read_float();
    Vector3 read_vector3();
    void read_bytes(void* out, std::size_t count);
    std::string read_string();

    std::size_t bytes_used() const { return position_ + (bit_offset_ ? 1 : 0); }
    // Bytes left for a byte-aligned item.
    std::size_t remaining() const { return length_ - bytes_used(); }

private:
    void need_aligned(std::size_t count);

    const std::uint8_t* start_;
    std::size_t position_ = 0;
    std::int32_t bit_offset_ = 0;
    std::size_t length_;
};

}  // namespace kvr
