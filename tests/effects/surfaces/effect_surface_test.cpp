#include "effects/surfaces/effect_surface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/effect_test_support.h"
#include "effects/surfaces/decal_effect_surfaces.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/viewport.h"
#include "script/libraries/timer.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

EffectSurfaceParameters parameters_of(const std::string& attributes) {
    XMLParser document;
    document.parse_memory("<effect_surface " + attributes + "/>");
    EffectSurfaceParameters parameters;
    parameters.load(document.root);
    return parameters;
}

TEST(EffectSurfaceParameters, AttributesAndTheirFallbacks) {
    EXPECT_EQ(parameters_of("").effect, script::idstring()) << "no effect: the empty name";
    EXPECT_FLOAT_EQ(parameters_of("distance_clip='10' far_distance_clip='20'").far_distance_clip, 20.0f);
    EXPECT_FALSE(parameters_of("active='True'").active);
    EXPECT_TRUE(parameters_of("").active);
    EXPECT_FALSE(parameters_of("sustain='1'").has_fade) << "a fade needs both times";
    const EffectSurfaceParameters faded = parameters_of("sustain='1' release='2' parent='true' culling_object='lid'");
    EXPECT_TRUE(faded.has_fade);
    EXPECT_FLOAT_EQ(faded.release, 2.0f);
    EXPECT_TRUE(faded.parent);
    EXPECT_EQ(faded.culling_object, script::idstring("lid"));
    // Only a surface caps the rate.
    EXPECT_FLOAT_EQ(parameters_of("spawn_rate='500'").spawnrate, 500.0f);
}

TEST(EffectSurfaceParameters, NumbersThatAreNotWhollyFiniteKeepTheDefaultsAndAreSaid) {
    testing::internal::CaptureStderr();
    const EffectSurfaceParameters odd = parameters_of(
        "spawn_rate='nan' max_time='inf' variation='abc' spawn_dist='2.5x' culling_radius='nan' "
        "dist_size_x='1e300' sustain='inf' release='-inf' near_distance_clip='7OO'");
    const std::string warnings = testing::internal::GetCapturedStderr();
    const EffectSurfaceParameters defaults;
    EXPECT_FLOAT_EQ(odd.spawnrate, defaults.spawnrate);
    EXPECT_FLOAT_EQ(odd.max_time, defaults.max_time);
    EXPECT_FLOAT_EQ(odd.variation, defaults.variation);
    EXPECT_FLOAT_EQ(odd.spawn_dist, defaults.spawn_dist);
    EXPECT_FLOAT_EQ(odd.culling_radius, defaults.culling_radius);
    EXPECT_FLOAT_EQ(odd.dist_size_x, defaults.dist_size_x);
    EXPECT_FLOAT_EQ(odd.sustain, defaults.sustain);
    EXPECT_FLOAT_EQ(odd.release, defaults.release);
    EXPECT_FLOAT_EQ(odd.near_distance_clip, defaults.near_distance_clip);
    for (const char* said : {"spawn_rate=\"nan\" is not a finite number; it is ignored",
                             "spawn_dist=\"2.5x\" is not wholly a number; it is ignored",
                             "near_distance_clip=\"7OO\" is not wholly a number; it is ignored"}) {
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    }
}

// A 200 x 200 square of two triangles facing +z, its centre `ahead` units in
// front of the test camera (which looks along -z).
struct Square {
    Square() {
        const float v[] = {-100, -100, 0, 0, 0, 1, 100, -100, 0, 0, 0, 1, -100, 100, 0, 0, 0, 1, 100, 100, 0, 0, 0, 1};
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float3, StreamUsage::normal}},
                              4, v);
        triangles.set_indices(3, {0, 1, 2, 2, 1, 3});
        IndexedRenderAtom atom;
        atom.geometry = {&vertices};
        atom.indices = &triangles;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_groups({atom}, nullptr, {0});
        BoundingVolume volume;
        volume.min = {-100, -100, -1};
        volume.max = {100, 100, 1};
        volume.radius = 142.0f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        move_to({0, 0, -1000});
    }
    void move_to(const Vector3& p) {
        model.set_local_position(p);
        model.apply_animation();
    }
    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangles;
    Model model;
};

