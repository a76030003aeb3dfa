#include "render/surfaces/water_surface.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cfloat>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "animation/animation_clock.h"
#include "render/image.h"
#include "render/image_cache.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/surfaces/surfaces_test_support.h"
#include "render/surfaces/water_state.h"
#include "render/surfaces/water_surface_model.h"
#include "scene/clone_manager.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_read_check.h"

namespace kvr::test {
namespace {

using script::idstring;

// A 3 x 3 grid of vertices over 10 x 20 units, texture coordinates (x / 10,
// y / 20) in channel 0, eight triangles; a tenth vertex no triangle uses.
class PondMesh : public GeometryProducer {
public:
    PondMesh() {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) add(5.0f * x, 10.0f * y);
        }
        add(5.0f, 10.0f);
    }
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float2, StreamUsage::texcoord0}};
        count = static_cast<std::int32_t>(data.size() / 5);
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, data.data() + first * 5, static_cast<std::size_t>(count) * 5 * sizeof(float));
    }

private:
    void add(float x, float y) { data.insert(data.end(), {x, y, 0.0f, x / 10.0f, y / 20.0f}); }
    std::vector<float> data;
};

class PondIndices : public IndexProducer {
public:
    void index_layout(std::int32_t& kind, std::int32_t& count) override {
        kind = 3;
        count = static_cast<std::int32_t>(list.size());
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, list.data() + first, static_cast<std::size_t>(count) * 2);
    }
    std::vector<std::uint16_t> list{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7};
};

class Objects final : public WaterSurface::Object3DLookupBase {
public:
    Object3D* lookup(idstring name) override {
        const auto found = by_name.find(name);
        return found != by_name.end() ? found->second : nullptr;
    }
    std::map<idstring, Object3D*> by_name;
};

// State "a": one wave of amplitude 1 at a quarter turn a second, faded in
// everywhere. State "b": a level change of 2 at 5 seconds, its angle map on
// a channel the mesh lacks, its frequencies keyed over 10 seconds.
const char* const pond_xml =
    "<water_surface name=\"pond\" default_state=\"a\" water_depth=\"50\">"
    "<model name=\"pond_mesh\" material=\"water\"/>"
    "<model name=\"ghost\" material=\"water\"/>"
    "<model name=\"pond_mesh\"/>"
    "<state name=\"a\" time=\"1\"><fade v=\"1 1 1\"/><fade_slope v=\"0 0 0\"/><wave_amplitudes v=\"1 0 0\"/>"
    "<wave_speeds v=\"0.25 0 0\"/><wave_frequencies v=\"0 0 0\"/>"
    "<angle_map texture=\"angles\" uv_channel=\"0\"/><flow_map texture=\"flow\" uv_channel=\"0\"/>"
    "<physics mode=\"static\"/></state>"
    "<state name=\"a\" time=\"1\"><physics mode=\"aroused\"/></state>"
    "<state name=\"b\" time=\"10\"><level_change height=\"2\" time=\"5\"/><fade v=\"0.5 0 0\"/>"
    "<fade_slope v=\"0.5 1 1\"/><wave_frequencies><key t=\"0\" v=\"0 0 0\"/><key t=\"1\" v=\"10 0 0\"/></wave_frequencies>"
    "<angle_map texture=\"angles\" uv_channel=\"3\"/><flow_map texture=\"flow\" uv_channel=\"0\"/>"
    "<physics mode=\"sideways\"/></state>"
    "</water_surface>";

class WaterSurfaceTest : public SurfacesTest {
protected:
    WaterSurfaceTest() {
        // Angles: phase 0 and water, but no water in the last texel column.
        files.data.write("angles.tga", tga_image(4, 4, [](int x, int) { return x == 3 ? 0u : 0xFF000000u; }));
        // Flow: red 255, so wave 0 is faded in wherever its threshold is below 1.
        files.data.write("flow.tga", tga_image(4, 4, [](int, int) { return 0xFFFF0000u; }));
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&mesh};
        atom.indices = &indices;
        atom.primitive_count = 8;
        atom.vertex_count = 10;
        model.set_render_groups({atom}, {&material});
        BoundingVolume box;
        box.max = {10.0f, 20.0f, 0.0f};
        box.flags = BoundingVolume::box_valid;
        model.set_bounding_volume(box);
        model.set_local_position({100.0f, 0.0f, 30.0f});
        model.apply_animation();
        objects.by_name[idstring("pond_mesh")] = &model;
    }

    std::unique_ptr<WaterSurface> load(const std::string& xml = pond_xml) {
        auto surface = std::make_unique<WaterSurface>(nullptr);
        if (!surface->load(parse(xml), objects)) return nullptr;
        surface->apply_animation();
        return surface;
    }

    PondMesh mesh;
    PondIndices indices;
    Material material{idstring("water")};
    Model model;
    Objects objects;
};

