// Radiosity baking drawn on the card: patch placement rasterising a model
// in lightmap space into two float targets at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "render/lighting/modifiers.h"
#include "render/lighting/radiosity_card_support.h"
#include "scene/light.h"
#include "script/libraries/script_vector.h"
#include "support/data_tree.h"

namespace kvr::test {

const std::filesystem::path radiosity_data = TORVAN_TEST_DATA "/../../demo/data/shader/radiosity";

namespace {

using script::idstring;

// A 35 x 35 square facing +z. Its lightmap coordinates run from the first
// texel centre of a 4 x 4 map (0.125) to the far edge, so that texel
// (column c, row r) lies over the point (10 c, 10 r, 0).
LitMesh square_panel(const char* name) {
    const Vector3 up{0.0f, 0.0f, 1.0f};
    constexpr float a = 0.125f;
    return LitMesh(
        {{{0, 0, 0}, up, a, a}, {{35, 0, 0}, up, 1, a}, {{35, 35, 0}, up, 1, 1}, {{0, 35, 0}, up, a, 1}},
        {0, 1, 2, 0, 2, 3}, name);
}

TEST_F(RadiosityCardTest, EveryTexelOfAFourByFourPanelBecomesAPatchAboveItsCentre) {
    start();
    LitMesh panel = square_panel("panel");
    panel.model.set_local_position({100.0f, 0.0f, 0.0f});
    panel.model.update_world_transform();
    RadiosityGenerator generator{&device, false};
    ASSERT_NE(generator.add_lightmap_model(&panel.model, 0, 0.0f, 0.5f, 0, 4, 4, false, true, false,
                                           idstring(), idstring()),
              nullptr);
    const std::vector<RadiosityGenerator::Patch>& patches = generator.patches();
    ASSERT_EQ(patches.size(), 16u);
    // Row by row, each 2 units above its texel's point (the shaders take a
    // hair off the half-texel offset: a hundredth of a texel).
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const RadiosityGenerator::Patch& patch = patches[i];
        const auto column = static_cast<float>(i % 4);
        const auto row = static_cast<float>(i / 4);
        SCOPED_TRACE(testing::Message() << "texel " << column << ", " << row);
        EXPECT_EQ(patch.u, column);
        EXPECT_EQ(patch.v, row);
        EXPECT_NEAR(patch.position.x, 100.0f + 10.0f * column, 0.2f);
        EXPECT_NEAR(patch.position.y, 10.0f * row, 0.2f);
        EXPECT_NEAR(patch.position.z, 2.0f, 1e-4f);
        EXPECT_EQ(patch.normal, Vector3(0.0f, 0.0f, 1.0f));
        EXPECT_EQ(patch.weight, 1.0f);
        EXPECT_EQ(patch.model, generator.models()[0].get());
    }
}

// Thinner than a texel, a sliver covers no texel centre on its own: the
// widened passes give it texels.
TEST_F(RadiosityCardTest, ASliverGetsTexelsFromTheWidenedPasses) {
    start();
    const Vector3 up{0.0f, 0.0f, 1.0f};
    LitMesh sliver(
        {{{0, 0, 0}, up, 0.40f, 0.1f}, {{1, 0, 0}, up, 0.41f, 0.1f}, {{0, 40, 0}, up, 0.40f, 0.9f}},
        {0, 1, 2}, "sliver");
    RadiosityGenerator generator{&device, false};
    ASSERT_NE(generator.add_lightmap_model(&sliver.model, 0, 0.0f, 0.5f, 0, 8, 8, false, true, false,
                                           idstring(), idstring()),
              nullptr);
    // Stretched to one, two and three texels about column 3; the world
    // points stay on the sliver.
    ASSERT_FALSE(generator.patches().empty());
    for (const RadiosityGenerator::Patch& patch : generator.patches()) {
        EXPECT_GE(patch.u, 2.0f);
        EXPECT_LE(patch.u, 4.0f);
        EXPECT_GE(patch.position.x, -1e-3f);
        EXPECT_LE(patch.position.x, 1.001f);
        EXPECT_NEAR(patch.position.z, 2.0f, 1e-4f);
    }
}

// The reduction chain of a hemicube at resolution 4 (8 x 8, then 4 x 4 and
// 2 x 2, then the 1 x 1 average) averages every texel once: 9 white texels
// of 64, off the 2 x 2 blocks' grid, give 9 / 64 in each colour.
TEST_F(RadiosityCardTest, TheAccumulatorReducesATargetToItsAverage) {
    start();
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(4);
    SimpleRenderTarget source(idstring(), format_a32b32g32r32f, 8, 8);
    device.set_immediate_mode(true);
    device.set_render_target(0, &source);
    device.set_viewport(0, 0, 1, 1);
    device.set_clear_color(0);
    device.clear(1);
    device.set_viewport(0, 0, 0.375f, 0.375f);
    device.set_clear_color(0xFFFFFFFF);
    device.clear(1);
    device.set_viewport(0, 0, 1, 1);
    device.set_render_target(0, nullptr);

    device.begin_scene();
    SimpleRenderTarget* average = generator.accumulate(&source, 1.0f, 1.0f);
    device.end_scene();
    ASSERT_EQ(average, &generator.average_target());
    float texel[4] = {};
    ASSERT_TRUE(device.read_render_target(average, texel));
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(texel[channel], 9.0f / 64.0f, 1e-5f);
    EXPECT_EQ(texel[3], 1.0f) << "opaque: the pass blends by alpha";
}

// Development clamps the gathered light into the 8-bit lightmap, texel by
// texel; a texel that no patch gathered into (alpha 0) stays all zero, so
// that the saved lightmap's dilation fills it.
TEST_F(RadiosityCardTest, DevelopmentTurnsGatheredLightIntoTheEightBitLightmap) {
    start();
    LitMesh panel = square_panel("panel");
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.add_lightmap_model(&panel.model, 0, 0.0f, 0.5f, 0, 3, 1, false, false, false, idstring(),
                                 idstring());
    RadiosityGenerator::StaticModel& record = *generator.models()[0];
    const float light[12] = {0.25f, 0.5f, 1.0f, 1.0f, 2.0f, 0.0f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    std::memcpy(record.gather_image->bytes.data(), light, sizeof light);
    generator.develop_lightmaps("");
    // A8R8G8B8: blue, green, red and alpha in memory.
    const std::uint8_t expected[12] = {255, 128, 64, 255, 191, 0, 255, 255, 0, 0, 0, 0};
    ASSERT_EQ(record.developed_image->bytes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_NEAR(record.developed_image->bytes[i], expected[i], 1) << "byte " << i;
}

// Each gathered texel develops into its own texel alone, in both
// directions (the single-row case above cannot show a shift between rows):
// three lone texels of a 4 x 4 map, at a corner, inside and at the far
// corner, and nothing anywhere else.
TEST_F(RadiosityCardTest, ALoneGatheredTexelDevelopsIntoItsOwnTexelOnly) {
    start();
    LitMesh panel = square_panel("panel");
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.add_lightmap_model(&panel.model, 0, 0.0f, 0.5f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    RadiosityGenerator::StaticModel& record = *generator.models()[0];
    const float light[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const int lone[][2] = {{0, 0}, {2, 1}, {3, 3}};
    std::vector<float> gathered(4 * 16, 0.0f);
    for (const auto& [column, row] : lone)
        std::memcpy(&gathered[static_cast<std::size_t>(4 * (4 * row + column))], light, sizeof light);
    std::memcpy(record.gather_image->bytes.data(), gathered.data(), gathered.size() * sizeof(float));
    generator.develop_lightmaps("");
    ASSERT_EQ(record.developed_image->bytes.size(), 4u * 16u);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const bool gathered_here = std::any_of(std::begin(lone), std::end(lone), [&](const auto& texel) {
                return texel[0] == column && texel[1] == row;
            });
            // A8R8G8B8: blue, green, red and alpha in memory.
            const std::uint8_t lit[4] = {255, 64, 128, 255};
            const std::uint8_t none[4] = {0, 0, 0, 0};
            const std::uint8_t* expected = gathered_here ? lit : none;
            const std::uint8_t* texel = &record.developed_image->bytes[static_cast<std::size_t>(4 * (4 * row + column))];
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(texel[channel], expected[channel], 1)
                    << "texel " << column << ", " << row << ", channel " << channel;
        }
    }
}

// Bounce 0 under an emitting ceiling that fills nearly the whole half-space
// (its form factor from a patch is 0.9999): every floor patch gathers the
// emission, whichever of the hemicube's five views sees which part.
TEST_F(RadiosityCardTest, APatchUnderAnEmittingCeilingGathersItsEmission) {
    start();
    LitMesh floor = square_panel("floor");
    const Vector3 down{0.0f, 0.0f, -1.0f};
    LitMesh ceiling({{{-5000, -5000, 50}, down, 0, 0},
                     {{5000, -5000, 50}, down, 1, 0},
                     {{5000, 5000, 50}, down, 1, 1},
                     {{-5000, 5000, 50}, down, 0, 1}},
                    {0, 2, 1, 0, 3, 2}, "ceiling");
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(16);
    ASSERT_NE(generator.add_lightmap_model(&floor.model, 0, 0.0f, 0.5f, 0, 4, 4, false, true, false,
                                           idstring(), idstring()),
              nullptr);
    ASSERT_NE(generator.add_lightmap_model(&ceiling.model, 1, 2.0f, 0.5f, 0, 4, 4, false, false, false,
                                           idstring(), idstring()),
              nullptr);
    ASSERT_EQ(generator.num_patches(), 16);
    // One patch alone, (1, 1): its light lands in its own texel, none in
    // a neighbour's.
    generator.render_patch(5, 6, 0);
    const std::vector<float> alone = gathered_light(generator, 0);
    for (std::size_t texel = 0; texel < 16; ++texel) {
        const float expected = texel == 5 ? 2.0f : 0.0f;
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(alone[4 * texel + channel], expected, 0.06f) << "texel " << texel << " alone";
    }
    generator.render_patch(0, generator.num_patches(), 0);
    const std::vector<float> light = gathered_light(generator, 0);
    for (std::size_t texel = 0; texel < 16; ++texel) {
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(light[4 * texel + channel], 2.0f, 0.06f)
                << "texel " << texel << ", channel " << channel;
    }
}

// The hemisphere renderer folds the half-space onto a disc through the
// "hemisphere_*" templates: a ceiling over the whole sky, tessellated so
// that its straight edges follow the disc's rim, gives each patch its
// emission.
TEST_F(RadiosityCardTest, TheHemisphereRendererGathersAnEmittingCeiling) {
    start();
    LitMesh floor = square_panel("floor");
    const Vector3 down{0.0f, 0.0f, -1.0f};
    constexpr int cells = 32;
    std::vector<LitMesh::Corner> corners;
    std::vector<std::uint16_t> triangles;
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const float s = static_cast<float>(i) / cells;
            const float t = static_cast<float>(j) / cells;
            corners.push_back({{-5000.0f + 10000.0f * s, -5000.0f + 10000.0f * t, 50.0f}, down, s, t});
        }
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const auto at = static_cast<std::uint16_t>(j * (cells + 1) + i);
            const auto above = static_cast<std::uint16_t>(at + cells + 1);
            const auto next = static_cast<std::uint16_t>(at + 1);
            triangles.insert(triangles.end(),
                             {at, above, next, next, above, static_cast<std::uint16_t>(above + 1)});
        }
    }
    LitMesh ceiling(corners, triangles, "ceiling");
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.set_renderer(idstring("hemisphere"));
    generator.set_render_resolution(64);
    generator.set_render_template(idstring("emitter"), idstring("hemisphere_emitter"));
    generator.set_render_template(idstring("reciever"), idstring("hemisphere_reciever"));
    ASSERT_NE(generator.add_lightmap_model(&floor.model, 0, 0.0f, 0.5f, 0, 4, 4, false, true, false,
                                           idstring(), idstring()),
              nullptr);
    ASSERT_NE(generator.add_lightmap_model(&ceiling.model, 1, 2.0f, 0.5f, 0, 4, 4, false, false, false,
                                           idstring(), idstring()),
              nullptr);
    ASSERT_EQ(generator.num_patches(), 16);
    generator.render_patch(0, generator.num_patches(), 0);
    const std::vector<float> light = gathered_light(generator, 0);
    for (std::size_t texel = 0; texel < 16; ++texel) {
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(light[4 * texel + channel], 2.0f, 0.1f)
                << "texel " << texel << ", channel " << channel;
    }
}