class SurfaceTest : public EffectTest {
protected:
    SurfaceTest() {
        load("<effect name='spark'><particle_effect time='10'>"
             "<visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect></effect>");
    }
    std::unique_ptr<EffectSurface> surface(const std::string& attributes) {
        auto made = std::make_unique<EffectSurface>(square.model, nullptr);
        made->set_timer(&timer);
        XMLParser document;
        document.parse_memory("<effect_surface effect='spark' " + attributes + "/>");
        made->load(document.root);
        return made;
    }
    // One frame: the clock, the update, then drawing in each viewport;
    // answers the effects started.
    std::int32_t frame(EffectSurface& s, float seconds, const std::vector<ViewPort*>& viewports = {nullptr}) {
        const std::int32_t before = manager.last_instance_id();
        timer.advance(seconds);
        s.apply_animation();
        for (ViewPort* viewport : viewports) {
            environment.viewport = viewport;
            s.render(&device);
        }
        environment.viewport = nullptr;
        return manager.last_instance_id() - before;
    }
    Square square;
};

TEST_F(SurfaceTest, RateSpawnsFollowTheClockWithABoundAfterAStall) {
    auto s = surface("spawn_rate='8'");
    EXPECT_EQ(s->triangle_count(), 2);
    frame(*s, 0.0625f);
    std::int32_t spawned = 0;
    for (int i = 0; i < 8; ++i) spawned += frame(*s, 0.0625f);
    EXPECT_EQ(spawned, 4) << "one every second frame";
    auto stalled = surface("spawn_rate='30' max_time='0.1'");
    frame(*stalled, 0.1f);
    EXPECT_LE(frame(*stalled, 2.0f), 4);
    s->set_spawnrate(500.0f);
    EXPECT_FLOAT_EQ(s->spawnrate, 100.0f);
}

// A record handed over whole (scene models, decals) keeps its rate
// uncapped, and a file may give a long max_time: one update still spawns
// no more than a second of the capped rate.
TEST_F(SurfaceTest, OneUpdateSpawnsABoundedNumber) {
    for (const char* attributes : {"spawn_rate='1000000'", "spawn_rate='100' max_time='100000'"}) {
        auto s = surface("");
        XMLParser document;
        document.parse_memory(std::string("<effect_surface effect='spark' ") + attributes + "/>");
        EffectSurfaceParameters record;
        record.load(document.root);
        s->set_parameters(record);
        timer.advance(0.1f);
        s->apply_animation();
        EXPECT_LE(s->spawn_offsets().size(), 100u) << attributes;
        timer.advance(1000.0f);
        s->apply_animation();
        EXPECT_LE(s->spawn_offsets().size(), 100u) << attributes;
        timer.advance(0.1f);
        s->apply_animation();
        EXPECT_LE(s->spawn_offsets().size(), 100u) << attributes << ": nothing carried over";
    }
}

// Spawning can make units (a model visualizer's hidden one), whose scripts
// may end the unit that carries the surface: the drawing stops there and
// touches nothing of the surface.
TEST_F(SurfaceTest, ASurfaceEndedByWhatItsSpawnMadeStopsItsDrawing) {
    const KeptEffectHandlers kept;
    write("e_crates.xml",
          "<effect name='crates'><particle_effect time='10'><visualizer type='model'>"
          "<data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
          "</particle_effect></effect>");
    load();
    auto s = std::make_unique<EffectSurface>(square.model, nullptr);
    s->set_timer(&timer);
    XMLParser document;
    document.parse_memory("<effect_surface effect='crates' spawn_rate='100'/>");
    s->load(document.root);
    effect_handlers().spawn_hidden_unit = [&](script::idstring) {
        s.reset();
        return script::ScriptValue();
    };
    timer.advance(0.1f);
    s->apply_animation();
    ASSERT_GT(s->spawn_offsets().size(), 1u);
    const std::int32_t before = manager.last_instance_id();
    s->render(&device);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(manager.last_instance_id() - before, 1) << "no spawn after the one that ended it";
    step(0.1f);  // the effects it made are gone with their timer
}

