#include "render/surfaces/decals/decal_surface.h"

#include <algorithm>
#include <set>

#include "render/material.h"
#include "render/model/model.h"
#include "render/surfaces/decals/decal_manager.h"
#include "script/interned_name.h"
#include "script/member_binding.h"
#include "utility/text/name_pattern.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

// A mesh's triangles near a decal, in its object's frame.
class MeshTriangles final : public DecalType::TriangleProducer {
public:
    MeshTriangles(const DecalShapeList& shapes, const Object3D* object) : shapes_(shapes), object_(object) {}
    void produce(const DecalBox& box, Collector<decal_producer::Triangle>& collector) override {
        shapes_.gather(box, object_, collector);
    }

private:
    const DecalShapeList& shapes_;
    const Object3D* object_;
};

}  // namespace

void DecalMeshSet::load(const XMLNode& element, const std::map<idstring, Object3D*>& objects,
                        const std::map<idstring, idstring>& piece_materials) {
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        if (child->name_id() != interned<"mesh">() && child->name_id() != interned<"ds_mesh">()) continue;
        std::vector<Object3D*> selected;
        collect_by_name_pattern(objects, child->parameter_id(interned<"object">(), idstring()), selected);
        bool enabled = true;
        child->read_bool(enabled, interned<"enabled">());
        idstring material;
        const bool one_material = child->read_id(material, interned<"material">());
        for (Object3D* object : selected) {
            const auto* model = kind_cast<Model>(object);
            if (model == nullptr) continue;
            if (one_material) {
                Mesh& mesh = meshes_.emplace_back(Mesh{model->name(), material, std::make_unique<DecalShapeList>(), enabled});
                mesh.shapes->add_mesh(file_, *model, {});
                continue;
            }
            // The pieces (render groups, named by their materials) by decal
            // material, in ascending id order.
            std::map<idstring, std::vector<idstring>> by_material;
            for (const Material* piece : model->materials()) {
                if (piece == nullptr) continue;
                const auto found = piece_materials.find(piece->name());
                by_material[found != piece_materials.end() ? found->second : idstring()].push_back(piece->name());
            }
            for (const auto& [decal_material, pieces] : by_material) {
                Mesh& mesh = meshes_.emplace_back(
                    Mesh{model->name(), decal_material, std::make_unique<DecalShapeList>(), enabled});
                mesh.shapes->add_mesh(file_, *model, pieces);
            }
        }
    }
}

std::int32_t DecalMeshSet::find_mesh(idstring name) const {
    for (std::size_t i = 0; i < meshes_.size(); ++i) {
        if (meshes_[i].name == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

DecalSurface::DecalSurface(const DecalMeshSet& meshes, ObjectLookup lookup)
    : meshes_(meshes), lookup_(std::move(lookup)) {
    find_objects();
}

DecalSurface::DecalSurface(std::unique_ptr<DecalMeshSet> meshes, ObjectLookup lookup)
    : owned_meshes_(std::move(meshes)), meshes_(*owned_meshes_), lookup_(std::move(lookup)) {
    find_objects();
}

void DecalSurface::find_objects() {
    for (const DecalMeshSet::Mesh& mesh : meshes_.meshes()) {
        states_.push_back({lookup_ ? lookup_(mesh.name) : nullptr, mesh.enabled, idstring()});
    }
}

DecalSurface::~DecalSurface() { retire(); }

void DecalSurface::on_retire() { remove_all_decals(); }

void DecalSurface::remove_all_decals() {
    for (const MeshState& state : states_) remove_decals_on(state.object);
}

void DecalSurface::remove_decals_on(Object3D* object) {
    if (object == nullptr) return;
    const DecalManager& manager = DecalManager::instance();
    for (const MarkedBy& marked : decal_types_) {
        // A type that is gone took its decals with it.
        DecalType* type = manager.find_type(marked.name);
        if (type != nullptr && type->index == marked.index) type->producer->remove_attached(object);
    }
}

void DecalSurface::project(idstring type, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                           const Vector3& normal, DecalSurfaceHit& hit) {
    for (std::size_t i = 0; i < states_.size(); ++i) {
        const MeshState& state = states_[i];
        if (!state.enabled) continue;
        const DecalMeshSet::Mesh& mesh = meshes_.meshes()[i];
        const idstring material = !state.material.empty() ? state.material : mesh.material;
        const std::vector<DecalType*> types =
            DecalManager::instance().find_decal_types(type, material, direction, normal);
        for (DecalType* decal_type : types) {
            const MarkedBy marked{decal_type->name, decal_type->index};
            if (std::find(decal_types_.begin(), decal_types_.end(), marked) == decal_types_.end()) {
                decal_types_.push_back(marked);
            }
            MeshTriangles triangles(*mesh.shapes, state.object);
            hit.offer(material,
                      decal_type->project(state.object, position, direction, tangent, normal, triangles));
            // The decal's unit ran scripts, which may have destroyed this
            // surface's unit and its objects with it.
            if (retired()) return;
        }
    }
}

void DecalSurface::pick(idstring /*effect*/, const Vector3& from, const Vector3& to, DecalSurfaceHit& hit) {
    for (std::size_t i = 0; i < states_.size(); ++i) {
        const MeshState& state = states_[i];
        if (!state.enabled) continue;
        const DecalMeshSet::Mesh& mesh = meshes_.meshes()[i];
        const float fraction = mesh.shapes->ray_fraction(from, to, state.object);
        if (fraction < 1.0f) hit.offer(!state.material.empty() ? state.material : mesh.material, fraction);
    }
}

void DecalSurface::register_members(script::MemberSet& set) {
    set.add({"set_mesh_material", "(mesh, material) the decal material of the named mesh's decals"},
            &DecalSurface::set_mesh_material);
    set.add({"set_mesh_enabled",
             "(mesh, enabled) allows decals on the named mesh, or removes them and allows none"},
            &DecalSurface::set_mesh_enabled);
}

void DecalSurface::set_mesh_material(idstring mesh, idstring material) {
    const std::int32_t index = meshes_.find_mesh(mesh);
    if (index >= 0) states_[static_cast<std::size_t>(index)].material = material;
}

void DecalSurface::set_mesh_enabled(idstring mesh, bool enabled) {
    const std::int32_t index = meshes_.find_mesh(mesh);
    if (index < 0) return;
    states_[static_cast<std::size_t>(index)].enabled = enabled;
    if (!enabled) remove_decals_on(lookup_ ? lookup_(mesh) : nullptr);
}

}  // namespace kvr