// Two copies of the program each bake one panel under a small emitting
// ceiling and save its energy file; a third loads both and develops them:
// the lightmaps equal those of one copy baking everything.
TEST_F(RadiosityCardTest, TwoRunsEnergyFilesDevelopAsOneRunsBake) {
    start();
    LitMesh near_panel = square_panel("near");
    LitMesh far_panel = square_panel("far");
    far_panel.model.set_local_position({45.0f, 0.0f, 0.0f});
    far_panel.model.update_world_transform();
    const Vector3 down{0.0f, 0.0f, -1.0f};
    LitMesh ceiling({{{-30, -30, 30}, down, 0, 0},
                     {{30, -30, 30}, down, 1, 0},
                     {{30, 30, 30}, down, 1, 1},
                     {{-30, 30, 30}, down, 0, 1}},
                    {0, 2, 1, 0, 3, 2}, "ceiling");
    const auto bake = [&](RadiosityGenerator& generator, bool setup) {
        use_effects(generator);
        generator.set_renderer(idstring("hemicube"));
        generator.set_render_resolution(8);
        generator.add_lightmap_model(&near_panel.model, 0, 0.0f, 0.5f, 0, 4, 4, false, setup, false,
                                     idstring(), idstring());
        generator.add_lightmap_model(&far_panel.model, 1, 0.0f, 0.5f, 0, 4, 4, false, setup, false,
                                     idstring(), idstring());
        generator.add_lightmap_model(&ceiling.model, 2, 1.0f, 0.5f, 0, 4, 4, false, false, false, idstring(),
                                     idstring());
    };
    const auto developed = [](RadiosityGenerator& generator, std::size_t model) {
        return generator.models()[model]->developed_image->bytes;
    };

    RadiosityGenerator one{&device, false};
    bake(one, true);
    ASSERT_EQ(one.num_patches(), 32);
    one.render_patch(0, 32, 0);
    one.develop_lightmaps("");

    DataTree folder;
    for (std::int32_t run = 0; run < 2; ++run) {
        RadiosityGenerator part{&device, true};
        bake(part, true);
        part.render_patch(16 * run, 16 * run + 16, 0);
        part.save_intermediate_model(run, folder.root());
    }
    RadiosityGenerator developer{&device, false};
    bake(developer, false);
    developer.load_intermediate_path(folder.root());
    developer.develop_lightmaps("");

    for (std::size_t model : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        const std::vector<std::uint8_t> expected = developed(one, model);
        EXPECT_EQ(developed(developer, model), expected);
    }
    // Lit under the ceiling, darker away from it (red of texels 0 and 3).
    EXPECT_GT(developed(one, 0)[2], 100u);
    EXPECT_LT(developed(one, 1)[4 * 3 + 2], developed(one, 1)[2]);
    EXPECT_GT(developed(one, 1)[4 * 3 + 2], 0u);
}

