// Decals on meshes: the meshes a "decal_surfaces" element names
// (DecalMeshSet), and the surface over them (DecalSurface) that a level or
// a unit's scene model keeps.
//
// Each "mesh" (or "ds_mesh") child selects models by name ("crate_*": a
// prefix); a child with a "material" gives each model one mesh of that
// decal material, one without groups the model's geometry pieces by the
// scene's piece material table, one mesh per material in ascending id
// order, each over the collision shapes of its pieces (decal_shape_list.h).
//
// A DecalSurface finds each mesh's object by name once, at construction;
// decals on a mesh are attached to its object, so they ride it and go when
// the mesh is disabled or the surface goes. A mesh whose object is not
// found places unattached decals. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "physics/decal_shape_list.h"
#include "render/surfaces/decals/decal_definitions.h"
#include "render/surfaces/decals/decal_surface_base.h"
#include "utility/text/idstring.h"

namespace kvr {

class Object3D;
class XMLNode;

class DecalMeshSet {
public:
    struct Mesh {
        script::idstring name;
        script::idstring material;
        std::unique_ptr<DecalShapeList> shapes;
        bool enabled = true;
    };

    // The file the shapes' tree caches are kept beside.
    explicit DecalMeshSet(std::string file) : file_(std::move(file)) {}

    // Patterns that select nothing, and objects that are no models, add no
    // mesh; nothing is reported.
    void load(const XMLNode& element, const std::map<script::idstring, Object3D*>& objects,
              const std::map<script::idstring, script::idstring>& piece_materials);
    // The first mesh of the name; -1 when none.
    std::int32_t find_mesh(script::idstring name) const;

    const std::vector<Mesh>& meshes() const { return meshes_; }

private:
    std::string file_;
    std::vector<Mesh> meshes_;
};

class DecalSurface final : public Class<DecalSurface, DecalSurfaceBase> {
public:
    static constexpr std::uint32_t class_id = 0xc4f4b6f7;
    static constexpr std::string_view script_name = "DecalSurface";
    static void register_members(script::MemberSet& set);  // decal_surface.cpp

    using ObjectLookup = std::function<Object3D*(script::idstring name)>;

    struct MeshState {
        Object3D* object = nullptr;
        bool enabled = true;
        script::idstring material;  // overrides the mesh's when set
    };

    // The set is not owned and must outlive the surface.
    DecalSurface(const DecalMeshSet& meshes, ObjectLookup lookup);
    // The surface keeps the set (a level's, a unit's).
    DecalSurface(std::unique_ptr<DecalMeshSet> meshes, ObjectLookup lookup);
    ~DecalSurface() override;

    void project(script::idstring type, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                 const Vector3& normal, DecalSurfaceHit& hit) override;
    void pick(script::idstring effect, const Vector3& from, const Vector3& to, DecalSurfaceHit& hit) override;

    // The first mesh of the name; unknown names do nothing.
    void set_mesh_material(script::idstring mesh, script::idstring material);
    // Disabling also removes the decals on the mesh's object of every type
    // that ever placed one on this surface.
    void set_mesh_enabled(script::idstring mesh, bool enabled);

    const std::vector<MeshState>& states() const { return states_; }

private:
    // Its decals go with it, when it is retired.
    void on_retire() override;
    void remove_all_decals();
    void remove_decals_on(Object3D* object);
    void find_objects();

    std::unique_ptr<DecalMeshSet> owned_meshes_;
    const DecalMeshSet& meshes_;
    ObjectLookup lookup_;
    std::vector<MeshState> states_;
    // The types that placed decals here, by name and definition index: the
    // manager may free a type while this surface lives (a later definition
    // of its name, the end of the program before the units go), so the
    // surface keeps no pointer to one.
    struct MarkedBy {
        script::idstring name;
        std::int32_t index;
        bool operator==(const MarkedBy&) const = default;
    };
    std::vector<MarkedBy> decal_types_;
};

}  // namespace kvr
