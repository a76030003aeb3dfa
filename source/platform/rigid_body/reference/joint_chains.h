// A yardstick for the kit's joints: chains of boxes hanging from the world
// by limited hinges or ragdoll joints, written straight against Bullet with
// the settings the kit uses (as falling_boxes.h). Each chain starts level
// along +x from its anchor and swings down; the first joint holds it to
// the world. Benchmark use only; main thread.
#pragma once

namespace kvr::rigid_body::reference {

inline constexpr float link_half_extent = 0.1f;
inline constexpr float link_mass = 1.0f;
inline constexpr float link_spacing = 0.5f;
inline constexpr float chain_spacing = 3.0f;
inline constexpr float chain_height = 10.0f;
// Hinges turn about y within +-1 rad; ragdoll joints twist about the chain
// (+-0.3 rad), tilt across y (+-0.7 rad) within a cone of 0.8 rad.
inline constexpr float hinge_limit = 1.0f;
inline constexpr float twist_limit = 0.3f;
inline constexpr float plane_limit = 0.7f;
inline constexpr float cone_limit = 0.8f;

// The anchor of chain `chain`: chains stand in rows of 32.
void chain_anchor(int chain, float& x, float& y, float& z);

// Builds `chains` chains of `links` boxes (even chains on hinges, odd on
// ragdoll joints), steps them, and answers the sum of the links' heights.
double joint_chains(int chains, int links, int steps, float dt);

}  // namespace kvr::rigid_body::reference
