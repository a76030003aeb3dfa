// The decal service: the decal types and surface materials of the decal
// definition file, the current level's decal surface, and the types that
// show decals now.
//
// Placing a decal (project_decal) asks the level's surface and the decal
// surfaces of the units within half the type's largest size of the hit;
// each surface finds the types its material's rules ask for
// (find_decal_types) and has each project one decal through its triangles.
// The answer is the redirect name of the nearest hit's material, for the
// caller. Only active types (those holding decals) are stepped and drawn,
// in definition order.
//
// What lies above this library (the units near a point, a ray cast over
// the units, spawning a unit) is reached through the hooks, which the
// world's wiring fills; empty hooks find nothing. One manager per process
// (instance). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/surfaces/decals/decal_definitions.h"
#include "render/surfaces/decals/decal_surface_base.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class RenderDevice;

class DecalManager {
public:
    using SurfaceVisitor = std::function<void(DecalSurfaceBase&)>;

    struct Hooks {
        // Every decal surface of the units of the slot mask within the
        // sphere, unit by unit.
        std::function<void(const Vector3& centre, float radius, std::uint64_t slots, const SurfaceVisitor& visit)>
            unit_surfaces_in_sphere;
        // The decal surfaces of the unit that a ray over the slot mask hits
        // first; false when none is hit.
        std::function<bool(const Vector3& from, const Vector3& to, std::uint64_t slots, const SurfaceVisitor& visit)>
            surfaces_of_unit_hit;
        // A unit of the type at the position and rotation.
        std::function<void(script::idstring type, const Vector3& position, const GQuat& rotation)> spawn_unit;
    };

    static DecalManager& instance();

    DecalManager() = default;
    DecalManager(const DecalManager&) = delete;
    DecalManager& operator=(const DecalManager&) = delete;
    ~DecalManager();

    // Reads a decal definition file through the virtual file system; a file
    // that cannot be read loads nothing and reports nothing. A type or
    // material of a name already known replaces it.
    void load_file(const std::string& file);
    // Reads the root's "decal_type" and "material" children.
    void load(const XMLNode& root);

    // The level's surface (owned), replacing the one before; null clears.
    void set_world_surface(std::unique_ptr<DecalSurfaceBase> surface);
    DecalSurfaceBase* world_surface() const { return world_surface_.get(); }

    // The level goes: its decals and surface with it.
    void unload();
    void update();
    void render_decals(RenderDevice* device);
    // Every active type's decals go; the types leave the active list at the
    // next update.
    void clear_decals();

    script::idstring project_decal(script::idstring type, const Vector3& position, const Vector3& direction,
                                   const Vector3& tangent, const Vector3& normal, std::uint64_t slots);
    // With no unit surfaces given, those of the unit a ray over the slots
    // hits first; places nothing.
    script::idstring pick_decal_effect(script::idstring effect, const std::vector<DecalSurfaceBase*>* unit_surfaces,
                                       const Vector3& from, const Vector3& to, std::uint64_t slots);

    // The types that a hit of `effect` on `material` shows, in rule order
    // (repeats kept); a material not known makes the effect name the type's
    // name. One vector reused by every call.
    const std::vector<DecalType*>& find_decal_types(script::idstring effect, script::idstring material,
                                                    const Vector3& direction, const Vector3& normal);

    void activate(DecalType& type);
    void deactivate(DecalType& type);

    DecalType* find_type(script::idstring name) const;
    DecalMaterial* find_material(script::idstring name);
    float max_size(script::idstring name) const;
    // Whether a decal type or a material's rule has that name; when not,
    // names the near one in " (did you mean X?)" form in `hint`.
    bool knows_decal(script::idstring name, std::string& hint) const;
    // Whether a material of that name is defined, or none is (no decal
    // file read); when not, the near one in " (did you mean X?)" form.
    bool knows_material(script::idstring name, std::string& hint) const;
    const std::vector<DecalType*>& active_types() const { return active_list_; }
    // Drops every type and material (tests; a new definition file).
    void clear_definitions();

    Hooks hooks;

private:
    script::idstring redirect_of(const DecalSurfaceHit& hit, script::idstring effect, const Vector3& direction,
                                 const Vector3& normal);

    std::unique_ptr<DecalSurfaceBase> world_surface_;
    std::set<DecalType*> active_set_;
    std::vector<DecalType*> active_list_;
    std::map<script::idstring, std::unique_ptr<DecalType>> types_;
    std::map<script::idstring, DecalMaterial> materials_;
    std::map<script::idstring, float> max_size_;
    std::vector<DecalType*> found_;
};

}  // namespace kvr
