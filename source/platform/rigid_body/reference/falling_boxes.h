// A yardstick for the rigid-body kit: the falling-boxes scene written
// straight against Bullet, with the same settings the kit uses (Bullet's
// default collision configuration, dynamic-tree broadphase, sequential
// impulse solver, one step of dt per call) and the kit's default body
// settings (friction 0.5, restitution 0.4, angular damping 0.05).
//
// Boxes of half extent 0.4 m and 10 kg in a grid of columns ten wide,
// spaced 1.2 m, the lowest 1 m above the plane z = 0, gravity -9.82 m/s^2.
// Benchmark use only; main thread.
#pragma once

namespace kvr::rigid_body::reference {

inline constexpr float box_half_extent = 0.4f;
inline constexpr float box_mass = 10.0f;
inline constexpr float box_spacing = 1.2f;

// The box's start position in the grid.
void box_position(int index, float& x, float& y, float& z);

// Builds the scene, steps it, and answers the sum of the boxes' heights.
double falling_boxes(int boxes, int steps, float dt);

}  // namespace kvr::rigid_body::reference