TEST_F(WaterSurfaceTest, LoadingTakesTheFirstOfEachStateAndTheModelsItFinds) {
    testing::internal::CaptureStderr();
    auto surface = load();
    const std::string said = testing::internal::GetCapturedStderr();
    // Said once each, the second state's children not listed as unread.
    EXPECT_NE(said.find("name=\"ghost\" names no model; the water has no surface there\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("<state name=\"a\"> is named twice; the first is kept\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("not read"), std::string::npos) << said;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->states().size(), 2u);
    EXPECT_EQ(surface->current_state_name(), idstring("a"));
    EXPECT_EQ(surface->current_state()->physics_mode(), WaterSurface::State::PhysicsMode::static_water);
    EXPECT_EQ(surface->states().at(idstring("b"))->physics_mode(), WaterSurface::State::PhysicsMode::calm)
        << "an unknown mode keeps the default";
    ASSERT_EQ(surface->surface_models().size(), 1u);
    EXPECT_EQ(surface->surface_models()[0]->material(), "water");
    EXPECT_EQ(surface->water_depth(), 50.0f);
    EXPECT_EQ(surface->lowest_level(), 30.0f);
    EXPECT_TRUE(surface->physics_enabled());

    EXPECT_EQ(load("<water_surface name=\"pond\"><state name=\"a\" time=\"1\"/></water_surface>"), nullptr);
    // A default state that names none is said, and the first is taken.
    testing::internal::CaptureStderr();
    auto misnamed = load(
        "<water_surface default_state=\"clam\"><state name=\"calm\" time=\"1\"/><state name=\"storm\" "
        "time=\"1\"/></water_surface>");
    const std::string misnamed_said = testing::internal::GetCapturedStderr();
    ASSERT_NE(misnamed, nullptr);
    EXPECT_EQ(misnamed->current_state_name(), idstring("calm"));
    EXPECT_EQ(misnamed->default_state_name(), idstring("calm"));
    EXPECT_NE(
        misnamed_said.find(".xml(1): default_state=\"clam\" names no state; the first, \"calm\", is the "
                           "default (did you mean calm?)\n"),
        std::string::npos)
        << misnamed_said;
    auto empty = load("<water_surface default_state=\"a\"><state name=\"a\" time=\"1\"/></water_surface>");
    EXPECT_TRUE(empty->bounds_empty());
    EXPECT_EQ(empty->lowest_level(), FLT_MAX);
}

// With no state to be in, the surface is left out, said with its likely
// cause, a misspelt <state>; a map whose image cannot be read is said and
// left out of its state. Neither ends the load.
TEST_F(WaterSurfaceTest, NoStateOrAMissingMapIsSaidAndTheLoadGoesOn) {
    testing::internal::CaptureStderr();
    {
        const XMLReadCheck check("WaterSurface");
        const XMLNode& root = parse(
            "<water_surface default_state=\"calm\">\n<stat name=\"calm\" time=\"1\"/>\n</water_surface>");
        WaterSurface surface(nullptr);
        EXPECT_FALSE(surface.load(root, objects));
        check.report(root);
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(".xml(2): <water_surface> element <stat> is not read (did you mean <state>?)\n"),
              std::string::npos)
        << said;
    EXPECT_NE(
        said.find(".xml(1): default_state=\"calm\" names no state, and there is none; the water surface is "
                  "left out\n"),
        std::string::npos)
        << said;

    testing::internal::CaptureStderr();
    auto surface = load(
        "<water_surface default_state=\"calm\"><model name=\"pond_mesh\" material=\"water\"/>\n"
        "<state name=\"calm\" time=\"1\">\n<angle_map texture=\"anglez\" uv_channel=\"0\"/>"
        "<flow_map texture=\"flow\" uv_channel=\"0\"/></state></water_surface>");
    said = testing::internal::GetCapturedStderr();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->current_state()->angle_map(), nullptr);
    EXPECT_NE(surface->current_state()->flow_map(), nullptr);
    EXPECT_NE(said.find(".xml(3): texture=\"anglez\" cannot be read ("), std::string::npos) << said;
    EXPECT_NE(said.find("); the state goes without this map\n"), std::string::npos) << said;
    EXPECT_FALSE(surface->in_water({105.0f, 5.0f, 0.0f})) << "no angle map marks no water";
}

TEST_F(WaterSurfaceTest, TheModelsTakeTheStatesParametersAndSampledStreams) {
    auto surface = load();
    const WaterSurface::SurfaceModel& pond = *surface->surface_models()[0];
    EXPECT_FLOAT_EQ(pond.scale(0).x, 0.1f);
    EXPECT_FLOAT_EQ(pond.scale(0).y, 0.05f);
    EXPECT_EQ(pond.offset(0).x, 0.0f);
    EXPECT_EQ(pond.scale(3).x, 0.0f) << "a channel the mesh lacks";

    TextureSampleGP& producer = pond.sample_gp();
    EXPECT_EQ(model.atoms()[0].geometry.back(), &producer);
    VertexLayout layout;
    std::int32_t count = 0;
    producer.vertex_layout(layout, count);
    ASSERT_EQ(count, 10);
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_EQ(static_cast<int>(layout[0].usage), 25);
    EXPECT_EQ(static_cast<int>(layout[3].usage), 28);
    // Two colours and two float triples a vertex.
    ASSERT_EQ(layout_size(layout), 32u);
    std::vector<std::uint8_t> written(static_cast<std::size_t>(count) * 32);
    producer.write_vertices(written.data(), 0, count);
    std::uint32_t flow = 0;
    std::memcpy(&flow, written.data() + 4, 4);
    EXPECT_EQ(flow, 0xFFFF0000u);
    float direction[3] = {1, 1, 1};
    std::memcpy(direction, written.data() + 9 * 32 + 8, 12);
    EXPECT_EQ(direction[0], 0.0f) << "a vertex no triangle uses";

    CustomSP* block = model.shader_parameters(0).parameter_block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->vector_value(idstring("wave_amplitudes")), (Vector3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block->value_kind(idstring("time")), custom_kind::float_value);

    // State b: no angle stream (its channel is missing), the flow streams.
    const std::uint32_t version = producer.version;
    surface->set_state(idstring("b"));
    surface->apply_animation();
    layout.clear();
    producer.vertex_layout(layout, count);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(static_cast<int>(layout[0].usage), 26);
    EXPECT_GT(producer.version, version);
    // The models' combiner went with the old state and came back with this one.
    EXPECT_EQ(model.shader_parameters(0).parameter_block()->vector_value(idstring("fade")), (Vector3{0.5f, 0.0f, 0.0f}));
    // An unknown name keeps the state.
    surface->set_state(idstring("storm"));
    EXPECT_EQ(surface->current_state_name(), idstring("b"));

    surface.reset();
    EXPECT_EQ(model.atoms()[0].geometry.size(), 1u) << "the producer leaves with its surface";
    EXPECT_EQ(model.shader_parameters(0).parameter_block()->value_kind(idstring("time")), custom_kind::not_provided)
        << "so do the parameters";
}

TEST_F(WaterSurfaceTest, HeightsFollowTheWavesWhereTheAngleMapHoldsWater) {
    auto surface = load();
    surface->set_time(1.0f);
    surface->apply_animation();
    const struct {
        Vector3 at;
        bool water;
        float height;
    } cases[] = {
        // Phase 2 pi (0 x 0 + 1 x 0.25): a quarter turn, the crest.
        {{102.0f, 2.0f, -40.0f}, true, 31.0f},
        // Texture coordinates 0.8 and up: no water in the angle map.
        {{108.5f, 2.0f, 0.0f}, false, 30.0f},
        // Beside the model.
        {{99.0f, 2.0f, 0.0f}, false, 30.0f},
        {{102.0f, 21.0f, 0.0f}, false, 30.0f},
    };
    for (const auto& c : cases) {
        float height = -1.0f;
        float wave = -1.0f;
        EXPECT_EQ(surface->in_water(c.at), c.water) << c.at.x << "," << c.at.y;
        EXPECT_EQ(surface->surface_height(c.at, height, &wave), c.water);
        if (c.water) {
            EXPECT_NEAR(height, c.height, 1e-5f);
            EXPECT_NEAR(wave, 0.0f, 1e-5f);
        } else {
            EXPECT_EQ(height, -1.0f) << "nothing written";
        }
        EXPECT_NEAR(surface->height(c.at), c.height, 1e-5f);
    }
    Vector3 flow{1, 1, 1};
    EXPECT_FALSE(surface->flow_velocity({102.0f, 2.0f, 0.0f}, flow));
    EXPECT_EQ(flow, Vector3::zero());

    // A faded-out wave leaves the level; a pending level change counts
    // scaled by wave 0's fade (b: threshold 1 - 1.5 x 0.5, ramp 0.5, flow 1).
    surface->set_state(idstring("b"));
    surface->set_time(0.0f);
    surface->apply_animation();
    EXPECT_NEAR(surface->height({102.0f, 2.0f, 0.0f}), 30.0f + 2.0f, 1e-5f);
}

TEST_F(WaterSurfaceTest, TheBoxReachesBelowByTheDepthAndAboveByLevelAndWaves) {
    auto surface = load();
    EXPECT_EQ(surface->bounds_min(), (Vector3{100.0f, 0.0f, 30.0f - 50.0f}));
    EXPECT_EQ(surface->bounds_max(), (Vector3{110.0f, 20.0f, 31.0f}));
    surface->set_state(idstring("b"));
    surface->apply_animation();
    EXPECT_EQ(surface->bounds_max().z, 30.0f + 2.0f);
}

TEST_F(WaterSurfaceTest, LevelChangesRaiseTheModelsOnceTheirTimeIsReached) {
    auto surface = load();
    surface->set_state(idstring("b"));
    const WaterSurface::State& b = *surface->current_state();
    surface->set_time(4.0f);
    surface->apply_animation();
    EXPECT_EQ(b.surface_level_change(), 2.0f);
    EXPECT_EQ(model.local_position().z, 30.0f);
    EXPECT_FLOAT_EQ(b.wave_frequencies().x, 4.0f) << "keys stretched by the state's time";
    surface->set_time(5.0f);
    surface->apply_animation();
    EXPECT_EQ(model.local_position().z, 32.0f);
    EXPECT_EQ(b.surface_level_change(), 2.0f);
    surface->apply_animation();
    EXPECT_EQ(b.surface_level_change(), 0.0f);
    EXPECT_EQ(model.local_position().z, 32.0f);
    // Rewinding arms it again.
    surface->set_time(0.0f);
    surface->set_time(6.0f);
    surface->apply_animation();
    EXPECT_EQ(model.local_position().z, 34.0f);

    surface->set_physics_enabled(false);
    surface->reset_to_default_state();
    EXPECT_EQ(surface->current_state_name(), idstring("a"));
    EXPECT_FALSE(surface->physics_enabled()) << "physics stays as scripts set it";
}

// A change due at time 0 is applied by the first update; a reset, which
// rewinds to 0 only, leaves it applied, and only a time before 0 re-arms it.
TEST_F(WaterSurfaceTest, AResetKeepsAChangeDueAtTimeZeroApplied) {
    auto surface = load(
        "<water_surface default_state=\"c\"><model name=\"pond_mesh\" material=\"water\"/>"
        "<state name=\"c\" time=\"1\"><level_change height=\"2\" time=\"0\"/></state></water_surface>");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(model.local_position().z, 32.0f);
    surface->reset();
    surface->apply_animation();
    EXPECT_EQ(model.local_position().z, 32.0f);
    EXPECT_EQ(surface->current_state()->surface_level_change(), 0.0f);
    surface->set_time(-1.0f);
    surface->set_time(0.0f);
    surface->apply_animation();
    EXPECT_EQ(model.local_position().z, 34.0f);
}

// A number of the file that is no finite number would reach the models'
// places and the water's box: it is left out, with the file and line.
TEST_F(WaterSurfaceTest, NumbersThatAreNotFiniteAreLeftOut) {
    testing::internal::CaptureStderr();
    auto surface = load(
        "<water_surface default_state=\"a\" water_depth=\"nan\"><model name=\"pond_mesh\" "
        "material=\"water\"/>"
        "<state name=\"a\" time=\"inf\"/>"
        "<state name=\"b\" time=\"1\"><level_change height=\"nan\" time=\"1e39\"/></state></water_surface>");
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->water_depth(), 100.0f);
    EXPECT_NE(warnings.find("level0.xml(1): water_depth=\"nan\" is not a finite number"), std::string::npos)
        << warnings;
    surface->set_state(idstring("b"));
    surface->set_time(2.0f);
    surface->apply_animation();
    EXPECT_EQ(model.local_position().z, 30.0f);
    EXPECT_TRUE(std::isfinite(surface->bounds_max().z));
    surface->set_state(idstring("a"));
    surface->set_time(2.0f);
    surface->apply_animation();
    EXPECT_TRUE(std::isfinite(surface->current_state()->current_time()));
}

