// What the lightmap files share with their tests: the dilation that grows
// a lightmap's covered texels into its empty ones before it is saved.
#pragma once

#include <cstdint>

namespace kvr {

struct Image;

// `passes` passes over the top level: each empty (all-zero) texel takes
// the per-channel average of its non-empty neighbours above, below, left
// and right (edges clamped), all read from the pass before. Float formats
// average as floats, the others byte by byte; block-compressed images and
// images with short bytes are left alone.
void dilate_image(Image& image, std::int32_t passes);

}  // namespace kvr
