#include "effects/particles/particle_visualizers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/effect_test_support.h"

namespace kvr::test {
namespace {

using EffectClasses::uv_frame_sequence;
using script::idstring;

constexpr float pi = 3.1415927f;

using VisualizerTest = EffectTest;

TEST(UvFrames, FramesRunAlongTheRowAndThenOneRowOn) {
    const std::vector<Vector2> frames = uv_frame_sequence({0, 0}, {0.5f, 0.5f}, {0, 1}, {1, 0}, 4);
    const float expected[4][2] = {{0, 0}, {0, 0.5f}, {0.5f, 0}, {0.5f, 0.5f}};
    ASSERT_EQ(frames.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(frames[static_cast<std::size_t>(k)].x, expected[k][0]) << k;
        EXPECT_EQ(frames[static_cast<std::size_t>(k)].y, expected[k][1]) << k;
    }
}

TEST_F(VisualizerTest, HalosTakeSizeOpacitySpinAndFramesFromTheirData) {
    load("<effect name='dots'><particle_effect time='4' num_particles='2'>"
         "<particle index='1' start='0.5'/>"
         "<visualizer type='halo'><data image='Dot' size='param2' opacity_min='100' opacity_max='100'"
         " rotation_speed='0.5' origo='0 1'/>"
         "<uv_randomizer frame_size='0.25 0.25' num_frames='1' frame_start='0.5 0.25'/>"
         "<assign_particle range='0 2'/></visualizer></particle_effect></effect>");
    // One point: the size falls back to the data's own 100 x 100.
    EffectSpawnParameters params;
    manager.spawn_effect(idstring("dots"), params, {EffectPoint{{7, 8, 9}}}, 0.0f, every_viewport, nullptr, &timer);
    step(1.0f);
    draw();
    ASSERT_EQ(quads().size(), 1u) << "the second particle starts at 2 s";
    const BillboardQuad& quad = quads()[0];
    EXPECT_EQ(quad.size.x, 100.0f);
    EXPECT_EQ(quad.color >> 24, 100u);
    EXPECT_FLOAT_EQ(quad.angle, pi) << "half a turn a second, one second old";
    EXPECT_EQ(quad.origo.y, 1.0f);
    EXPECT_EQ(quad.uv_min.x, 0.5f);
    EXPECT_EQ(quad.uv_max.y, 0.5f);
    EXPECT_EQ(manager.billboard_groups()[0]->texture, manager.texture(idstring("dot")));

    manager.kill_all_effects();
    manager.spawn_effect(idstring("dots"), params, {EffectPoint{{7, 8, 9}}, EffectPoint{{30, 40, 50}}}, 0.0f,
                         every_viewport, nullptr, &timer);
    step(2.5f);
    draw();
    ASSERT_EQ(quads().size(), 2u);
    EXPECT_EQ(quads()[1].size.x, 30.0f) << "the second point's x and y";
    EXPECT_EQ(quads()[1].size.y, 40.0f);
}

// 300 particles, more than one stretch of the moving: the first 150 rise
// at 100 a second, the rest at 20 (twice the template's), under gravity.
std::string rising(const std::string& name, const std::string& first_assignment) {
    return "<effect name='" + name +
           "'><particle_effect time='10' num_particles='300' velocity='0 0 100' gravity='0 0 -10'>"
           "<particle range='150 300' velocity='0 0 10'/><visualizer type='halo'><data image='a'/>" +
           first_assignment +
           "</visualizer><visualizer type='halo'><data image='b'/><assign_particle range='0 300'/></visualizer>"
           "</particle_effect></effect>";
}

TEST_F(VisualizerTest, HalosShowTheParticlesAsMovedWhetherTheyFollowTheUpdaterOrNot) {
    // In order (shown a stretch behind the updater), and out of order.
    load(rising("in_order", "<assign_particle range='0 300'/>") +
         rising("shuffled", "<assign_particle index='299'/><assign_particle range='0 299'/>"));
    for (const bool in_order : {true, false}) {
        SCOPED_TRACE(in_order);
        manager.kill_all_effects();
        ASSERT_GE(spawn(in_order ? "in_order" : "shuffled", {0, 0, 1000}), 0);
        step(0.5f);
        draw();
        ASSERT_EQ(quads().size(), 300u);
        EXPECT_FLOAT_EQ(quads()[in_order ? 0 : 1].position.z, 1050.0f);
        EXPECT_FLOAT_EQ(quads()[in_order ? 299 : 0].position.z, 1010.0f);
        EXPECT_FLOAT_EQ(quads()[150].position.z, in_order ? 1010.0f : 1050.0f);
        // The second halo sees every particle moved.
        const std::vector<BillboardQuad> second = manager.billboard_groups().at(1)->drawn_list();
        ASSERT_EQ(second.size(), 300u);
        EXPECT_FLOAT_EQ(second[149].position.z, 1050.0f);
        EXPECT_FLOAT_EQ(second[150].position.z, 1010.0f);
        step(0.5f);
        draw();
        EXPECT_FLOAT_EQ(quads()[in_order ? 0 : 1].position.z, 1050.0f + 95.0f * 0.5f);
    }
    // Stopped, the instance's quads are gone from the next frame.
    manager.kill_all_effects();
    draw();
    EXPECT_TRUE(quads().empty());
}

TEST_F(VisualizerTest, AHaloWritesTheSameQuadsInOrderAsOutOfOrder) {
    // The same halo shown a stretch behind the updater and by its own
    // loop: every field of every quad alike, only the order differs. Half
    // the particles start late, so the quads skip them.
    const auto dots = [](const std::string& name, const std::string& assignment) {
        return "<effect name='" + name +
               "'><particle_effect time='10' num_particles='300' velocity='3 -2 100' gravity='0 0 -10'>"
               "<particle range='100 250' start='0.2' velocity='1 2 10'/><visualizer type='halo'>"
               "<data image='a' size='3 4' opacity='100' rotation_speed='0.5' origo='0.25 1'/>"
               "<uv_randomizer frame_start='0.5 0.25' frame_size='0.25 0.5' num_frames='0'/>" +
               assignment + "</visualizer></particle_effect></effect>";
    };
    load(dots("in_order", "<assign_particle range='0 300'/>") +
         dots("shuffled", "<assign_particle index='299'/><assign_particle range='0 299'/>"));
    std::vector<BillboardQuad> shown[2];
    for (const bool in_order : {true, false}) {
        manager.kill_all_effects();
        ASSERT_GE(spawn(in_order ? "in_order" : "shuffled", {5, 6, 7}), 0);
        step(1.0f);
        draw();
        shown[in_order ? 0 : 1] = quads();
    }
    const std::vector<BillboardQuad>& in_order = shown[0];
    const std::vector<BillboardQuad>& shuffled = shown[1];
    ASSERT_EQ(in_order.size(), 150u);
    ASSERT_EQ(shuffled.size(), 150u);
    EXPECT_EQ(in_order[0].uv_min.x, 0.5f);
    EXPECT_EQ(in_order[0].uv_max.y, 0.75f);
    EXPECT_EQ(in_order[0].color, 0x64ffffffu);
    for (std::size_t k = 0; k < in_order.size(); ++k) {
        SCOPED_TRACE(k);
        const BillboardQuad& a = in_order[k];
        const BillboardQuad& b = shuffled[k + 1 < in_order.size() ? k + 1 : 0];
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.origo.x, b.origo.x);
        EXPECT_EQ(a.origo.y, b.origo.y);
        EXPECT_EQ(a.uv_min.x, b.uv_min.x);
        EXPECT_EQ(a.uv_min.y, b.uv_min.y);
        EXPECT_EQ(a.uv_max.x, b.uv_max.x);
        EXPECT_EQ(a.uv_max.y, b.uv_max.y);
        EXPECT_EQ(a.size.x, b.size.x);
        EXPECT_EQ(a.size.y, b.size.y);
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.color, b.color);
        EXPECT_EQ(a.normal, b.normal);
    }
}

