#include "physics/effects/cloth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/effects/effects_test_support.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "script/libraries/timer.h"
#include "support/started_up.h"

namespace kvr {
namespace {

class Cloths : public ::testing::Test, private test::StartedUp<StartUpLibrary::physics_effects> {
protected:
    Cloths() {
        system.set_device(&device);
        device.set_immediate_mode(true);
        clock.timer = &timer;
        environment.camera = &camera;
        look_from({35, 35, 500});
    }
    ~Cloths() override { system.set_device(nullptr); }

    // The camera looks down (its -z) from the point.
    void look_from(const Vector3& position) {
        camera.set_local_position(position);
        camera.update_world_transform();
        camera.apply_animation();
    }

    std::unique_ptr<Cloth> make(test::GridMesh& grid, const ClothDescription& description = {}) {
        std::unique_ptr<Cloth> cloth = Cloth::create(grid.model, description);
        if (cloth) cloth->simulator().set_clock(&clock);
        return cloth;
    }

    void frames(Cloth& cloth, int count) {
        for (int i = 0; i < count; ++i) {
            timer.advance(1.0f / 30.0f);
            cloth.render(&device);
        }
    }

    static std::vector<Vector3> positions(const Cloth& cloth) {
        std::vector<Vector3> out;
        for (const auto& p : cloth.simulator().particles) out.push_back(p.position);
        return out;
    }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    RenderingEnvironment environment;
    Camera camera;
    Timer timer;
    AnimationClock clock;
};

// 8 x 8 vertices 10 apart, flat at z = 0, pinned along the row y = 0.
test::GridMesh curtain() {
    return test::GridMesh(8, 8, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, [](int, int j) { return j == 0 ? 0 : 255; });
}

TEST_F(Cloths, ACurtainPinnedAtItsTopSagsAndStopsWhileCulled) {
    test::GridMesh grid = curtain();
    std::unique_ptr<Cloth> cloth = make(grid);
    ASSERT_TRUE(cloth);
    EXPECT_EQ(grid.model.atoms().front().geometry, std::vector<GeometryProducer*>{&cloth->producer()});
    EXPECT_TRUE(grid.model.always_render());
    ASSERT_EQ(cloth->simulator().particles.size(), 64u);
    // Two edges a triangle from its first corner, each pair once.
    EXPECT_EQ(cloth->simulator().constraints.size(), 7u * 7u * 3u);

    frames(*cloth, 90);
    std::vector<Vector3> hung = positions(*cloth);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hung[static_cast<std::size_t>(i)], Vector3(10.0f * i, 0, 0)) << "pinned";
    const float bottom = hung.back().z;
    EXPECT_LT(bottom, -30.0f) << "the free edge swung down";
    for (const Vector3& p : hung) EXPECT_LE(std::hypot(p.y, p.z), 150.0f) << "held by its edges (one relaxation a step stretches)";
    EXPECT_LT(grid.model.bounding_volume().min.z, -30.0f) << "the bounds follow";

    look_from({35, 35, -5000});
    frames(*cloth, 30);
    EXPECT_EQ(positions(*cloth), hung) << "culled: not simulated";
    look_from({35, 35, 500});
    grid.model.set_visibility(false);
    frames(*cloth, 30);
    EXPECT_EQ(positions(*cloth), hung) << "hidden: not simulated";
    grid.model.set_visibility(true);
    frames(*cloth, 1);
    EXPECT_NE(positions(*cloth), hung) << "resumes from its shape";

