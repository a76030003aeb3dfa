#include "physics/decal_shape_list.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "physics/mopp_cache.h"
#include "physics/physics_units.h"
#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "render/model/collision_mesh_db.h"
#include "render/material.h"
#include "render/model/model.h"
#include "scene/object_3d.h"

namespace kvr {

namespace rb = rigid_body;

// The kit writes nine packed floats a triangle.
static_assert(sizeof(decal_producer::Triangle) == 9 * sizeof(float) &&
              std::is_trivially_copyable_v<decal_producer::Triangle> &&
              std::is_standard_layout_v<decal_producer::Triangle>);

namespace {

// World space to the object's frame: the inverse of its world transform
// without scale.
Matrix4 to_object_frame(const Object3D* object) {
    if (object == nullptr) return Matrix4();
    Matrix4 m = object->world_transform();
    m.orthonormalize();
    // An axis scaled to nothing leaves no rotation to undo (and a singular
    // matrix to invert): take the object's position frame alone.
    const Vector3 z{m.m[2][0], m.m[2][1], m.m[2][2]};
    if (!(Vector3::dot(z, z) > 0.5f)) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m.m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
    m.invert();
    return m;
}

}  // namespace

DecalShapeList::~DecalShapeList() {
    for (rb::MoppTreeShape* shape : shapes_) rb::release(shape);
}

bool DecalShapeList::add_mesh(const std::string& base, const Model& model,
                              const std::vector<script::idstring>& groups) {
    const CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    if (mesh == nullptr) return false;
    const std::vector<std::uint16_t>& indices = mesh->welded_indices();
    const auto all_triangles = static_cast<std::int32_t>(indices.size() / 3);

    // The welded mesh keeps the source's triangle order, so a group's
    // triangles are its atom's index range.
    std::vector<std::pair<std::int32_t, std::int32_t>> parts;
    std::string id = model.name().text();
    if (groups.empty()) {
        parts.emplace_back(0, all_triangles);
    } else {
        // A geometry piece is a render group, named by its material.
        const auto& atoms = model.atoms();
        const auto& materials = model.materials();
        for (script::idstring group : groups) {
            std::size_t index = 0;
            while (index < atoms.size() &&
                   !(index < materials.size() && materials[index] != nullptr && materials[index]->name() == group)) {
                ++index;
            }
            if (index == atoms.size()) return false;
            const IndexedRenderAtom* atom = &atoms[index];
            const std::int32_t first = atom->first_index / 3;
            const std::int32_t count = std::min(atom->primitive_count, all_triangles - first);
            if (first < 0 || count < 0) return false;
            parts.emplace_back(first, count);
            id += "." + group.text();
        }
    }

    std::vector<rb::Vector4> vertices;
    vertices.reserve(mesh->positions().size());
    for (const Vector3& p : mesh->positions()) vertices.push_back({p.x, p.y, p.z, 0.0f});
    std::vector<std::int32_t> triangles;
    for (const auto& [first, count] : parts) {
        for (std::int32_t t = first; t < first + count; ++t) {
            for (int k = 0; k < 3; ++k) triangles.push_back(indices[static_cast<std::size_t>(3 * t + k)]);
        }
    }
    if (triangles.empty()) return false;
    rb::TriangleMeshShape* kit_mesh =
        rb::TriangleMeshShape::create(vertices, triangles, {physics_scale, physics_scale, physics_scale, 0.0f}, 0.0f);
    if (kit_mesh == nullptr) return false;
    rb::MoppCode* code = base.empty() ? rb::MoppCode::build(*kit_mesh) : MoppCache(base, id, kit_mesh).load_or_build();
    rb::MoppTreeShape* tree = code != nullptr ? rb::MoppTreeShape::create(kit_mesh, code) : nullptr;
    rb::release(code);
    rb::release(kit_mesh);
    if (tree == nullptr) return false;
    shapes_.push_back(tree);
    return true;
}

void DecalShapeList::gather(const DecalBox& world_box, const Object3D* object,
                            Collector<decal_producer::Triangle>& collector) const {
    if (shapes_.empty() || world_box.empty()) return;
    // The world box's corners in the object's frame, boxed again (a world
    // surface takes the box as it is). No quick test against the object's
    // bounds first: the tree's own query rejects a far box as cheaply.
    DecalBox box = world_box;
    if (object != nullptr) {
        const Matrix4 local = to_object_frame(object);
        box = DecalBox();
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p{(corner & 1) != 0 ? world_box.max.x : world_box.min.x,
                            (corner & 2) != 0 ? world_box.max.y : world_box.min.y,
                            (corner & 4) != 0 ? world_box.max.z : world_box.min.z};
            box.add(Vector3::transform(p, local));
        }
    }
    const rb::Vector4 low = to_havok(box.min);
    const rb::Vector4 high = to_havok(box.max);
    // The kit writes the triangles straight into this run, one virtual
    // call a run.
    struct Run {
        Collector<decal_producer::Triangle>* to;
        std::array<decal_producer::Triangle, 32> triangles;
    } run{&collector, {}};
    const rb::MoppTreeShape::TriangleRun into{
        run.triangles.data(), static_cast<int>(run.triangles.size()),
        [](void* context, int count) {
            auto& filled = *static_cast<Run*>(context);
            filled.to->collect_run({filled.triangles.data(), static_cast<std::size_t>(count)});
        },
        &run};
    for (const rb::MoppTreeShape* shape : shapes_) shape->triangles_in_box(low, high, physics_inverse_scale, into);
}

float DecalShapeList::ray_fraction(const Vector3& from, const Vector3& to, const Object3D* object) const {
    const Matrix4 local = to_object_frame(object);
    const rb::Vector4 a = to_havok(Vector3::transform(from, local));
    const rb::Vector4 b = to_havok(Vector3::transform(to, local));
    float nearest = 1.0f;
    for (const rb::MoppTreeShape* shape : shapes_) nearest = std::min(nearest, shape->segment_fraction(a, b));
    return nearest;
}

}  // namespace kvr
