#include "physics/mass_properties.h"

#include <algorithm>
#include <cmath>

#include "platform/rigid_body/kit_mopp.h"

namespace kvr {

namespace {

using rigid_body::Transform;
using rigid_body::Vector4;

Vector4 add(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
Vector4 sub(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vector4 mul(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
float dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector4 cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float length(const Vector4& a) { return std::sqrt(dot(a, a)); }
float& at(Vector4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
float at(const Vector4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

void set_diagonal(Vector4 (&inertia)[3], float xx, float yy, float zz) {
    inertia[0] = {xx, 0.0f, 0.0f, 0.0f};
    inertia[1] = {0.0f, yy, 0.0f, 0.0f};
    inertia[2] = {0.0f, 0.0f, zz, 0.0f};
}

void shift(const Vector4& d, float mass, Vector4 (&inertia)[3], float sign) {
    const float d2 = dot(d, d);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) at(inertia[r], c) += sign * mass * ((r == c ? d2 : 0.0f) - at(d, r) * at(d, c));
    }
}

// Leaves at unit mass, scaled to unit density, combined into the sum.
void accumulate_leaf(MassResult status, MassProperties& leaf, const Transform& transform, MassProperties& sum) {
    if (status != MassResult::success || leaf.volume == 0.0f) return;
    MassProperties::scale(leaf.volume, leaf);
    const std::vector<MassElement> parts = {{sum, Transform{}}, {leaf, transform}};
    MassProperties::combine(parts, sum);
}

// Mirtich's projection, face and volume integrals, in double precision.
struct Integrals {
    double t0 = 0.0;
    double t1[3] = {};
    double t2[3] = {};
    double tp[3] = {};
};

void add_face(const double (&p)[3][3], const double (&n)[3], double w, Integrals& sums) {
    int c = 2;
    if (std::abs(n[0]) > std::abs(n[1]) && std::abs(n[0]) > std::abs(n[2])) {
        c = 0;
    } else if (std::abs(n[1]) > std::abs(n[2])) {
        c = 1;
    }
    const int a = (c + 1) % 3;
    const int b = (a + 1) % 3;

    double p1 = 0, pa = 0, pb = 0, paa = 0, pab = 0, pbb = 0, paaa = 0, paab = 0, pabb = 0, pbbb = 0;
    for (int i = 0; i < 3; ++i) {
        const double a0 = p[i][a], b0 = p[i][b];
        const double a1 = p[(i + 1) % 3][a], b1 = p[(i + 1) % 3][b];
        const double da = a1 - a0, db = b1 - b0;
        const double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        const double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        const double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        const double b1_2 = b1 * b1, b1_3 = b1_2 * b1;
        const double c1 = a1 + a0;
        const double ca = a1 * c1 + a0_2, caa = a1 * ca + a0_3, caaa = a1 * caa + a0_4;
        const double cb = b1 * (b1 + b0) + b0_2, cbb = b1 * cb + b0_3, cbbb = b1 * cbb + b0_4;
        const double cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        const double caab = a0 * cab + 4 * a1_3, kaab = a1 * kab + 4 * a0_3;
        const double cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        const double kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;
        p1 += db * c1;
        pa += db * ca;
        paa += db * caa;
        paaa += db * caaa;
        pb += da * cb;
        pbb += da * cbb;
        pbbb += da * cbbb;
        pab += db * (b1 * cab + b0 * kab);
        paab += db * (b1 * caab + b0 * kaab);
        pabb += da * (a1 * cabb + a0 * kabb);
    }
    p1 /= 2.0;
    pa /= 6.0;
    paa /= 12.0;
    paaa /= 20.0;
    pb /= -6.0;
    pbb /= -12.0;
    pbbb /= -20.0;
    pab /= 24.0;
    paab /= 60.0;
    pabb /= -60.0;

    const double k1 = 1.0 / n[c], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
    const double na = n[a], nb = n[b];
    const double fa = k1 * pa;
    const double fb = k1 * pb;
    const double fc = -k2 * (na * pa + nb * pb + w * p1);
    const double faa = k1 * paa;
    const double fbb = k1 * pbb;
    const double fcc = k3 * (na * na * paa + 2 * na * nb * pab + nb * nb * pbb + w * (2 * (na * pa + nb * pb) + w * p1));
    const double faaa = k1 * paaa;
    const double fbbb = k1 * pbbb;
    const double fccc = -k4 * (na * na * na * paaa + 3 * na * na * nb * paab + 3 * na * nb * nb * pabb +
                               nb * nb * nb * pbbb + 3 * w * (na * na * paa + 2 * na * nb * pab + nb * nb * pbb) +
                               w * w * (3 * (na * pa + nb * pb) + w * p1));
    const double faab = k1 * paab;
    const double fbbc = -k2 * (na * pabb + nb * pbbb + w * pbb);
    const double fcca = k3 * (na * na * paaa + 2 * na * nb * paab + nb * nb * pabb + w * (2 * (na * paa + nb * pab) + w * pa));

    sums.t0 += n[0] * (a == 0 ? fa : (b == 0 ? fb : fc));
    sums.t1[a] += na * faa;
    sums.t1[b] += nb * fbb;
    sums.t1[c] += n[c] * fcc;
    sums.t2[a] += na * faaa;
    sums.t2[b] += nb * fbbb;
    sums.t2[c] += n[c] * fccc;
    sums.tp[a] += na * faab;
    sums.tp[b] += nb * fbbc;
    sums.tp[c] += n[c] * fcca;
}

}  // namespace

void MassProperties::scale(float factor, MassProperties& properties) {
    properties.mass *= factor;
    for (Vector4& row : properties.inertia) row = mul(row, factor);
}

void MassProperties::shift_inertia_from_centre(const Vector4& d, float mass, Vector4 (&inertia)[3]) {
    shift(d, mass, inertia, 1.0f);
}

void MassProperties::shift_inertia_to_centre(const Vector4& d, float mass, Vector4 (&inertia)[3]) {
    shift(d, mass, inertia, -1.0f);
}

MassResult MassProperties::of_sphere(float radius, float mass, MassProperties& out) {
    if (!(mass > 0.0f) || !(radius > 0.0f)) return MassResult::failure;
    out.volume = 4.1887903f * radius * radius * radius;
    out.mass = mass;
    out.center = {};
    const float i = 0.4f * mass * radius * radius;
    set_diagonal(out.inertia, i, i, i);
    return MassResult::success;
}

MassResult MassProperties::of_box(const Vector4& h, float mass, MassProperties& out) {
    if (!(mass > 0.0f)) return MassResult::failure;
    out.volume = 8.0f * h.x * h.y * h.z;
    out.mass = mass;
    out.center = {};
    const float k = mass / 3.0f;
    set_diagonal(out.inertia, k * (h.y * h.y + h.z * h.z), k * (h.x * h.x + h.z * h.z), k * (h.x * h.x + h.y * h.y));
    return MassResult::success;
}

MassResult MassProperties::of_capsule(const Vector4& a, const Vector4& b, float radius, float mass,
                                      MassProperties& out) {
    if (!(mass > 0.0f) || !(radius > 0.0f)) return MassResult::failure;
    const Vector4 axis = sub(b, a);
    const float l = length(axis);
    const Vector4 centre = mul(add(a, b), 0.5f);
    Transform rotation;
    if (l > 0.0f) {
        const Vector4 u = mul(axis, 1.0f / l);
        if (std::abs(u.z) < 0.99999f) {
            Vector4 k = cross({0.0f, 0.0f, 1.0f, 0.0f}, u);
            k = mul(k, 1.0f / length(k));
            const float cosine = u.z;
            const float sine = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
            // Rodrigues: R v = v cos + (k x v) sin + k (k . v)(1 - cos).
            for (int col = 0; col < 3; ++col) {
                Vector4 e;
                at(e, col) = 1.0f;
                rotation.rotation.column[col] =
                    add(add(mul(e, cosine), mul(cross(k, e), sine)), mul(k, dot(k, e) * (1.0f - cosine)));
            }
        }
    }
    const float vs = 4.1887903f * radius * radius * radius;
    const float vc = 3.1415927f * radius * radius * l;
    const float ms = mass * vs / (vs + vc);
    const float mc = mass * vc / (vs + vc);

    std::vector<MassElement> parts(3);
    MassProperties& cylinder = parts[0].properties;
    cylinder.volume = vc;
    cylinder.mass = mc;
    const float across = mc * (l * l / 12.0f + radius * radius / 4.0f);
    set_diagonal(cylinder.inertia, across, across, mc * radius * radius / 2.0f);
    parts[0].transform = rotation;
    parts[0].transform.translation = centre;
    for (int cap = 0; cap < 2; ++cap) {
        const float side = cap == 0 ? 1.0f : -1.0f;  // towards b, towards a
        MassProperties& half = parts[1 + static_cast<std::size_t>(cap)].properties;
        of_sphere(radius, ms, half);
        for (Vector4& row : half.inertia) row = mul(row, 0.5f);
        const Vector4 offset{0.0f, 0.0f, 0.375f * radius, 0.0f};
        shift_inertia_to_centre(offset, ms / 2.0f, half.inertia);
        half.volume = vs / 2.0f;
        half.mass = ms / 2.0f;
        half.center = mul(offset, side);
        Transform& place = parts[1 + static_cast<std::size_t>(cap)].transform;
        place = rotation;
        place.translation = add(centre, rigid_body::rotate(rotation.rotation, {0.0f, 0.0f, side * l / 2.0f, 0.0f}));
    }
    return combine(parts, out);
}

MassResult MassProperties::of_triangle(const Vector4& a, const Vector4& b, const Vector4& c, float mass,
                                       float thickness, MassProperties& out) {
    if (!(mass > 0.0f) || !(thickness >= 0.0f)) return MassResult::failure;
    const Vector4 n = cross(sub(b, a), sub(c, a));
    const float n_length = length(n);
    const float area = n_length / 2.0f;
    const Vector4 g = mul(add(add(a, b), c), 1.0f / 3.0f);
    MassProperties result;
    result.mass = mass;
    result.volume = thickness * area;
    result.center = g;
    if (thickness < 0.00001f) {
        float p[3][3];
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                p[j][k] = mass / 12.0f * (at(a, j) * at(a, k) + at(b, j) * at(b, k) + at(c, j) * at(c, k) +
                                          9.0f * at(g, j) * at(g, k));
            }
        }
        result.inertia[0] = {p[1][1] + p[2][2], -p[0][1], -p[2][0], 0.0f};
        result.inertia[1] = {-p[0][1], p[0][0] + p[2][2], -p[1][2], 0.0f};
        result.inertia[2] = {-p[2][0], -p[1][2], p[0][0] + p[1][1], 0.0f};
        shift_inertia_to_centre(g, mass, result.inertia);
    } else if (n_length < 0.00001f) {
        set_diagonal(result.inertia, 0.0f, 0.0f, 0.0f);
    } else {
        const Vector4 u = mul(n, 1.0f / n_length);
        const Vector4 up = mul(u, thickness / 2.0f);
        PolyhedronGeometry prism;
        prism.vertices = {add(a, up), sub(a, up), add(b, up), sub(b, up), add(c, up), sub(c, up)};
        prism.triangles = {{0, 2, 4}, {1, 5, 3}, {0, 3, 2}, {0, 1, 3}, {1, 0, 4}, {1, 4, 5}, {2, 5, 4}, {2, 3, 5}};
        MassProperties solid;
        if (of_polyhedron(prism, mass, solid) != MassResult::success) return MassResult::failure;
        result.center = solid.center;
        for (int r = 0; r < 3; ++r) result.inertia[r] = solid.inertia[r];
    }
    out = result;
    return MassResult::success;
}

MassResult MassProperties::of_convex_vertices(const float* points, std::int32_t stride, std::int32_t count,
                                              float mass, MassProperties& out) {
    if (!(mass > 0.0f) || points == nullptr || count <= 0 || stride < 12) return MassResult::failure;
    std::vector<Vector4> copied(static_cast<std::size_t>(count));
    const auto* bytes = reinterpret_cast<const unsigned char*>(points);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const float*>(bytes + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride));
        copied[static_cast<std::size_t>(i)] = {p[0], p[1], p[2], 0.0f};
    }
    rigid_body::HullGeometry hull;
    if (!rigid_body::build_convex_hull(copied.data(), count, hull)) return MassResult::failure;
    PolyhedronGeometry geometry;
    geometry.vertices = std::move(hull.vertices);
    for (std::size_t t = 0; t + 2 < hull.triangles.size(); t += 3)
        geometry.triangles.push_back({hull.triangles[t], hull.triangles[t + 1], hull.triangles[t + 2]});
    MassProperties result;
    if (of_polyhedron(geometry, mass, result) != MassResult::success) return MassResult::failure;
    result.mass = mass;
    out = result;
    return MassResult::success;
}