    // Let it swing out: a hanging cloth does not fall through its pins.
    frames(*cloth, 600);
    EXPECT_LT(positions(*cloth).back().z, -40.0f);
}

// A tiny stiffness stretches every rest length without bound, and the
// largest forces fling the particles: the cloth stays finite all the same.
TEST_F(Cloths, ExtremeStiffnessGravityAndWindKeepTheClothFinite) {
    constexpr float most = std::numeric_limits<float>::max();
    const ClothDescription cases[] = {
        {{}, {0, 0, -982}, {}, 1e-38f},
        {{}, {0, 0, -982}, {}, std::numeric_limits<float>::denorm_min()},
        {{}, {0, 0, -982}, {}, most},
        {{}, {0, 0, -most}, {0, 0, -most}, 1e-30f},
        {{}, {most, -most, most}, {most, most, 0}, 1.0f},
    };
    for (const ClothDescription& description : cases) {
        SCOPED_TRACE(description.stiffness);
        test::GridMesh grid = curtain();
        std::unique_ptr<Cloth> cloth = make(grid, description);
        ASSERT_TRUE(cloth);
        frames(*cloth, 60);
        for (const Vector3& p : positions(*cloth)) ASSERT_TRUE(Vector3::is_finite(p)) << p.x << " " << p.y << " " << p.z;
        for (const Vector3& n : cloth->normals()) ASSERT_TRUE(Vector3::is_finite(n));
        EXPECT_TRUE(std::isfinite(grid.model.bounding_volume().radius));
    }
}

TEST_F(Cloths, WindPushesFacesSquareToItAndMissesFacesEdgeOn) {
    for (const auto& [wind, moves] : {std::pair{Vector3{0, 0, 600}, true}, {Vector3{600, 0, 0}, false}}) {
        test::GridMesh grid(2, 2, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, [](int, int) { return 255; });
        ClothDescription description;
        description.gravity = {};
        description.wind = wind;
        std::unique_ptr<Cloth> cloth = make(grid, description);
        ASSERT_TRUE(cloth);
        frames(*cloth, 1);
        EXPECT_EQ(positions(*cloth).front(), Vector3{}) << "no normals before the first vertex write";
        std::vector<float> vertices(4 * 14);
        cloth->producer().write_vertices(vertices.data(), 0, 4);
        EXPECT_NEAR(std::fabs(cloth->normals().front().z), 1.0f, 1e-5f);
        frames(*cloth, 1);
        EXPECT_EQ(positions(*cloth).front().z != 0.0f, moves) << wind.x;
        EXPECT_EQ(positions(*cloth).front().x, 0.0f) << wind.x;
    }
}

TEST_F(Cloths, AVertexWriteGivesEachNormalGroupOneFrame) {
    // A fold: the row y = 10 rises to z = 10.
    test::GridMesh grid(3, 2, {0, 0, 0}, {10, 0, 0}, {0, 10, 10}, [](int, int) { return 255; });
    grid.topology.smoothing_flags = {1, 1, 2, 3, 4, 4};
    std::unique_ptr<Cloth> cloth = make(grid);
    ASSERT_TRUE(cloth);
    VertexLayout layout;
    std::int32_t count = 0;
    cloth->producer().vertex_layout(layout, count);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(layout_size(layout), 14u * 4u);
    EXPECT_EQ(cloth->producer().storage_kind(), 1);

    std::vector<float> v(6 * 14);
    cloth->producer().write_vertices(v.data(), 0, 6);
    auto floats = [&](int vertex, int at, int n) {
        return std::vector<float>(v.begin() + vertex * 14 + at, v.begin() + vertex * 14 + at + n);
    };
    EXPECT_EQ(floats(4, 0, 3), (std::vector<float>{10, 10, 10})) << "position";
    EXPECT_EQ(floats(4, 6, 2), (std::vector<float>{0.5f, 1.0f})) << "texture coordinates";
    EXPECT_EQ(floats(0, 3, 3), floats(1, 3, 3)) << "one group, one normal";
    EXPECT_EQ(floats(0, 8, 6), floats(1, 8, 6)) << "one group, one binormal and tangent";
    EXPECT_EQ(floats(4, 3, 3), floats(5, 3, 3));
    const std::vector<float> n = floats(0, 3, 3);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    EXPECT_NEAR(n[0], 0.0f, 1e-6f) << "the fold runs along x";
    EXPECT_EQ(floats(0, 11, 3), (std::vector<float>{1, 0, 0})) << "the tangent follows u";

    // A later range reuses the frame's shape.
    std::vector<float> tail(14);
    cloth->producer().write_vertices(tail.data(), 5, 1);
    EXPECT_EQ(tail, floats(5, 0, 14));
}

TEST_F(Cloths, AModelWithoutTrianglesOrDeviceGetsNoCloth) {
    test::GridMesh grid = curtain();
    grid.topology.indices.clear();
    grid.topology.index_count = 0;
    EXPECT_FALSE(make(grid));
    EXPECT_EQ(grid.model.atoms().front().geometry.front(), &grid.producer) << "left alone";

    test::GridMesh other = curtain();
    system.set_device(nullptr);
    EXPECT_FALSE(make(other));
    system.set_device(&device);
}

}  // namespace
}  // namespace kvr
