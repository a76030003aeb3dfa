#include "render/surfaces/landscape_scatter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>

#include "render/image_cache.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

namespace scatter_xml {

const script::idstring map("map");
const script::idstring palette("palette");
const script::idstring unit("unit");
const script::idstring start("start");
const script::idstring end("end");
const script::idstring density_scale_start("density_scale_start");
const script::idstring density_scale_end("density_scale_end");
const script::idstring name("name");
const script::idstring density("density");
const script::idstring max_slope("max_slope");
const script::idstring normal_clamp("normal_clamp");
const script::idstring radius("radius");
const script::idstring rotation("rotation");

}  // namespace scatter_xml

constexpr float degrees_to_radians = 3.1415927f / 180.0f;
constexpr float pi = 3.1415927f;
// A pixel's count beyond this is bad data, not a forest: it would hang.
constexpr float max_count_per_pixel = 100000.0f;

// The C generator's value in the range 0 ... 32767 of the original
// generator, so that rand15() / 32767 reaches 1.
float unit_random() { return static_cast<float>(std::rand() & 0x7FFF) / 32767.0f; }

// Rotates the vector (perpendicular to the unit axis) about the axis.
Vector3 turned(const Vector3& v, const Vector3& axis, float angle) {
    return v * std::cos(angle) + Vector3::cross(axis, v) * std::sin(angle);
}

bool near_axis(const Vector3& n, float x, float y, float z) {
    return std::abs(std::abs(n.x) - x) <= 0.1f && std::abs(std::abs(n.y) - y) <= 0.1f &&
           std::abs(std::abs(n.z) - z) <= 0.1f;
}

struct Sphere {
    Vector3 centre;
    float radius;
};

// False (the palette is dropped) without "name" or "density".
bool read_unit(const XMLNode& element, ScatterUnit& unit) {
    namespace x = scatter_xml;
    if (!element.read_id(unit.name, x::name) ||
        !read_finite_float(element, unit.density, x::density, "Landscape"))
        return false;
    float degrees = 0.0f;
    if (element.read_float(degrees, x::max_slope)) unit.min_up = std::cos(degrees * degrees_to_radians);
    if (element.read_float(degrees, x::normal_clamp)) unit.normal_clamp = degrees * degrees_to_radians;
    read_finite_float(element, unit.radius, x::radius, "Landscape");
    // Any other word turns no unit (an unknown one says so).
    static constexpr const char* rotations[] = {"random", "align_to_gravity", "none", ""};
    static constexpr ScatterUnit::Rotation turns[] = {ScatterUnit::random, ScatterUnit::align_to_gravity,
                                                      ScatterUnit::none, ScatterUnit::none};
    unit.rotation = ScatterUnit::none;
    element.read_choice(unit.rotation, x::rotation, rotations, turns);
    return true;
}

// False (the palette is dropped) without "start" or "end", or for a unit
// that fails; the radii of the units read raise max_radius either way.
bool read_palette(const XMLNode& element, ScatterPalette& palette, float& max_radius) {
    namespace x = scatter_xml;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!element.read_int(start, x::start) || !element.read_int(end, x::end)) return false;
    // Each value keeps its low 8 bits.
    const auto low = static_cast<std::uint8_t>(start & 0xFF);
    const auto high = static_cast<std::uint8_t>(end & 0xFF);
    palette.start = std::min(low, high);
    palette.end = std::max(low, high);
    read_finite_float(element, palette.density_scale_start, x::density_scale_start, "Landscape");
    read_finite_float(element, palette.density_scale_end, x::density_scale_end, "Landscape");
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != x::unit) continue;
        ScatterUnit unit;
        if (!read_unit(**it, unit)) return false;
        // Units read before a failing one still widen the spacing blocks.
        max_radius = std::max(max_radius, unit.radius);
        palette.units.push_back(unit);
    }
    return true;
}

}  // namespace

std::optional<ScatterEntry> read_scatter(const XMLNode& element) {
    namespace x = scatter_xml;
    ScatterEntry entry;
    if (!element.read_id(entry.map, x::map)) return std::nullopt;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != x::palette) continue;
        ScatterPalette palette;
        if (read_palette(**it, palette, entry.max_radius)) entry.palettes.push_back(std::move(palette));
    }
    return entry;
}

}  // namespace kvr

