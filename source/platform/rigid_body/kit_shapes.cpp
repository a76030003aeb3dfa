#include "platform/rigid_body/kit_shapes.h"

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/rigid_body/bullet_convert.h"
#include "platform/rigid_body/kit_mopp.h"

namespace kvr::rigid_body {

namespace {

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

template <class T>
T* rejected(const char* message) {
    report_error(0x5a3e0001, message, __FILE__, __LINE__);
    return nullptr;
}

Vector4 cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
double dot(const Vector4& a, const Vector4& b) {
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

// Bullet's shape over a mesh and its compiled tree, owning neither.
btBvhTriangleMeshShape* tree_over(const TriangleMeshShape& mesh, const MoppCode& code) {
    Vector4 low;
    Vector4 high;
    mesh.mesh_bounds(low, high);
    auto* native = static_cast<btTriangleIndexVertexArray*>(mesh.native_mesh());
    auto* tree = new btBvhTriangleMeshShape(native, true, to_bullet(low), to_bullet(high), false);
    // Bullet takes the tree's scale as the mesh's new one: pass the mesh's
    // own, else a scaled mesh is put back to scale 1.
    tree->setOptimizedBvh(code.native(), native->getScaling());
    return tree;
}

}  // namespace

Shape::~Shape() { delete native_; }

void Shape::local_bounds(Vector4& minimum, Vector4& maximum) const {
    if (kind_ == ShapeKind::triangle_mesh) {
        static_cast<const TriangleMeshShape*>(this)->mesh_bounds(minimum, maximum);
        return;
    }
    btVector3 low;
    btVector3 high;
    btTransform identity;
    identity.setIdentity();
    native_->getAabb(identity, low, high);
    minimum = from_bullet(low);
    maximum = from_bullet(high);
}

SphereShape::SphereShape(float radius) : Shape(ShapeKind::sphere), radius_(radius) {
    set_native(new btSphereShape(radius));
}

SphereShape* SphereShape::create(float radius) {
    if (!positive(radius)) return rejected<SphereShape>("Sphere radius must be positive");
    return new SphereShape(radius);
}

BoxShape::BoxShape(const Vector4& half_extents) : Shape(ShapeKind::box), half_extents_(half_extents) {
    set_native(new btBoxShape(to_bullet(half_extents)));
}

BoxShape* BoxShape::create(const Vector4& half_extents) {
    if (!positive(half_extents.x) || !positive(half_extents.y) || !positive(half_extents.z))
        return rejected<BoxShape>("Box half extents must be positive");
    return new BoxShape(half_extents);
}

CapsuleShape::CapsuleShape(const Vector4& a, const Vector4& b, float radius)
    : Shape(ShapeKind::capsule), vertices_{a, b}, radius_(radius) {
    // Bullet's capsule lies along z about its centre; the compound places it.
    const btVector3 from = to_bullet(a);
    const btVector3 to = to_bullet(b);
    const btVector3 axis = to - from;
    const btScalar length = axis.length();
    btTransform place;
    place.setIdentity();
    place.setOrigin((from + to) * 0.5f);
    if (length > 0.0f) {
        capsule_ = new btCapsuleShapeZ(radius, length);
        const btVector3 direction = axis / length;
        const btVector3 z(0, 0, 1);
        const btVector3 turn = z.cross(direction);
        if (turn.length() > 1e-6f) {
            place.setRotation(btQuaternion(turn.normalized(), std::acos(std::clamp(direction.z(), -1.0f, 1.0f))));
        } else if (direction.z() < 0.0f) {
            place.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
        }
    } else {
        capsule_ = new btSphereShape(radius);
    }
    auto* compound = new btCompoundShape(false, 1);
    compound->addChildShape(place, capsule_);
    set_native(compound);
}

CapsuleShape::~CapsuleShape() {
    delete native();
    set_native(nullptr);
    delete capsule_;
}

CapsuleShape* CapsuleShape::create(const Vector4& a, const Vector4& b, float radius) {
    if (!positive(radius) || !finite(a) || !finite(b)) return rejected<CapsuleShape>("Capsule must have a radius");
    return new CapsuleShape(a, b, radius);
}

TriangleShape::TriangleShape(const Vector4& a, const Vector4& b, const Vector4& c, float radius)
    : Shape(ShapeKind::triangle), vertices_{a, b, c}, radius_(radius) {
    auto* triangle = new btTriangleShape(to_bullet(a), to_bullet(b), to_bullet(c));
    triangle->setMargin(radius);
    set_native(triangle);
}

TriangleShape* TriangleShape::create(const Vector4& a, const Vector4& b, const Vector4& c, float radius) {
    if (!std::isfinite(radius) || radius < 0.0f || !finite(a) || !finite(b) || !finite(c))
        return rejected<TriangleShape>("Triangle values not usable");
    return new TriangleShape(a, b, c, radius);
}

bool build_convex_hull(const Vector4* points, std::int32_t count, HullGeometry& hull) {
    hull.vertices.clear();
    hull.triangles.clear();
    if (points == nullptr || count < 4) return false;
    btConvexHullComputer computer;
    computer.compute(&points[0].x, static_cast<int>(sizeof(Vector4)), count, 0.0f, 0.0f);
    if (computer.vertices.size() < 4) return false;
    for (int i = 0; i < computer.vertices.size(); ++i) hull.vertices.push_back(from_bullet(computer.vertices[i]));
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const int origin = first->getSourceVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        while (edge->getTargetVertex() != origin) {
            hull.triangles.insert(hull.triangles.end(), {origin, edge->getSourceVertex(), edge->getTargetVertex()});
            edge = edge->getNextEdgeOfFace();
        }
    }
    // Six times the signed volume: its sign tells the winding.
    double volume = 0.0;
    for (std::size_t t = 0; t + 2 < hull.triangles.size(); t += 3) {
        const Vector4& a = hull.vertices[static_cast<std::size_t>(hull.triangles[t])];
        const Vector4& b = hull.vertices[static_cast<std::size_t>(hull.triangles[t + 1])];
        const Vector4& c = hull.vertices[static_cast<std::size_t>(hull.triangles[t + 2])];
        volume += dot(a, cross(b, c));
    }
    if (!(std::abs(volume) > 1e-12) || hull.triangles.empty()) {
        hull.vertices.clear();
        hull.triangles.clear();
        return false;
    }
    if (volume < 0.0) {
        for (std::size_t t = 0; t + 2 < hull.triangles.size(); t += 3) std::swap(hull.triangles[t + 1], hull.triangles[t + 2]);
    }
    return true;
}

ConvexVerticesShape::ConvexVerticesShape() : Shape(ShapeKind::convex_vertices) {}

ConvexVerticesShape* ConvexVerticesShape::create(const Vector4* points, std::int32_t count, float radius) {
    if (!std::isfinite(radius)) return rejected<ConvexVerticesShape>("Convex radius not usable");
    HullGeometry hull;
    if (!build_convex_hull(points, count, hull)) return rejected<ConvexVerticesShape>("Convex hull not built");
    auto* shape = new ConvexVerticesShape;
    shape->vertices_ = hull.vertices;
    auto* native = new btConvexHullShape;
    for (const Vector4& v : hull.vertices) native->addPoint(to_bullet(v), false);
    native->setMargin(std::max(radius, 0.0f));
    native->recalcLocalAabb();
    shape->set_native(native);
    return shape;
}

MultiSphereShape::MultiSphereShape(const std::vector<Sphere>& spheres)
    : Shape(ShapeKind::multi_sphere), spheres_(spheres) {
    std::vector<btVector3> centres;
    std::vector<btScalar> radii;
    for (const Sphere& s : spheres) {
        centres.push_back(to_bullet(s.centre));
        radii.push_back(s.radius);
    }
    set_native(new btMultiSphereShape(centres.data(), radii.data(), static_cast<int>(spheres.size())));
}

MultiSphereShape* MultiSphereShape::create(const std::vector<Sphere>& spheres) {
    if (spheres.empty()) return rejected<MultiSphereShape>("Multi-sphere without spheres");
    for (const Sphere& s : spheres) {
        if (!positive(s.radius) || !finite(s.centre)) return rejected<MultiSphereShape>("Multi-sphere radius must be positive");
    }
    return new MultiSphereShape(spheres);
}

ListShape::ListShape() : Shape(ShapeKind::list) {}

ListShape::~ListShape() {
    delete native();
    set_native(nullptr);
    for (Shape* child : children_) release(child);
}

ListShape* ListShape::create(const std::vector<Shape*>& children) {
    if (children.empty()) return rejected<ListShape>("List without children");
    for (Shape* child : children) {
        if (child == nullptr || child->kind() == ShapeKind::triangle_mesh) return rejected<ListShape>("List child not usable");
    }
    auto* list = new ListShape;
    auto* compound = new btCompoundShape(false, static_cast<int>(children.size()));
    btTransform identity;
    identity.setIdentity();
    for (Shape* child : children) {
        child->add_reference();
        list->children_.push_back(child);
        compound->addChildShape(identity, child->native());
        if (child->welds()) list->set_welds(true);
    }
    list->set_native(compound);
    return list;
}

TransformShape::TransformShape(Shape* child, const Transform& transform)
    : Shape(ShapeKind::transform), child_(child), transform_(transform) {
    child->add_reference();
    set_welds(child->welds());
    auto* compound = new btCompoundShape(false, 1);
    compound->addChildShape(to_bullet(transform), child->native());
    set_native(compound);
}

TransformShape::~TransformShape() {
    delete native();
    set_native(nullptr);
    release(child_);
}

TransformShape* TransformShape::create(Shape* child, const Transform& transform) {
    if (child == nullptr || child->kind() == ShapeKind::triangle_mesh || !finite(transform.translation))
        return rejected<TransformShape>("Transform child not usable");
    return new TransformShape(child, transform);
}

TriangleMeshShape::TriangleMeshShape() : Shape(ShapeKind::triangle_mesh) {}

TriangleMeshShape::~TriangleMeshShape() { delete static_cast<btTriangleIndexVertexArray*>(mesh_); }

TriangleMeshShape* TriangleMeshShape::create(const std::vector<Vector4>& vertices,
                                             const std::vector<std::int32_t>& triangles, const Vector4& scale,
                                             float radius) {
    if (triangles.size() % 3 != 0 || !std::isfinite(radius) || radius < 0.0f || !finite(scale))
        return rejected<TriangleMeshShape>("Triangle mesh not usable");
    // Leaves of the compiled tree hold a triangle index of 21 bits.
    if (triangles.size() / 3 >= (std::size_t{1} << 21)) return rejected<TriangleMeshShape>("Triangle mesh too large");
    for (std::int32_t index : triangles) {
        if (index < 0 || static_cast<std::size_t>(index) >= vertices.size())
            return rejected<TriangleMeshShape>("Triangle mesh index out of range");
    }
    for (const Vector4& v : vertices) {
        if (!finite(v)) return rejected<TriangleMeshShape>("Triangle mesh vertex not finite");
    }
    auto* mesh = new TriangleMeshShape;
    for (const Vector4& v : vertices) mesh->vertices_.insert(mesh->vertices_.end(), {v.x, v.y, v.z});
    mesh->triangles_ = triangles;
    mesh->scale_ = scale;
    mesh->radius_ = radius;
    auto* array = new btTriangleIndexVertexArray(
        static_cast<int>(triangles.size() / 3), mesh->triangles_.empty() ? nullptr : mesh->triangles_.data(),
        3 * static_cast<int>(sizeof(std::int32_t)), static_cast<int>(vertices.size()),
        mesh->vertices_.empty() ? nullptr : mesh->vertices_.data(), 3 * static_cast<int>(sizeof(float)));
    array->setScaling(to_bullet(scale));
    mesh->mesh_ = array;
    return mesh;
}

void TriangleMeshShape::triangle(std::int32_t index, Vector4& a, Vector4& b, Vector4& c) const {
    Vector4* out[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        const auto v = static_cast<std::size_t>(triangles_[static_cast<std::size_t>(index) * 3 + static_cast<std::size_t>(k)]);
        *out[k] = {vertices_[v * 3] * scale_.x, vertices_[v * 3 + 1] * scale_.y, vertices_[v * 3 + 2] * scale_.z, 0.0f};
    }
}

void TriangleMeshShape::mesh_bounds(Vector4& minimum, Vector4& maximum) const {
    constexpr float big = std::numeric_limits<float>::max();
    minimum = {big, big, big, 0.0f};
    maximum = {-big, -big, -big, 0.0f};
    for (std::int32_t t = 0; t < triangle_count(); ++t) {
        Vector4 corners[3];
        triangle(t, corners[0], corners[1], corners[2]);
        for (const Vector4& v : corners) {
            minimum = {std::min(minimum.x, v.x), std::min(minimum.y, v.y), std::min(minimum.z, v.z), 0.0f};
            maximum = {std::max(maximum.x, v.x), std::max(maximum.y, v.y), std::max(maximum.z, v.z), 0.0f};
        }
    }
    if (triangle_count() == 0) minimum = maximum = Vector4{};
}

MoppTreeShape::MoppTreeShape(TriangleMeshShape* mesh, MoppCode* code)
    : Shape(ShapeKind::mopp_tree), mesh_(mesh), code_(code) {
    mesh->add_reference();
    code->add_reference();
    set_native(tree_over(*mesh, *code));
}

MoppTreeShape::~MoppTreeShape() {
    delete native();
    set_native(nullptr);
    release(code_);
    release(mesh_);
}

void MoppTreeShape::triangles_in_box(const Vector4& minimum, const Vector4& maximum, TriangleCall call,
                                     void* context) const {
    struct Visitor final : btTriangleCallback {
        Visitor(TriangleCall to, void* with) : to_(to), with_(with) {}
        void processTriangle(btVector3* triangle, int /*part*/, int index) override {
            to_(with_, index, from_bullet(triangle[0]), from_bullet(triangle[1]), from_bullet(triangle[2]));
        }
        TriangleCall to_;
        void* with_;
    } visitor(call, context);
    static_cast<btBvhTriangleMeshShape*>(native())->processAllTriangles(&visitor, to_bullet(minimum),
                                                                         to_bullet(maximum));
}

void MoppTreeShape::triangles_in_box(const Vector4& minimum, const Vector4& maximum, float factor,
                                     const TriangleRun& run) const {
    if (run.capacity <= 0) return;
    // Bullet's walk of the tree with the kit's own leaf: it reads this
    // mesh's arrays in place, where Bullet's leaf asks the mesh interface
    // for its layout and hands each triangle on through one more virtual
    // call. Same triangles, same order, same arithmetic (vertex times the
    // mesh's scale, then times the factor).
    struct Leaf final : btNodeOverlapCallback {
        // The kit's meshes are one part each.
        void processNode(int /*part*/, int index) override {
            const std::int32_t* corner = triangles + 3 * static_cast<std::ptrdiff_t>(index);
            float values[9];
            for (int k = 0; k < 3; ++k) {
                const float* v = vertices + 3 * static_cast<std::ptrdiff_t>(corner[k]);
                values[3 * k] = v[0] * scale_x * factor;
                values[3 * k + 1] = v[1] * scale_y * factor;
                values[3 * k + 2] = v[2] * scale_z * factor;
            }
            std::memcpy(out + static_cast<std::size_t>(count) * sizeof values, values, sizeof values);
            if (++count == run->capacity) {
                run->full(run->context, count);
                count = 0;
            }
        }
        const float* vertices = nullptr;
        const std::int32_t* triangles = nullptr;
        float scale_x = 1.0f;
        float scale_y = 1.0f;
        float scale_z = 1.0f;
        float factor = 1.0f;
        const TriangleRun* run = nullptr;
        unsigned char* out = nullptr;
        int count = 0;
    } leaf;
    leaf.vertices = mesh_->vertex_data();
    leaf.triangles = mesh_->triangle_data();
    leaf.scale_x = mesh_->scale().x;
    leaf.scale_y = mesh_->scale().y;
    leaf.scale_z = mesh_->scale().z;
    leaf.factor = factor;
    leaf.run = &run;
    leaf.out = static_cast<unsigned char*>(run.corners);
    // The tree's leaves hold triangle numbers that the code was checked
    // against this mesh for (MoppTreeShape::create, MoppCode::from_bytes).
    code_->native()->reportAabbOverlappingNodex(&leaf, to_bullet(minimum), to_bullet(maximum));
    if (leaf.count > 0) run.full(run.context, leaf.count);
}

float MoppTreeShape::segment_fraction(const Vector4& from, const Vector4& to) const {
    struct Nearest final : btTriangleRaycastCallback {
        Nearest(const btVector3& a, const btVector3& b) : btTriangleRaycastCallback(a, b) {}
        btScalar reportHit(const btVector3& /*normal*/, btScalar fraction, int /*part*/, int /*index*/) override {
            return fraction;  // only nearer hits are reported after this one
        }
    } nearest(to_bullet(from), to_bullet(to));
    static_cast<btBvhTriangleMeshShape*>(native())->performRaycast(&nearest, to_bullet(from), to_bullet(to));
    return static_cast<float>(nearest.m_hitFraction);
}

MoppTreeShape* MoppTreeShape::create(TriangleMeshShape* mesh, MoppCode* code) {
    if (mesh == nullptr || code == nullptr || mesh->triangle_count() == 0 ||
        code->triangle_count() != mesh->triangle_count())
        return rejected<MoppTreeShape>("Compiled tree does not fit the mesh");
    return new MoppTreeShape(mesh, code);
}

// Bullet's one hook for new contact points, which it calls for the pairs
// in which a body asks for it (CF_CUSTOM_MATERIAL_CALLBACK: the bodies of
// welding shapes, kit_world.cpp), before the point joins its manifold.
struct WeldedContacts {
    static bool added(btManifoldPoint& point, const btCollisionObjectWrapper* first, int /*part*/,
                      int /*index*/, const btCollisionObjectWrapper* second, int /*other_part*/,
                      int /*other_index*/) {
        // Bullet puts the mesh second in a pair of a convex shape and a
        // mesh, each triangle in a wrapper of its own under the mesh's.
        const btCollisionObjectWrapper* mesh = second->m_parent;
        if (mesh == nullptr || second->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE ||
            mesh->getCollisionShape()->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE)
            return false;
        // Null for a tree that a welding body holds unwelded beside one.
        const auto* welder = static_cast<const WelderShape*>(mesh->getCollisionShape()->getUserPointer());
        if (welder == nullptr) return false;
        // Bullet's correction takes the object's whole shape for the mesh
        // and the point on the mesh in the triangle's frame. The mesh may
        // sit anywhere in the body's tree (a list, a transform, the
        // principal frame's compound): the correction is handed the
        // welder's stand-in object, which holds the mesh alone where the
        // triangle stands, and the point is carried into that frame and
        // back into the body's.
        const btTransform& placed = second->getWorldTransform();
        welder->stand_in_->setWorldTransform(placed);
        const btCollisionObjectWrapper triangle(mesh, second->getCollisionShape(), welder->stand_in_, placed,
                                                second->m_partId, second->m_index);
        point.m_localPointB = placed.invXform(point.m_positionWorldOnB);
        btAdjustInternalEdgeContacts(point, &triangle, first, second->m_partId, second->m_index);
        point.m_localPointB =
            second->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnB);
        return false;  // Bullet does not read it
    }
};

