#include "render/surfaces/patch_indices.h"

#include <algorithm>
#include <array>

#include "render/render_atom.h"

namespace kvr {

namespace {

// Writes the strip in grid points of one level.
class StripWriter {
public:
    StripWriter(std::int32_t resolution_x, std::int32_t step_x, std::int32_t step_y, std::int32_t n_x,
                std::int32_t n_y, std::vector<std::uint16_t>& out)
        : row_(resolution_x + 1), step_x_(step_x), step_y_(step_y), n_x_(n_x), n_y_(n_y), out_(out) {}

    void point(std::int32_t x, std::int32_t y) {
        out_.push_back(static_cast<std::uint16_t>(x * step_x_ + y * step_y_ * row_));
    }

    // Bands from row y_from towards y_to, the first one from x_from to
    // x_to, each later one back the other way.
    void bands(std::int32_t x_from, std::int32_t x_to, std::int32_t y_from, std::int32_t y_to) {
        const std::int32_t dy = y_to >= y_from ? 1 : -1;
        for (std::int32_t y = y_from; y != y_to; y += dy) {
            const std::int32_t dx = x_to >= x_from ? 1 : -1;
            for (std::int32_t x = x_from;; x += dx) {
                // The lower row of the band first while x grows.
                const std::int32_t low = dy > 0 ? y : y - 1;
                const bool growing = dx > 0;
                point(x, growing ? low : low + 1);
                point(x, growing ? low + 1 : low);
                if (x == x_to) break;
            }
            point(x_to, y + dy);
            point(x_to, y + dy);
            std::swap(x_from, x_to);
        }
    }

    // Side s (0 north, 1 east, 2 south, 3 west): the point a cells from its
    // first corner, on the side (inside false) or one cell into the patch.
    void side_point(int side, std::int32_t a, bool inside) {
        const std::int32_t in = inside ? 1 : 0;
        switch (side) {
            case 0:
                point(a, in);
                break;
            case 1:
                point(n_x_ - in, a);
                break;
            case 2:
                point(n_x_ - a, n_y_ - in);
                break;
            default:
                point(in, n_y_ - a);
                break;
        }
    }

    std::int32_t cells(int side) const { return side % 2 == 0 ? n_x_ : n_y_; }

private:
    std::int32_t row_;
    std::int32_t step_x_;
    std::int32_t step_y_;
    std::int32_t n_x_;
    std::int32_t n_y_;
    std::vector<std::uint16_t>& out_;
};

bool stitched(std::int32_t variant, int side) { return (variant & (1 << side)) != 0; }

// The side the clockwise walk over the variant's stitched sides starts on.
int first_side(std::int32_t variant) {
    using P = CommonPatchIndices;
    if (variant == (P::north | P::west) || variant == (P::north | P::east | P::west)) return 3;
    if (variant == (P::north | P::south | P::west)) return 2;
    for (int side = 0; side < 4; ++side) {
        if (stitched(variant, side)) return side;
    }
    return 0;
}

// The stitching ring over the variant's sides; answers the side it ended on.
int write_ring(StripWriter& strip, std::int32_t variant) {
    const bool all = variant == 15;
    const int start = first_side(variant);
    int side = start;
    std::int32_t a = all ? 2 : 0;
    for (int walked = 0; walked < 4; ++walked) {
        const int current = (start + walked) % 4;
        if (!stitched(variant, current)) continue;
        side = current;
        const bool previous = stitched(variant, (current + 3) % 4);
        const bool next = stitched(variant, (current + 1) % 4);
        const std::int32_t segments = strip.cells(current) / 2 - (previous ? 1 : 0) - (next ? 1 : 0);
        for (std::int32_t k = 0; k < segments; ++k, a += 2) {
            strip.side_point(current, a, false);
            strip.side_point(current, a, true);
            strip.side_point(current, a + 2, false);
            strip.side_point(current, a + 1, true);
        }
        if (next) {
            strip.side_point(current, a, false);
            strip.side_point(current, a, true);
            strip.side_point(current, a + 2, false);
            strip.side_point(current, a + 1, true);
            side = (current + 1) % 4;
            a = 2;
        }
        // Every stitched side of a partial walk is reached before the walk
        // would pass a side that is not stitched; with all four, the
        // corner groups lead back to the start.
        if (all && walked == 3) break;
    }
    strip.side_point(side, a, false);
    strip.side_point(side, a, true);
    return all ? 3 : side;
}

}  // namespace

CommonPatchIndices::CommonPatchIndices(std::int32_t resolution_x, std::int32_t resolution_y, std::int32_t step_x,
                                       std::int32_t step_y, std::int32_t variant)
    : resolution_x_(resolution_x),
      resolution_y_(resolution_y),
      step_x_(std::max(step_x, 1)),
      step_y_(std::max(step_y, 1)),
      variant_(variant & (variant_count - 1)) {
    build();
}

void CommonPatchIndices::build() {
    const std::int32_t n_x = resolution_x_ / step_x_;
    const std::int32_t n_y = resolution_y_ / step_y_;
    std::int32_t variant = variant_;
    // Stitching needs two cells of every side beside the corners' own.
    if (n_x < 4 || n_y < 4) variant = 0;

    indices_.clear();
    indices_.reserve(static_cast<std::size_t>((n_x + 1) * 2 + 2) * static_cast<std::size_t>(n_y) + 8);
    StripWriter strip(resolution_x_, step_x_, step_y_, n_x, n_y, indices_);
    const std::int32_t n = stitched(variant, 0) ? 1 : 0;
    const std::int32_t e = stitched(variant, 1) ? 1 : 0;
    const std::int32_t s = stitched(variant, 2) ? 1 : 0;
    const std::int32_t w = stitched(variant, 3) ? 1 : 0;
    if (variant == 0) {
        strip.bands(0, n_x, 0, n_y);
    } else if (variant == (north | south)) {
        write_ring(strip, north);
        strip.bands(n_x, 0, 1, n_y - 1);
        write_ring(strip, south);
    } else if (variant == (west | east)) {
        write_ring(strip, west);
        write_ring(strip, east);
        strip.bands(n_x - 1, 1, n_y, 0);
    } else {
        switch (write_ring(strip, variant)) {
            case 3:
                strip.bands(w, n_x - e, n, n_y - s);
                break;
            case 0:
                strip.bands(n_x - e, w, n, n_y - s);
                break;
            case 1:
                strip.bands(n_x - e, w, n_y - s, n);
                break;
            default:
                strip.bands(w, n_x - e, n_y - s, n);
                break;
        }
    }

    const std::int32_t d = w + e;
    primitive_count_ = (n_y / 2 * 4 - d * 6 + 2) * (n + s) + ((1 - w) + (1 - e) + n_x) * (n_y - n - s) * 2 +
                       (n_x / 2 * 4 + 2) * d - 2;
    // The buffer's size is fixed by the count; what the strip leaves
    // repeats its last point and is never drawn.
    const auto size = static_cast<std::size_t>(primitive_count_ + 4);
    const std::uint16_t last = indices_.empty() ? 0 : indices_.back();
    indices_.resize(size, last);
}

void CommonPatchIndices::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_strip;
    index_count = primitive_count_ + 4;
}

void CommonPatchIndices::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    const auto size = static_cast<std::int32_t>(indices_.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t at = first + i;
        destination[i] = at >= 0 && at < size ? indices_[static_cast<std::size_t>(at)] : 0;
    }
}

}  // namespace kvr
