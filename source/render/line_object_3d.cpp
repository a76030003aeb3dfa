#include "render/line_object_3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/render_device.h"
#include "render/render_method_library.h"

namespace kvr {

namespace {

const script::idstring gouraud_template("GOURAUD");
const script::idstring debug_lines_tag("debug_lines");

constexpr std::int32_t default_layer = 1;
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

static_assert(sizeof(LineVertex) == LineObject3D::vertex_bytes, "vertices are written as they are stored");

Vector3 on_circle(const Vector3& centre, const Vector3& u, const Vector3& v, float radius, float angle) {
    return centre + (u * std::cos(angle) + v * std::sin(angle)) * radius;
}

// A ring's segment count: the sphere's, scaled by the ring radius over the
// sphere radius and rounded.
std::int32_t scaled_segments(std::int32_t segments, float ring_radius, float radius) {
    return static_cast<std::int32_t>(std::lround(static_cast<float>(segments) * ring_radius / radius));
}

}  // namespace

// One batch of lines: its vertices, the geometry producer the device reads
// them through, and the atom that draws them.
struct LineObject3D::Batch final : GeometryProducer {
    std::vector<LineVertex> vertices;
    RenderAtom atom;

    Batch() {
        atom.render_layer = default_layer;
        atom.primitive_kind = primitive_line_list;
        atom.geometry.push_back(this);
        atom.tag = debug_lines_tag;
    }

