#include "scene/box_overlap.h"

#include <array>
#include <bit>
#include <numeric>

namespace culling_manager {

std::span<const std::uint32_t> RankSorter::sort(std::span<const float> keys) {
    const std::size_t n = keys.size();
    if (ranks_.size() != n) {
        ranks_.assign(n, 0);
        other_.assign(n, 0);
    }
    std::iota(ranks_.begin(), ranks_.end(), 0u);
    if (n == 0) return ranks();

    // Per call, on the stack: sorts of different sorters may interleave.
    std::array<std::array<std::uint32_t, 256>, 4> histograms{};
    for (const float key : keys) {
        const auto bits = std::bit_cast<std::uint32_t>(key);
        for (int b = 0; b < 4; ++b) ++histograms[static_cast<std::size_t>(b)][(bits >> (8 * b)) & 0xffu];
    }

    std::array<std::uint32_t, 256> offsets{};
    for (int b = 0; b < 4; ++b) {
        const auto& histogram = histograms[static_cast<std::size_t>(b)];
        const unsigned shift = 8u * static_cast<unsigned>(b);
        if (b < 3) {
            std::uint32_t running = 0;
            for (std::size_t v = 0; v < 256; ++v) {
                offsets[v] = running;
                running += histogram[v];
            }
            for (const std::uint32_t index : ranks_) {
                const auto bits = std::bit_cast<std::uint32_t>(keys[index]);
                other_[offsets[(bits >> shift) & 0xffu]++] = index;
            }
        } else {
            // The sign byte: negative keys (bytes 128-255) come first, the
            // most negative (largest byte) first, and as their magnitude
            // order is reversed each negative bucket fills from its end.
            std::uint32_t negative = 0;
            for (std::size_t v = 128; v < 256; ++v) negative += histogram[v];
            std::uint32_t running = negative;
            for (std::size_t v = 0; v < 128; ++v) {
                offsets[v] = running;
                running += histogram[v];
            }
            running = 0;
            for (std::size_t v = 255; v >= 128; --v) {
                running += histogram[v];
                offsets[v] = running;  // one past the bucket's end
            }
            for (const std::uint32_t index : ranks_) {
                const auto bits = std::bit_cast<std::uint32_t>(keys[index]);
                const std::uint32_t v = (bits >> shift) & 0xffu;
                if (v < 128) {
                    other_[offsets[v]++] = index;
                } else {
                    other_[--offsets[v]] = index;
                }
            }
        }
        ranks_.swap(other_);
    }
    return ranks();
}

}  // namespace culling_manager
