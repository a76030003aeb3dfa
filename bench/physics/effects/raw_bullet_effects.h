// The yardsticks of the effect-physics benchmarks written straight on
// Bullet: a soft-body cloth of a given mesh, stepped as Bullet's soft-body
// world steps it, a rigid-body world whose kinematic spheres copy the
// poses of the bodies of another world and step, and dynamic spheres
// dropped on a floor. Benchmark use only; main
// thread.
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

class MirrorScene {
public:
    // Spheres of the radius at the positions (x, y, z each, metres) in a
    // source world, and their kinematic copies in a world of their own.
    MirrorScene(const std::vector<float>& positions, float radius);
    ~MirrorScene();
    // Moves every copy to its source body's pose, then steps the copies.
    void follow_and_step(float seconds);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Dynamic spheres dropped onto a static box floor (its top at z = 0), in
// one world with gravity (0, 0, -9.81); restitution and friction 0.5, as
// the particle world's default material gives them.
class DroppedSpheres {
public:
    // Spheres of the radius at the positions (x, y, z each, metres).
    DroppedSpheres(const std::vector<float>& positions, float radius);
    ~DroppedSpheres();
    // One frame of the length, in substeps of 1/60 s; answers the height
    // of the first sphere.
    float step(float seconds);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench::raw_bullet
