// The collision shapes that decals are laid on: compiled mesh trees of the
// kit over the collision mesh of one model (or of chosen groups of it),
// answering which triangles lie in a world box and where a segment first
// meets them. Positions are engine units; the shapes work in the kit's.
//
// Trees are cached beside the level or scene-model file `base` names, under
// the id "<model>[.<group>...]" (mopp_cache.h). The list holds one
// reference of each shape. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "render/surfaces/decal_projector.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Model;
class Object3D;
namespace rigid_body {
class MoppTreeShape;
}  // namespace rigid_body

class DecalShapeList {
public:
    DecalShapeList() = default;
    DecalShapeList(const DecalShapeList&) = delete;
    DecalShapeList& operator=(const DecalShapeList&) = delete;
    ~DecalShapeList();

    // One shape over the model's collision mesh: all of it, or the
    // triangles of the geometry pieces (render groups, named by their
    // materials) that `groups` names, in order. False, with nothing added, when a group is missing or there
    // are no triangles.
    bool add_mesh(const std::string& base, const Model& model, const std::vector<script::idstring>& groups);

    // Every triangle of every shape whose bounds meet the world box, in the
    // object's frame (null: world space) and engine units.
    void gather(const DecalBox& world_box, const Object3D* object,
                Collector<decal_producer::Triangle>& collector) const;
    // The smallest fraction of the world segment at which it meets a
    // triangle; 1 when none.
    float ray_fraction(const Vector3& from, const Vector3& to, const Object3D* object) const;

    std::size_t size() const { return shapes_.size(); }

private:
    std::vector<rigid_body::MoppTreeShape*> shapes_;
};

}  // namespace kvr