WelderShape::WelderShape(MoppTreeShape* tree) : Shape(ShapeKind::welder), tree_(tree) {
    tree->add_reference();
    set_welds(true);
    btBvhTriangleMeshShape* native = tree_over(*tree->mesh(), *tree->code());
    edges_ = new btTriangleInfoMap;
    btGenerateInternalEdgeInfo(native, edges_);
    native->setUserPointer(this);
    set_native(native);
    stand_in_ = new btCollisionObject;
    stand_in_->setCollisionShape(native);
}

WelderShape::~WelderShape() {
    delete stand_in_;
    delete native();
    set_native(nullptr);
    delete edges_;
    release(tree_);
}

WelderShape* WelderShape::create(MoppTreeShape* tree) {
    if (tree == nullptr || tree->kind() != ShapeKind::mopp_tree)
        return rejected<WelderShape>("Welder needs a mesh tree");
    // Bullet has one hook for every world; nothing else of the kit sets it.
    gContactAddedCallback = &WeldedContacts::added;
    return new WelderShape(tree);
}

PlaneShape::PlaneShape(const Vector4& normal, float distance)
    : Shape(ShapeKind::plane), normal_(normal), distance_(distance) {
    set_native(new btStaticPlaneShape(to_bullet(normal), distance));
}

PlaneShape* PlaneShape::create(const Vector4& normal, float distance) {
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    if (!positive(length) || !std::isfinite(distance)) return rejected<PlaneShape>("Plane normal must not be zero");
    return new PlaneShape({normal.x / length, normal.y / length, normal.z / length, 0.0f}, distance);
}

