#include "scene/occluder_outline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "scene/camera.h"
#include "scene/object_3d.h"
#include "utility/objects/collector.h"

namespace kvr::occluder {

namespace {

constexpr float crossing_tolerance = 0.00001f;

Vector3 matrix_row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

Vector3 halfway(const Vector3& a, const Vector3& b) { return (a + b) * 0.5f; }

// Whether two crossing points count as different.
bool apart_by_more(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f || std::fabs(a.z - b.z) > 0.01f;
}

// The unit vector in x and y from a toward b (depth 0); zero when shorter
// than 0.0001.
Vector3 direction_2d(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length < 0.0001f) return {};
    return {dx / length, dy / length, 0.0f};
}

// y clamped into [top, bottom]: above bottom first, then below top.
Vector3 clamp_y(Vector3 p, float top, float bottom) {
    if (p.y > bottom) {
        p.y = bottom;
    } else if (p.y < top) {
        p.y = top;
    }
    return p;
}

// A concave corner dropped onto the spine point: x' is the x of the line
// from `spine` to `other` at the corner's height.
bool drops_right(const Vector3& corner, const Vector3& spine, const Vector3& other) {
    const float dy = other.y - spine.y;
    if (dy == 0.0f) return false;
    const float x = spine.x + (other.x - spine.x) * (corner.y - spine.y) / dy;
    return corner.x < x + crossing_tolerance;
}

bool drops_left(const Vector3& corner, const Vector3& spine, const Vector3& other) {
    const float dy = other.y - spine.y;
    if (dy == 0.0f) return false;
    const float x = spine.x + (other.x - spine.x) * (corner.y - spine.y) / dy;
    return corner.x > x - crossing_tolerance;
}

// The clipping stages of visible_area: each passes on the part of a
// triangle inside its bound.
template <int axis, int side, class Compare>
class Cutter final : public Collector<Triangle> {
public:
    explicit Cutter(Collector<Triangle>& next) : next_(next) {}

    void collect(Triangle t) override {
        auto inside = [](const Vector3& p) { return Compare{}(coordinate(p), static_cast<float>(side)); };
        int i = 0;
        while (i < 3 && !inside(t.p[static_cast<std::size_t>(i)])) ++i;
        if (i == 3) return;
        const auto pi = static_cast<std::size_t>(i);
        const auto qi = static_cast<std::size_t>((i + 1) % 3);
        const auto ri = static_cast<std::size_t>((i + 2) % 3);
        const Vector3 p = t.p[pi];
        const Vector3 q = t.p[qi];
        const Vector3 r = t.p[ri];
        const bool q_in = inside(q);
        const bool r_in = inside(r);
        if (q_in && r_in) {
            next_.collect(t);
            return;
        }
        auto emit = [&](const Vector3& a, const Vector3& b, const Vector3& c) {
            Triangle out;
            out.p[pi] = a;
            out.p[qi] = b;
            out.p[ri] = c;
            next_.collect(out);
        };
        if (q_in) {
            emit(p, q, cross(p, r));
            emit(cross(q, r), cross(p, r), q);
        } else if (r_in) {
            emit(p, cross(p, q), r);
            emit(cross(q, r), r, cross(p, q));
        } else {
            emit(p, cross(p, q), cross(p, r));
        }
    }

private:
    static float coordinate(const Vector3& p) { return axis == 0 ? p.x : p.y; }
    static Vector3 cross(const Vector3& a, const Vector3& b) {
        constexpr float bound = static_cast<float>(side);
        const float t = (coordinate(a) - bound) / (coordinate(a) - coordinate(b));
        return a * (1.0f - t) + b * t;
    }

    Collector<Triangle>& next_;
};

class AreaCollector final : public Collector<Triangle> {
public:
    void collect(Triangle t) override { sum += triangle_area(t.p[0], t.p[1], t.p[2]); }
    float sum = 0.0f;
};

}  // namespace

const Vector3& Outline::point(int i) const {
    switch (i) {
        case 0: return top;
        case 1: return top_right;
        case 2: return bottom_right;
        case 3: return bottom;
        case 4: return bottom_left;
        default: return top_left;
    }
}

float Outline::left() const { return std::min(top_left.x, bottom_left.x); }
float Outline::right() const { return std::max(top_right.x, bottom_right.x); }

