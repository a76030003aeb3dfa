#include "render/surfaces/decal_producer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/animation_clock.h"
#include "render/model/model.h"
#include "render/surfaces/decal_model_builder.h"
#include "render/surfaces/surfaces_test_support.h"
#include "scene/object_3d.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

struct WrittenDecalVertex {
    Vector3 position;
    std::uint32_t color;
    float u;
    float v;
};

class DecalRecords : public ::testing::Test, private StartedUp<StartUpLibrary::scene> {
protected:
    DecalRecords() { clock.paused = true; }

    std::unique_ptr<DecalProducer> producer(std::int32_t soft_limit, std::int32_t limit,
                                            std::int32_t memory_limit = 100000, float min_distance = 0.0f) {
        auto made = std::make_unique<DecalProducer>(soft_limit, limit, memory_limit, min_distance);
        made->set_clock(&clock);
        return made;
    }

    // One decal of `triangles` unit triangles at x = `at`.
    std::int32_t place(DecalProducer& decals, float at, int triangles = 1, Object3D* attach = nullptr) {
        decals.begin_decal(attach, appearance, {at, 0, 0});
        for (int i = 0; i < triangles; ++i) {
            decals.collect(TexturedTriangle{{{{at, 0, 0}, 0, 0, 0}, {{at + 1, 0, 0}, 1, 0, 0}, {{at, 1, 0}, 0, 1, 0}}});
        }
        return decals.end_decal();
    }

    void at(float time, DecalProducer& decals) {
        clock.time_offset = time;
        decals.apply_animation();
    }

    std::vector<WrittenDecalVertex> written(DecalProducer& decals) {
        VertexLayout layout;
        std::int32_t count = 0;
        decals.vertex_layout(layout, count);
        EXPECT_EQ(layout_size(layout), sizeof(WrittenDecalVertex));
        std::vector<WrittenDecalVertex> out(static_cast<std::size_t>(count));
        decals.write_vertices(out.data(), 0, count);
        return out;
    }

    AnimationClock clock;
    DecalAppearance appearance;
};

TEST_F(DecalRecords, PlacingKeepsOnlyDecalsThatReceivedTriangles) {
    auto decals = producer(50, 50);
    EXPECT_EQ(place(*decals, 0.0f, 2), 2);
    EXPECT_EQ(place(*decals, 5.0f, 0), 0);
    decals->begin_decal(nullptr, appearance, {9, 0, 0});
    decals->collect({});
    decals->cancel_decal();
    decals->collect({});  // nothing open: ignored
    ASSERT_EQ(decals->records().size(), 1u);
    EXPECT_EQ(decals->triangle_count(), 2);
}

TEST_F(DecalRecords, LifetimesFadeInSteps) {
    appearance.sustain = 1.0f;
    appearance.release = 2.0f;
    appearance.color = 0xff102030;
    auto decals = producer(50, 50);
    place(*decals, 0.0f);
    at(1.0f, *decals);
    EXPECT_EQ(written(*decals)[0].color, 0xff102030u);
    at(2.0f, *decals);  // half-way through the release
    EXPECT_EQ(written(*decals)[0].color, 0x7f102030u);
    EXPECT_TRUE(decals->has_decals());
    at(3.0f, *decals);
    EXPECT_TRUE(decals->records().empty());
    EXPECT_TRUE(decals->has_decals());  // the pass still saw one
    at(3.1f, *decals);
    EXPECT_FALSE(decals->has_decals());

    appearance.sustain = 0.0f;
    appearance.release = 0.0f;
    place(*decals, 0.0f);
    at(3.1f, *decals);
    EXPECT_TRUE(decals->records().empty());
}

// A clock set back (the game timer reset) does not lengthen decals' lives:
// they go on from where they stood.
TEST_F(DecalRecords, AClockSetBackIsTakenAsAPause) {
    appearance.sustain = 1.0f;
    appearance.release = 2.0f;
    appearance.color = 0xff102030;
    auto decals = producer(50, 50);
    at(10.0f, *decals);
    place(*decals, 0.0f);
    at(10.5f, *decals);
    clock.time_offset = 0.0f;
    place(*decals, 5.0f);  // placed after the clock went back, before an update
    at(0.0f, *decals);
    at(1.5f, *decals);  // 2 s of the first decal's life: half-way through its release
    ASSERT_EQ(decals->records().size(), 2u);
    EXPECT_EQ(written(*decals)[0].color, 0x7f102030u);
    at(2.6f, *decals);
    ASSERT_EQ(decals->records().size(), 1u);
    at(3.1f, *decals);
    EXPECT_TRUE(decals->records().empty());
}