namespace {

// Bullet's grid asking its owner for each height.
class SampledGrid final : public btHeightfieldTerrainShape {
public:
    SampledGrid(const HeightFieldShape& owner, const HeightFieldSettings& s)
        : btHeightfieldTerrainShape(s.resolution_x, s.resolution_z, &unused_, s.minimum_height,
                                    s.maximum_height, 1, false),
          owner_(owner) {}
    btScalar getRawHeightFieldValue(int x, int z) const override { return owner_.height(x, z); }

private:
    static inline const float unused_ = 0.0f;
    const HeightFieldShape& owner_;
};

}  // namespace

HeightFieldShape::HeightFieldShape() : Shape(ShapeKind::height_field) {}

HeightFieldShape::~HeightFieldShape() {
    // The compound goes first: it refers to the grid.
    delete native();
    set_native(nullptr);
    delete grid_;
}

bool HeightFieldShape::build(const HeightFieldSettings& settings) {
    const HeightFieldSettings& s = settings;
    if (s.resolution_x < 2 || s.resolution_z < 2 || !positive(s.scale.x) || !positive(s.scale.z) ||
        !positive(s.scale.y) || !std::isfinite(s.minimum_height) || !std::isfinite(s.maximum_height)) {
        report_error(0x5a3e0001, "Height field needs two points and a positive spacing per axis", __FILE__,
                     __LINE__);
        return false;
    }
    settings_ = settings;
    if (settings_.maximum_height < settings_.minimum_height)
        settings_.maximum_height = settings_.minimum_height;
    auto* grid = new SampledGrid(*this, settings_);
    grid->setLocalScaling({s.scale.x, s.scale.y, s.scale.z});
    grid_ = grid;
    // Bullet centres its grid on its box; the compound puts grid point
    // (0, 0) and height 0 back at the origin.
    auto* placed = new btCompoundShape(false, 1);
    btTransform offset;
    offset.setIdentity();
    offset.setOrigin({0.5f * static_cast<float>(s.resolution_x - 1) * s.scale.x,
                      0.5f * (settings_.minimum_height + settings_.maximum_height) * s.scale.y,
                      0.5f * static_cast<float>(s.resolution_z - 1) * s.scale.z});
    placed->addChildShape(offset, grid);
    set_native(placed);
    return true;
}

}  // namespace kvr::rigid_body