Outline make_outline(const Camera& camera, const Object3D& object) {
    Outline outline;
    const Matrix4& world = object.world_transform();
    const std::array<Vector3, 3> axes{matrix_row(world, 0), matrix_row(world, 1), matrix_row(world, 2)};
    const Vector3 position = matrix_row(world, 3);
    if (axes[2].z < 0.7f) return outline;
    for (const Vector3& axis : axes) {
        if (std::fabs(axis.length_squared() - 1.0f) > 0.01f) return outline;
    }
    const Matrix4& eye = camera.world_transform();
    const Vector3 e = matrix_row(eye, 3);
    const Vector3 f = matrix_row(eye, 2) * -1.0f;

    const BoundingVolume& bounds = object.bounding_volume();
    std::array<float, 3> lo{bounds.min.x, bounds.min.y, bounds.min.z};
    std::array<float, 3> hi{bounds.max.x, bounds.max.y, bounds.max.z};
    // The near corner takes, per axis, the bound that faces the camera.
    std::array<float, 3> facing{};
    Vector3 near = position;
    for (std::size_t a = 0; a < 3; ++a) {
        facing[a] = Vector3::dot(f, axes[a]);
        near = near + axes[a] * (facing[a] > 0.0f ? lo[a] : hi[a]);
    }
    const float t = Vector3::dot(f, e - near) + 1.0f;
    if (t > 0.0f) {
        // Slides the near corner along f to 1 unit in front of the camera.
        for (std::size_t a = 0; a < 3; ++a) (facing[a] > 0.0f ? lo[a] : hi[a]) += t * facing[a];
        for (std::size_t a = 0; a < 3; ++a) {
            if (lo[a] > hi[a]) return outline;
        }
    }

    std::array<Vector3, 8> corners;
    float depth = -std::numeric_limits<float>::max();
    for (std::size_t j = 0; j < 8; ++j) {
        const Vector3 local{(j & 1) ? hi[0] : lo[0], (j & 2) ? hi[1] : lo[1], (j & 4) ? hi[2] : lo[2]};
        corners[j] = camera.world_to_screen(Vector3::transform(local, world));
        depth = std::max(depth, corners[j].z);
    }
    for (Vector3& c : corners) c.z = depth;

    auto pick = [&](std::size_t first, auto better) {
        std::size_t chosen = first;
        for (std::size_t j = first + 1; j < first + 4; ++j) {
            if (better(corners[j], corners[chosen])) chosen = j;
        }
        return corners[chosen];
    };
    outline.top = pick(4, [](const Vector3& a, const Vector3& b) { return a.y < b.y; });
    outline.top_right = pick(4, [](const Vector3& a, const Vector3& b) { return a.x > b.x; });
    outline.top_left = pick(4, [](const Vector3& a, const Vector3& b) { return a.x < b.x; });
    outline.bottom = pick(0, [](const Vector3& a, const Vector3& b) { return a.y > b.y; });
    outline.bottom_right = pick(0, [](const Vector3& a, const Vector3& b) { return a.x > b.x; });
    outline.bottom_left = pick(0, [](const Vector3& a, const Vector3& b) { return a.x < b.x; });

    Outline& o = outline;
    if (o.top_right != o.top && drops_right(o.top_right, o.top, o.bottom_right)) o.top_right = o.top;
    if (o.top_left != o.top && drops_left(o.top_left, o.top, o.bottom_left)) o.top_left = o.top;
    if (o.bottom_right != o.bottom && drops_right(o.bottom_right, o.bottom, o.top_right)) o.bottom_right = o.bottom;
    if (o.bottom_left != o.bottom && drops_left(o.bottom_left, o.bottom, o.top_left)) o.bottom_left = o.bottom;

    const bool top_collapsed = o.top == o.top_left || o.top == o.top_right;
    const bool bottom_collapsed = o.bottom == o.bottom_left || o.bottom == o.bottom_right;
    if (top_collapsed && bottom_collapsed) {
        o.top = halfway(o.top_right, o.top_left);
        o.bottom = halfway(o.bottom_right, o.bottom_left);
    } else if (top_collapsed) {
        const float span = o.bottom_right.x - o.bottom_left.x;
        if (span == 0.0f) return Outline{};
        o.top = o.top_left + (o.top_right - o.top_left) * ((o.bottom.x - o.bottom_left.x) / span);
    } else if (bottom_collapsed) {
        const float span = o.top_right.x - o.top_left.x;
        if (span == 0.0f) return Outline{};
        o.bottom = o.bottom_left + (o.bottom_right - o.bottom_left) * ((o.top.x - o.top_left.x) / span);
    }
    o.valid = true;
    return outline;
}

bool intersect_segments(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1, Vector3& out) {
    const float den = (p1.y - p0.y) * (q1.x - q0.x) - (q1.y - q0.y) * (p1.x - p0.x);
    if (den == 0.0f) return false;
    const float t = ((q1.x - q0.x) * (q0.y - p0.y) - (q1.y - q0.y) * (q0.x - p0.x)) / den;
    if (t < -crossing_tolerance || t > 1.0f + crossing_tolerance) return false;
    const float sx = p0.x + t * (p1.x - p0.x);
    const float sy = p0.y + t * (p1.y - p0.y);
    const float qx = q1.x - q0.x;
    const float qy = q1.y - q0.y;
    const float u = ((sx - q0.x) * qx + (sy - q0.y) * qy) / (qx * qx + qy * qy);
    if (!(u >= -crossing_tolerance && u <= 1.0f + crossing_tolerance)) return false;
    out = {sx, sy, std::max({p0.z, p1.z, q0.z, q1.z})};
    return true;
}

