#include "game/world/mass_units/mass_unit_bands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kvr::mass_units {

MassUnitViewer MassUnitViewer::moved_to(const Vector3& position) const {
    MassUnitViewer moved = *this;
    moved.matrix.m[3][0] = position.x;
    moved.matrix.m[3][1] = position.y;
    moved.matrix.m[3][2] = position.z;
    return moved;
}

float approximate_sqrt(float x) {
    // Unsigned arithmetic: a key below 1 wraps and shifts as the bits say.
    const std::uint32_t bits = ((std::bit_cast<std::uint32_t>(x) - 0x3F800000u) >> 1) + 0x3F800000u;
    return std::bit_cast<float>(bits);
}

float min_distance_sq(const Viewers& viewers, const Vector3& point) {
    float best = 1e20f;
    for (const MassUnitViewer& viewer : viewers) best = std::min(best, (point - viewer.position()).length_squared());
    return best;
}

bool sphere_visible(const Viewers& viewers, const Vector3& centre, float radius) {
    return std::any_of(viewers.begin(), viewers.end(), [&](const MassUnitViewer& viewer) {
        return std::all_of(viewer.planes.begin(), viewer.planes.end(), [&](const Frustum::Plane& plane) {
            return Vector3::dot(centre - plane.point, plane.normal) >= -radius;
        });
    });
}

void DistanceBand::swap_remove(std::size_t index) {
    if (index + 1 != entries.size()) entries[index] = std::move(entries.back());
    entries.pop_back();
}

DistanceBands::DistanceBands() { set_borders({}); }

void DistanceBands::set_borders(const std::vector<float>& borders) {
    std::vector<std::unique_ptr<DistanceBand>> old = std::move(bands_);
    bands_.clear();
    float min = -open_end;
    for (const float border : borders) {
        if (std::isnan(border)) continue;
        bands_.push_back(std::make_unique<DistanceBand>(DistanceBand{min, border, {}, 0, 0}));
        min = border;
    }
    bands_.push_back(std::make_unique<DistanceBand>(DistanceBand{min, open_end, {}, 0, 0}));
    for (const std::unique_ptr<DistanceBand>& band : old) {
        for (MassUnitEntry& entry : band->entries) insert(std::move(entry));
    }
}

void DistanceBands::insert(MassUnitEntry entry) {
    empty_ = false;
    // A key no band holds (NaN) goes to the last band rather than be lost.
    const auto found = std::find_if(bands_.begin(), bands_.end(),
                                    [&](const std::unique_ptr<DistanceBand>& band) { return band->holds(entry.key); });
    DistanceBand& band = found != bands_.end() ? **found : *bands_.back();
    band.entries.push_back(std::move(entry));
    ++band.added;
}

void DistanceBands::clear() {
    for (const std::unique_ptr<DistanceBand>& band : bands_) {
        band->entries.clear();
        band->cursor = 0;
        band->added = 0;
    }
    empty_ = true;
}

std::size_t DistanceBands::entry_count() const {
    std::size_t count = 0;
    for (const std::unique_ptr<DistanceBand>& band : bands_) count += band->entries.size();
    return count;
}

}  // namespace kvr::mass_units