MassResult MassProperties::of_polyhedron(const PolyhedronGeometry& geometry, float mass, MassProperties& out) {
    if (!(mass > 0.0f)) return MassResult::failure;
    double offset[3] = {0.0, 0.0, 0.0};
    if (!geometry.vertices.empty()) {
        for (int k = 0; k < 3; ++k) {
            double low = at(geometry.vertices[0], k);
            double high = low;
            for (const Vector4& v : geometry.vertices) {
                low = std::min(low, static_cast<double>(at(v, k)));
                high = std::max(high, static_cast<double>(at(v, k)));
            }
            offset[k] = -(low + high) / 2.0;
        }
    }
    const auto count = static_cast<std::int32_t>(geometry.vertices.size());
    Integrals sums;
    for (const auto& triangle : geometry.triangles) {
        double p[3][3];
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t index = triangle[static_cast<std::size_t>(i)];
            if (index < 0 || index >= count) {
                inside = false;
                break;
            }
            for (int k = 0; k < 3; ++k) p[i][k] = at(geometry.vertices[static_cast<std::size_t>(index)], k) + offset[k];
        }
        if (!inside) return MassResult::failure;
        const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0.0) continue;
        for (double& v : n) v /= len;
        const double w = -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]);
        add_face(p, n, w, sums);
    }
    for (int k = 0; k < 3; ++k) {
        sums.t1[k] /= 2.0;
        sums.t2[k] /= 3.0;
        sums.tp[k] /= 2.0;
    }
    // A solid without volume has no density.
    if (!(sums.t0 > 0.0) || !std::isfinite(sums.t0)) return MassResult::failure;
    const double density = mass / sums.t0;
    const double c[3] = {sums.t1[0] / sums.t0, sums.t1[1] / sums.t0, sums.t1[2] / sums.t0};
    const double m = mass;
    const double ixx = density * (sums.t2[1] + sums.t2[2]) - m * (c[1] * c[1] + c[2] * c[2]);
    const double iyy = density * (sums.t2[2] + sums.t2[0]) - m * (c[2] * c[2] + c[0] * c[0]);
    const double izz = density * (sums.t2[0] + sums.t2[1]) - m * (c[0] * c[0] + c[1] * c[1]);
    const double ixy = -density * sums.tp[0] + m * c[0] * c[1];
    const double iyz = -density * sums.tp[1] + m * c[1] * c[2];
    const double izx = -density * sums.tp[2] + m * c[2] * c[0];
    out.volume = static_cast<float>(sums.t0);
    out.mass = mass;
    out.center = {static_cast<float>(c[0] - offset[0]), static_cast<float>(c[1] - offset[1]),
                  static_cast<float>(c[2] - offset[2]), 0.0f};
    out.inertia[0] = {static_cast<float>(ixx), static_cast<float>(ixy), static_cast<float>(izx), 0.0f};
    out.inertia[1] = {static_cast<float>(ixy), static_cast<float>(iyy), static_cast<float>(iyz), 0.0f};
    out.inertia[2] = {static_cast<float>(izx), static_cast<float>(iyz), static_cast<float>(izz), 0.0f};
    return MassResult::success;
}

