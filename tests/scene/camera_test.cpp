#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/scene_test_support.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::node_record;
using test::RecordBytes;
using test::TestFloatController;

void expect_near_vector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Every entry of m: the listed ones as given, all others 0.
struct Entry {
    int row, column;
    float value;
};
void expect_matrix(const Matrix4& m, std::initializer_list<Entry> entries, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float expected = 0.0f;
            for (const Entry& e : entries) {
                if (e.row == r && e.column == c) expected = e.value;
            }
            EXPECT_NEAR(m.m[r][c], expected, tolerance) << "(" << r << ", " << c << ")";
        }
    }
}

TEST(Camera, KindDefaultsAndThePerspectiveNumbers) {
    Camera camera;
    EXPECT_EQ(camera.type_id(), 0x46bf31a7u);
    EXPECT_TRUE(camera.is_kind_of(Object3D::class_id));
    EXPECT_FALSE(camera.is_kind_of(0xffa13b80u));
    EXPECT_EQ(camera.description(), "<Camera>");
    EXPECT_NEAR(camera.fov(), 45.0f, 1e-4f);
    EXPECT_EQ(camera.near_range(), 10.0f);
    EXPECT_EQ(camera.far_range(), 1000.0f);
    EXPECT_EQ(camera.target_dist(), 500.0f);
    EXPECT_EQ(camera.aspect(), 1.3333334f);
    for (const Frustum::Plane& plane : camera.frustum().planes) EXPECT_EQ(plane.normal, Vector3());

    camera.apply_animation();  // no environment: both view scales count as 1
    expect_matrix(
        camera.projection_matrix(),
        {{0, 0, 2.4142134f}, {1, 1, 3.2189515f}, {2, 2, 1.0101010f}, {2, 3, 1.0f}, {3, 2, -10.101010f}},
        1e-5f);
    expect_matrix(camera.view_matrix(), {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}, {3, 3, 1}}, 0.0f);

    // Width multiplier 2 doubles the horizontal extent only; the
    // environment's view scales divide and multiply the same way.
    camera.set_width_multiplier(2.0f);
    camera.apply_animation();
    EXPECT_NEAR(camera.projection_matrix().m[0][0], 2.4142134f / 2.0f, 1e-5f);
    EXPECT_NEAR(camera.projection_matrix().m[1][1], 3.2189515f, 1e-5f);
    RenderingEnvironment environment;
    environment.view_scale_x = 0.5f;
    environment.view_scale_y = 2.0f;
    camera.apply_animation();
    EXPECT_NEAR(camera.projection_matrix().m[0][0], 2.4142134f, 1e-5f);
    EXPECT_NEAR(camera.projection_matrix().m[1][1], 2.0f * 3.2189515f, 1e-4f);
}

TEST(Camera, OrthographicEightHundredBySixHundred) {
    Camera camera;
    camera.set_projection_type(script::idstring("orthographic"));
    camera.set_orthographic_screen(0, 800, 0, 600);
    EXPECT_EQ(camera.projection_type(), Camera::orthographic);
    camera.set_projection_type(script::idstring("isometric"));  // unknown: kept
    EXPECT_EQ(camera.projection_type(), Camera::orthographic);
    camera.apply_animation();
    expect_matrix(camera.projection_matrix(),
                  {{0, 0, 0.0025f},
                   {1, 1, 0.0033333f},
                   {2, 2, 1.0f / 990.0f},
                   {3, 0, -1},
                   {3, 1, -1},
                   {3, 2, -10.0f / 990.0f},
                   {3, 3, 1}},
                  1e-6f);
    const auto& planes = camera.frustum().planes;
    expect_near_vector(planes[1].point, {0, 0, 0});
    expect_near_vector(planes[1].normal, {1, 0, 0});
    expect_near_vector(planes[2].point, {800, 0, 0});
    expect_near_vector(planes[2].normal, {-1, 0, 0});
    expect_near_vector(planes[3].point, {0, 600, 0});
    expect_near_vector(planes[3].normal, {0, -1, 0});
    expect_near_vector(planes[4].point, {0, 0, 0});
    expect_near_vector(planes[4].normal, {0, 1, 0});
    expect_near_vector(planes[0].point, {0, 0, -10});
    expect_near_vector(planes[5].point, {0, 0, -1000});

    // A copy has the same screen and, after an update, the same projection.
    Camera copy(camera);
    copy.set_projection_type(script::idstring("perspective"));
    copy.set_projection_type(script::idstring("orthographic"));
    copy.apply_animation();
    expect_matrix(copy.projection_matrix(),
                  {{0, 0, 0.0025f},
                   {1, 1, 0.0033333f},
                   {2, 2, 1.0f / 990.0f},
                   {3, 0, -1},
                   {3, 1, -1},
                   {3, 2, -10.0f / 990.0f},
                   {3, 3, 1}},
                  1e-6f);
}

