// Where a landscape's heights lie in its height map image: what a reader of
// the heights (the landscape itself, the physics height field) keeps so it
// reads the very pixels the patches draw.
//
// A landscape fills a sampler it is handed (Landscape::register_sampler)
// and fills it again whenever its height map is read anew, so registered
// samplers follow map reloads. A registered sampler leaves its landscape's
// list when it is destroyed, and a landscape that goes first forgets its
// samplers, so neither side keeps a dangling pointer. Main thread only.
#pragma once

#include <cstdint>

namespace kvr {

class LandscapeManager;

struct LandscapeSampler {
    LandscapeSampler() = default;
    // A copy is not registered anywhere.
    LandscapeSampler(const LandscapeSampler& other)
        : channel_offset(other.channel_offset),
          pixel_stride(other.pixel_stride),
          width(other.width),
          height(other.height),
          pixels(other.pixels),
          bias(other.bias),
          scale(other.scale) {}
    LandscapeSampler& operator=(const LandscapeSampler&) = delete;
    virtual ~LandscapeSampler();

    std::int32_t channel_offset = 0;  // byte of the height inside a pixel
    std::int32_t pixel_stride = 1;    // bytes per pixel
    std::int32_t width = 0;           // pixels per row
    std::int32_t height = 0;          // rows
    const std::uint8_t* pixels = nullptr;
    float bias = 0.0f;   // height of sample 0 (min_height)
    float scale = 0.0f;  // height added by sample 255 (max_height)

    // The landscape's manager that keeps this sampler filled; null when none.
    LandscapeManager* registered_with = nullptr;
};

}  // namespace kvr