MassResult MassProperties::combine(const std::vector<MassElement>& elements, MassProperties& out) {
    float total_mass = 0.0f;
    float total_volume = 0.0f;
    Vector4 weighted;
    std::vector<Vector4> centres;
    for (const MassElement& e : elements) {
        total_mass += e.properties.mass;
        total_volume += e.properties.volume;
        centres.push_back(rigid_body::transform_point(e.transform, e.properties.center));
        weighted = add(weighted, mul(centres.back(), e.properties.mass));
    }
    if (!(total_mass > 0.0f)) return MassResult::failure;
    const Vector4 centre = mul(weighted, 1.0f / total_mass);
    Vector4 inertia[3];
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const MassElement& e = elements[i];
        const rigid_body::Rotation& r = e.transform.rotation;
        // R I R^T.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                float sum = 0.0f;
                for (int j = 0; j < 3; ++j) {
                    for (int k = 0; k < 3; ++k) sum += r.at(row, j) * at(e.properties.inertia[j], k) * r.at(col, k);
                }
                at(inertia[row], col) += sum;
            }
        }
        shift_inertia_from_centre(sub(centres[i], centre), e.properties.mass, inertia);
    }
    out.volume = total_volume;
    out.mass = total_mass;
    out.center = centre;
    for (int r = 0; r < 3; ++r) out.inertia[r] = inertia[r];
    return MassResult::success;
}

