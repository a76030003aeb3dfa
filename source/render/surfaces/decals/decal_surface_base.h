// What a decal can land on: the level's meshes, a unit's meshes, a
// landscape. The manager asks every surface near a hit to place a decal
// (project) or to find what a ray hits (pick); each offers its nearest hit
// and the hit's material to a DecalSurfaceHit, where only a strictly
// smaller distance replaces the one held, so the first of equals stays.
// Scripts hold surfaces (a unit's "decal_surface") but the base offers them
// no members.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

struct DecalSurfaceHit {
    static constexpr float none = 3.4028235e38f;

    void offer(script::idstring hit_material, float hit_distance) {
        if (hit_distance < distance) {
            distance = hit_distance;
            material = hit_material;
        }
    }
    bool hit() const { return distance < none; }

    float distance = none;
    script::idstring material;
};

class DecalSurfaceBase : public Class<DecalSurfaceBase> {
public:
    static constexpr std::uint32_t class_id = 0x350bce96;
    static constexpr std::string_view script_name = "DecalSurfaceBase";
    static void register_members(script::MemberSet&) {}

    // Places decals of what the surface's materials ask for `type`.
    virtual void project(script::idstring type, const Vector3& position, const Vector3& direction,
                         const Vector3& tangent, const Vector3& normal, DecalSurfaceHit& hit) = 0;
    // The nearest hit of the segment, as a fraction of it; places nothing.
    virtual void pick(script::idstring effect, const Vector3& from, const Vector3& to, DecalSurfaceHit& hit) = 0;
};

}  // namespace kvr