TEST_F(WaterSurfaceTest, TheStatesClockRunsOverTheTimerAtItsSpeed) {
    Timer timer;
    WaterSurface::State::Clock clock;
    clock.timer = &timer;
    clock.update();
    timer.advance(1.0f);
    EXPECT_EQ(clock.peek(), 0.0f) << "paused at first";
    clock.update();
    clock.paused = false;
    clock.speed = 2.0f;
    timer.advance(1.5f);
    EXPECT_EQ(clock.peek(), 3.0f);
    EXPECT_EQ(clock.peek(), 3.0f) << "peeking changes nothing";

    auto surface = load();
    surface->play(1.0f);
    EXPECT_TRUE(surface->is_playing());
    surface->set_time(7.0f);
    surface->pause();
    EXPECT_FALSE(surface->is_playing());
    EXPECT_EQ(surface->time(), 7.0f);
    surface->play(1.0f);
    surface->stop();
    EXPECT_FALSE(surface->is_playing());
    EXPECT_EQ(surface->time(), 0.0f);
    surface->set_time(3.0f);
    surface->reset();
    EXPECT_EQ(surface->time(), 0.0f);
}

// The game timer reset does not carry the water's clock back: the lost
// time passes as a pause.
TEST_F(WaterSurfaceTest, ATimerSetBackIsTakenAsAPause) {
    Timer timer;
    WaterSurface::State::Clock clock;
    clock.timer = &timer;
    clock.update();
    clock.paused = false;
    timer.advance(3.0f);
    clock.update();
    timer.reset();
    clock.update();
    timer.advance(0.5f);
    clock.update();
    EXPECT_EQ(clock.time, 3.5f);

    auto surface = load();
    surface->play(1.0f);
    AnimationClock::default_clock();
    Timer& game = TimerManager::instance().game_animation;
    game.advance(2.0f);
    surface->current_state()->update();
    const float before = surface->time();
    game.reset();
    surface->current_state()->update();
    game.advance(0.25f);
    surface->current_state()->update();
    EXPECT_FLOAT_EQ(surface->time(), before + 0.25f);
}

