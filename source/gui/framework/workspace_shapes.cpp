#include "gui/framework/workspace_shapes.h"

#include <algorithm>
#include <cmath>

#include "render/render_device.h"
#include "render/texture.h"
#include "render/vertex_streams.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

const Vector2 whole_uv[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};

WorkspaceColorVertex without_uv(const WorkspaceVertex& v) { return {v.x, v.y, v.z, v.color}; }

// Hands the atom over unless it has nothing to draw.
void hand_over(RenderDevice* device, RenderAtom& atom, WorkspaceTemplate& entry, std::int32_t primitives,
               float depth) {
    atom.primitive_count = primitives;
    atom.sort_depth = depth;
    if (primitives <= 0) return;
    entry.refresh(atom);
    device->render_atom(atom);
}

// The polyline corners, shared scratch storage (main thread only).
std::vector<Vector2> polyline_left;
std::vector<Vector2> polyline_right;

Vector2 moved_by(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }

Vector2 unit_direction(const Vector2& from, const Vector2& to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return {0.0f, 0.0f};
    return {dx / length, dy / length};
}

// Where p1 + t d1 meets p2 + s d2; the midpoint of p1 and p2 for parallel
// or zero directions.
Vector2 intersection(const Vector2& p1, const Vector2& d1, const Vector2& p2, const Vector2& d2) {
    const float den = d1.y * d2.x - d1.x * d2.y;
    if (den == 0.0f) return {(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f};
    const float t = (d2.x * (p2.y - p1.y) - d2.y * (p2.x - p1.x)) / den;
    return {p1.x + t * d1.x, p1.y + t * d1.y};
}

}  // namespace

void workspace_color_vertex_layout(VertexLayout& layout) {
    layout = {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::color, StreamUsage::color0}};
}

// WorkspaceRect

void WorkspaceRect::vertex_layout(VertexLayout& layout) const { workspace_color_vertex_layout(layout); }

void WorkspaceRect::write_vertices(void* destination) const {
    WorkspaceVertex quad[6];
    WorkspaceQuad::build(*this, whole_uv).write(quad);
    auto* out = static_cast<WorkspaceColorVertex*>(destination);
    for (const WorkspaceVertex& vertex : quad) *out++ = without_uv(vertex);
}

WorkspaceRect::WorkspaceRect(const Vector2& size, Color color) {
    set_up_workspace_atom(atom_, *this, producer_, "WorkspaceRect");
    atom_.primitive_count = 2;
    set_color(color);
    set_size(size);
    update_render_template(script::interned<"Gouraud">());
}

WorkspaceRect::~WorkspaceRect() = default;

void WorkspaceRect::render(RenderDevice* device) {
    if (is_culled()) return;
    hand_over(device, atom_, template_, 2, view_depth());
}

// WorkspaceVideo

void WorkspaceVideo::vertex_layout(VertexLayout& layout) const { workspace_vertex_layout(layout); }

void WorkspaceVideo::write_vertices(void* destination) const {
    const Vector2 corner = frame_uv();
    const Vector2 uv[4] = {{0.0f, 0.0f}, {corner.x, 0.0f}, {0.0f, corner.y}, corner};
    WorkspaceQuad::build(*this, uv).write(static_cast<WorkspaceVertex*>(destination));
}

WorkspaceVideo::WorkspaceVideo(const Vector2& size, const Vector2& frame) : frame_size(frame) {
    set_up_workspace_atom(atom_, *this, producer_, "WorkspaceVideo");
    atom_.primitive_count = 2;
    set_size(size);
    update_render_template(script::interned<"Gouraud">());
    shader_parameters().states.first_flag = true;
}

WorkspaceVideo::~WorkspaceVideo() = default;

void WorkspaceVideo::choose_render_template() {
    WorkspaceTemplate::choose(atom_, script::idstring(video_texture == nullptr ? "Gouraud" : "Sprite"));
}

Vector2 WorkspaceVideo::frame_uv() const {
    if (video_texture == nullptr) return {0.0f, 0.0f};
    const TextureFormat& format = video_texture->format();
    const float u = format.width > 0 ? (frame_size.x - 0.5f) / static_cast<float>(format.width) : 0.0f;
    const float v = format.height > 0 ? (frame_size.y - 0.5f) / static_cast<float>(format.height) : 0.0f;
    return {u, v};
}

void WorkspaceVideo::render(RenderDevice* device) {
    // Until a video lends its texture there is no picture to show.
    if (video_texture == nullptr || is_culled()) return;
    hand_over(device, atom_, template_, 2, view_depth());
}

// WorkspacePolyline

void WorkspacePolyline::vertex_layout(VertexLayout& layout) const { workspace_color_vertex_layout(layout); }

void WorkspacePolyline::write_vertices(void* destination) const {
    const std::vector<Vector2>& p = points;
    const std::size_t n = p.size();
    // The points may have changed since the device sized its buffer: never
    // write more segments than the atom's primitive count holds.
    const std::int32_t segments = std::min(segment_count(), atom_.primitive_count / 2);
    if (segments <= 0) return;
    const float half = line_width * 0.5f;
    polyline_left.resize(n);
    polyline_right.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2& before = p[(i + n - 1) % n];
        const Vector2& after = p[(i + 1) % n];
        const Vector2 d_in = unit_direction(before, p[i]);
        const Vector2 d_out = unit_direction(p[i], after);
        polyline_left[i] = moved_by(p[i], intersection({-d_in.y * half, d_in.x * half}, d_in,
                                                       {-d_out.y * half, d_out.x * half}, d_out));
        polyline_right[i] = moved_by(p[i], intersection({d_in.y * half, -d_in.x * half}, d_in,
                                                        {d_out.y * half, -d_out.x * half}, d_out));
    }
    const std::uint32_t argb = color().to_argb();
    auto* out = static_cast<WorkspaceColorVertex*>(destination);
    auto put = [&out, argb](const Vector2& corner) { *out++ = {corner.x, corner.y, 0.0f, argb}; };
    for (std::int32_t k = 0; k < segments; ++k) {
        const std::size_t a = static_cast<std::size_t>(k);
        const std::size_t b = (a + 1) % n;
        put(polyline_left[a]);
        put(polyline_left[b]);
        put(polyline_right[a]);
        put(polyline_right[a]);
        put(polyline_left[b]);
        put(polyline_right[b]);
    }
}

WorkspacePolyline::WorkspacePolyline(const Vector2& size, Color color) {
    set_up_workspace_atom(atom_, *this, producer_, "WorkspacePolyline");
    atom_.primitive_count = 0;
    set_color(color);
    set_size(size);
    update_render_template(script::interned<"Gouraud">());
}

WorkspacePolyline::~WorkspacePolyline() = default;

std::int32_t WorkspacePolyline::segment_count() const {
    const auto n = static_cast<std::int32_t>(points.size());
    if (n < 2) return 0;
    return closed ? n : n - 1;
}

void WorkspacePolyline::render(RenderDevice* device) {
    if (is_culled()) return;
    hand_over(device, atom_, template_, 2 * segment_count(), view_depth());
}

}  // namespace kvr