TEST_F(DecalRecords, LimitsDropTheOldest) {
    appearance.sustain = 10.0f;
    appearance.release = 4.0f;
    auto hard = producer(50, 50);
    for (int i = 0; i < 60; ++i) place(*hard, static_cast<float>(i));
    at(0.0f, *hard);
    ASSERT_EQ(hard->records().size(), 50u);
    EXPECT_EQ(hard->records().front().position.x, 10.0f);

    auto soft = producer(1, 50);
    place(*soft, 0.0f);
    clock.time_offset = 1.0f;
    place(*soft, 1.0f);
    at(2.0f, *soft);
    EXPECT_FLOAT_EQ(soft->records()[0].fade_start, 2.0f);
    EXPECT_FLOAT_EQ(soft->records()[0].end_time, 6.0f);  // the release keeps its length
    EXPECT_FLOAT_EQ(soft->records()[1].fade_start, 11.0f);

    // A negative soft limit releases every decal, and no more.
    auto below = producer(-5, 50);
    place(*below, 0.0f);
    place(*below, 1.0f);
    at(2.0f, *below);
    ASSERT_EQ(below->records().size(), 2u);
    for (const auto& record : below->records()) EXPECT_FLOAT_EQ(record.fade_start, 2.0f);

    auto memory = producer(50, 50, 540 * 5);
    place(*memory, 0.0f, 3);
    place(*memory, 1.0f, 3);
    at(2.0f, *memory);
    ASSERT_EQ(memory->records().size(), 1u);
    EXPECT_EQ(memory->records().front().position.x, 1.0f);
    EXPECT_EQ(memory->triangle_count(), 3);
}

TEST_F(DecalRecords, MinDistanceKeepsDecalsApart) {
    auto spaced = producer(50, 50, 100000, 2.0f);
    place(*spaced, 0.0f);
    EXPECT_FALSE(spaced->may_place({1.9f, 0, 0}));
    EXPECT_TRUE(spaced->may_place({2.0f, 0, 0}));
    auto anywhere = producer(50, 50);
    place(*anywhere, 0.0f);
    EXPECT_TRUE(anywhere->may_place({0, 0, 0}));
}

TEST_F(DecalRecords, DecalsRideTheirObjectAndGoWithIt) {
    Object3D crate;
    crate.set_local_position({100, 0, 0});
    crate.update_world_transform();
    appearance.uv_rect_offset = {0.5f, 0.0f, 0.0f};
    appearance.uv_rect_scale = {0.5f, 1.0f, 1.0f};
    auto decals = producer(50, 50);
    place(*decals, 0.0f, 1, &crate);
    appearance.uv_rect_scale = {1.0f, 1.0f, 1.0f};
    appearance.uv_rect_offset = {};
    place(*decals, 0.0f);
    const std::vector<WrittenDecalVertex> vertices = written(*decals);
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_EQ(vertices[1].position, (Vector3{101, 0, 0}));
    EXPECT_FLOAT_EQ(vertices[1].u, 1.0f);  // 0.5 + 1 * 0.5
    EXPECT_FLOAT_EQ(vertices[0].u, 0.5f);
    EXPECT_EQ(vertices[4].position, (Vector3{1, 0, 0}));
    EXPECT_FLOAT_EQ(vertices[4].u, 1.0f);

    decals->remove_attached(&crate);
    ASSERT_EQ(decals->records().size(), 1u);
    EXPECT_EQ(decals->records().front().attach, nullptr);
    EXPECT_EQ(decals->triangle_count(), 1);
    decals->clear();
    EXPECT_EQ(decals->triangle_count(), 0);
}

class CountingEffect final : public DecalEffect {
public:
    explicit CountingEffect(int& updates) : updates_(updates) {}
    void update() override { ++updates_; }
    void render(RenderDevice* /*device*/) override {}

private:
    int& updates_;
};

