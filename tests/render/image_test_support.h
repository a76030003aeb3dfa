// Image file bytes for tests, written independently of the readers: DDS
// headers with their data, and TGA headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/record_bytes.h"

namespace kvr::test {

struct DdsLayout {
    std::uint32_t flags = 0x41;  // RGB with alpha
    std::uint32_t fourcc = 0;
    std::uint32_t bits = 32;
    std::uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF, alpha = 0xFF000000;
};

inline constexpr std::uint32_t dds_alpha_pixels = 0x1;
inline constexpr std::uint32_t dds_fourcc_flag = 0x4;

inline std::uint32_t fourcc_of(const char* text) {
    return static_cast<std::uint32_t>(text[0]) | (static_cast<std::uint32_t>(text[1]) << 8) |
           (static_cast<std::uint32_t>(text[2]) << 16) | (static_cast<std::uint32_t>(text[3]) << 24);
}

// "DDS " and the header; the data is appended by the caller.
inline std::string dds_header(std::uint32_t width, std::uint32_t height, std::uint32_t mips, DdsLayout layout,
                              std::uint32_t caps2 = 0) {
    RecordBytes r;
    r.bytes("DDS ").u32(124).u32(0x1007 | (mips != 0 ? 0x20000 : 0)).u32(height).u32(width).u32(0).u32(0).u32(mips);
    for (int i = 0; i < 11; ++i) r.u32(0);
    r.u32(32).u32(layout.flags).u32(layout.fourcc).u32(layout.bits);
    r.u32(layout.red).u32(layout.green).u32(layout.blue).u32(layout.alpha);
    r.u32(0x1000).u32(caps2).u32(0).u32(0).u32(0);
    return r;
}

inline std::string tga_header(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                              std::uint8_t descriptor, std::uint8_t id_length = 0) {
    std::string h(18, '\0');
    h[0] = static_cast<char>(id_length);
    h[2] = static_cast<char>(type);
    h[12] = static_cast<char>(width & 0xFF);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xFF);
    h[15] = static_cast<char>(height >> 8);
    h[16] = static_cast<char>(bits);
    h[17] = static_cast<char>(descriptor);
    return h;
}

// B, G, R, A of a pixel as one number: byte 0 in the low bits.
using PixelFunction = std::function<std::uint32_t(int x, int y)>;

// An uncompressed 32-bit TGA, top row first.
inline std::string tga_image(int width, int height, const PixelFunction& pixel) {
    std::string bytes = tga_header(2, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 32, 0x28);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = pixel(x, y);
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace kvr::test
