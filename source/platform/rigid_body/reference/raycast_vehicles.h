// A yardstick for the kit's vehicles: cars written straight against
// Bullet's btRaycastVehicle with its default ray caster, added to the world
// as actions, with the settings the kit uses (as falling_boxes.h).
//
// Each car is a 1000 kg box of half extents 0.9 x 2 x 0.3 m whose four
// wheels (radius 0.4 m, suspension 0.35 m, strength 50, dampers 3,
// friction 1.25) hang at (+-0.9, +-1.4, 0) m; the cars stand in rows of
// ten, 5 m apart, on the plane z = 0 and drive along +y with a constant
// engine force on every wheel and the front wheels turned a little.
// Benchmark use only; main thread.
#pragma once

namespace kvr::rigid_body::reference {

inline constexpr float car_mass = 1000.0f;
inline constexpr float car_half_extents[3] = {0.9f, 2.0f, 0.3f};
inline constexpr float car_wheel_x = 0.9f;
inline constexpr float car_wheel_y = 1.4f;
inline constexpr float car_spacing = 5.0f;
inline constexpr float car_height = 0.7f;
inline constexpr float car_engine_force = 1500.0f;
inline constexpr float car_steering = 0.1f;

// Where car `index` starts.
void car_position(int index, float& x, float& y, float& z);

// Builds the cars, steps them, and answers the sum of the cars' distances
// travelled along y.
double raycast_vehicles(int cars, int steps, float dt);

}  // namespace kvr::rigid_body::reference