    std::int32_t storage_kind() const override { return 1; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({vertex_format_float3, vertex_usage_position});
        layout.push_back({vertex_format_color, vertex_usage_color});
        vertex_count = static_cast<std::int32_t>(vertices.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        const auto size = static_cast<std::int64_t>(vertices.size());
        const std::int64_t begin = std::clamp<std::int64_t>(first, 0, size);
        const std::int64_t end = std::clamp<std::int64_t>(begin + std::max(count, 0), begin, size);
        if (end > begin)
            std::memcpy(destination, vertices.data() + begin, static_cast<std::size_t>(end - begin) * sizeof(LineVertex));
    }
};

LineObject3D::LineObject3D() = default;
LineObject3D::~LineObject3D() = default;

bool LineObject3D::add_line(const Vector3& from, const Vector3& to, std::uint32_t argb) {
    if (!accepts_lines || vertex_total_ * vertex_bytes >= max_vertex_bytes) return false;
    if (batches_.empty() || batches_.back()->vertices.size() > static_cast<std::size_t>(flush_vertex_count))
        batches_.push_back(std::make_unique<Batch>());
    std::vector<LineVertex>& vertices = batches_.back()->vertices;
    vertices.push_back({from, argb});
    vertices.push_back({to, argb});
    vertex_total_ += 2;
    return true;
}

namespace {

// A closed polygon of `segments` lines; false when a line was dropped.
template <class AddLine>
bool add_ring(AddLine&& add_line, const Vector3& centre, const Vector3& u, const Vector3& v, float radius,
              std::int32_t segments) {
    if (segments < 1) return true;
    const Vector3 start = on_circle(centre, u, v, radius, 0.0f);
    Vector3 previous = start;
    for (std::int32_t i = 1; i <= segments; ++i) {
        const Vector3 point =
            i == segments ? start : on_circle(centre, u, v, radius, two_pi * static_cast<float>(i) / segments);
        if (!add_line(previous, point)) return false;
        previous = point;
    }
    return true;
}

// An open arc from angle 0 to pi in the plane of u and v.
template <class AddLine>
bool add_half_ring(AddLine&& add_line, const Vector3& centre, const Vector3& u, const Vector3& v, float radius,
                   std::int32_t segments) {
    Vector3 previous = on_circle(centre, u, v, radius, 0.0f);
    for (std::int32_t i = 1; i <= segments; ++i) {
        const Vector3 point =
            on_circle(centre, u, v, radius, std::numbers::pi_v<float> * static_cast<float>(i) / segments);
        if (!add_line(previous, point)) return false;
        previous = point;
    }
    return true;
}

}  // namespace

void LineObject3D::add_circle(const Vector3& centre, float radius, std::int32_t segments, std::uint32_t argb,
                              const Vector3& axis) {
    Vector3 u, v;
    Vector3::orthonormal_basis(axis.normalized(), u, v);
    add_ring([&](const Vector3& a, const Vector3& b) { return add_line(a, b, argb); }, centre, u, v, radius,
             segments);
}

void LineObject3D::add_sphere(const Vector3& centre, float radius, std::uint32_t argb, std::int32_t segments,
                              std::int32_t rings) {
    if (rings < 1 || !(radius > 0.0f) || !std::isfinite(radius)) return;
    auto line = [&](const Vector3& a, const Vector3& b) { return add_line(a, b, argb); };
    // Each axis with two vectors spanning the plane perpendicular to it: z, y, x.
    const Vector3 axes[3][3] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                                {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const auto& axis : axes) {
        if (!add_ring(line, centre, axis[1], axis[2], radius, segments)) return;
    }
    for (std::int32_t i = 1; i < rings; ++i) {
        const float d = radius * static_cast<float>(i) / static_cast<float>(rings);
        const float ring_radius = std::sqrt(radius * radius - d * d);
        const std::int32_t ring_segments = scaled_segments(segments, ring_radius, radius);
        for (const auto& axis : axes) {
            for (const float side : {d, -d}) {
                if (!add_ring(line, centre + axis[0] * side, axis[1], axis[2], ring_radius, ring_segments)) return;
            }
        }
    }
}

void LineObject3D::add_hemisphere(const Vector3& centre, float radius, const Vector3& direction, std::uint32_t argb,
                                  std::int32_t segments, std::int32_t rings) {
    if (rings < 1 || !(radius > 0.0f) || !std::isfinite(radius)) return;
    auto line = [&](const Vector3& a, const Vector3& b) { return add_line(a, b, argb); };
    const Vector3 n = direction.normalized();
    Vector3 u, v;
    Vector3::orthonormal_basis(n, u, v);
    const std::int32_t half = std::max(segments / 2, 1);
    if (!add_ring(line, centre, u, v, radius, segments)) return;
    if (segments >= 1) {
        if (!add_half_ring(line, centre, u, n, radius, half)) return;
        if (!add_half_ring(line, centre, v, n, radius, half)) return;
    }
    for (std::int32_t i = 1; i < rings; ++i) {
        const float d = radius * static_cast<float>(i) / static_cast<float>(rings);
        const float ring_radius = std::sqrt(radius * radius - d * d);
        if (!add_ring(line, centre + n * d, u, v, ring_radius, scaled_segments(segments, ring_radius, radius))) return;
    }
}

void LineObject3D::add_cylinder(const Vector3& a, const Vector3& b, float radius, std::uint32_t argb,
                                std::int32_t segments, std::int32_t circles, std::int32_t lines) {
    auto line = [&](const Vector3& p, const Vector3& q) { return add_line(p, q, argb); };
    const Vector3 axis = b - a;
    Vector3 u, v;
    Vector3::orthonormal_basis(axis.normalized(), u, v);
    for (std::int32_t k = 0; k < circles; ++k) {
        const float t = circles == 1 ? 0.5f : static_cast<float>(k) / static_cast<float>(circles - 1);
        if (!add_ring(line, a + axis * t, u, v, radius, segments)) return;
    }
    for (std::int32_t i = 0; i < lines; ++i) {
        const Vector3 offset = on_circle(Vector3(), u, v, radius, two_pi * static_cast<float>(i) / lines);
        if (!add_line(a + offset, b + offset, argb)) return;
    }
}

void LineObject3D::add_cone(const Vector3& apex, const Vector3& base, float radius, std::uint32_t argb,
                            std::int32_t segments, std::int32_t lines) {
    auto line = [&](const Vector3& p, const Vector3& q) { return add_line(p, q, argb); };
    Vector3 u, v;
    Vector3::orthonormal_basis((apex - base).normalized(), u, v);
    if (!add_ring(line, base, u, v, radius, segments)) return;
    for (std::int32_t i = 0; i < lines; ++i) {
        if (!add_line(apex, on_circle(base, u, v, radius, two_pi * static_cast<float>(i) / lines), argb)) return;
    }
}

void LineObject3D::add_plane(const Vector3& point, const Vector3& normal, float half_size, std::uint32_t argb,
                             std::int32_t divisions) {
    if (divisions < 1) return;
    const Vector3 n = normal.normalized();
    Vector3 u, v;
    Vector3::orthonormal_basis(n, u, v);
    for (std::int32_t k = 0; k <= divisions; ++k) {
        const float t = -half_size + 2.0f * half_size * static_cast<float>(k) / static_cast<float>(divisions);
        if (!add_line(point + u * t - v * half_size, point + u * t + v * half_size, argb)) return;
        if (!add_line(point + v * t - u * half_size, point + v * t + u * half_size, argb)) return;
    }
    add_line(point, point + n * half_size, argb);
}

void LineObject3D::clear() {
    // The first batch stays, emptied, so that a frame's lines reuse its room.
    if (batches_.size() > 1) batches_.resize(1);
    if (!batches_.empty()) batches_.front()->vertices.clear();
    vertex_total_ = 0;
}

std::int32_t LineObject3D::batch_count() const {
    return vertex_total_ == 0 ? 0 : static_cast<std::int32_t>(batches_.size());
}

const std::vector<LineVertex>& LineObject3D::batch(std::int32_t index) const {
    return batches_.at(static_cast<std::size_t>(index))->vertices;
}

void LineObject3D::render(RenderDevice& device) {
    const RenderTemplate* lines_template = RenderMethodLibrary::instance().find(gouraud_template);
    for (const auto& batch : batches_) {
        if (batch->vertices.empty()) continue;
        batch->atom.render_template = lines_template;
        batch->atom.primitive_count = static_cast<std::int32_t>(batch->vertices.size() / 2);
        device.render_atom(batch->atom);
    }
}

}  // namespace kvr