TEST_F(VisualizerTest, SpawnersMakeUnitsAtTheirRateWhileTheParticleIsActive) {
    KeptEffectHandlers kept;
    std::vector<std::string> spawned;
    effect_handlers().spawn_unit = [&spawned](idstring type, const Vector3& position, const GQuat& rotation) {
        spawned.push_back(type.text() + " " + std::to_string(static_cast<int>(position.x)) + " " +
                          std::to_string(static_cast<int>(rotation.z)));
        return script::ScriptValue();
    };
    load("<effect name='rate'><particle_effect time='2'><particle index='0' end='0.5'/>"
         "<visualizer type='unit_spawner'><data unit='crate' spawn_rate='2'/><assign_particle index='0'/>"
         "</visualizer></particle_effect></effect>"
         "<effect name='every'><particle_effect time='0.35'>"
         "<visualizer type='unit_spawner'><data unit='crate'/><assign_particle index='0'/>"
         "</visualizer></particle_effect></effect>");
    spawn("rate", {5, 0, 0});
    for (int i = 0; i < 15; ++i) step(0.1f);
    EXPECT_EQ(spawned, (std::vector<std::string>{"crate 5 1", "crate 5 1"}))
        << "after ages 0 and 0.5 are passed; a half turn about z";
    spawned.clear();
    spawn("every");
    for (int i = 0; i < 5; ++i) step(0.1f);
    EXPECT_EQ(spawned.size(), 3u) << "one at each update while active";
}

