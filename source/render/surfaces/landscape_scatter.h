// What a landscape's `scatter` elements ask to be placed over it: a scatter
// map (an image of the static maps cache) whose pixel values select
// palettes of mass-unit types, each with a density, a slope limit, a
// spacing radius and an orientation rule.
//
//   <scatter map="forest">
//     <palette start="10" end="200" density_scale_start="0.5" density_scale_end="1">
//       <unit name="tree" density="2" max_slope="30" normal_clamp="20" radius="150" rotation="random"/>
//     </palette>
//   </scatter>
//
// Densities are instances per 10,000 square world units at factor 1.
// Faulty parts are dropped silently: an entry without "map", a palette
// without "start" or "end", and a palette any of whose units lacks "name"
// or "density".
//
// Placement (scatter_landscape) walks the scatter map pixel by pixel and
// spawns mass units through the spawn handler that the world fills, spaced
// by their radii and kept off slopes steeper than their limit, within a
// budget of work for the whole landscape. It draws
// from the C random generator (15-bit values), so its result follows the
// generator's state. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

struct CachedImage;
class Landscape;
class XMLNode;

struct ScatterUnit {
    enum Rotation : std::int32_t { none = 0, random = 1, align_to_gravity = 2 };

    script::idstring name;
    float density = 0.0f;
    // cos(max_slope); -1: no limit.
    float min_up = -1.0f;
    // Largest tilt of the up axis from the vertical, radians; pi: none.
    float normal_clamp = 3.1415927f;
    // Spacing radius; 0: no spacing test.
    float radius = 0.0f;
    Rotation rotation = none;
};

struct ScatterPalette {
    std::vector<ScatterUnit> units;
    // The pixel values covered, start <= end.
    std::uint8_t start = 0;
    std::uint8_t end = 0;
    float density_scale_start = 1.0f;
    float density_scale_end = 1.0f;
};

struct ScatterEntry {
    std::vector<ScatterPalette> palettes;
    script::idstring map;
    // The largest radius of any unit of any palette.
    float max_radius = 0.0f;
};

// The entry of a `scatter` element; none without "map".
std::optional<ScatterEntry> read_scatter(const XMLNode& element);

using ScatterSpawn = std::function<void(script::idstring type, const Vector3& position, const GQuat& rotation)>;

// What the landscape asks of the libraries above it: the mass units'
// spawn, filled by the world's registration. Empty: none.
struct ScatterHandlers {
    ScatterSpawn spawn_mass_unit;
};
ScatterHandlers& scatter_handlers();

// The unit normal of the landscape's cell triangle under the map point, in
// the landscape's local space, pointing up; zero for a degenerate one.
Vector3 terrain_normal(const Landscape& landscape, const Vector2& map);
// The orientation of a unit standing on ground of normal n, by the unit's
// clamp and rotation rule (a "random" one draws from the generator).
GQuat scatter_rotation(Vector3 n, const ScatterUnit& unit);
// The work that the scatter of one landscape may take, all its entries
// together: a try at placing a unit costs 1, and each placed unit a try is
// held against for spacing 1 more. Spaced units meet a few dozen others a
// try, so a forest of some hundred thousand trees fits; units too small to
// keep apart meet every unit near them and end here.
constexpr std::int64_t scatter_work_budget = std::int64_t{1} << 22;

// Places the entry's units over the landscape from its scatter map, taking
// its work from `budget`. When the budget runs out the placing stops there,
// with a warning naming the map and the units placed.
void scatter_landscape(const Landscape& landscape, const ScatterEntry& entry, const CachedImage& map,
                       const ScatterSpawn& spawn, std::int64_t& budget);

}  // namespace kvr