TEST_F(SurfaceTest, DistanceSpawnsChainAlongThePath) {
    auto s = surface("spawn_rate='0' spawn_dist='2' dist_size_x='7'");
    square.move_to({10, 0, -1000});
    EXPECT_EQ(frame(*s, 0.1f), 3) << "at most three a frame";
    EXPECT_FLOAT_EQ(s->distance_accumulator(), 0.0f);
    auto half = surface("spawn_rate='0' spawn_dist='0.5'");
    square.move_to({11.75f, 0, -1000});
    frame(*half, 0.1f);
    EXPECT_NEAR(half->distance_accumulator(), 0.25f, 1e-4f);
}

TEST_F(SurfaceTest, CulledOrClippedViewersGetNothingAndHideTheirEffects) {
    auto s = surface("spawn_rate='100' pause_on_cull='true'");
    frame(*s, 0.1f);
    ASSERT_GT(frame(*s, 0.1f), 0);
    square.move_to({0, 0, 2000});  // behind the camera
    EXPECT_EQ(frame(*s, 0.1f), 0);
    const EffectSurface::ViewportRecord& record = *s->viewport_records().front().second;
    EXPECT_FALSE(record.enabled);
    EXPECT_TRUE(record.timer->is_paused());
    square.move_to({0, 0, -1000});
    EXPECT_GT(frame(*s, 0.1f), 0);
    EXPECT_FALSE(record.timer->is_paused());
    auto near = surface("spawn_rate='100' near_distance_clip='1001'");
    frame(*near, 0.1f);
    EXPECT_EQ(frame(*near, 0.1f), 0);
    auto far = surface("spawn_rate='100' far_distance_clip='0'");
    frame(*far, 0.1f);
    EXPECT_GT(frame(*far, 0.1f), 0) << "0 never clips";
}

TEST_F(SurfaceTest, EachViewportSpawnsItsOwnUnlessTheSurfaceIsASound) {
    SimpleViewPort first_view;
    SimpleViewPort second_view;
    ViewPort* const first = &first_view;
    ViewPort* const second = &second_view;
    // Both drawn in two viewports in the same frames.
    auto ordinary = surface("spawn_rate='10'");
    auto sound = surface("spawn_rate='10' sound='true'");
    std::size_t due = 0;
    std::int32_t spawned[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
        timer.advance(0.1f);
        ordinary->apply_animation();
        sound->apply_animation();
        due += ordinary->spawn_offsets().size();
        for (ViewPort* viewport : {first, second}) {
            environment.viewport = viewport;
            std::int32_t before = manager.last_instance_id();
            ordinary->render(&device);
            spawned[0] += manager.last_instance_id() - before;
            before = manager.last_instance_id();
            sound->render(&device);
            spawned[1] += manager.last_instance_id() - before;
        }
    }
    environment.viewport = nullptr;
    ASSERT_GT(due, 0u);
    EXPECT_EQ(spawned[0], static_cast<std::int32_t>(2 * due)) << "once into each viewport";
    EXPECT_EQ(spawned[1], static_cast<std::int32_t>(due)) << "a sound once";
    EXPECT_EQ(ordinary->viewport_records().size(), 2u);
}

