#include "physics/effects/memory_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kvr {

namespace {

template <class T>
void store_little_endian(MemoryWriteBuffer& buffer, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    buffer.store_buffer(bytes, sizeof(T));
}

template <class T>
T read_little_endian(MemoryReadBuffer& buffer) {
    std::uint8_t bytes[sizeof(T)];
    buffer.read_buffer(bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

}  // namespace

void MemoryWriteBuffer::store_word(std::uint16_t value) { store_little_endian(*this, value); }
void MemoryWriteBuffer::store_dword(std::uint32_t value) { store_little_endian(*this, value); }
void MemoryWriteBuffer::store_float(float value) { store_little_endian(*this, value); }
void MemoryWriteBuffer::store_double(double value) { store_little_endian(*this, value); }

void MemoryWriteBuffer::store_buffer(const void* source, std::uint32_t count) {
    if (count == 0) return;
    if (bytes_.size() < static_cast<std::size_t>(size) + count) bytes_.resize((static_cast<std::size_t>(size) + count) * 2);
    std::memcpy(bytes_.data() + size, source, count);
    size += count;
}

std::uint8_t MemoryReadBuffer::read_byte() { return read_little_endian<std::uint8_t>(*this); }
std::uint16_t MemoryReadBuffer::read_word() { return read_little_endian<std::uint16_t>(*this); }
std::uint32_t MemoryReadBuffer::read_dword() { return read_little_endian<std::uint32_t>(*this); }
float MemoryReadBuffer::read_float() { return read_little_endian<float>(*this); }
double MemoryReadBuffer::read_double() { return read_little_endian<double>(*this); }

void MemoryReadBuffer::read_buffer(void* destination, std::uint32_t count) {
    if (count > remaining()) {
        std::memset(destination, 0, count);
        cursor = end_;
        overrun = true;
        return;
    }
    std::memcpy(destination, cursor, count);
    cursor += count;
}

}  // namespace kvr