TEST_F(DecalRecords, ModelModeDecalsBuildAModelWithAnEffectOverIt) {
    int updates = 0;
    float scale = 0.0f;
    DecalProducer::effect_factory() = [&](Model&, const DecalAppearance&, float area_scale) {
        scale = area_scale;
        return std::make_unique<CountingEffect>(updates);
    };
    Object3D crate;
    appearance.model_mode = true;
    appearance.nominal_area = 2.0f;
    appearance.sustain = 5.0f;
    auto decals = producer(50, 50);
    EXPECT_EQ(place(*decals, 0.0f, 2, &crate), 0);
    EXPECT_EQ(place(*decals, 1.0f, 0, &crate), 0);  // no triangle: no entry
    ASSERT_EQ(decals->models().size(), 1u);
    EXPECT_TRUE(decals->records().empty());
    const Model* model = decals->models()[0].builder->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parent(), &crate);
    EXPECT_NEAR(scale, 0.5f, 1e-3f);  // two half-unit triangles over an area of 2
    at(1.0f, *decals);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(decals->has_decals());
    decals->remove_attached(&crate);
    EXPECT_TRUE(decals->models().empty());
    DecalProducer::effect_factory() = nullptr;
}

// Drawing an effect surface may spawn a unit whose scripts clear or place
// decals of the producer that is drawing.
class CallingOutEffect final : public DecalEffect {
public:
    CallingOutEffect(std::function<void()> on_render, int& renders)
        : on_render_(std::move(on_render)), renders_(renders) {}
    void update() override {}
    void render(RenderDevice* /*device*/) override {
        ++renders_;
        if (on_render_) on_render_();
    }

private:
    std::function<void()> on_render_;
    int& renders_;
};

TEST_F(DecalRecords, ADrawnEffectThatChangesTheDecalsEndsTheDrawingWhole) {
    appearance.model_mode = true;
    Object3D first_object;
    Object3D second_object;
    std::unique_ptr<DecalProducer> decals;
    struct Case {
        const char* name;
        std::function<void()> call_out;
        int second_renders;
    } cases[] = {
        {"clear", [&] { decals->clear(); }, 0},
        {"remove the first", [&] { decals->remove_attached(&first_object); }, 1},
        {"remove the second", [&] { decals->remove_attached(&second_object); }, 0},
        {"place more",
         [&] {
             for (int i = 0; i < 3; ++i) place(*decals, 5.0f + static_cast<float>(i), 1, &first_object);
         },
         1},
    };
    for (const Case& c : cases) {
        int first_renders = 0;
        int second_renders = 0;
        int later_renders = 0;
        int made = 0;
        DecalProducer::effect_factory() = [&](Model&, const DecalAppearance&, float) {
            switch (made++) {
                case 0:
                    return std::make_unique<CallingOutEffect>(c.call_out, first_renders);
                case 1:
                    return std::make_unique<CallingOutEffect>(nullptr, second_renders);
                default:
                    return std::make_unique<CallingOutEffect>(nullptr, later_renders);
            }
        };
        decals = producer(50, 50);
        place(*decals, 0.0f, 1, &first_object);
        place(*decals, 1.0f, 1, &second_object);
        decals->render(nullptr);
        EXPECT_EQ(first_renders, 1) << c.name;
        EXPECT_EQ(second_renders, c.second_renders) << c.name;
        EXPECT_EQ(later_renders, 0) << c.name << ": placed while drawing, drawn next time";
    }
    DecalProducer::effect_factory() = nullptr;
}

TEST_F(DecalRecords, BuiltModelsCarryTheTrianglesAreaAndBounds) {
    DecalProducer decals(1, 1, 1, 0.0f);
    DecalModelBuilder builder(decals, 0xff00ff00);
    builder.collect(TexturedTriangle{{{{0, 0, 0}, 0, 0, 0.5f}, {{2, 0, 0}, 1, 0, 0.5f}, {{0, 2, 0}, 0, 1, 0.5f}}});
    EXPECT_NEAR(builder.area(), 2.0f, 1e-3f);
    EXPECT_EQ(builder.box().min, (Vector3{0, 0, 0}));
    EXPECT_EQ(builder.box().max, (Vector3{2, 2, 0}));
    const Model* model = builder.build();
    ASSERT_EQ(model->atoms().size(), 1u);
    EXPECT_EQ(model->atoms()[0].primitive_count, 1);
    EXPECT_FLOAT_EQ(model->bounding_volume().radius, std::sqrt(8.0f));

    VertexLayout layout;
    std::int32_t count = 0;
    builder.vertex_layout(layout, count);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(layout_size(layout), 40u);
    std::vector<float> vertices(30);
    builder.write_vertices(vertices.data(), count);
    std::uint32_t color = 0;
    std::memcpy(&color, &vertices[13], 4);
    EXPECT_EQ(color, 0xff00ff00u);
    EXPECT_EQ((std::vector<float>(vertices.begin() + 14, vertices.begin() + 20)),
              (std::vector<float>{1, 0, 0.5f, 0, 0, 1}));  // u v w, then the normal
}