void MassProperties::accumulate_shape(const rigid_body::Shape& shape, const Transform& transform,
                                      MassProperties& accumulated) {
    using rigid_body::ShapeKind;
    MassProperties leaf;
    switch (shape.kind()) {
    case ShapeKind::list: {
        const auto& list = static_cast<const rigid_body::ListShape&>(shape);
        for (std::int32_t key = 0; key < list.child_count(); ++key) {
            if (const rigid_body::Shape* child = list.child(key)) accumulate_shape(*child, transform, accumulated);
        }
        return;
    }
    case ShapeKind::mopp_tree:
        accumulate_shape(*static_cast<const rigid_body::MoppTreeShape&>(shape).mesh(), transform, accumulated);
        return;
    case ShapeKind::welder:
        accumulate_shape(*static_cast<const rigid_body::WelderShape&>(shape).child(), transform, accumulated);
        return;
    case ShapeKind::triangle_mesh: {
        const auto& mesh = static_cast<const rigid_body::TriangleMeshShape&>(shape);
        for (std::int32_t key = 0; key < mesh.triangle_count(); ++key) {
            Vector4 a;
            Vector4 b;
            Vector4 c;
            mesh.triangle(key, a, b, c);
            MassProperties triangle;
            accumulate_leaf(of_triangle(a, b, c, 1.0f, mesh.radius(), triangle), triangle, transform, accumulated);
        }
        return;
    }
    case ShapeKind::sphere:
        accumulate_leaf(of_sphere(static_cast<const rigid_body::SphereShape&>(shape).radius(), 1.0f, leaf), leaf,
                        transform, accumulated);
        return;
    case ShapeKind::triangle: {
        const auto& t = static_cast<const rigid_body::TriangleShape&>(shape);
        accumulate_leaf(of_triangle(t.vertex(0), t.vertex(1), t.vertex(2), 1.0f, t.radius(), leaf), leaf, transform,
                        accumulated);
        return;
    }
    case ShapeKind::box:
        accumulate_leaf(of_box(static_cast<const rigid_body::BoxShape&>(shape).half_extents(), 1.0f, leaf), leaf,
                        transform, accumulated);
        return;
    case ShapeKind::capsule: {
        const auto& capsule = static_cast<const rigid_body::CapsuleShape&>(shape);
        accumulate_leaf(of_capsule(capsule.vertex(0), capsule.vertex(1), capsule.radius(), 1.0f, leaf), leaf,
                        transform, accumulated);
        return;
    }
    case ShapeKind::convex_vertices: {
        const auto& vertices = static_cast<const rigid_body::ConvexVerticesShape&>(shape).vertices();
        accumulate_leaf(of_convex_vertices(&vertices[0].x, static_cast<std::int32_t>(sizeof(Vector4)),
                                           static_cast<std::int32_t>(vertices.size()), 1.0f, leaf),
                        leaf, transform, accumulated);
        return;
    }
    case ShapeKind::multi_sphere:
        for (const auto& sphere : static_cast<const rigid_body::MultiSphereShape&>(shape).spheres()) {
            Transform moved = transform;
            moved.translation = rigid_body::transform_point(transform, sphere.centre);
            MassProperties ball;
            accumulate_leaf(of_sphere(sphere.radius, 1.0f, ball), ball, moved, accumulated);
        }
        return;
    case ShapeKind::transform: {
        const auto& placed = static_cast<const rigid_body::TransformShape&>(shape);
        accumulate_shape(*placed.child(), rigid_body::multiply(transform, placed.transform()), accumulated);
        return;
    }
    case ShapeKind::plane:
    case ShapeKind::height_field:
    case ShapeKind::empty: return;
    }
}

void MassProperties::of_shape(const rigid_body::Shape& shape, float mass, MassProperties& out) {
    MassProperties sum;
    accumulate_shape(shape, Transform{}, sum);
    if (sum.volume == 0.0f) return;
    scale(mass / sum.volume, sum);
    out = sum;
}

}  // namespace kvr
