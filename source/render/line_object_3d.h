// Debug lines: coloured line segments that code anywhere can add and that
// are drawn with the frame.
//
// Lines collect in batches of at most a little over 30000 vertices (a batch
// is closed, flushed, once it holds more than 30000); once 32,000,000 bytes
// of vertices (16 bytes each: position and ARGB colour) are queued, further
// lines are dropped until the object is cleared. While `accepts_lines` is
// clear, lines are dropped and those held stay. The shape helpers add their
// lines through add_line, so the same rules hold for them; a shape stops
// adding as soon as a line is dropped.
//
// render hands one line-list atom per batch to the device, in the default
// layer ("ambient", id 1) with the built-in template "GOURAUD". The atoms
// and the batches' geometry belong to the object; clear them only outside a
// scene (between the device's end_scene and the next begin_scene).
//
// The render system makes five global instances, published in debug_lines
// while it exists. Main thread only. Nothing here throws but batch().
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "utility/math/math_types.h"

namespace kvr {

class RenderDevice;

struct LineVertex {
    Vector3 position;
    std::uint32_t color = 0;
};

class LineObject3D {
public:
    static constexpr std::int32_t flush_vertex_count = 30000;
    static constexpr std::int64_t max_vertex_bytes = 32'000'000;
    static constexpr std::int32_t vertex_bytes = 16;

    LineObject3D();
    LineObject3D(const LineObject3D&) = delete;
    LineObject3D& operator=(const LineObject3D&) = delete;
    ~LineObject3D();

    bool accepts_lines = true;

    // One line; false when it was dropped.
    bool add_line(const Vector3& from, const Vector3& to, std::uint32_t argb);
    // A closed circle of `segments` lines in the plane perpendicular to the
    // axis; nothing for fewer than 1 segment.
    void add_circle(const Vector3& centre, float radius, std::int32_t segments, std::uint32_t argb,
                    const Vector3& axis);
    // Three great circles (about z, y and x), then for each ring step
    // d = radius * i / rings (0 < i < rings) a circle of radius
    // sqrt(radius^2 - d^2) at +d and -d along each axis, its segments scaled
    // by that radius over the sphere's and rounded. Nothing for rings < 1.
    void add_sphere(const Vector3& centre, float radius, std::uint32_t argb, std::int32_t segments,
                    std::int32_t rings);
    // The half of such a sphere on the side the direction points to: the
    // rim circle around the direction, two half great circles over the pole
    // (segments / 2 lines each) and the ring circles on that side only.
    // Nothing for rings < 1.
    void add_hemisphere(const Vector3& centre, float radius, const Vector3& direction, std::uint32_t argb,
                        std::int32_t segments, std::int32_t rings);
    // `circles` circles evenly from a to b (both ends included; one circle in
    // the middle when the count is 1) and `lines` lines along the side at the
    // angles 2 pi i / lines.
    void add_cylinder(const Vector3& a, const Vector3& b, float radius, std::uint32_t argb, std::int32_t segments,
                      std::int32_t circles, std::int32_t lines);
    // The base circle around the axis from the base centre to the apex, and
    // `lines` lines from the apex to the circle at the angles 2 pi i / lines.
    void add_cone(const Vector3& apex, const Vector3& base, float radius, std::uint32_t argb, std::int32_t segments,
                  std::int32_t lines);
    // A grid of divisions + 1 lines each way across the square that reaches
    // half_size from the point along two axes perpendicular to the normal,
    // and a line of length half_size from the point along the normal.
    // Nothing for fewer than 1 division.
    void add_plane(const Vector3& point, const Vector3& normal, float half_size, std::uint32_t argb,
                   std::int32_t divisions);

    // Removes every line.
    void clear();

    std::int64_t vertex_count() const { return vertex_total_; }
    // Batches holding lines, in the order they were filled.
    std::int32_t batch_count() const;
    // Index 0 to batch_count() - 1 (std::out_of_range otherwise).
    const std::vector<LineVertex>& batch(std::int32_t index) const;

    // Hands one atom per non-empty batch to the device.
    void render(RenderDevice& device);

private:
    struct Batch;

    std::vector<std::unique_ptr<Batch>> batches_;
    std::int64_t vertex_total_ = 0;
};

// The five debug-line objects of the render system; null while it does not
// exist. The application draws the scripts' frame lines into 0 and the
// unpaused lines into 4.
extern LineObject3D* debug_lines[5];

}  // namespace kvr
