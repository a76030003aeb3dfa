// The yardsticks of the effect-physics benchmarks written straight on
// Bullet: a soft-body cloth of a given mesh, stepped as Bullet's soft-body
// world steps it, and kinematic spheres moved and stepped in a rigid-body
// world. Benchmark use only; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace bench::raw_bullet {

class SoftCloth {
public:
    // Nodes at the points (x, y, z each) with the masses (0 pins), a link
    // for each pair (two indices each), one position iteration a step.
    SoftCloth(const std::vector<float>& points, const std::vector<float>& masses,
              const std::vector<std::int32_t>& links);
    ~SoftCloth();
    // Steps of the length under gravity (0, 0, gz); answers the sum of the
    // nodes' heights.
    double step(int steps, float seconds, float gz);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

class KinematicScene {
public:
    // Kinematic spheres of the radius, metres.
    KinematicScene(int count, float radius);
    ~KinematicScene();
    // Moves sphere i to (x, y, z) of positions[3i..], then steps.
    void move_and_step(const float* positions, float seconds);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench::raw_bullet
