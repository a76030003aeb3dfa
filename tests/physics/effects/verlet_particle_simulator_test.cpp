#include "physics/effects/verlet_particle_simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/libraries/timer.h"

namespace kvr {
namespace {

// A simulator on a clock of its own.
struct Simulation {
    Simulation() {
        clock.timer = &timer;
        simulator.set_clock(&clock);
    }
    // One frame of the given length.
    void frame(float seconds) {
        timer.advance(seconds);
        simulator.step();
    }
    Timer timer;
    AnimationClock clock;
    VerletParticleSimulator simulator;
};

TEST(VerletParticleSimulator, AFrameTakesWholeStepsAndDropsTheRest) {
    for (const auto& [seconds, steps] : {std::pair{0.05f, 1}, {0.07f, 2}, {0.02f, 0}, {0.0f, 0}}) {
        Simulation s;
        s.simulator.acceleration = {0, 0, -900};
        s.simulator.add_particle({0, 0, 0}, 1.0f);
        s.frame(seconds);
        // Falling from rest, step n adds n * a * h^2 to the drop.
        const float h2 = (1.0f / 30.0f) * (1.0f / 30.0f);
        const float drop = -900.0f * h2 * static_cast<float>(steps * (steps + 1) / 2);
        EXPECT_NEAR(s.simulator.particles[0].position.z, drop, 1e-4f) << seconds;
        EXPECT_EQ(s.simulator.particles[0].force, Vector3{}) << "cleared after the frame";
    }
}

TEST(VerletParticleSimulator, AFrameFarLongerThanASecondTakesASecondOfSteps) {
    // A timer a script sped up, or an endless one: the draw still returns.
    for (const float seconds : {2.0f, 1e4f, 1e30f, std::numeric_limits<float>::infinity()}) {
        Simulation s;
        s.simulator.acceleration = {0, 0, -900};
        s.simulator.add_particle({0, 0, 0}, 1.0f);
        s.frame(seconds);
        const int steps = VerletParticleSimulator::max_steps_per_frame;
        const float h2 = (1.0f / 30.0f) * (1.0f / 30.0f);
        EXPECT_NEAR(s.simulator.particles[0].position.z,
                    -900.0f * h2 * static_cast<float>(steps * (steps + 1) / 2), 1e-2f)
            << seconds;
    }
}

TEST(VerletParticleSimulator, APinnedParticleStaysAndStillHoldsItsNeighbour) {
    Simulation s;
    s.simulator.add_particle({0, 0, 0}, 0.0f);
    s.simulator.add_particle({10, 0, 0}, 1.0f);
    s.simulator.add_constraint(0, 1, 1.0f, VerletParticleSimulator::present_distance);
    for (int i = 0; i < 300; ++i) s.frame(1.0f / 30.0f);
    const auto& p = s.simulator.particles;
    EXPECT_EQ(p[0].position, Vector3{});
    EXPECT_EQ(p[0].inverse_mass, 0.0f);
    EXPECT_NEAR(p[1].position.length(), 10.0f, 0.5f) << "a pendulum on its rod";
    EXPECT_LT(p[1].position.z, -1.0f);
}

TEST(VerletParticleSimulator, ConstraintsJoinEachPairOnceAtTheirLengthOverTheStiffness) {
    VerletParticleSimulator simulator;
    for (int i = 0; i < 8; ++i) simulator.add_particle({static_cast<float>(i) * 5.0f, 0, 0}, 1.0f);
    simulator.add_constraint(7, 3, 2.0f, VerletParticleSimulator::present_distance);
    simulator.add_constraint(3, 7, 1.0f, 4.0f);
    simulator.add_constraint(0, 9, 1.0f, 1.0f);
    simulator.add_constraint(1, 2, 1.0f, 6.0f);
    ASSERT_EQ(simulator.constraints.size(), 2u);
    EXPECT_EQ(simulator.constraints[0].rest_length, 10.0f) << "20 measured, over 2";
    EXPECT_EQ(simulator.constraints[1].rest_length, 6.0f);

    // A stiffness of 2 pulls the pair together.
    simulator.acceleration = {};
    simulator.integrate_frame(1.0f / 30.0f);
    EXPECT_LT(simulator.particles[7].position.x - simulator.particles[3].position.x, 20.0f);
}

// Vertices at the ends of the float range, or a stiffness that makes a rest
// length overflow: every distance and position stays finite.
TEST(VerletParticleSimulator, FarParticlesAndTinyStiffnessStayFinite) {
    constexpr float most = std::numeric_limits<float>::max();
    struct Case {
        Vector3 first;
        Vector3 second;
        float stiffness;
    };
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 1e-38f},
        {{-most, 0, 0}, {most, 0, 0}, 1.0f},
        {{most, most, most}, {-most, -most, -most}, 0.5f},
        {{0, 0, 0}, {0, 1e-30f, 0}, 1e-38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stiffness);
        Simulation s;
        s.simulator.add_particle(c.first, 1.0f);
        s.simulator.add_particle(c.second, 1.0f);
        s.simulator.add_constraint(0, 1, c.stiffness, VerletParticleSimulator::present_distance);
        ASSERT_EQ(s.simulator.constraints.size(), 1u);
        EXPECT_TRUE(std::isfinite(s.simulator.constraints[0].rest_length));
        for (int i = 0; i < 30; ++i) s.frame(1.0f / 30.0f);
        for (const auto& p : s.simulator.particles) ASSERT_TRUE(Vector3::is_finite(p.position));
        const Vector3 d = s.simulator.particles[1].position - s.simulator.particles[0].position;
        EXPECT_TRUE(std::isfinite(d.length())) << "its square too";
    }
}

TEST(VerletParticleSimulator, APausedClockStepsNothingButClearsTheForces) {
    Simulation s;
    s.simulator.add_particle({0, 0, 0}, 1.0f);
    s.simulator.add_particle({0, 0, 0}, 1.0f);
    s.simulator.add_constraint(0, 1, 1.0f, VerletParticleSimulator::present_distance);
    s.clock.paused = true;
    s.frame(0.1f);
    EXPECT_EQ(s.simulator.particles[0].position, Vector3{});
    EXPECT_EQ(s.simulator.particles[0].force, Vector3{});
    s.clock.paused = false;
    s.frame(0.04f);
    EXPECT_LT(s.simulator.particles[0].position.z, 0.0f) << "coinciding particles are no fault";
}

TEST(VerletParticleSimulator, GravityTurnsIntoTheLocalFrame) {
    Simulation s;
    s.simulator.add_particle({0, 0, 0}, 1.0f);
    s.simulator.acceleration = {0, 0, -900};
    // The world's z is the local x.
    s.simulator.world_to_local.m[2][0] = 1.0f;
    s.simulator.world_to_local.m[2][2] = 0.0f;
    s.simulator.use_local_frame = true;
    s.frame(1.0f / 30.0f);
    EXPECT_LT(s.simulator.particles[0].position.x, 0.0f);
    EXPECT_EQ(s.simulator.particles[0].position.z, 0.0f);
}

}  // namespace
}  // namespace kvr
