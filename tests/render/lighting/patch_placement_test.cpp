// Patch placement's triangle rule and the patches made from the read-back
// positions and normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/lighting/radiosity_generator.h"
#include "render/line_object_3d.h"
#include "render/model/model_test_support.h"

namespace kvr::test {
namespace {

using script::idstring;

TEST(PatchTrianglePlacement, PassZeroTakesAllAndLaterPassesWidenOnlyThinOnes) {
    const Image empty = make_raw_image(format_a8r8g8b8, 4, 4);
    Image marked = make_raw_image(format_a8r8g8b8, 4, 4);
    // Column 1, row 0: where a corner of the widened thin triangle lands.
    std::memset(marked.bytes.data() + (0 * 4 + 1) * 4, 0xFF, 4);
    struct Case {
        const char* what;
        Vector2 corners[3];
        std::int32_t pass;
        const Image* coverage;
        bool placed;
        float width;  // of the placed triangle in clip space
    };
    const Case cases[] = {
        {"wide, pass 0", {{0.125f, 0.125f}, {0.875f, 0.125f}, {0.125f, 0.875f}}, 0, &empty, true, 1.5f},
        {"wide, pass 1", {{0.125f, 0.125f}, {0.875f, 0.125f}, {0.125f, 0.875f}}, 1, &empty, false, 0},
        {"thin, pass 1", {{0.4f, 0.1f}, {0.41f, 0.1f}, {0.4f, 0.9f}}, 1, &empty, true, 0.5f},
        {"thin, pass 2", {{0.4f, 0.1f}, {0.41f, 0.1f}, {0.4f, 0.9f}}, 2, &empty, true, 1.0f},
        {"thin, pass 3", {{0.4f, 0.1f}, {0.41f, 0.1f}, {0.4f, 0.9f}}, 3, &empty, true, 1.5f},
        {"thin onto a covered texel", {{0.4f, 0.1f}, {0.41f, 0.1f}, {0.4f, 0.9f}}, 1, &marked, false, 0},
        {"a line", {{0.4f, 0.1f}, {0.4f, 0.5f}, {0.4f, 0.9f}}, 1, &empty, false, 0},
        {"outside, clamped", {{-1.0f, 2.0f}, {3.0f, 2.0f}, {-1.0f, -5.0f}}, 0, &empty, true, 2.0f},
    };
    for (const Case& c : cases) {
        Vector3 clip[3];
        ASSERT_EQ(RadiosityGenerator::place_triangle(c.corners, 4, 4, c.pass, *c.coverage, clip), c.placed)
            << c.what;
        if (!c.placed) continue;
        const float left = std::min({clip[0].x, clip[1].x, clip[2].x});
        const float right = std::max({clip[0].x, clip[1].x, clip[2].x});
        EXPECT_NEAR(right - left, c.width, 1e-5f) << c.what;
        EXPECT_EQ(clip[0].z, 0.0f);
    }
    // t runs down the image, clip y up: t = 0.125 is near the top.
    Vector3 clip[3];
    const Vector2 corners[3] = {{0.125f, 0.125f}, {0.875f, 0.125f}, {0.125f, 0.875f}};
    RadiosityGenerator::place_triangle(corners, 4, 4, 0, empty, clip);
    EXPECT_EQ(clip[0], Vector3(-0.75f, 0.75f, 0.0f));
    EXPECT_EQ(clip[2], Vector3(-0.75f, -0.75f, 0.0f));
    // Clamped corners stay on their edges.
    const Vector2 outside[3] = {{-1.0f, 2.0f}, {3.0f, 2.0f}, {-1.0f, -5.0f}};
    RadiosityGenerator::place_triangle(outside, 4, 4, 0, empty, clip);
    EXPECT_EQ(clip[1], Vector3(1.0f, -1.0f, 0.0f));
    EXPECT_EQ(clip[2], Vector3(-1.0f, 1.0f, 0.0f));
}

TEST(PatchTrianglePlacement, ACornerThatIsNoNumberIsDeclinedInEveryPass) {
    Image marked = make_raw_image(format_a8r8g8b8, 4, 4);
    std::memset(marked.bytes.data(), 0xFF, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector2 corners[][3] = {
        {{nan, 0.1f}, {0.41f, 0.1f}, {0.4f, 0.9f}},
        {{0.4f, 0.1f}, {0.41f, nan}, {0.4f, 0.9f}},
        {{0.4f, 0.1f}, {0.41f, 0.1f}, {nan, nan}},
    };
    for (const auto& c : corners) {
        for (std::int32_t pass = 0; pass < 4; ++pass) {
            Vector3 clip[3];
            EXPECT_FALSE(RadiosityGenerator::place_triangle(c, 4, 4, pass, marked, clip)) << pass;
        }
    }
}

class PatchesFromTexelsTest : public ModelTest {
protected:
    void set(Image& image, std::size_t texel, Vector3 v) {
        const float values[4] = {v.x, v.y, v.z, 1.0f};
        std::memcpy(image.bytes.data() + texel * 16, values, sizeof values);
    }
    RadiosityGenerator generator{&device, false};
    Model box;
    Image positions = make_raw_image(format_a32b32g32r32f, 4, 4);
    Image normals = make_raw_image(format_a32b32g32r32f, 4, 4);
};

TEST_F(PatchesFromTexelsTest, EachSurfaceTexelBecomesAPatchTwoUnitsOffTheSurface) {
    generator.add_lightmap_model(&box, 0, 0.0f, 0.8f, 0, 4, 4, false, false, false, idstring(), idstring());
    auto& record = *generator.models()[0];
    EXPECT_FALSE(generator.add_patches(record, positions, normals)) << "no texel covered";

    set(positions, 1 * 4 + 2, {10, 20, 30});
    set(normals, 1 * 4 + 2, {0, 0, 5});
    set(positions, 3 * 4 + 0, {1, 1, 1});  // normal (0, 0, 0): on the surface
    generator.debug_show_sample_points(true);
    ASSERT_NE(debug_lines[0], nullptr);
    const std::int64_t line_vertices = debug_lines[0]->vertex_count();
    ASSERT_TRUE(generator.add_patches(record, positions, normals));
    EXPECT_EQ(debug_lines[0]->vertex_count(), line_vertices + 4) << "a line along each patch's normal";
    debug_lines[0]->clear();
    generator.debug_show_sample_points(false);
    ASSERT_EQ(generator.num_patches(), 2);
    const RadiosityGenerator::Patch& first = generator.patches()[0];
    EXPECT_EQ(first.position, Vector3(10, 20, 32));
    EXPECT_EQ(first.normal, Vector3(0, 0, 1));
    EXPECT_EQ(first.u, 2.0f);
    EXPECT_EQ(first.v, 1.0f);
    EXPECT_EQ(first.weight, 1.0f);
    EXPECT_EQ(first.model, &record);
    EXPECT_EQ(generator.patches()[1].position, Vector3(1, 1, 1));
    EXPECT_EQ(generator.patches()[1].normal, Vector3());

    // A non-finite normal takes back this record's patches, not earlier ones.
    set(normals, 3 * 4 + 0, {std::numeric_limits<float>::infinity(), 0, 0});
    EXPECT_FALSE(generator.add_patches(record, positions, normals));
    EXPECT_EQ(generator.num_patches(), 2);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

TEST_F(PatchesFromTexelsTest, AModelWithoutItsLightmapCoordinatesIsRefused) {
    PanelFile panel;  // positions only
    EXPECT_EQ(generator.add_lightmap_model(panel.model, 0, 0.0f, 0.8f, 0, 4, 4, false, true, false,
                                           idstring(), idstring()),
              nullptr);
    EXPECT_EQ(generator.num_models(), 0);
    EXPECT_EQ(generator.image_count(), 0u) << "its images go with it";
    // Registered without placement, it still places nothing.
    generator.add_lightmap_model(panel.model, 0, 0.0f, 0.8f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    EXPECT_FALSE(generator.setup_model(0, true));
    EXPECT_FALSE(generator.setup_model(1, true));
    EXPECT_EQ(generator.num_patches(), 0);
    EXPECT_EQ(generator.end_patch(), -1);
}

}  // namespace
}  // namespace kvr::test
