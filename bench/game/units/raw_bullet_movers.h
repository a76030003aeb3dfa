// The movers benchmark's peer: Bullet's btKinematicCharacterController on
// the same level and paths, in metres (the engine's level is in
// centimetres): a ground, one ramp across every lane, and a capsule per
// lane walking along +x.
#pragma once

namespace bench_movers {

// Centimetres, as the engine's level has them.
inline constexpr float lane_spacing = 150.0f;
inline constexpr float ramp_start = 300.0f;
inline constexpr float ramp_half_length = 400.0f;
inline constexpr float ramp_half_thickness = 20.0f;
inline constexpr float ramp_degrees = 20.0f;
inline constexpr float walk_speed = 200.0f;  // cm/s along +x
// The capsule: 60 across, 180 tall; its feet start at z = 0.1.
inline constexpr float mover_radius = 30.0f;
inline constexpr float mover_height = 180.0f;

class CharacterWorld {
public:
    explicit CharacterWorld(int movers);
    ~CharacterWorld();
    CharacterWorld(const CharacterWorld&) = delete;
    CharacterWorld& operator=(const CharacterWorld&) = delete;

    // Every character's walk for the step, then the world's step.
    void step(float dt);
    // The mean height of the characters' feet, in centimetres.
    double mean_feet() const;

private:
    struct Parts;
    Parts* parts_;
};

}  // namespace bench_movers
