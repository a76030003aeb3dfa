#include "render/surfaces/decals/landscape_decal_surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/landscape.h"
#include "script/interned_name.h"

namespace kvr {

using script::idstring;
using script::interned;

void LandscapeDecalSurface::Triangles::produce(const DecalBox& box, Collector<decal_producer::Triangle>& collector) {
    float low_x = 0.0f;
    float low_y = 0.0f;
    float high_x = 0.0f;
    float high_y = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 point{(corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                            (corner & 4) != 0 ? box.max.z : box.min.z};
        const Vector2 map = landscape_.world_to_map(point);
        if (corner == 0) {
            low_x = high_x = map.x;
            low_y = high_y = map.y;
        }
        low_x = std::min(low_x, map.x);
        high_x = std::max(high_x, map.x);
        low_y = std::min(low_y, map.y);
        high_y = std::max(high_y, map.y);
    }
    const Vector2 size = landscape_.map_size();
    const auto clamp_to = [](float value, float extent) {
        // Non-finite map coordinates (a degenerate landscape) give no cells.
        if (!std::isfinite(value)) return 0;
        return static_cast<int>(std::clamp(value, 0.0f, std::max(extent - 1.0f, 0.0f)));
    };
    const int x0 = clamp_to(std::trunc(low_x), size.x);
    const int x1 = clamp_to(std::trunc(high_x) + 1.0f, size.x);
    const int y0 = clamp_to(std::trunc(low_y), size.y);
    const int y1 = clamp_to(std::trunc(high_y) + 1.0f, size.y);
    const int nx = x1 - x0 + 1;
    const int ny = y1 - y0 + 1;

    // Reused by every placement: it grows only for a larger box than ever.
    static std::vector<Vector3> points;
    points.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            points[static_cast<std::size_t>(j * nx + i)] =
                landscape_.map_to_world({static_cast<float>(x0 + i), static_cast<float>(y0 + j)});
        }
    }
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const Vector3& p00 = points[static_cast<std::size_t>(j * nx + i)];
            const Vector3& p10 = points[static_cast<std::size_t>(j * nx + i + 1)];
            const Vector3& p01 = points[static_cast<std::size_t>((j + 1) * nx + i)];
            const Vector3& p11 = points[static_cast<std::size_t>((j + 1) * nx + i + 1)];
            collector.collect({{p00, p10, p01}});
            collector.collect({{p10, p11, p01}});
        }
    }
}

void LandscapeDecalSurface::project(idstring type, const Vector3& position, const Vector3& direction,
                                    const Vector3& tangent, const Vector3& normal, DecalSurfaceHit& hit) {
    const std::vector<DecalType*> types =
        DecalManager::instance().find_decal_types(type, interned<"landscape">(), direction, normal);
    for (DecalType* decal_type : types) {
        Triangles triangles(landscape_);
        hit.offer(interned<"landscape">(),
                  decal_type->project(nullptr, position, direction, tangent, normal, triangles));
        // The decal's unit ran scripts, which may have destroyed this
        // surface's unit and its landscape with it.
        if (retired()) return;
    }
}

void LandscapeDecalSurface::pick(idstring /*effect*/, const Vector3& /*from*/, const Vector3& /*to*/,
                                 DecalSurfaceHit& hit) {
    if (hit.distance > 0.0f) {
        hit.distance = 0.0f;
        hit.material = interned<"landscape">();
    }
}

}  // namespace kvr
