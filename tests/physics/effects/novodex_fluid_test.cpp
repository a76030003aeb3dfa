#include "physics/effects/novodex_fluid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "physics/effects/effects_test_support.h"
#include "physics/effects/fluid_definition.h"
#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_scenes.h"
#include "physics/landscape.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"

namespace kvr {
namespace {

namespace rb = rigid_body;

class Fluids : public test::PhysicsTest, private test::StartedUp<StartUpLibrary::physics_effects> {
protected:
    Fluids() {
        NovodexFluidScene::fluid_triangles().clear();
        std::srand(7);
    }
    ~Fluids() override { NovodexFluidScene::fluid_triangles().clear(); }

    // A fixed or keyframed box body of the half extent at the position; a
    // level body (of no unit) with `level`.
    Body& body(const Vector3& position, const BodyTemplate& base = {}, bool fixed = true, float half = 50.0f,
               bool level = false) {
        auto& owner = owners.emplace_back(std::make_unique<Object3D>());
        owner->set_local_position(position);
        owner->update_world_transform();
        BodyTemplate parameters = base;
        parameters.flags |= fixed ? body_flags::fixed : body_flags::keyframed;
        rb::Shape* shape = rb::BoxShape::create({half * 0.01f, half * 0.01f, half * 0.01f, 0});
        bodies.push_back(std::make_unique<Body>(shape, parameters, owner.get()));
        shape->remove_reference();
        if (!level) bodies.back()->set_unit(test::sampled_unit());
        bodies.back()->set_in_world(true, false);
        return *bodies.back();
    }
    // The definition made while the interface runs; without XML.
    std::unique_ptr<FluidDefinition> definition() {
        auto made = std::make_unique<FluidDefinition>();
        made->fluid.simulation_method = effect_kit::no_particle_interaction;
        made->sample.min_area = 0.0f;
        return made;
    }
    void step() { novodex->update(1.0f / 30.0f); }

