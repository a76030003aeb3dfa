// The collision shapes of body descriptions, built from one scene object's
// bounding volume or collision mesh, and the shape operations that walk
// whole shape trees (sweeping, debug lines).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "physics/body_description.h"
#include "physics/mopp_cache.h"
#include "physics/physics_units.h"
#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/model.h"
#include "scene/object_3d.h"

namespace kvr {

namespace rb = rigid_body;

namespace {

Vector3 translation_of(const Matrix4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

const CollisionMeshDB::MeshGeometry* collision_mesh(Object3D& object) {
    auto* model = kind_cast<Model>(&object);
    return model != nullptr ? CollisionMeshDB::instance().build_mesh_geometry(*model) : nullptr;
}

}  // namespace

BuiltShape BodyDescription::make_sphere(Object3D& object, const Matrix4& R, float r) {
    return {rb::SphereShape::create(physics_scale * object.bounding_volume().radius + r), R};
}

BuiltShape BodyDescription::make_box(Object3D& object, const Matrix4& R, float r) {
    const BoundingVolume& volume = object.bounding_volume();
    const rb::Vector4 half = to_havok((volume.max - volume.min) * 0.5f);
    BuiltShape built{rb::BoxShape::create({half.x + r, half.y + r, half.z + r, 0.0f}), R};
    const Vector3 centre = Vector3::transform((volume.min + volume.max) * 0.5f, R);
    built.placement.m[3][0] = centre.x;
    built.placement.m[3][1] = centre.y;
    built.placement.m[3][2] = centre.z;
    return built;
}

BuiltShape BodyDescription::make_capsule(Object3D& object, const Matrix4& R, float r) {
    const BoundingVolume& volume = object.bounding_volume();
    const Vector3 h = (volume.max - volume.min) * 0.5f;
    const float component[3] = {h.x, h.y, h.z};
    int k = component[1] > component[0] ? 1 : 0;
    if (component[2] > component[k]) k = 2;
    const float q = std::min(component[0], std::min(component[1], component[2]));
    const float length = std::max(component[k] - q, 0.01f);
    Vector3 axis;
    (k == 0 ? axis.x : (k == 1 ? axis.y : axis.z)) = length;
    const Vector3 centre = (volume.min + volume.max) * 0.5f;
    const rb::Vector4 a = to_havok(Vector3::transform(centre - axis, R));
    const rb::Vector4 b = to_havok(Vector3::transform(centre + axis, R));
    return {rb::CapsuleShape::create(a, b, r + physics_scale * q), Matrix4()};
}

BuiltShape BodyDescription::make_convex(Object3D& object, const Matrix4& R, float r) {
    const CollisionMeshDB::MeshGeometry* mesh = collision_mesh(object);
    if (mesh == nullptr || mesh->positions().empty()) return {nullptr, Matrix4()};
    // A fixed jitter keeps hull building away from exactly coplanar points
    // and gives the same hull every time; the generator is seeded on again
    // from its own sequence so that its other users keep varying.
    const int reseed = std::rand();
    std::srand(160699446);
    // At most 0.01 engine units, whatever the C library's RAND_MAX.
    constexpr float step = 0.01f / 32767.0f;
    std::vector<rb::Vector4> points;
    points.reserve(mesh->positions().size());
    for (const Vector3& p : mesh->positions()) {
        Vector3 moved = Vector3::transform(p, R);
        moved.x += static_cast<float>(std::rand() % 32768) * step;
        moved.y += static_cast<float>(std::rand() % 32768) * step;
        moved.z += static_cast<float>(std::rand() % 32768) * step;
        points.push_back(to_havok(moved));
    }
    std::srand(static_cast<unsigned>(reseed));
    return {rb::ConvexVerticesShape::create(points.data(), static_cast<std::int32_t>(points.size()), r),
            Matrix4()};
}

BuiltShape BodyDescription::make_mesh_mopp(Object3D& object, const Matrix4& R, float r, bool welded,
                                           const std::string& set_name) {
    const CollisionMeshDB::MeshGeometry* mesh = collision_mesh(object);
    if (mesh == nullptr) return {nullptr, R};
    const std::vector<Vector3>& positions = mesh->positions();
    const std::vector<std::uint16_t>& indices = mesh->welded_indices();
    std::vector<rb::Vector4> vertices;
    vertices.reserve(positions.size());
    for (const Vector3& p : positions) vertices.push_back({p.x, p.y, p.z, 0.0f});
    std::vector<std::int32_t> triangles;
    const std::size_t used = indices.size() - indices.size() % 3;
    bool sound = true;
    for (std::size_t i = 0; i < used && sound; ++i) {
        sound = indices[i] < positions.size() && Vector3::is_finite(positions[indices[i]]);
    }
    if (sound) triangles.assign(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(used));
    // No triangles, no tree: such a mesh gets no shape.
    if (triangles.empty()) return {nullptr, R};
    rb::TriangleMeshShape* kit_mesh =
        rb::TriangleMeshShape::create(vertices, triangles, {physics_scale, physics_scale, physics_scale, 0.0f}, r);
    if (kit_mesh == nullptr) return {nullptr, R};
    // Without a source file there is nowhere to keep a cache beside it.
    rb::MoppCode* code = set_name.empty() ? rb::MoppCode::build(*kit_mesh)
                                          : MoppCache(set_name, object.name().text(), kit_mesh).load_or_build();
    rb::MoppTreeShape* tree = code != nullptr ? rb::MoppTreeShape::create(kit_mesh, code) : nullptr;
    rb::release(code);
    rb::release(kit_mesh);
    if (!welded || tree == nullptr) return {tree, R};
    // The welder holds the only reference to the tree.
    rb::Shape* welder = rb::WelderShape::create(tree);
    if (welder == nullptr) return {tree, R};
    rb::release(tree);
    return {welder, R};
}

rb::Shape* BodyDescription::place_shape(rb::Shape* shape, const Matrix4& placement) {
    const Vector3 t = translation_of(placement);
    GQuat q;
    q.set_from_matrix(placement);
    if (Vector3::dot(t, t) <= 1e-8f && (shape->kind() == rb::ShapeKind::sphere || std::fabs(q.w) >= 0.9999f))
        return shape;
    rb::Transform transform;
    to_havok_transform(transform, placement);
    rb::Shape* placed = rb::TransformShape::create(shape, transform);
    if (placed == nullptr) return shape;
    rb::release(shape);
    return placed;
}

rb::Shape* make_swept_shape(rb::Shape* shape, rb::RigidBody& body, float speed) {
    body.set_swept(speed);
    return shape;
}

void draw_shape(const rb::Shape& shape, const Matrix4& matrix, LineObject3D& lines, std::uint32_t colour) {
    const auto point = [&matrix](const rb::Vector4& v) { return Vector3::transform(from_havok(v), matrix); };
    switch (shape.kind()) {
        case rb::ShapeKind::transform: {
            const auto& placed = static_cast<const rb::TransformShape&>(shape);
            Matrix4 child;
            from_havok_transform(child, placed.transform());
            draw_shape(*placed.child(), Matrix4::multiply(child, matrix), lines, colour);
            break;
        }
        case rb::ShapeKind::list: {
            const auto& list = static_cast<const rb::ListShape&>(shape);
            for (std::int32_t key = 0; key < list.child_count(); ++key)
                draw_shape(*list.child(key), matrix, lines, colour);
            break;
        }
        case rb::ShapeKind::box: {
            const rb::Vector4& h = static_cast<const rb::BoxShape&>(shape).half_extents();
            Vector3 corner[8];
            for (int i = 0; i < 8; ++i) {
                corner[i] = point({i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z, 0.0f});
            }
            for (int i = 0; i < 8; ++i) {
                for (int bit = 1; bit < 8; bit <<= 1) {
                    if ((i & bit) == 0) lines.add_line(corner[i], corner[i | bit], colour);
                }
            }
            break;
        }
        case rb::ShapeKind::sphere:
            lines.add_sphere(translation_of(matrix),
                             static_cast<const rb::SphereShape&>(shape).radius() * physics_inverse_scale, colour, 20,
                             2);
            break;
        case rb::ShapeKind::capsule: {
            const auto& capsule = static_cast<const rb::CapsuleShape&>(shape);
            const Vector3 a = point(capsule.vertex(0));
            const Vector3 b = point(capsule.vertex(1));
            const Vector3 d = (b - a).normalized();
            const float radius = capsule.radius() * physics_inverse_scale;
            lines.add_hemisphere(a, radius, d * -1.0f, colour, 20, 2);
            lines.add_hemisphere(b, radius, d, colour, 20, 2);
            lines.add_cylinder(a, b, radius, colour, 20, 4, 10);
            break;
        }
        case rb::ShapeKind::convex_vertices: {
            const auto& vertices = static_cast<const rb::ConvexVerticesShape&>(shape).vertices();
            for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
                lines.add_line(point(vertices[i]), point(vertices[i + 1]), colour);
            break;
        }
        case rb::ShapeKind::triangle: {
            const auto& triangle = static_cast<const rb::TriangleShape&>(shape);
            for (int i = 0; i < 3; ++i)
                lines.add_line(point(triangle.vertex(i)), point(triangle.vertex((i + 1) % 3)), colour);
            break;
        }
        case rb::ShapeKind::mopp_tree:
            draw_shape(*static_cast<const rb::MoppTreeShape&>(shape).mesh(), matrix, lines, colour);
            break;
        case rb::ShapeKind::welder:
            draw_shape(*static_cast<const rb::WelderShape&>(shape).child(), matrix, lines, colour);
            break;
        case rb::ShapeKind::triangle_mesh: {
            const auto& mesh = static_cast<const rb::TriangleMeshShape&>(shape);
            for (std::int32_t t = 0; t < mesh.triangle_count(); ++t) {
                rb::Vector4 v[3];
                mesh.triangle(t, v[0], v[1], v[2]);
                for (int i = 0; i < 3; ++i) lines.add_line(point(v[i]), point(v[(i + 1) % 3]), colour);
            }
            break;
        }
        default: break;
    }
}

}  // namespace kvr
