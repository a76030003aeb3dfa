#include "render/model/halo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "model_test_support.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "utility/objects/reference_map.h"

namespace kvr::test {
namespace {

class HaloTest : public ModelTest {
protected:
    HaloTest() {
        camera.set_near_range(10.0f);
        camera.set_far_range(1000.0f);
        camera.apply_animation();
        environment.camera = &camera;
    }
    ~HaloTest() override { environment.camera = nullptr; }

    // Whether the halo drew in a fresh frame.
    bool drawn(Halo& halo) {
        device.present_frame();
        device.begin_scene();
        halo.render(&device);
        device.end_scene();
        return !device.frame_log().draws().empty();
    }

    RenderingEnvironment environment;
    Camera camera;
};

TEST_F(HaloTest, AHaloIsDrawnWhileItsSphereReachesIntoTheView) {
    Halo halo;
    halo.set_local_position({0, 0, -500});
    halo.update_world_transform();
    EXPECT_FALSE(drawn(halo)) << "size 0 draws nothing";
    halo.size = 20.0f;
    ASSERT_TRUE(drawn(halo));
    const wd3d::FrameEvent& draw = *device.frame_log().draws()[0];
    EXPECT_EQ(draw.layer_id, 3);
    EXPECT_EQ(draw.primitive_kind, 4);
    EXPECT_EQ(draw.primitive_count, 2);
    EXPECT_FALSE(draw.indexed);
    EXPECT_NE(draw.render_template, nullptr);
    EXPECT_FLOAT_EQ(draw.sort_depth, Vector3::transform({0, 0, -500}, camera.view_matrix()).z);

    // 5 units in front of the camera, behind the near plane at 10.
    halo.set_local_position({0, 0, -5});
    halo.update_world_transform();
    halo.size = 6.0f;
    EXPECT_TRUE(drawn(halo)) << "within its size of the plane";
    halo.size = 4.0f;
    EXPECT_FALSE(drawn(halo));
}

// A stored size is taken as the archive holds it: one that is no finite
// number would cull nothing and hand the device a matrix of NaN.
TEST_F(HaloTest, AHaloWhoseSizeIsNotFiniteDrawsNothing) {
    Halo halo;
    halo.set_local_position({0, 0, -500});
    halo.update_world_transform();
    for (const float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()}) {
        halo.size = size;
        EXPECT_FALSE(drawn(halo)) << size;
    }
    halo.size = std::numeric_limits<float>::max();
    EXPECT_TRUE(drawn(halo)) << "the largest finite size still draws";
}

TEST_F(HaloTest, TheSquareFacesTheCameraWhateverTheHalosOwnTurn) {
    camera.set_local_rotation(GQuat::from_axis_angle({0, 0, 1}, 0.5f));
    camera.apply_animation();
    Halo halo;
    halo.size = 3.0f;
    halo.set_local_rotation(GQuat::from_axis_angle({1, 0, 0}, 1.0f));
    halo.set_local_position({1, 2, -300});
    halo.update_world_transform();
    ASSERT_TRUE(drawn(halo));
    const Matrix4& m = halo.billboard_matrix();
    const Matrix4& eye = camera.world_transform();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.m[r][c], 3.0f * eye.m[r][c]);
        EXPECT_EQ(m.m[r][3], 0.0f);
    }
    EXPECT_FLOAT_EQ(m.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -300.0f);

    // The shared square: (0, 0) of the texture at the corner -right +up.
    const wd3d::VertexCopy* square = device.vertex_copy(&Halo::square());
    ASSERT_NE(square, nullptr);
    ASSERT_EQ(square->vertex_count, 4);
    float corner[20];
    std::memcpy(corner, square->bytes.data(), sizeof corner);
    EXPECT_EQ(std::vector<float>(corner, corner + 5), (std::vector<float>{-1, -1, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(corner + 10, corner + 15), (std::vector<float>{-1, 1, 0, 0, 0}));
}

TEST_F(HaloTest, SavingAndLoadingKeepTextureReservedWordAndSize) {
    PanelFile file;
    Halo halo;
    halo.texture = file.texture;
    halo.reserved = 0xabcd0123;
    halo.size = 42.5f;
    Archive out = growable_archive();
    ReferenceMap saving;
    const std::uint32_t texture_id = saving.id_of(file.texture, true);
    halo.save(out, saving);

    Halo loaded;
    Archive in = archive_over(bytes_of(out));
    ReferenceMap loading;
    loaded.load(in, loading);
    loading.register_ref(texture_id, file.texture);
    EXPECT_EQ(loaded.texture, file.texture);
    EXPECT_EQ(loaded.reserved, 0xabcd0123u);
    EXPECT_EQ(loaded.size, 42.5f);
    EXPECT_EQ(loaded.source_blend, 1u);
    EXPECT_EQ(loaded.dest_blend, 1u);

    Halo orphan;
    orphan.texture = file.texture;
    Archive elsewhere = growable_archive();
    ReferenceMap without;
    EXPECT_THROW(orphan.save(elsewhere, without), UnkownReferenceError);
}

}  // namespace
}  // namespace kvr::test