// Colour and opacity keys of an effect file beyond 32 bits or not numbers:
// the low byte of the truncated value, 0 for no number (never undefined).
TEST_F(VisualizerTest, ColourKeysBeyondAnIntegerGiveTheirLowByte) {
    load(
        "<effect name='dot'><particle_effect time='4'>"
        "<visualizer type='halo'><data image='dot'/>"
        "<color_controller v='1e10 300 -1'/><opacity_controller v='nan'/>"
        "<assign_particle index='0'/></visualizer></particle_effect></effect>");
    ASSERT_NE(spawn("dot"), -1);
    step(1.0f);
    draw();
    ASSERT_EQ(quads().size(), 1u);
    EXPECT_EQ(quads()[0].color, 0x002cffu);
}

// "param" numbers beyond the 32-bit range, or below 1, name no point: the
// data's own size (100) stands.
TEST_F(VisualizerTest, SizePointsBeyondAnIntegerNameNoPoint) {
    for (const char* point : {"param-2147483648", "param99999999999", "param0"}) {
        SCOPED_TRACE(point);
        load(std::string("<effect name='dot'><particle_effect time='4'><visualizer type='halo'>"
                         "<data image='dot' size='") +
             point + "'/><assign_particle index='0'/></visualizer></particle_effect></effect>");
        manager.spawn_effect(idstring("dot"), {}, {EffectPoint{{7, 8, 9}}}, 0.0f, every_viewport, nullptr,
                             &timer);
        step(1.0f);
        draw();
        ASSERT_EQ(quads().size(), 1u);
        EXPECT_EQ(quads()[0].size.x, 100.0f);
        manager.kill_all_effects();
    }
}

// A frame rate of 0, below 0 or beyond a float from an effect file: the
// frames still come one a second (the default), never at times no clock
// reaches.
TEST_F(VisualizerTest, UvAnimationsWithoutAUsableFrameRateKeepOneFrameASecond) {
    for (const char* fps : {"0", "-2", "1e39"}) {
        SCOPED_TRACE(fps);
        load(std::string("<effect name='dot'><particle_effect time='10'><visualizer type='halo'>"
                         "<data image='dot'/><uv_animation num_frames='4' fps='") +
             fps + "'/><assign_particle index='0'/></visualizer></particle_effect></effect>");
        ASSERT_NE(spawn("dot"), -1);
        step(1.5f);
        draw();
        ASSERT_EQ(quads().size(), 1u);
        EXPECT_EQ(quads()[0].uv_min.x, 0.0f);
        EXPECT_EQ(quads()[0].uv_min.y, 0.5f) << "the second frame at 1.5 s";
        manager.kill_all_effects();
    }
}

// A spin speed near the largest float from an effect file: the angle it
// adds up stays a number, frame after frame.
TEST_F(VisualizerTest, AHugeSpinSpeedLeavesTheAngleFinite) {
    for (const char* spin : {"<data image='dot'/><rotation_speed_controller v='3e38'/>",
                             "<data image='dot' rotation_speed='3e38'/><rotation_controller v='3e38'/>",
                             "<data image='dot' rotation_speed='3e38'/>",
                             "<data image='dot' rotation_speed_min='-3e38' rotation_speed_max='3e38'/>",
                             "<data image='dot' rotation_speed='3e38'/><uv_randomizer num_frames='2'/>",
                             "<data image='dot' rotation_speed='3e38'/><size_controller v='2'/>"}) {
        SCOPED_TRACE(spin);
        load(std::string("<effect name='dot'><particle_effect time='10'><visualizer type='halo'>") + spin +
             "<assign_particle index='0'/></visualizer></particle_effect></effect>");
        ASSERT_NE(spawn("dot"), -1);
        for (int frame = 0; frame < 3; ++frame) {
            step(1.0f);
            draw();
            ASSERT_EQ(quads().size(), 1u);
            EXPECT_TRUE(std::isfinite(quads()[0].angle)) << frame;
        }
        manager.kill_all_effects();
    }
}

}  // namespace
}  // namespace kvr::test