// A script's time or speed that is no finite number would stay in the
// clock: the level change, which no number comes before, would raise the
// water at once, and every later time would read as no number.
TEST_F(WaterSurfaceTest, TheClockRefusesTimesAndSpeedsThatAreNotFinite) {
    auto surface = load();
    surface->set_state(idstring("b"));
    surface->set_time(1.0f);
    surface->play(1.0f);
    testing::internal::CaptureStderr();
    surface->set_time(std::numeric_limits<float>::quiet_NaN());
    surface->play(std::numeric_limits<float>::infinity());
    surface->set_time(-std::numeric_limits<float>::infinity());
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[WaterSurface] time: nan is not a finite number"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("[WaterSurface] play: inf is not a finite number"), std::string::npos)
        << warnings;
    surface->apply_animation();
    EXPECT_EQ(surface->time(), 1.0f);
    EXPECT_TRUE(surface->is_playing());
    EXPECT_EQ(model.local_position().z, 30.0f) << "the level change is still to come";
    EXPECT_EQ(surface->current_state()->surface_level_change(), 2.0f);
}

// The largest finite times and speeds a script may give: the clock stays a
// number and the waves' heights too (their phase would pass the largest
// float when taken whole).
TEST_F(WaterSurfaceTest, TheLargestFiniteTimesKeepTheHeightsNumbers) {
    for (const float speed : {FLT_MAX, -FLT_MAX}) {
        Timer timer;
        WaterSurface::State::Clock clock;
        clock.timer = &timer;
        clock.update();
        clock.paused = false;
        clock.speed = speed;
        timer.advance(1.0f);
        clock.update();
        timer.advance(1.0f);
        SCOPED_TRACE(speed);
        EXPECT_EQ(clock.peek(), speed);
        clock.update();
        EXPECT_EQ(clock.time, speed);
    }
    auto surface = load();
    for (const float time : {FLT_MAX, -FLT_MAX, 1e30f}) {
        SCOPED_TRACE(time);
        surface->set_time(time);
        surface->apply_animation();
        const float height = surface->height({102.0f, 2.0f, 0.0f});
        EXPECT_TRUE(std::isfinite(height));
        EXPECT_LE(std::abs(height - 30.0f), 1.0f + 1e-5f) << "within the wave's amplitude";
    }
}