bool outline_crossings(const Outline& a, const Outline& b, Vector3& first, Vector3& second) {
    if (a.right() < b.left() || b.right() < a.left()) return false;
    if (a.left() < b.left() && b.right() < a.right()) return false;
    if (b.left() < a.left() && a.right() < b.right()) return false;
    int found = 0;
    for (int k = 0; k < 6; ++k) {
        for (int j = 0; j < 6; ++j) {
            Vector3 x;
            if (!intersect_segments(a.point(k), a.point((k + 1) % 6), b.point(j), b.point((j + 1) % 6), x)) continue;
            if (found == 0) {
                first = x;
                found = 1;
            } else if (found == 1) {
                if (apart_by_more(first, x)) {
                    second = x;
                    found = 2;
                }
            } else if (apart_by_more(first, x) && apart_by_more(second, x)) {
                // Keeps the two points farthest apart.
                const float to_first = (first - x).length_squared();
                const float to_second = (second - x).length_squared();
                const float apart = (first - second).length_squared();
                if (to_first > apart && to_first > to_second) {
                    second = x;
                } else if (apart < to_second && to_first < to_second) {
                    first = x;
                }
            }
        }
    }
    return found == 2;
}

Outline merge_outlines(const Outline& a, const Outline& b) {
    Vector3 p;
    Vector3 q;
    if (!outline_crossings(a, b, p, q)) return {};
    if (q.y < p.y) std::swap(p, q);
    Outline m;
    // The side of b that lies out of a, joined to a's spine by the lines
    // toward the crossing points.
    const bool b_on_left = b.left() < a.left();
    Vector3 upper = b_on_left ? b.top_left : b.top_right;
    Vector3 lower = b_on_left ? b.bottom_left : b.bottom_right;
    upper.y = std::max(upper.y, p.y);
    lower.y = std::min(lower.y, q.y);
    if (upper.y >= lower.y) return {};
    auto reach = [&](const Vector3& from, const Vector3& toward, const Vector3& otherwise) {
        const Vector3 d = direction_2d(from, toward);
        const Vector3 end{from.x + 10000.0f * d.x, from.y + 10000.0f * d.y, from.z};
        Vector3 hit;
        return intersect_segments(from, end, a.top, a.bottom, hit) ? hit : otherwise;
    };
    m.top = reach(upper, p, p);
    m.bottom = reach(lower, q, q);
    if (m.top.y >= m.bottom.y) return {};
    if (b_on_left) {
        m.top_left = upper;
        m.bottom_left = lower;
        m.top_right = clamp_y(a.top_right, m.top.y, m.bottom.y);
        m.bottom_right = clamp_y(a.bottom_right, m.top.y, m.bottom.y);
    } else {
        m.top_right = upper;
        m.bottom_right = lower;
        m.top_left = clamp_y(a.top_left, m.top.y, m.bottom.y);
        m.bottom_left = clamp_y(a.bottom_left, m.top.y, m.bottom.y);
    }
    const float depth = std::max(a.top.z, b.top.z);
    for (Vector3* point : {&m.top, &m.top_right, &m.bottom_right, &m.bottom, &m.bottom_left, &m.top_left})
        point->z = depth;
    m.valid = true;
    return m;
}

float triangle_area(const Vector3& a, const Vector3& b, const Vector3& c) {
    const float x = (a - b).length();
    const float y = (b - c).length();
    const float z = (c - a).length();
    const float s = (x + y + z) * 0.5f;
    const float product = s * (s - x) * (s - y) * (s - z);
    // Rounding can leave a nearly flat triangle slightly below 0.
    return product > 0.0f ? std::sqrt(product) : 0.0f;
}

float visible_area(const Outline& o) {
    if (!o.valid) return 0.0f;
    const float left = o.left();
    const float right = o.right();
    if (left > 1.33f || right < -1.33f || o.top.y > 1.0f || o.bottom.y < -1.0f) return 0.0f;
    if (right < 1.33f && left > -1.33f && o.top.y > -1.0f && o.bottom.y < 1.0f) {
        const Vector3 centre{0.0f, 0.0f, o.top.z};
        float area = 0.0f;
        for (int i = 0; i < 6; ++i) {
            const Vector3& p = o.point(i);
            const Vector3& q = o.point((i + 1) % 6);
            const float part = triangle_area(p, q, centre);
            area += p.x * q.y - q.x * p.y > 0.0f ? part : -part;
        }
        return std::max(area, 0.0f);
    }
    AreaCollector sum;
    Cutter<0, -1, std::greater<float>> left_edge(sum);
    Cutter<0, 1, std::less<float>> right_edge(left_edge);
    Cutter<1, -1, std::greater<float>> top_edge(right_edge);
    Cutter<1, 1, std::less<float>> bottom_edge(top_edge);
    Vector3 g;
    for (int i = 0; i < 6; ++i) g = g + o.point(i);
    g = g * 0.16666667f;
    for (int i = 0; i < 6; ++i) bottom_edge.collect({{o.point(i), o.point((i + 1) % 6), g}});
    return sum.sum;
}

}  // namespace kvr::occluder