// Decals queued for the end of the scene may lose records before the
// device draws them (a drawn effect's unit removes its surfaces): the draw
// takes as many triangles as the vertices it is given.
class DecalDrawing : public SurfacesTest {};

TEST_F(DecalDrawing, AQueuedDrawTakesTheDecalsLeftWhenItIsDrawn) {
    device.set_immediate_mode(false);
    AnimationClock clock;
    clock.paused = true;
    Object3D crate;
    DecalProducer decals(50, 50, 100000, 0.0f);
    decals.set_clock(&clock);
    decals.set_render_template("GOURAUD");
    for (Object3D* attach : {&crate, static_cast<Object3D*>(nullptr)}) {
        decals.begin_decal(attach, DecalAppearance{}, {});
        decals.collect(TexturedTriangle{{{{0, 0, 0}, 0, 0, 0}, {{1, 0, 0}, 1, 0, 0}, {{0, 1, 0}, 0, 1, 0}}});
        decals.end_decal();
    }
    device.begin_scene();
    decals.render(&device);
    decals.remove_attached(&crate);
    device.end_scene();
    const std::vector<const wd3d::FrameEvent*> draws = device.frame_log().draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(3 * draws[0]->primitive_count, device.vertex_copy(decals.atom().geometry[0])->vertex_count);
    EXPECT_EQ(draws[0]->primitive_count, 1);
}

// A model-mode decal of a textured type draws its built model as a decal:
// with the type's template and the builder's parameters.
TEST_F(DecalDrawing, ABuiltDecalModelDrawsWithTheTypesTemplate) {
    AnimationClock clock;
    clock.paused = true;
    DecalProducer decals(50, 50, 100000, 0.0f);
    decals.set_clock(&clock);
    decals.set_render_template("Halo");
    device.begin_scene();
    decals.render(&device);  // takes the template up
    device.end_scene();
    const RenderTemplate* chosen = decals.atom().render_template;
    ASSERT_NE(chosen, nullptr);
    DecalAppearance appearance;
    appearance.model_mode = true;
    appearance.textured = true;
    decals.begin_decal(nullptr, appearance, {});
    decals.collect(TexturedTriangle{{{{0, 0, 0}, 0, 0, 0}, {{1, 0, 0}, 1, 0, 0}, {{0, 1, 0}, 0, 1, 0}}});
    decals.end_decal();
    ASSERT_EQ(decals.models().size(), 1u);
    device.begin_scene();
    decals.render(&device);
    device.end_scene();
    const std::vector<const wd3d::FrameEvent*> draws = device.frame_log().draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->render_template, chosen);
    EXPECT_EQ(draws[0]->primitive_count, 1);
    Model& model = *decals.models()[0].builder->model();
    EXPECT_NE(draws[0]->atom->parameters, &model.shader_parameters(0)) << "the builder's, which blend";
}

