// The ray-cast scene written straight on Bullet, the yardstick of
// raycast_bench.cpp: the same boxes and rays, Bullet's default collision
// configuration and dynamic-tree broadphase as the kit, and Bullet's own
// closest-hit callback, with the kit's GJK ray test or Bullet's default
// sub-simplex one. Benchmark use only; main thread.
#pragma once

#include <memory>

namespace bench::raw_bullet {

struct Ray {
    float from[3];
    float to[3];
};

class RaycastScene {
public:
    // Fixed boxes of the half extent at the centres (x, y, z each), metres.
    RaycastScene(const float* centres, int count, float half_extent);
    ~RaycastScene();
    // Casts every ray; answers the sum of the hit fractions (1 per miss).
    double cast(const Ray* rays, int count, bool gjk) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench::raw_bullet