// A depth range a script or file can set: an empty one (near == far) keeps
// the last sound projection (its inf or NaN reached every depth drawn), and
// the widest finite one still gives finite numbers.
TEST(Camera, AnEmptyOrHugeDepthRangeGivesAFiniteProjection) {
    const float most = std::numeric_limits<float>::max();
    for (const char* type : {"perspective", "orthographic"}) {
        Camera camera;
        camera.set_projection_type(script::idstring(type));
        camera.set_orthographic_screen(0, 800, 0, 600);
        camera.apply_animation();
        const Matrix4 sound = camera.projection_matrix();
        for (const float range : {0.0f, 500.0f, -most, most}) {
            camera.set_near_range(range);
            camera.set_far_range(range);
            camera.apply_animation();
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(camera.projection_matrix().m[r][c], sound.m[r][c]) << type << " " << range;
            }
        }
        camera.set_near_range(-most);
        camera.set_far_range(most);
        camera.apply_animation();
        const bool perspective = std::string(type) == "perspective";
        EXPECT_FLOAT_EQ(camera.projection_matrix().m[2][2], perspective ? 0.5f : 0.5f / most) << type;
        EXPECT_FLOAT_EQ(camera.projection_matrix().m[3][2], perspective ? most / 2 : 0.5f) << type;
    }
}

TEST(Camera, ScreenAndWorldRoundTrip) {
    Camera camera;
    camera.apply_animation();
    expect_near_vector(camera.world_to_screen({0, 0, -100}), {0, 0, 100});
    expect_near_vector(camera.screen_to_world({0, 0, 100}), {0, 0, -100});
    EXPECT_EQ(camera.world_to_screen({5, 7, 0}), Vector3());  // on the camera plane

    // Right and up in view: screen x positive, screen y negative (y runs down).
    const Vector3 s = camera.world_to_screen({10, 10, -100});
    EXPECT_NEAR(s.x, 2.4142134f * 0.1f, 1e-5f);
    EXPECT_NEAR(s.y, -3.2189515f * 0.1f, 1e-5f);
    // Behind the camera the depth is negative and the signs stay.
    const Vector3 behind = camera.world_to_screen({10, 10, 100});
    EXPECT_NEAR(behind.x, s.x, 1e-5f);
    EXPECT_NEAR(behind.y, s.y, 1e-5f);
    EXPECT_NEAR(behind.z, -100.0f, 1e-4f);

    // A placed, turned camera maps points and back.
    Camera moved;
    moved.set_local_transform(Matrix4::from_rotation_translation(
        GQuat::from_axis_angle(Vector3(0, 0, 1), 0.7f), Vector3(100, -50, 30)));
    moved.apply_animation();
    for (const Vector3& p : {Vector3(130, -20, -200), Vector3(40, -80, -50), Vector3(100, -50, -300)}) {
        const Vector3 screen = moved.world_to_screen(p);
        expect_near_vector(moved.screen_to_world(screen), p, 1e-2f);
    }
    // The point straight ahead lands in the middle of the screen.
    const Vector3 ahead = moved.local_to_world({0, 0, -250});
    expect_near_vector(moved.world_to_screen(ahead), {0, 0, 250}, 1e-3f);
}

TEST(Camera, PerspectiveFrustumFollowsTheWorldMatrix) {
    Camera camera;
    camera.set_local_position({0, 0, 50});
    camera.apply_animation();
    const auto& planes = camera.frustum().planes;
    expect_near_vector(planes[0].point, {0, 0, 40});
    expect_near_vector(planes[5].point, {0, 0, -950});
    const float t = std::tan(0.7853982f * 0.5f);
    const float h = t;
    const float v = t / 1.3333334f;
    expect_near_vector(planes[1].normal, Vector3(-1, 0, -h).normalized());
    expect_near_vector(planes[4].normal, Vector3(0, -1, -v).normalized());
    for (int i = 1; i <= 4; ++i) expect_near_vector(planes[i].point, {0, 0, 50});
}

