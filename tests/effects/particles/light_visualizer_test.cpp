#include "effects/particles/light_visualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/effect_test_support.h"
#include "scene/scene_manager.h"

namespace kvr::test {
namespace {

using script::idstring;

// A light at the point with a priority of (r + g + b) x range = 3 x range.
ParticleLight bid(float range, const Vector3& position = {0, 0, -100}) {
    ParticleLight light;
    light.position = position;
    light.far_range = range;
    return light;
}

using LightTest = EffectTest;

TEST_F(LightTest, ThePoolLendsItsLightsToTheHighestBids) {
    camera.set_near_range(10.0f);
    camera.set_far_range(1000.0f);
    camera.apply_animation();
    EffectLightPool pool(2, nullptr);
    std::vector<ParticleLight> lights = {bid(10), bid(20), bid(30)};
    pool.assign(lights);
    EXPECT_EQ(lights[0].light, nullptr) << "out-bid by the third";
    ASSERT_NE(lights[1].light, nullptr);
    ASSERT_NE(lights[2].light, nullptr);
    EXPECT_EQ(lights[2].light->priority, 90.0f);
    EXPECT_TRUE(lights[2].light->light.enabled());
    EXPECT_EQ(lights[2].light->light.world_position(), (Vector3{0, 0, -100}));

    // Wholly behind the camera: no light for it, and one it holds stays.
    std::vector<ParticleLight> behind = {bid(50, {0, 0, 100})};
    pool.assign(behind);
    EXPECT_EQ(behind[0].light, nullptr);
    lights[2].position = {0, 0, 100};
    pool.assign(lights);
    EXPECT_NE(lights[2].light, nullptr);

    lights[1].enabled = false;
    pool.assign(lights);
    EXPECT_EQ(lights[1].light, nullptr);
    EXPECT_EQ(pool.lent(), 1u);
    pool.assign(lights);
    EXPECT_NE(lights[0].light, nullptr) << "the freed light, at the next frame";
    pool.release_all(lights);
    EXPECT_EQ(pool.lent(), 0u);
    EXPECT_FALSE(pool.light(0).light.enabled());
}

TEST_F(LightTest, ParticleLightsTakeTheirColourAndRangeAndGiveTheirLightsBack) {
    load("<effect name='flare'><particle_effect time='1' num_particles='4'><visualizer type='light'>"
         "<data color='255 128 0' far_range_min='100' far_range_max='300' specular='true'/>"
         "<assign_particle range='0 4'/></visualizer></particle_effect></effect>");
    spawn("flare", {0, 0, -100});
    step(0.5f);
    EffectLightPool& pool = manager.light_pool();
    EXPECT_EQ(scene.light_set().lights.size(), 10u) << "the context's default size, in the scene";
    ASSERT_EQ(pool.lent(), 4u);
    const Light& light = pool.light(9).light;
    EXPECT_FLOAT_EQ(light.rgba().r, 1.0f);
    EXPECT_NEAR(light.rgba().g, 0.50196f, 1e-5f);
    EXPECT_EQ(light.rgba().b, 0.0f);
    EXPECT_EQ(light.property_flags(), Light::default_properties + Light::specular);
    for (std::int32_t i = 6; i < 10; ++i) {
        EXPECT_GE(pool.light(i).light.far_range(), 100.0f);
        EXPECT_LE(pool.light(i).light.far_range(), 300.0f);
    }
    step(1.0f);
    EXPECT_EQ(pool.lent(), 0u) << "the ended instance gave its lights back";
    scene.release_scene_data();
    EXPECT_TRUE(scene.light_set().lights.empty());
    pool.reregister();
    EXPECT_EQ(scene.light_set().lights.size(), 10u);
}

// Ranges whose spread passes the float range (each end finite) give
// lights of a finite range, whose priorities order.
TEST_F(LightTest, SpreadsPastTheFloatRangeGiveFiniteLights) {
    camera.set_far_range(1000.0f);
    camera.apply_animation();
    load(
        "<effect name='wide'><particle_effect time='1' num_particles='16'><visualizer type='light'>"
        "<data color_min='-3e38 0 0' color_max='3e38 3e38 3e38' multiplier_min='-3e38' multiplier_max='3e38' "
        "far_range_min='-3e38' far_range_max='3e38'/>"
        "<assign_particle range='0 16'/></visualizer></particle_effect></effect>");
    spawn("wide", {0, 0, -100});
    step(0.5f);
    EffectLightPool& pool = manager.light_pool();
    for (std::int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const PooledLight& lent = pool.light(i);
        EXPECT_TRUE(std::isfinite(lent.light.far_range()));
        EXPECT_TRUE(std::isfinite(lent.light.multiplier()));
        EXPECT_TRUE(std::isfinite(lent.light.rgba().r));
        EXPECT_FALSE(std::isnan(lent.priority));
    }
}

}  // namespace
}  // namespace kvr::test