// What a bake's filter pass of that role reads when its owner gives it no
// source.
Texture* held_source(RadiosityGenerator& generator, const char* role) {
    return pass<tg::TextureFilterModifier>(generator.texture_generator(), generator.effect(idstring(role)), 0)
        .current_source;
}

// Ambient cubes for one light: with no renderer the accumulator draws
// without a source, and without an accumulator so does the developer.
void cube_one_light(RadiosityGenerator& generator) {
    Light light;
    script::ScriptVector lights(false);
    lights.push_back(light.make_value());
    generator.generate_ambient_cubes({lights.make_value()});
}

// A new resolution frees the reduction targets the accumulator last read,
// and dropping the renderer its target: the accumulator forgets both, so
// its next draw without a source samples nothing rather than freed memory.
TEST_F(RadiosityCardTest, TheAccumulatorForgetsTheTargetsANewResolutionFrees) {
    start();
    LitMesh floor = square_panel("floor");
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(4);
    ASSERT_NE(generator.add_lightmap_model(&floor.model, 0, 0.0f, 0.5f, 0, 4, 4, false, true, false,
                                           idstring(), idstring()),
              nullptr);
    generator.render_patch(0, 1, 0);
    ASSERT_EQ(held_source(generator, "accumulator"), generator.reduction_chain().back().get());

    generator.set_render_resolution(8);
    generator.set_renderer(idstring("none"));
    EXPECT_EQ(held_source(generator, "accumulator"), nullptr);
    cube_one_light(generator);
}

