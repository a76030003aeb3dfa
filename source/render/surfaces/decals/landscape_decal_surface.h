// Decals on a heightmap landscape: the height grid under a decal's box
// becomes triangles, two per cell, for the projector to clip. Landscape
// decals attach to nothing, and every landscape hit has the material
// "landscape". A pick always hits, at distance 0, wherever the ray goes.
// The landscape is not owned. Main thread only.
#pragma once

#include "render/surfaces/decals/decal_definitions.h"
#include "render/surfaces/decals/decal_surface_base.h"

namespace kvr {

class Landscape;

class LandscapeDecalSurface final : public DecalSurfaceBase {
public:
    // The grid points under the box: those between the truncated map
    // extremes of its eight corners, one more on the high side, clamped to
    // the map; (p00, p10, p01) and (p10, p11, p01) for each cell.
    class Triangles final : public DecalType::TriangleProducer {
    public:
        explicit Triangles(const Landscape& landscape) : landscape_(landscape) {}
        void produce(const DecalBox& box, Collector<decal_producer::Triangle>& collector) override;

    private:
        const Landscape& landscape_;
    };

    explicit LandscapeDecalSurface(const Landscape& landscape) : landscape_(landscape) {}

    void project(script::idstring type, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                 const Vector3& normal, DecalSurfaceHit& hit) override;
    void pick(script::idstring effect, const Vector3& from, const Vector3& to, DecalSurfaceHit& hit) override;

private:
    const Landscape& landscape_;
};

}  // namespace kvr
