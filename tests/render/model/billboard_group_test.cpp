#include "render/model/billboard_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model_test_support.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "utility/objects/reference_map.h"

namespace kvr::test {
namespace {

constexpr float half_pi = 1.5707964f;

void expect_near(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class BillboardTest : public ModelTest {
protected:
    BillboardTest() {
        // At the origin, unturned: right (1, 0, 0), up (0, 1, 0).
        camera.apply_animation();
        environment.camera = &camera;
    }
    ~BillboardTest() override { environment.camera = nullptr; }

    // The group drawn in a fresh frame; its vertices as the device took them.
    std::vector<BillboardVertex> draw(BillboardGroup& group) {
        device.present_frame();
        device.begin_scene();
        group.render(&device);
        device.end_scene();
        const std::vector<std::uint8_t>& bytes = device.frame_vertices();
        std::vector<BillboardVertex> vertices(bytes.size() / sizeof(BillboardVertex));
        if (!bytes.empty()) std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(BillboardVertex));
        return vertices;
    }

    static BillboardQuad quad(const Vector3& position, Vector2 size = {2.0f, 4.0f}) {
        BillboardQuad q;
        q.position = position;
        q.size = size;
        q.uv_min = {0.25f, 0.5f};
        q.uv_max = {0.75f, 1.0f};
        q.color = 0x80ff0000;
        return q;
    }

    RenderingEnvironment environment;
    Camera camera;
};

TEST_F(BillboardTest, QuadsBecomeFourCornersAndTwoTrianglesEach) {
    BillboardGroup group;
    EXPECT_TRUE(draw(group).empty()) << "no quads, no draw";
    EXPECT_TRUE(device.frame_log().draws().empty());

    group.quads = {quad({10, 0, 0}), quad({0, 10, 0})};
    const std::vector<BillboardVertex> v = draw(group);
    ASSERT_EQ(v.size(), 8u);
    // Camera facing: right along +x, down along -y; origo in the middle.
    expect_near(v[0].position, {9, 2, 0});
    expect_near(v[1].position, {11, 2, 0});
    expect_near(v[2].position, {9, -2, 0});
    expect_near(v[3].position, {11, -2, 0});
    expect_near(v[4].position, {-1, 12, 0});
    EXPECT_EQ(v[0].color, 0x80ff0000u);
    EXPECT_EQ(v[1].u, 0.75f);
    EXPECT_EQ(v[1].v, 0.5f);
    EXPECT_EQ(v[2].u, 0.25f);
    EXPECT_EQ(v[2].v, 1.0f);
    EXPECT_EQ(device.frame_indices(), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));

    const auto draws = device.frame_log().draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0]->indexed);
    EXPECT_EQ(draws[0]->primitive_count, 4);
    EXPECT_EQ(draws[0]->layer_id, 2);
    EXPECT_EQ(draws[0]->tag, script::idstring("BillboardGroup_Viewpoint"));
    EXPECT_NE(draws[0]->render_template, nullptr) << "the Halo template";

    // The count follows the quads from frame to frame.
    group.quads.pop_back();
    EXPECT_EQ(draw(group).size(), 4u);
    EXPECT_EQ(device.frame_indices().size(), 6u);
}

TEST_F(BillboardTest, BlocksAreDrawnInPlaceInTheOrderAskedAmongThePlainQuads) {
    BillboardGroup group;
    const std::int32_t a = group.add_block();
    const std::int32_t b = group.add_block();
    group.block(a) = {quad({1, 0, 0}), quad({2, 0, 0})};
    group.block(b) = {quad({3, 0, 0})};
    group.quads.push_back(quad({10, 0, 0}));
    group.draw_block(b);
    group.quads.push_back(quad({20, 0, 0}));
    group.draw_block(a);
    group.quads.push_back(quad({30, 0, 0}));
    EXPECT_EQ(group.drawn_quads(), 6);
    std::vector<float> order;
    for (const BillboardQuad& q : group.drawn_list()) order.push_back(q.position.x);
    EXPECT_EQ(order, (std::vector<float>{10, 3, 20, 1, 2, 30}));

    // A stretch of vertices that starts and ends inside blocks.
    std::vector<BillboardVertex> part(12);
    group.geometry_producer()->write_vertices(part.data(), 8, 12);
    expect_near(part[0].position, {19, 2, 0});
    expect_near(part[4].position, {0, 2, 0});
    expect_near(part[8].position, {1, 2, 0});

    // A removed block is still drawn this frame, then gone; its id comes back.
    group.remove_block(a);
    EXPECT_EQ(draw(group).size(), 24u);
    group.clear_drawn();
    EXPECT_EQ(group.drawn_quads(), 0);
    EXPECT_EQ(group.add_block(), a);
    EXPECT_TRUE(group.block(a).empty());
    group.draw_block(b);
    EXPECT_EQ(draw(group).size(), 4u);
}

TEST_F(BillboardTest, UnturnedQuadsKeepEveryColourBitAndTextureCorner) {
    BillboardGroup group;
    // Colours whose bits read as NaNs, one of them signalling.
    for (const std::uint32_t colour : {0xffffffffu, 0x7f800001u}) {
        group.quads = {quad({5, 6, 7})};
        group.quads[0].color = colour;
        const std::vector<BillboardVertex> v = draw(group);
        ASSERT_EQ(v.size(), 4u);
        const float corners[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k].color, colour) << k;
            EXPECT_EQ(v[k].u, corners[k][0]) << k;
            EXPECT_EQ(v[k].v, corners[k][1]) << k;
        }
        expect_near(v[3].position, {6, 4, 7});
    }
}