TEST_F(SurfaceTest, FadesBringTheRateToZeroThenStop) {
    auto s = surface("spawn_rate='10'");
    frame(*s, 1.0f);
    s->fade_out(2.0f, 3.0f);
    frame(*s, 2.0f);
    EXPECT_FLOAT_EQ(s->spawnrate, 10.0f);
    frame(*s, 1.5f);
    EXPECT_NEAR(s->spawnrate, 5.0f, 1e-4f) << "half way down";
    s->stop_fade();
    frame(*s, 1.0f);
    EXPECT_NEAR(s->spawnrate, 5.0f, 1e-4f) << "stopping keeps the rate reached";
    s->fade_out(0.0f, 1.0f);
    frame(*s, 2.0f);
    EXPECT_FALSE(s->active);
    EXPECT_FALSE(s->visible);
    auto automatic = surface("spawn_rate='10' sustain='1' release='1'");
    frame(*automatic, 0.5f);
    frame(*automatic, 2.0f);
    EXPECT_FALSE(automatic->active);
}

// The timer set back (a reset) does not lengthen a fade, whether it was
// scheduled before the reset or right after it.
TEST_F(SurfaceTest, AFadeLastsItsSecondsAcrossATimerReset) {
    auto s = surface("spawn_rate='10'");
    frame(*s, 1.0f);
    s->fade_out(2.0f, 3.0f);
    frame(*s, 1.0f);
    timer.reset();
    frame(*s, 0.0f);
    frame(*s, 1.0f);
    EXPECT_FLOAT_EQ(s->spawnrate, 10.0f);
    frame(*s, 1.5f);
    EXPECT_NEAR(s->spawnrate, 5.0f, 1e-4f) << "half way down";
    frame(*s, 2.0f);
    EXPECT_FALSE(s->active);

    auto later = surface("spawn_rate='10'");
    frame(*later, 1.0f);
    timer.reset();
    later->fade_out(1.0f, 2.0f);
    frame(*later, 1.0f);
    EXPECT_FLOAT_EQ(later->spawnrate, 10.0f);
    frame(*later, 1.0f);
    EXPECT_NEAR(later->spawnrate, 5.0f, 1e-4f);
}

TEST_F(SurfaceTest, ACullingRadiusReplacesTheModelsSphere) {
    surface("culling_radius='3'");
    EXPECT_FLOAT_EQ(square.model.bounding_volume().radius, 3.0f);
    surface("culling_radius='-1'");
    EXPECT_FLOAT_EQ(square.model.bounding_volume().radius, 3.0f) << "exactly -1 changes nothing";
}

TEST_F(SurfaceTest, ASurfaceThatGoesStopsItsEffects) {
    auto s = surface("spawn_rate='100'");
    frame(*s, 0.1f);
    frame(*s, 0.1f);
    ASSERT_FALSE(manager.viewport_lists().empty());
    s.reset();
    for (const auto& [list, updated] : manager.viewport_lists()) EXPECT_TRUE(list->entries.empty());
}

TEST_F(SurfaceTest, AModelModeDecalSpawnsItsEffectOverItsAreaAndFadesWithIt) {
    XMLParser document;
    document.parse_memory("<variation effect='spark' spawn_rate='40' sustain='2' release='3'/>");
    DecalProjector projector;
    DecalAppearance appearance;
    appearance.load(projector, document.root);
    ASSERT_TRUE(DecalProducer::effect_factory()) << "the effects fill the decals' factory";
    const std::unique_ptr<DecalEffect> made = DecalProducer::effect_factory()(square.model, appearance, 0.25f);
    auto* over = dynamic_cast<DecalEffectSurface*>(made.get());
    ASSERT_NE(over, nullptr);
    EffectSurface& s = over->surface();
    s.set_timer(&timer);
    EXPECT_EQ(s.effect, script::idstring("spark"));
    EXPECT_FLOAT_EQ(s.spawnrate, 10.0f) << "the element's rate times the area's share";
    EXPECT_FLOAT_EQ(s.fade_end() - s.fade_start(), 3.0f);
    frame(s, 0.1f);
    std::int32_t spawned = 0;
    for (int i = 0; i < 10; ++i) spawned += frame(s, 0.1f);
    EXPECT_NEAR(spawned, 10, 1) << "about one a frame";
}

}  // namespace
}  // namespace kvr::test