// hard_reset frees the records, whose gathered light development left
// bound to the developer: it forgets it, and its next draw without a
// source (ambient cubes without an accumulator) reads nothing freed.
TEST_F(RadiosityCardTest, TheDeveloperForgetsTheLightOfRecordsAResetFrees) {
    start();
    LitMesh panel = square_panel("panel");
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.add_lightmap_model(&panel.model, 0, 0.0f, 0.5f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    generator.develop_lightmaps("");
    ASSERT_EQ(held_source(generator, "lightmap_developer"), &generator.models()[0]->incident_texture);

    generator.hard_reset();
    EXPECT_EQ(held_source(generator, "lightmap_developer"), nullptr);
    EXPECT_EQ(generator.set_effect(idstring("accumulator"), idstring("missing")), nullptr);
    cube_one_light(generator);
}

// A light between an emitting red wall (x = 50) and an emitting blue one
// (x = -50), both 1000 across: its cube is red towards +x and blue towards
// -x (form factor 0.99), and along the other axes each wall gives its form
// factor from there, 0.4435.
TEST_F(RadiosityCardTest, AmbientCubesBetweenARedAndABlueWall) {
    start();
    ColouredMaterial red(0xFFFF0000u);
    ColouredMaterial blue(0xFF0000FFu);
    const Vector3 west{-1.0f, 0.0f, 0.0f};
    const Vector3 east{1.0f, 0.0f, 0.0f};
    LitMesh red_wall({{{50, -500, -500}, west, 0, 0},
                      {{50, 500, -500}, west, 1, 0},
                      {{50, 500, 500}, west, 1, 1},
                      {{50, -500, 500}, west, 0, 1}},
                     {0, 1, 2, 0, 2, 3}, "red_wall", &red.material);
    LitMesh blue_wall({{{-50, -500, -500}, east, 0, 0},
                       {{-50, 500, -500}, east, 1, 0},
                       {{-50, 500, 500}, east, 1, 1},
                       {{-50, -500, 500}, east, 0, 1}},
                      {0, 2, 1, 0, 3, 2}, "blue_wall", &blue.material);
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(16);
    generator.add_lightmap_model(&red_wall.model, 0, 1.0f, 0.5f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    generator.add_lightmap_model(&blue_wall.model, 1, 1.0f, 0.5f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    Light light;
    script::ScriptVector lights(false);
    lights.push_back(light.make_value());
    generator.generate_ambient_cubes({lights.make_value()});

    struct Side {
        const char* what;
        float r, g, b;
    };
    constexpr float facing = 0.99f;
    constexpr float beside = 0.4435f;
    const Side sides[6] = {{"+x", facing, 0, 0},      {"-x", 0, 0, facing},      {"+y", beside, 0, beside},
                           {"-y", beside, 0, beside}, {"+z", beside, 0, beside}, {"-z", beside, 0, beside}};
    for (int side = 0; side < 6; ++side) {
        const Color colour = light.ambient_cube_color(side);
        const Side& want = sides[side];
        EXPECT_NEAR(colour.r, want.r, 0.03f) << want.what;
        EXPECT_EQ(colour.g, 0.0f) << want.what;
        EXPECT_NEAR(colour.b, want.b, 0.03f) << want.what;
    }
}

// A room of three panels: a floor, and 30 units above it an emitting panel
// and beside it, in its plane, a wall facing down. The emitter lights the
// floor; the wall, edge-on to the emitter, stays dark until the second
// bounce brings it the floor's reflected light. Models: 0 the wall, 1 the
// floor, 2 the lamp; the wall's patches come first, as the card reads a
// receiver's light when it first draws it, and in the first bounce the
// floor has none yet.
struct PanelRoom {
    static inline const Vector3 up{0.0f, 0.0f, 1.0f};
    static inline const Vector3 down{0.0f, 0.0f, -1.0f};

    // Receivers lit through their second coordinate set when asked.
    explicit PanelRoom(bool second_set = false)
        : floor({{{0, 0, 0}, up, 0, 0}, {{40, 0, 0}, up, 1, 0}, {{40, 40, 0}, up, 1, 1}, {{0, 40, 0}, up, 0, 1}},
                {0, 1, 2, 0, 2, 3}, "floor", nullptr, second_set),
          lamp({{{0, 0, 30}, down, 0, 0}, {{15, 0, 30}, down, 1, 0}, {{15, 40, 30}, down, 1, 1}, {{0, 40, 30}, down, 0, 1}},
               {0, 2, 1, 0, 3, 2}, "lamp"),
          wall({{{20, 0, 30}, down, 0, 0}, {{40, 0, 30}, down, 1, 0}, {{40, 40, 30}, down, 1, 1}, {{20, 40, 30}, down, 0, 1}},
               {0, 2, 1, 0, 3, 2}, "wall", nullptr, second_set),
          receiver_set(second_set ? 1 : 0) {}

    // Hemicubes of 16, 4 x 4 patches a panel, the lamp emitting so much.
    void add_to(RadiosityGenerator& generator, float emission) {
        generator.set_renderer(idstring("hemicube"));
        generator.set_render_resolution(16);
        generator.add_lightmap_model(&wall.model, 0, 0.0f, 0.8f, receiver_set, 4, 4, false, true, false, idstring(),
                                     idstring());
        generator.add_lightmap_model(&floor.model, 1, 0.0f, 0.8f, receiver_set, 4, 4, false, true, false, idstring(),
                                     idstring());
        generator.add_lightmap_model(&lamp.model, 2, emission, 0.8f, 0, 4, 4, false, false, false, idstring(),
                                     idstring());
    }

    LitMesh floor, lamp, wall;
    std::int32_t receiver_set;
};

TEST_F(RadiosityCardTest, ASecondBounceLiftsTheDarkWall) {
    start();
    PanelRoom room;
    RadiosityGenerator generator{&device, false};
    use_effects(generator);
    room.add_to(generator, 1.0f);
    ASSERT_EQ(generator.num_patches(), 32);
    // The mean red of a model's gathered light.
    const auto mean = [&](std::size_t model) {
        const std::vector<float> red = gathered_reds(generator, model);
        float sum = 0.0f;
        for (const float r : red) sum += r;
        return sum / static_cast<float>(red.size());
    };

    generator.render_patch(0, 32, 0);
    const float wall_direct = mean(0);
    const float floor_direct = mean(1);
    generator.render_patch(0, 32, 1);
    EXPECT_GT(floor_direct, 0.05f);
    EXPECT_LT(wall_direct, 0.002f);
    EXPECT_GT(mean(0), 0.01f) << "the floor's light reaches the wall";
    // The floor keeps its direct light and gains what the wall sends back.
    EXPECT_GE(mean(1), floor_direct - 0.002f);
}

// Receivers whose lightmap coordinates are their second set (the first one
// point) bounce light through the "reciever_uv1" template as receivers of
// the first set do through "reciever".
TEST_F(RadiosityCardTest, ReceiversOfTheSecondCoordinateSetBounceAsThoseOfTheFirst) {
    start();
    // The wall's red, texel by texel, after the second bounce.
    const auto bounced = [&](bool second_set) {
        PanelRoom room(second_set);
        RadiosityGenerator generator{&device, false};
        use_effects(generator);
        if (second_set) generator.set_render_template(idstring("reciever"), idstring("reciever_uv1"));
        room.add_to(generator, 1.0f);
        generator.render_patch(0, 32, 0);
        generator.render_patch(0, 32, 1);
        return gathered_reds(generator, 0);
    };
    const std::vector<float> first = bounced(false);
    const std::vector<float> second = bounced(true);
    ASSERT_EQ(first.size(), 16u);
    ASSERT_EQ(second.size(), 16u);
    for (std::size_t texel = 0; texel < 16; ++texel) {
        EXPECT_GT(first[texel], 0.005f) << texel;
        EXPECT_NEAR(second[texel], first[texel], 0.05f * first[texel] + 0.0005f) << texel;
    }
}

// Gathered light above 1 reaches the card whole: the wall's second bounce
// grows with the lamp's emission all the way.
TEST_F(RadiosityCardTest, BrightGatheredLightBouncesUnclamped) {
    start();
    // The floor's brightest red after the first bounce and the wall's mean
    // red after the second, under a lamp of that emission.
    const auto bounced = [&](float emission) {
        PanelRoom room;
        RadiosityGenerator generator{&device, false};
        use_effects(generator);
        room.add_to(generator, emission);
        generator.render_patch(0, 32, 0);
        const std::vector<float> floor_light = gathered_reds(generator, 1);
        generator.render_patch(0, 32, 1);
        const std::vector<float> wall_light = gathered_reds(generator, 0);
        float sum = 0.0f;
        for (const float red : wall_light) sum += red;
        return std::pair{*std::max_element(floor_light.begin(), floor_light.end()),
                         sum / static_cast<float>(wall_light.size())};
    };
    const auto [dim_floor, dim_wall] = bounced(1.0f);
    const auto [bright_floor, bright_wall] = bounced(16.0f);
    EXPECT_GT(bright_floor, 2.0f) << "the floor's light goes past 1";
    EXPECT_NEAR(bright_floor / dim_floor, 16.0f, 0.5f);
    EXPECT_NEAR(bright_wall / dim_wall, 16.0f, 0.8f);
}

}  // namespace
}  // namespace kvr::test