// A drawn effect's unit may remove the decals of a surface whose decal
// models were queued for the end of the scene: they draw from live memory.
TEST_F(DecalDrawing, DecalModelsRemovedWhileQueuedLastTillTheSceneEnds) {
    device.set_immediate_mode(false);
    AnimationClock clock;
    clock.paused = true;
    DecalProducer decals(50, 50, 100000, 0.0f);
    decals.set_clock(&clock);
    decals.set_render_template("Halo");
    device.begin_scene();
    decals.render(&device);
    device.end_scene();
    Object3D crate;
    Object3D barrel;
    int renders = 0;
    int made = 0;
    DecalProducer::effect_factory() = [&](Model&, const DecalAppearance&, float) {
        std::function<void()> call_out;
        if (made++ == 1) call_out = [&] { decals.remove_attached(&crate); };
        return std::make_unique<CallingOutEffect>(call_out, renders);
    };
    DecalAppearance appearance;
    appearance.model_mode = true;
    appearance.textured = true;
    for (Object3D* attach : {&crate, &barrel}) {
        decals.begin_decal(attach, appearance, {});
        decals.collect(TexturedTriangle{{{{0, 0, 0}, 0, 0, 0}, {{1, 0, 0}, 1, 0, 0}, {{0, 1, 0}, 0, 1, 0}}});
        decals.end_decal();
    }
    const auto drawn = [&] {
        const std::size_t before = device.frame_log().draws().size();
        device.begin_scene();
        decals.render(&device);
        device.end_scene();
        return device.frame_log().draws().size() - before;
    };
    EXPECT_EQ(drawn(), 2u) << "both were queued before the crate's went";
    EXPECT_EQ(decals.models().size(), 1u) << "the crate's decal is gone at once";
    EXPECT_EQ(renders, 2);
    clock.time_offset = 1.0f;
    decals.apply_animation();
    EXPECT_EQ(drawn(), 1u);
    DecalProducer::effect_factory() = nullptr;
}

TEST(DecalAppearanceReading, AttributesOverTheDefaults) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<v color=\"255 0 0\" sustain=\"2\" uv_rect=\"0.5 0.5 0.25\" effect=\"sparks\">"
        "<uv_animation><k offset=\"0.1\"/></uv_animation></v>"));
    DecalProjector projector;
    projector.size = {2, 3, 1};
    DecalAppearance appearance;
    appearance.uv_rect_scale = {2, 2, 1};
    testing::internal::CaptureStderr();
    appearance.load(projector, document.root);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Decals] "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("uv_rect=\"0.5 0.5 0.25\" is not 4 finite numbers; the whole texture is used"),
              std::string::npos)
        << warnings;
    EXPECT_EQ(appearance.color, 0xffff0000u);  // no "alpha": opaque
    EXPECT_FLOAT_EQ(appearance.sustain, 2.0f);
    EXPECT_FLOAT_EQ(appearance.release, 1.0f);
    EXPECT_FLOAT_EQ(appearance.nominal_area, 6.0f);
    EXPECT_EQ(appearance.uv_rect_scale, (Vector3{1, 1, 1}));  // three numbers reset the rect
    EXPECT_TRUE(appearance.model_mode);
    ASSERT_TRUE(appearance.uv_animation);
    EXPECT_EQ(appearance.uv_animation->frames.size(), 1u);
    EXPECT_EQ(appearance.uv_animation->frames[0].color, 0xffff0000u);

    XMLParser faint;
    ASSERT_TRUE(faint.parse_memory("<v alpha=\"0.5\" uv_rect=\"0 0.5 1 0.5\"/>"));
    DecalAppearance other;
    other.load(projector, faint.root);
    EXPECT_EQ(other.color, 0x80ffffffu);
    EXPECT_EQ(other.uv_rect_offset, (Vector3{0, 0.5f, 0}));
    EXPECT_FALSE(other.model_mode);

    // "1 2 3 4x" read four numbers.
    XMLParser trailing;
    ASSERT_TRUE(trailing.parse_memory("<v uv_rect=\"0 0.5 1 0.5x\"/>"));
    testing::internal::CaptureStderr();
    other.load(projector, trailing.root);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(other.uv_rect_offset, (Vector3{0, 0, 0}));
    EXPECT_EQ(other.uv_rect_scale, (Vector3{1, 1, 1}));
}

// An alpha that is no number would reach every vertex colour of the decal:
// it is left out (opaque, as without one), with the file's warning.
TEST(DecalAppearanceReading, AnAlphaThatIsNoNumberIsLeftOut) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<v color=\"0 255 0\" alpha=\"nan\"/>"));
    DecalProjector projector;
    DecalAppearance appearance;
    testing::internal::CaptureStderr();
    appearance.load(projector, document.root);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(appearance.color, 0xff00ff00u);
    EXPECT_NE(warnings.find("alpha=\"nan\" is not a finite number"), std::string::npos) << warnings;
}

}  // namespace
}  // namespace kvr::test