TEST(Camera, TouchesSegment) {
    Camera camera;
    camera.apply_animation();
    const Frustum& frustum = camera.frustum();
    struct Case {
        Vector3 a, b;
        float radius;
        bool touches;
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, -5}, 2.0f, false},            // between camera and near plane, 5 away
        {{0, 0, -1}, {0, 0, -5}, 7.0f, true},             // the radius reaches the near plane
        {{0, 0, -100}, {0, 0, -200}, 0.0f, true},         // inside
        {{0, 0, -2000}, {0, 0, -3000}, 0.0f, false},      // beyond the far plane
        {{-5000, 0, -100}, {5000, 0, -100}, 0.0f, true},  // crosses the view
        {{0, 0, 50}, {0, 0, 100}, 10.0f, false},          // behind the camera
        {{0, 0, -1}, {0, 0, -2000}, 0.0f, true},          // clipped at both ends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum.touches_segment(c.a, c.b, c.radius), c.touches)
            << c.a.z << " .. " << c.b.z << " r " << c.radius;
    }
}

TEST(Camera, RecordAndAnimatedChannels) {
    Camera camera;
    camera.set_name("Eye");
    camera.set_fov(90.0f);
    camera.set_target_dist(42.0f);
    camera.set_near_range(1.0f);
    camera.set_far_range(500.0f);
    camera.set_aspect(2.0f);
    const std::string tail = RecordBytes().f32(90.0f * 0.017453292f, 42.0f, 1.0f, 500.0f, 2.0f);
    Archive out = growable_archive();
    ReferenceMap saving;
    saving.id_of(&camera, true);
    camera.save(out, saving);
    EXPECT_EQ(bytes_of(out), node_record("Eye", 0) + tail);

    Camera loaded;
    Archive in = archive_over(bytes_of(out));
    ReferenceMap loading;
    loaded.load(in, loading);
    loaded.finish_load();  // updates: the projection is there
    EXPECT_NEAR(loaded.fov(), 90.0f, 1e-4f);
    EXPECT_NEAR(loaded.projection_matrix().m[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(loaded.projection_matrix().m[1][1], 2.0f, 1e-5f);

    TestFloatController fov, far, near, target;
    fov.value = 1.0f;
    far.value = 2000.0f;
    near.value = 2.0f;
    target.value = 7.0f;
    loaded.set_controller(channel_number::camera_fov, &fov);
    loaded.set_controller(channel_number::camera_far_range, &far);
    loaded.set_controller(channel_number::camera_near_range, &near);
    loaded.set_controller(channel_number::camera_target_distance, &target);
    loaded.apply_animation();
    EXPECT_EQ(loaded.fov_radians(), 1.0f);
    EXPECT_EQ(loaded.far_range(), 2000.0f);
    EXPECT_EQ(loaded.near_range(), 2.0f);
    EXPECT_EQ(loaded.target_dist(), 7.0f);
    EXPECT_NEAR(loaded.projection_matrix().m[2][2], 2000.0f / 1998.0f, 1e-5f);
}

TEST(Camera, DebugDrawing) {
    Camera camera;
    camera.apply_animation();
    camera.debug_draw_frustum(1, 0, 0);  // no render system: nothing, no failure

    RenderSystem system("test");
    camera.debug_draw_frustum(1, 0, 0.5f);
    LineObject3D& lines = system.debug_lines(0);
    ASSERT_EQ(lines.vertex_count(), 24);
    const auto& vertices = lines.batch(0);
    EXPECT_EQ(vertices[0].color, 0xFFFF007Fu);
    const float sx = std::sin(std::tan(0.7853982f * 0.5f));
    const float sy = std::sin(std::tan(0.7853982f * 0.5f) / 1.3333334f);
    expect_near_vector(vertices[0].position, {sx * 10, sy * 10, -10});               // near (+, +)
    expect_near_vector(vertices[1].position, {-sx * 10, sy * 10, -10});              // to (-, +)
    expect_near_vector(vertices[8].position, {sx * 1000, sy * 1000, -1000}, 1e-2f);  // far rectangle
    expect_near_vector(vertices[16].position, {sx * 10, sy * 10, -10});              // the joining edges
    expect_near_vector(vertices[17].position, {sx * 1000, sy * 1000, -1000}, 1e-2f);

    lines.clear();
    camera.debug_draw_custom_clip_plane(100, 0, 1, 0);
    ASSERT_EQ(lines.vertex_count(), 8);
    EXPECT_EQ(lines.batch(0)[0].color, 0xFF00FF00u);
    expect_near_vector(lines.batch(0)[6].position, {sx * 100, -sy * 100, -100});  // (+, -) back to (+, +)
    expect_near_vector(lines.batch(0)[7].position, {sx * 100, sy * 100, -100});
}

}  // namespace
}  // namespace kvr