TEST_F(WaterSurfaceTest, ImagesSampleTheNearestTexelWrappedRound) {
    CachedImage grey;
    grey.format = format_l8;
    grey.width = 4;
    grey.height = 1;
    grey.bytes_per_pixel = 1;
    grey.pixels = {10, 20, 30, 40};
    EXPECT_EQ(sample_image(grey, 0.25f, 0.0f), 0x14141414u);
    EXPECT_EQ(sample_image(grey, 1.25f, 0.5f), 0x14141414u);
    EXPECT_EQ(sample_image(grey, -0.25f, 0.0f), 0x28282828u);
    EXPECT_EQ(sample_image(grey, 0.999999f, 0.0f), 0x28282828u);
    // Wrapping far from 0, whole negatives, and floats too large to have a
    // fraction (they wrap to 0).
    EXPECT_EQ(sample_image(grey, -2.75f, 0.0f), 0x14141414u);
    EXPECT_EQ(sample_image(grey, -3.0f, 0.0f), 0x0A0A0A0Au);
    EXPECT_EQ(sample_image(grey, 1000.5f, 0.0f), 0x1E1E1E1Eu);
    EXPECT_EQ(sample_image(grey, -3.0e9f, 0.0f), 0x0A0A0A0Au);
    EXPECT_EQ(sample_image(grey, std::numeric_limits<float>::quiet_NaN(), 0.0f), 0x0A0A0A0Au);

    CachedImage colour = grey;
    colour.format = format_r8g8b8;
    colour.width = 1;
    colour.bytes_per_pixel = 3;
    colour.pixels = {1, 2, 3};
    EXPECT_EQ(sample_image(colour, 0.0f, 0.0f), 0xFF030201u) << "alpha 255: all water";
    // A 32-bit map that declares no alpha (a TGA without alpha bits): its
    // fourth byte is not read.
    CachedImage unused_byte = colour;
    unused_byte.format = format_x8r8g8b8;
    unused_byte.bytes_per_pixel = 4;
    unused_byte.pixels = {1, 2, 3, 0};
    EXPECT_EQ(sample_image(unused_byte, 0.0f, 0.0f), 0xFF030201u);
    CachedImage other = colour;
    other.format = format_r5g6b5;
    EXPECT_EQ(sample_image(other, 0.0f, 0.0f), 0u);
}

TEST_F(WaterSurfaceTest, ClonesTakeClonedModelsAndStates) {
    auto surface = load();
    CloneManager clones;
    const std::uint32_t group = clones.clone_objects({&model, surface.get()});
    std::vector<WaterSurface*> copies;
    clones.get_objects(copies, group, WaterSurface::class_id);
    ASSERT_EQ(copies.size(), 1u);
    WaterSurface& copy = *copies[0];
    ASSERT_NE(&copy, surface.get());
    Model& copied = copy.surface_models()[0]->model();
    EXPECT_NE(&copied, &model);
    EXPECT_NE(copy.current_state(), surface->current_state());
    EXPECT_EQ(&copy.current_state()->owner(), &copy);
    EXPECT_EQ(copied.atoms()[0].geometry.back(), &copy.surface_models()[0]->sample_gp());
    copy.set_time(1.0f);
    copy.apply_animation();
    EXPECT_EQ(copied.shader_parameters(0).parameter_block()->float_value(idstring("time")), 1.0f);
    EXPECT_EQ(surface->time(), 0.0f);
    clones.release_group(group);
}

}  // namespace
}  // namespace kvr::test
