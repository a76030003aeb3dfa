// The light records of mass units and the distance bands that file them.
//
// A mass unit that no viewer is near is a MassUnitEntry: position,
// rotation, the squared distance it is filed by (its key) and, when a full
// unit backs it, that unit as a script value. Entries live in the bands of
// a DistanceBands, each band holding the keys between its borders squared,
// so each frame only the bands near a viewer need a full re-check. Removal
// from a band swaps the last entry in: band order is not kept.
//
// Viewers are camera placements: a world matrix (row 3 the position) and
// the camera's six frustum planes in world space.
//
// Plain values; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/frustum.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr::mass_units {

using script::idstring;

struct MassUnitEntry {
    MassUnitEntry() = default;
    MassUnitEntry(const Vector3& position_, const GQuat& rotation_, float key_)
        : position(position_), rotation(rotation_), key(key_) {}

    static constexpr std::uint8_t no_drawer_state = 255;

    Vector3 position;
    GQuat rotation;
    float key = 0.0f;
    // Slot of the instance's script data in its type's table; 0 = none.
    // 32 bits: a type may hold more than 65,535 instances with data.
    std::uint32_t data_index = 0;
    std::uint8_t drawer_state = no_drawer_state;
    // The unit that backs or represents the instance; void when none.
    script::ScriptValue unit;
    // The type name, for instances of the pooled kind only.
    idstring type;
};

struct MassUnitViewer {
    MassUnitViewer() = default;
    MassUnitViewer(const Matrix4& matrix_, const std::array<Frustum::Plane, 6>& planes_)
        : matrix(matrix_), planes(planes_) {}

    Vector3 position() const { return {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]}; }
    // The same orientation and planes, standing at another position.
    MassUnitViewer moved_to(const Vector3& position) const;

    Matrix4 matrix;
    std::array<Frustum::Plane, 6> planes{};
};

using Viewers = std::vector<MassUnitViewer>;

// The root estimate that activation keys are computed with: halves the
// exponent by integer arithmetic on the float's bits; exact for powers of
// four from 1 up. Below 1 the unsigned shift gives a negative value, which
// the keys read as "within reach". Keys decide which band an entry lands
// in, so they never use the exact root.
float approximate_sqrt(float x);

// The smallest squared distance from the point to a viewer; 1e20 without
// viewers.
float min_distance_sq(const Viewers& viewers, const Vector3& point);

// Whether the sphere lies in front of (or on) all six planes of a viewer.
bool sphere_visible(const Viewers& viewers, const Vector3& centre, float radius);

struct DistanceBand {
    // Distances, not squared; a negative min starts the band at zero.
    float min = 0.0f;
    float max = 0.0f;
    std::vector<MassUnitEntry> entries;
    // Index of the next entry a sliced re-check visits.
    std::int32_t cursor = 0;
    // Entries inserted since the last re-check pass.
    std::int32_t added = 0;

    bool holds(float key) const { return (min < 0.0f || key >= min * min) && key <= max * max; }
    // Swaps the last entry into the index and pops.
    void swap_remove(std::size_t index);
};

class DistanceBands {
public:
    static constexpr float open_end = 3.4028235e38f;

    // One band over every distance.
    DistanceBands();

    // Bands (-open_end, b0), (b0, b1), ..., (bn, open_end) over the sorted
    // borders; every entry held before is inserted again.
    void set_borders(const std::vector<float>& borders);
    // Into the first band that holds its key. Every finite key has one.
    void insert(MassUnitEntry entry);
    void clear();

    bool empty() const { return empty_; }
    std::vector<std::unique_ptr<DistanceBand>>& bands() { return bands_; }
    const std::vector<std::unique_ptr<DistanceBand>>& bands() const { return bands_; }
    std::size_t entry_count() const;

private:
    std::vector<std::unique_ptr<DistanceBand>> bands_;
    bool empty_ = true;
};

// The borders of the spawned and pooled kinds.
inline const std::vector<float>& simple_kind_borders() {
    static const std::vector<float> borders = {200.0f,   500.0f,   1000.0f,   2000.0f,   4000.0f,   8000.0f,
                                               16000.0f, 32000.0f, 64000.0f, 128000.0f, 256000.0f, 512000.0f};
    return borders;
}

}  // namespace kvr::mass_units
