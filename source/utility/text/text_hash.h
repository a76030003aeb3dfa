// Hashing and comparing short texts (names) for in-memory tables.
//
// text_hash reads eight bytes a step and the tail in whole loads, so a name
// of a few bytes costs a few multiplies, not a loop over its bytes. Every
// byte counts, zero bytes too. The values may change between builds: never
// store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvr {

inline std::uint32_t text_hash(std::string_view text) {
    constexpr std::uint64_t mix = 0xff51afd7ed558ccdULL;
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
    const char* bytes = text.data();
    std::size_t left = text.size();
    // Most names are shorter than a word: theirs is the straight path.
    if (left >= 8) [[unlikely]] {
        for (; left >= 8; bytes += 8, left -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            h = (h ^ word) * mix;
            h ^= h >> 32;
        }
    }
    if (left > 0) [[likely]] {
        // The tail in whole loads (overlapping ones for 4 to 7 bytes): bytes
        // copied one by one into a word stall the load that reads it back.
        // With the length in the seed, the loads still tell texts apart.
        std::uint64_t word = 0;
        if (left >= 4) [[likely]] {
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + left - 4, 4);
            word = low | (std::uint64_t{high} << 32);
        } else {
            const auto byte = [bytes](std::size_t at) {
                return std::uint64_t{static_cast<unsigned char>(bytes[at])};
            };
            word = byte(0) | (byte(left / 2) << 8) | (byte(left - 1) << 16);
        }
        h = (h ^ word) * 0xc4ceb9fe1a85ec53ULL;
    }
    h = (h ^ (h >> 29)) * mix;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Texts of equal hashes are nearly always equal, and names short: their
// bytes compared in two loads each, without a call.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    if (n >= 4 && n <= 8) {
        std::uint32_t a_low = 0, a_high = 0, b_low = 0, b_high = 0;
        std::memcpy(&a_low, a.data(), 4);
        std::memcpy(&a_high, a.data() + n - 4, 4);
        std::memcpy(&b_low, b.data(), 4);
        std::memcpy(&b_high, b.data() + n - 4, 4);
        return ((a_low ^ b_low) | (a_high ^ b_high)) == 0;
    }
    return std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace kvr