namespace kvr {

ScatterHandlers& scatter_handlers() { return Registry::instance().handlers<ScatterHandlers>(); }

Vector3 terrain_normal(const Landscape& landscape, const Vector2& map) {
    const LandscapeManager& manager = landscape.manager();
    const auto x0 = static_cast<std::int32_t>(map.x);
    const auto y0 = static_cast<std::int32_t>(map.y);
    const bool lower = map.x - static_cast<float>(x0) > map.y - static_cast<float>(y0);
    const std::int32_t cx = lower ? x0 + 1 : x0;
    const std::int32_t cy = lower ? y0 : y0 + 1;
    const Vector2 cell = manager.cell_size;
    const auto local = [&](std::int32_t u, std::int32_t v) {
        return Vector3{static_cast<float>(u) * cell.x, static_cast<float>(v) * cell.y, landscape.map_height(u, v)};
    };
    const Vector3 origin = local(x0, y0);
    Vector3 n = Vector3::cross(local(x0 + 1, y0 + 1) - origin, local(cx, cy) - origin);
    if (n.z < 0.0f) n = n * -1.0f;
    return n.normalized();
}

GQuat scatter_rotation(Vector3 n, const ScatterUnit& unit) {
    const float c = unit.normal_clamp;
    if (c != pi && std::cos(c) > n.z) {
        const float a = std::atan2(n.y, n.x);
        n = {std::sin(c) * std::cos(a), std::sin(c) * std::sin(a), std::cos(c)};
    }
    Vector3 x_axis;
    Vector3 y_axis;
    if (near_axis(n, 1.0f, 0.0f, 0.0f)) {
        x_axis = Vector3::cross(n, {0, 0, 1}).normalized();
        y_axis = Vector3::cross(x_axis, n).normalized();
    } else {
        y_axis = Vector3::cross(n, {1, 0, 0}).normalized();
        x_axis = Vector3::cross(y_axis, n).normalized();
    }
    if (unit.rotation == ScatterUnit::random) {
        const float angle = static_cast<float>(std::rand() & 0x7FFF) * 0.0001917535f;
        x_axis = turned(x_axis, n, angle);
        y_axis = turned(y_axis, n, angle);
    } else if (unit.rotation == ScatterUnit::align_to_gravity && !near_axis(n, 0.0f, 0.0f, 1.0f)) {
        const Vector3 g{0, 0, -1};
        const Vector3 d = (g - n * Vector3::dot(g, n)).normalized();
        const float angle = std::acos(std::clamp(Vector3::dot(d, x_axis), -1.0f, 1.0f));
        const Vector3 axis = Vector3::dot(d, y_axis) > 0.0f ? n : n * -1.0f;
        x_axis = turned(x_axis, axis, angle);
        y_axis = turned(y_axis, axis, angle);
    }
    Matrix4 basis;
    const Vector3 rows[3] = {x_axis, y_axis, n};
    for (int r = 0; r < 3; ++r) {
        basis.m[r][0] = rows[r].x;
        basis.m[r][1] = rows[r].y;
        basis.m[r][2] = rows[r].z;
    }
    GQuat rotation;
    rotation.set_from_rotation_matrix(basis);
    return rotation;
}

void scatter_landscape(const Landscape& landscape, const ScatterEntry& entry, const CachedImage& map,
                       const ScatterSpawn& spawn, std::int64_t& budget) {
    const std::int32_t mw = map.width;
    const std::int32_t mh = map.height;
    if (mw <= 0 || mh <= 0 || map.bytes_per_pixel < 3 || budget <= 0) return;
    std::int64_t placed = 0;
    // Takes the work of one try; false, once, when the budget is spent.
    const auto afford = [&](std::int64_t work) {
        budget -= work;
        if (budget > 0) return true;
        script::warn("Landscape", "The scatter map \"" + entry.map.text() + "\" asks for more work than a level takes; " +
                                      std::to_string(placed) + " units were placed");
        return false;
    };
    const Vector2 size = landscape.size();
    const Vector2 heights = landscape.map_size();
    const Vector2 pixel{size.x / static_cast<float>(mw), size.y / static_cast<float>(mh)};
    const float base = pixel.x * pixel.y * 0.0001f;
    // Pixels a block a side; a block wider than the map is the map.
    const auto pixels_per_block = [&](float pixel_size, std::int32_t limit) {
        if (!(entry.max_radius > 0.0f)) return 1;
        const float count = std::ceil(2.0f * entry.max_radius / pixel_size);
        return count < static_cast<float>(limit) ? std::max(1, static_cast<std::int32_t>(count)) : limit;
    };
    const std::int32_t cols = pixels_per_block(pixel.x, mw);
    const std::int32_t rows = pixels_per_block(pixel.y, mh);
    const std::int32_t blocks_x = (mw + cols - 1) / cols;
    const Vector2 cell{heights.x / static_cast<float>(mw), heights.y / static_cast<float>(mh)};

    // The placed spheres of the current and the previous block row.
    std::deque<std::vector<Sphere>> lists;
    std::vector<Sphere>* own = nullptr;
    std::vector<std::vector<Sphere>*> near;
    for (std::int32_t y = 0; y < mh; ++y) {
        const std::int32_t block_row = y / rows;
        const std::size_t row_base = block_row > 0 ? static_cast<std::size_t>(blocks_x) : 0;
        for (std::int32_t x = 0; x < mw; ++x) {
            const std::uint8_t value = map.pixel(x, mh - 1 - y)[2];
            std::int32_t flags = y == 0 ? 4 : y == mh - 1 ? 8 : 0;
            flags |= x == 0 ? 1 : x == mw - 1 ? 2 : 0;
            if (x % cols == 0) {
                if (y % rows == 0) {
                    if (lists.size() >= 2 * static_cast<std::size_t>(blocks_x)) {
                        for (std::int32_t i = 0; i < blocks_x; ++i) lists.pop_front();
                    }
                    lists.emplace_back();
                }
                const auto bx = static_cast<std::size_t>(x / cols);
                const auto at = [&](std::size_t index) -> std::vector<Sphere>* {
                    return index < lists.size() ? &lists[index] : nullptr;
                };
                own = at(row_base + bx);
                near.clear();
                const std::vector<Sphere>* candidates[] = {
                    own,
                    bx > 0 ? at(row_base + bx - 1) : nullptr,
                    block_row > 0 ? at(bx) : nullptr,
                    block_row > 0 && bx > 0 ? at(bx - 1) : nullptr,
                    block_row > 0 && bx + 1 < static_cast<std::size_t>(blocks_x) ? at(bx + 1) : nullptr,
                    bx + 1 < static_cast<std::size_t>(blocks_x) ? at(row_base + bx + 1) : nullptr,
                };
                for (const std::vector<Sphere>* list : candidates) {
                    if (list != nullptr) near.push_back(const_cast<std::vector<Sphere>*>(list));
                }
            }
            const Vector2 sample{static_cast<float>(x) * cell.x, static_cast<float>(y) * cell.y};
            for (const ScatterPalette& palette : entry.palettes) {
                if (value < palette.start || value > palette.end) continue;
                // One value only: the start's factor.
                const float t = palette.end == palette.start
                                    ? 0.0f
                                    : static_cast<float>(value - palette.start) / static_cast<float>(palette.end - palette.start);
                const float factor = (1.0f - t) * palette.density_scale_start + t * palette.density_scale_end;
                float pixel_base = base;
                float start_x = cell.x / 2.0f;
                float width_x = cell.x;
                float start_y = cell.y / 2.0f;
                float width_y = cell.y;
                if (flags & 1) start_x = 0.0f, width_x = cell.x / 2.0f, pixel_base /= 2.0f;
                if (flags & 2) width_x = cell.x / 2.0f, pixel_base /= 2.0f;
                if (flags & 4) start_y = 0.0f, width_y = cell.y / 2.0f, pixel_base /= 2.0f;
                if (flags & 8) width_y = cell.y / 2.0f, pixel_base /= 2.0f;
                for (const ScatterUnit& unit : palette.units) {
                    float count = std::min(factor * unit.density * pixel_base, max_count_per_pixel);
                    while (count > 0.0f) {
                        if (count < 1.0f && !(unit_random() < count)) break;
                        for (int attempt = 0; attempt < 3; ++attempt) {
                            std::int64_t work = 1;
                            if (unit.radius > 0.0f) {
                                for (const std::vector<Sphere>* list : near) work += static_cast<std::int64_t>(list->size());
                            }
                            if (!afford(work)) return;
                            const float offset_x = unit_random() * width_x - start_x;
                            const float offset_y = unit_random() * width_y - start_y;
                            const Vector2 m{sample.x + offset_x, sample.y + offset_y};
                            const Vector3 position = landscape.map_to_world(m);
                            if (unit.radius > 0.0f) {
                                const bool crowded = std::any_of(near.begin(), near.end(), [&](const std::vector<Sphere>* list) {
                                    return std::any_of(list->begin(), list->end(), [&](const Sphere& sphere) {
                                        return unit.radius + sphere.radius > (position - sphere.centre).length();
                                    });
                                });
                                if (crowded) continue;
                                own->push_back({position, unit.radius});
                            }
                            const Vector3 n = terrain_normal(landscape, m);
                            if (n.z < unit.min_up) continue;
                            spawn(unit.name, position, scatter_rotation(n, unit));
                            ++placed;
                            break;
                        }
                        count -= 1.0f;
                    }
                }
            }
        }
    }
}

}  // namespace kvr