TEST_F(BillboardTest, OrigoAndAngleMoveAndTurnTheCorners) {
    struct Case {
        Vector2 origo;
        float angle;
        Vector3 first;  // vertex 0, the top-left corner
        Vector3 last;   // vertex 3, the bottom-right corner
    };
    // Size 2 x 4 at the origin; R = (1, 0, 0), D = (0, -1, 0).
    const Case cases[] = {
        {{0.5f, 0.5f}, 0.0f, {-1, 2, 0}, {1, -2, 0}},
        {{0.0f, 0.0f}, 0.0f, {0, 0, 0}, {2, -4, 0}},
        {{1.0f, 1.0f}, 0.0f, {-2, 4, 0}, {0, 0, 0}},
        // A quarter turn: R' = D, D' = -R.
        {{0.5f, 0.5f}, half_pi, {2, 1, 0}, {-2, -1, 0}},
    };
    for (const Case& c : cases) {
        BillboardGroup group;
        BillboardQuad q = quad({});
        q.origo = c.origo;
        q.angle = c.angle;
        group.quads = {q};
        const std::vector<BillboardVertex> v = draw(group);
        ASSERT_EQ(v.size(), 4u);
        SCOPED_TRACE(testing::Message() << "origo " << c.origo.x << " angle " << c.angle);
        expect_near(v[0].position, c.first);
        expect_near(v[3].position, c.last);
    }
}

TEST_F(BillboardTest, EachAlignmentTurnsItsQuadsItsOwnWay) {
    camera.set_local_position({0, 0, 100});
    camera.apply_animation();
    struct Case {
        std::int32_t alignment;
        Vector3 normal;
        // Vertex 0 of a 2 x 2 quad at the origin: -R - D.
        Vector3 first;
        const char* tag;
        std::int32_t depth_mode;
    };
    const Case cases[] = {
        {0, {}, {-1, 1, 0}, "BillboardGroup_Viewpoint", 1},
        // Upright along the world's z axis.
        {1, {}, {-1, 0, 1}, "BillboardGroup_AxialZ", 1},
        // Normal (0, 0, 1) pointing at the camera: R collapses, D = -normal.
        {2, {0, 0, 1}, {0, 0, 1}, "BillboardGroup_AxialLocked", 1},
        // Normal along x uses z for its cross product: D = (0, -1, 0), R = (0, 0, -1).
        {3, {1, 0, 0}, {0, 1, 1}, "BillboardGroup_AxialFacing", 1},
        {4, {}, {-1, 1, 0}, "BillboardGroup_ScreenAligned", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        BillboardGroup group(c.alignment);
        BillboardQuad q = quad({}, {2.0f, 2.0f});
        q.normal = c.normal;
        group.quads = {q};
        const std::vector<BillboardVertex> v = draw(group);
        ASSERT_EQ(v.size(), 4u);
        expect_near(v[0].position, c.first);
        EXPECT_EQ(group.atom().tag, script::idstring(c.tag));
        EXPECT_EQ(group.shader_parameters().rasterizer_sp()->depth_mode(), c.depth_mode);
    }
    BillboardGroup none(7);
    none.quads = {quad({})};
    EXPECT_TRUE(draw(none).empty()) << "an alignment outside 0-4 draws nothing";
}

TEST_F(BillboardTest, BlendModesSurviveSavingAndLoading) {
    struct Case {
        std::int32_t mode;
        std::int32_t source;
        std::int32_t destination;
    };
    const Case cases[] = {{0, 4, 5}, {1, 1, 5}, {2, 4, 1}, {3, 1, 1}};
    for (const Case& c : cases) {
        BillboardGroup group;
        group.set_blend_mode(c.mode);
        EXPECT_EQ(group.blend_source(), c.source);
        EXPECT_EQ(group.blend_destination(), c.destination);
        Archive out = growable_archive();
        ReferenceMap saving;
        group.save(out, saving);
        Archive in = archive_over(bytes_of(out));
        BillboardGroup loaded(2);
        ReferenceMap loading;
        loaded.load(in, loading);
        EXPECT_EQ(loaded.blend_mode(), c.mode);
        EXPECT_EQ(loaded.texture, nullptr);
        EXPECT_EQ(loaded.alignment(), 2) << "the alignment is not stored";
    }
}

TEST_F(BillboardTest, SortDepthIsGivenOrFollowsTheCamera) {
    BillboardGroup group;
    group.quads = {quad({})};
    group.set_local_position({0, 0, -50});
    group.update_world_transform();
    draw(group);
    const float automatic = device.frame_log().draws()[0]->sort_depth;
    EXPECT_FLOAT_EQ(automatic, Vector3::transform({0, 0, -50}, camera.view_matrix()).z);
    group.sort_depth = 240.0f;
    draw(group);
    EXPECT_EQ(device.frame_log().draws()[0]->sort_depth, 240.0f);
}

}  // namespace
}  // namespace kvr::test
