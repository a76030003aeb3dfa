// Patch placement: which texels of a model's gather image its triangles
// cover, and one sample point per covered texel.
//
// Lightmap t runs down the image while clip-space y runs up, so a corner's
// height is 1 - t; coordinates are clamped to the image, never wrapped, so
// a corner on an edge stays on that edge.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/lighting/radiosity_generator.h"

namespace kvr {

namespace {

Vector3 texel_vector(const Image& image, std::size_t texel) {
    float values[3];
    std::memcpy(values, image.bytes.data() + texel * 4 * sizeof(float), sizeof values);
    return {values[0], values[1], values[2]};
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float fraction(float value) { return value - std::floor(value); }

bool covered(const Image& coverage, std::int32_t width, std::int32_t height, float a, float b) {
    const auto column = static_cast<std::int32_t>(std::floor(fraction(a) * static_cast<float>(width - 1)));
    const auto row =
        static_cast<std::int32_t>(std::floor(fraction(1.0f - b) * static_cast<float>(height - 1)));
    const std::size_t texel =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
    if (row < 0 || column < 0 || (texel + 1) * 4 > coverage.bytes.size()) return false;
    std::uint32_t mark = 0;
    std::memcpy(&mark, coverage.bytes.data() + texel * 4, sizeof mark);
    return mark != 0;
}

}  // namespace

bool RadiosityGenerator::place_triangle(const Vector2 (&corners)[3], std::int32_t width, std::int32_t height,
                                        std::int32_t pass, const Image& coverage, Vector3 (&clip)[3]) {
    float a[3];
    float b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = std::clamp(corners[i].x, 0.0f, 1.0f);
        b[i] = 1.0f - std::clamp(corners[i].y, 0.0f, 1.0f);
    }
    if (pass > 0) {
        const auto [a_min, a_max] = std::minmax({a[0], a[1], a[2]});
        const auto [b_min, b_max] = std::minmax({b[0], b[1], b[2]});
        const float span_a = a_max - a_min;
        const float span_b = b_max - b_min;
        // A line in lightmap space has no width to widen.
        if (!(span_a > 0.0f) || !(span_b > 0.0f)) return false;
        const auto wanted = static_cast<float>(pass);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        const float scale_a = std::round(std::floor(span_a * w)) < wanted ? wanted / w / span_a : 1.0f;
        const float scale_b = std::round(std::floor(span_b * h)) < wanted ? wanted / h / span_b : 1.0f;
        if (scale_a == 1.0f && scale_b == 1.0f) return false;
        const float centre_a = (a[0] + a[1] + a[2]) * 0.33333334f;
        const float centre_b = (b[0] + b[1] + b[2]) * 0.33333334f;
        for (int i = 0; i < 3; ++i) {
            a[i] = centre_a + scale_a * (a[i] - centre_a);
            b[i] = centre_b + scale_b * (b[i] - centre_b);
            if (covered(coverage, width, height, a[i], b[i])) return false;
        }
    }
    for (int i = 0; i < 3; ++i) clip[i] = {2.0f * a[i] - 1.0f, 2.0f * b[i] - 1.0f, 0.0f};
    return true;
}

bool RadiosityGenerator::add_patches(StaticModel& record, const Image& positions, const Image& normals) {
    const std::size_t before = patches_.size();
    const std::int32_t width = positions.format.width;
    const std::int32_t height = positions.format.height;
    const std::size_t texels =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    if (positions.bytes.size() < texels * 16 || normals.bytes.size() < texels * 16 ||
        !(normals.format == positions.format))
        return false;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t texel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const Vector3 p = texel_vector(positions, texel);
            if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
            const Vector3 m = texel_vector(normals, texel);
            const float length = std::sqrt(Vector3::dot(m, m));
            const Vector3 n =
                length < 0.0001f ? Vector3() : Vector3(m.x / length, m.y / length, m.z / length);
            const Vector3 q{p.x + 2.0f * n.x, p.y + 2.0f * n.y, p.z + 2.0f * n.z};
            if (!finite(n) || !finite(q)) {
                patches_.resize(before);
                return false;
            }
            patches_.push_back(Patch{q, n, static_cast<float>(x), static_cast<float>(y), 1.0f, &record});
        }
    }
    return patches_.size() > before;
}

}  // namespace kvr