    std::vector<std::unique_ptr<Object3D>> owners;
    std::vector<std::unique_ptr<Body>> bodies;
    PhysicsWorld world{PhysicsWorldSettings{}};
    test::SampledUnitSlots slots;
    test::TestKit kit;
    std::optional<NovodexInterface> novodex{std::in_place, NovodexMode::software};
};

TEST_F(Fluids, TheBufferStartsAt50AndGrowsTwicePlus50PastFourFifths) {
    auto made = definition();
    made->particle_life_time = 10.0f;
    NovodexFluid fluid(*made);
    ASSERT_NE(fluid.scene(), nullptr);
    fluid.update_buffer();
    EXPECT_EQ(fluid.capacity(), 50);
    EXPECT_EQ(fluid.particle_count(), 0u);
    for (int i = 0; i < 41; ++i) fluid.add_particle({static_cast<float>(i), 0, 1000}, {});
    step();
    fluid.update_buffer();
    EXPECT_EQ(fluid.particle_count(), 41u);
    EXPECT_EQ(fluid.capacity(), 150) << "41 is past 80 % of 50";
    EXPECT_NEAR(fluid.particles()[40].position.x, 0.4f, 1e-5f) << "the last step stays readable, in metres";
    step();
    fluid.update_buffer();
    EXPECT_EQ(fluid.capacity(), 150) << "a steady fluid stops growing";
    fluid.release();
    EXPECT_EQ(fluid.scene(), nullptr);
    EXPECT_TRUE(novodex->scenes().empty()) << "its scene went back";
}

TEST_F(Fluids, SpawnsAddTheirBurstsAndKeepNineEmitters) {
    auto made = definition();
    made->particle_life_time = 10.0f;
    made->bursts.push_back({0, {}, {}, {}, {}});
    made->bursts.push_back({3, {0, 0, 100}, {}, {0, 0, 0}, {50, 50, 50}});
    FluidDefinition::Emitter emitter;
    emitter.position = {100, 0, 0};
    emitter.desc.dimension_x = 0.0f;
    emitter.desc.dimension_y = 0.0f;
    emitter.desc.rate = 0.0f;
    made->emitters.push_back(emitter);
    NovodexFluid fluid(*made);
    fluid.add_test_emitter({0, 0, 0});
    Matrix4 spawn;
    spawn.m[3][2] = 500.0f;
    fluid.spawn(spawn);
    fluid.update_buffer();
    novodex->update(0.001f);
    fluid.update_buffer();
    ASSERT_EQ(fluid.particle_count(), 3u) << "num 0 adds nothing; the emitters have not emitted yet";
    EXPECT_NE(fluid.particles()[0].position.x, fluid.particles()[1].position.x) << "each its own offset";
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(fluid.particles()[i].position.z, 5.0f, 0.51f) << "placed by the spawn, in metres";
        EXPECT_NEAR(fluid.particles()[i].velocity.z, 1.0f, 0.05f);
    }
    EXPECT_EQ(fluid.emitter_count(), 1u);
    for (int i = 0; i < 9; ++i) fluid.spawn(spawn);
    EXPECT_EQ(fluid.emitter_count(), 9u) << "each spawn past nine releases the oldest first";
    fluid.release();
}

TEST_F(Fluids, ABurstLargerThanTheFluidFillsItAndStops) {
    auto made = definition();
    made->particle_life_time = 10.0f;
    made->fluid.max_particles = 20;
    made->bursts.push_back({std::numeric_limits<std::int32_t>::max(), {}, {}, {}, {10, 10, 10}});
    NovodexFluid fluid(*made);
    fluid.update_buffer();
    fluid.spawn(Matrix4{});
    novodex->update(0.001f);
    fluid.update_buffer();
    EXPECT_EQ(fluid.particle_count(), 20u);
    fluid.release();
}

TEST_F(Fluids, AnEmitterEmitsAtItsPositionPlacedByTheSpawn) {
    auto made = definition();
    FluidDefinition::Emitter emitter;
    emitter.position = {100, 0, 0};
    emitter.desc.dimension_x = 0.0f;
    emitter.desc.dimension_y = 0.0f;
    emitter.desc.rate = 1000.0f;
    emitter.desc.velocity_magnitude = 0.0f;
    made->gravity = {};
    made->emitters.push_back(emitter);
    NovodexFluid fluid(*made);
    Matrix4 spawn;
    spawn.m[3][2] = 500.0f;
    fluid.spawn(spawn);
    fluid.update_buffer();
    novodex->update(0.01f);
    fluid.update_buffer();
    ASSERT_GT(fluid.particle_count(), 0u);
    EXPECT_NEAR(fluid.particles()[0].position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(fluid.particles()[0].position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(fluid.particles()[0].position.z, 5.0f, 1e-5f);
    fluid.release();
}

TEST_F(Fluids, AFountainPoolsOnAMirroredCrateAndFlowsOffItsEdge) {
    body({0, 0, 50});  // its top at z = 100
    auto made = definition();
    made->fluid.simulation_method = effect_kit::sph;
    made->fluid.static_collision_restitution = 0.0f;
    made->fluid.static_collision_adhesion = 0.0f;
    made->particle_life_time = 10.0f;
    made->bursts.push_back({60, {40, 0, 0}, {10, 10, 0}, {0, 0, 150}, {20, 20, 5}});
    NovodexFluid fluid(*made);
    fluid.sample({0, 0, 0});
    fluid.spawn(Matrix4{});
    fluid.update_buffer();
    auto count = [&fluid](auto&& holds) {
        int n = 0;
        for (std::uint32_t i = 0; i < fluid.particle_count(); ++i) n += holds(fluid.particles()[i].position * 100.0f) ? 1 : 0;
        return n;
    };
    auto on_top = [](const Vector3& p) { return std::abs(p.x) < 50.0f && p.z > 95.0f && p.z < 115.0f; };
    auto fallen_off = [](const Vector3& p) { return std::abs(p.x) > 50.0f && p.z < 95.0f; };
    for (int i = 0; i < 15; ++i) {
        step();
        fluid.update_buffer();
    }
    EXPECT_GT(count(on_top), 30) << "pooled on the crate";
    EXPECT_EQ(count([](const Vector3& p) { return std::abs(p.x) < 50.0f && p.z < 90.0f; }), 0) << "none through it";
    for (int i = 0; i < 60; ++i) {
        step();
        fluid.update_buffer();
    }
    EXPECT_GT(count(fallen_off), 10) << "flowed off its edge";
}

// A landscape 400 by 600 units around the origin, of 3 x 4 samples 200
// apart: its two rows towards +y 200 high (flat from y = 100 on), the two
// towards -y 100 (flat below y = -100).
class StepLandscape final : public LandscapeInterface {
public:
    void fill_sampler(LandscapeSampler& sampler, std::int32_t) const override {
        sampler.channel_offset = 0;
        sampler.pixel_stride = 1;
        sampler.width = 3;
        sampler.height = 4;
        sampler.pixels = pixels_;
        sampler.bias = 0.0f;
        sampler.scale = 255.0f;
    }
    Vector2 size() const override { return {400.0f, 600.0f}; }
    Vector2 resolution() const override { return {3.0f, 4.0f}; }
    float minimum_height() const override { return 0.0f; }
    float maximum_height() const override { return 255.0f; }
    Vector3 world_position() const override { return {}; }

private:
    const std::uint8_t pixels_[12] = {200, 200, 200, 200, 200, 200, 100, 100, 100, 100, 100, 100};
};

// The sample copies the level's ground: drops fall onto the landscape where
// its heights put it, and past its edge fall on.
TEST_F(Fluids, DropsLandOnTheLandscapeTheSampleCopied) {
    StepLandscape ground;
    const std::unique_ptr<Body> landscape(create_landscape_body(ground));
    landscape->set_in_world(true, false);
    auto made = definition();
    made->fluid.static_collision_restitution = 0.0f;
    made->particle_life_time = 10.0f;
    NovodexFluid fluid(*made);
    fluid.sample({0, 0, 0});
    ASSERT_TRUE(fluid.scene()->is_mirrored(landscape.get()));
    for (const Vector3& at : {Vector3{50, -200, 400}, Vector3{-150, 200, 400}, Vector3{300, 0, 400}})
        fluid.add_particle(at, {});
    for (int i = 0; i < 45; ++i) {
        step();
        fluid.update_buffer();
    }
    ASSERT_EQ(fluid.particle_count(), 3u);
    const auto z = [&fluid](std::uint32_t i) { return fluid.particles()[i].position.z * 100.0f; };
    EXPECT_NEAR(z(0), 100.0f, 6.0f);
    EXPECT_NEAR(z(1), 200.0f, 6.0f) << "the image's first row lies along the edge of largest y";
    EXPECT_LT(z(2), 0.0f) << "past the edge";
    fluid.release();
}

TEST_F(Fluids, WithoutAScenEveryOperationDoesNothing) {
    novodex->set_failed();
    auto made = definition();
    made->bursts.push_back({});
    NovodexFluid fluid(*made);
    EXPECT_EQ(fluid.scene(), nullptr);
    fluid.sample({});
    fluid.spawn(Matrix4{});
    fluid.update_buffer();
    EXPECT_EQ(fluid.particle_count(), 0u);
    EXPECT_EQ(fluid.particles(), nullptr);
    fluid.release();
}

TEST_F(Fluids, TheSamplerCopiesOnlyTheBodiesItsFiltersPass) {
    BodyTemplate pass;
    pass.ray_mode = ray_pass;
    BodyTemplate hidden;
    hidden.flags = body_flags::novodex_disabled;
    BodyTemplate ghost;
    ghost.flags = body_flags::no_collision;
    BodyTemplate exclusive_ghost;
    exclusive_ghost.flags = body_flags::no_collision | body_flags::novodex_exclusive;
    struct Case {
        const char* what;
        BodyTemplate parameters;
        bool collide_as_ray;
        float min_area;
        bool mirrored;
    } cases[] = {
        {"a blocking body", {}, true, 0.0f, true},
        {"a body rays pass", pass, true, 0.0f, false},
        {"rays not asked about", pass, false, 0.0f, true},
        {"hidden from the effect physics", hidden, false, 0.0f, false},
        {"without collision", ghost, false, 0.0f, false},
        {"without collision but for the effect physics", exclusive_ghost, false, 0.0f, true},
        {"below the minimum area", {}, true, 1.0f, false},
        {"far away", {}, true, 0.0f, false},
        {"of the level", {}, true, 0.0f, true},
        {"of the level, its middle far off but its box near", {}, true, 0.0f, true},
    };
    for (const Case& c : cases) {
        bodies.clear();
        owners.clear();
        auto made = definition();
        made->sample.collide_as_ray = c.collide_as_ray;
        made->sample.min_area = c.min_area;
        const std::string what = c.what;
        const bool level = what.starts_with("of the level");
        const bool wide = what.ends_with("box near");
        // Moving: fixed bodies melt into the fluid mesh and are not entries.
        Body& b = body({what == "far away" || wide ? 2500.0f : 100.0f, 0, 0}, c.parameters, false,
                       wide ? 1000.0f : 50.0f, level);
        NovodexFluid fluid(*made);
        fluid.sample({0, 0, 0});
        EXPECT_EQ(fluid.scene()->is_mirrored(&b), c.mirrored) << c.what;
        fluid.release();
    }
}

TEST_F(Fluids, MovingBodiesAreFollowedOnlyWhenTheSampleIsDynamic) {
    for (const bool dynamic : {true, false}) {
        bodies.clear();
        owners.clear();
        auto made = definition();
        made->sample.dynamic = dynamic;
        Body& moving = body({100, 0, 0}, {}, false);
        NovodexFluid fluid(*made);
        fluid.sample({0, 0, 0});
        if (!dynamic) {
            // Fixed copies melt into the scene's fluid mesh.
            EXPECT_EQ(fluid.scene()->entry_count(), 0u);
            EXPECT_TRUE(fluid.scene()->baked());
            continue;
        }
        ASSERT_EQ(fluid.scene()->actors().size(), 1u);
        moving.set_position({100, 0, 300});
        step();
        EXPECT_NEAR(fluid.scene()->actors()[0]->global_position().z, 3.0f, 1e-4f) << "a kinematic copy";
        fluid.release();
    }
}

TEST_F(Fluids, HardwareFluidsShareTheHardwareSceneUnlessSwitchedOff) {
    novodex.reset();
    kit.hardware = true;
    novodex.emplace(NovodexMode::hardware_or_software);
    auto made = definition();
    ASSERT_TRUE(made->hardware) << "made while hardware was active";
    NovodexFluid a(*made);
    NovodexFluid b(*made);
    EXPECT_EQ(a.scene(), b.scene());
    EXPECT_TRUE(a.scene()->hardware());
    novodex->switches.hardware = true;
    NovodexFluid c(*made);
    EXPECT_NE(c.scene(), a.scene()) << "a software scene of its own";
    c.release();
    a.release();
    b.release();
    EXPECT_TRUE(novodex->scenes().empty());
}

}  // namespace
}  // namespace kvr
