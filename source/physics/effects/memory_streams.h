// The in-memory streams through which cooked collision data travels from
// the cooking library to the SDK (effect_kit.h).
//
// MemoryWriteBuffer appends every store at `size` (growing as needed) and
// reads nothing (reads answer 0). MemoryReadBuffer reads from a cursor over
// bytes owned elsewhere and stores nothing. The kit reads back exactly what
// its cooking wrote, so the reader trusts its length; a reader of bytes that
// did not come from the cooking gives the byte count it holds
// (MemoryReadBuffer(bytes, size)): reads past it answer zeros and set
// `overrun`, so bad data never reads outside the buffer.
//
// Main thread only; nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/effects/effect_kit.h"

namespace kvr {

class MemoryWriteBuffer final : public effect_kit::Stream {
public:
    std::uint8_t read_byte() override { return 0; }
    std::uint16_t read_word() override { return 0; }
    std::uint32_t read_dword() override { return 0; }
    float read_float() override { return 0.0f; }
    double read_double() override { return 0.0; }
    void read_buffer(void*, std::uint32_t) override {}
    void store_byte(std::uint8_t value) override { store_buffer(&value, 1); }
    void store_word(std::uint16_t value) override;
    void store_dword(std::uint32_t value) override;
    void store_float(float value) override;
    void store_double(double value) override;
    void store_buffer(const void* source, std::uint32_t count) override;

    // Empties the buffer, keeping its memory.
    void clear() { size = 0; }
    const std::uint8_t* data() const { return bytes_.data(); }

    std::uint32_t size = 0;

private:
    std::vector<std::uint8_t> bytes_;
};

class MemoryReadBuffer final : public effect_kit::Stream {
public:
    MemoryReadBuffer(const std::uint8_t* bytes, std::uint32_t size) : cursor(bytes), end_(bytes + size) {}

    std::uint8_t read_byte() override;
    std::uint16_t read_word() override;
    std::uint32_t read_dword() override;
    float read_float() override;
    double read_double() override;
    void read_buffer(void* destination, std::uint32_t count) override;
    void store_byte(std::uint8_t) override {}
    void store_word(std::uint16_t) override {}
    void store_dword(std::uint32_t) override {}
    void store_float(float) override {}
    void store_double(double) override {}
    void store_buffer(const void*, std::uint32_t) override {}

    std::uint32_t remaining() const { return static_cast<std::uint32_t>(end_ - cursor); }

    const std::uint8_t* cursor;
    bool overrun = false;

private:
    const std::uint8_t* end_;
};

}  // namespace kvr
