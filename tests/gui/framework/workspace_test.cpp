#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "gui/framework/workspace.h"
#include "gui/framework/workspace_bitmap.h"
#include "gui/workspace_test_support.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;
using wd3d::FrameEvent;

constexpr const char* templates_file = "workspace_templates.xml";

Matrix4 translation(float x, float y, float z) {
    Matrix4 m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A node with a fixed bounding box.
class Boxed : public Object3D {
public:
    Boxed(Vector3 min, Vector3 max) {
        volume_.min = min;
        volume_.max = max;
        volume_.flags = BoundingVolume::box_valid;
    }
    const BoundingVolume& bounding_volume() const override { return volume_; }

private:
    BoundingVolume volume_;
};

class WorkspaceTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    WorkspaceTest() : system("test") {
        system.set_device(&device);
        device.set_immediate_mode(true);
        load_templates();
        environment.camera = &camera;
        camera.apply_animation();
    }
    ~WorkspaceTest() override {
        RenderMethodLibrary::instance().unload_render_templates(templates_file);
        system.set_device(nullptr);
    }

    void load_templates() {
        files.data.write(templates_file, R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
            <template name="Sprite"><technique name="default"><method/></technique></template>
            <template name="Diffuse"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates(templates_file);
    }
    const RenderTemplate* named(const char* name) { return system.find_render_template(idstring(name)); }

    std::vector<FrameEvent> draw(Workspace& workspace, const std::vector<WorkspaceObject*>& objects) {
        return test::draw_workspace(device, workspace, objects);
    }
    std::vector<WorkspaceVertex> uploaded(WorkspaceBitmap& bitmap) {
        return test::uploaded_vertices<WorkspaceVertex>(device, bitmap.producer());
    }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    Camera camera;
};

TEST_F(WorkspaceTest, ScreenBitmapDrawsItsQuadWithoutDepthTest) {
    Workspace screen;
    screen.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
    WorkspaceBitmap bitmap({5.0f, 3.0f});
    bitmap.set_parent(&screen);
    bitmap.set_local_transform(translation(10.0f, 20.0f, 0.25f));
    bitmap.pixel_snap = true;
    bitmap.set_align({0.5f, 0.5f});
    bitmap.set_color({1.0f, 1.0f, 1.0f, 1.0f});
    bitmap.set_gradient_color({0.0f, 0.0f, 0.0f, 1.0f});
    bitmap.gradient = WorkspaceObject::gradient_bottom;
    bitmap.invalidate();

    const std::vector<FrameEvent> draws = draw(screen, {&bitmap});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].tag.text(), "WorkspaceBitmap");
    EXPECT_EQ(draws[0].layer_id, 2);
    EXPECT_EQ(draws[0].render_template, named("Gouraud"));
    EXPECT_EQ(draws[0].primitive_count, 2);
    // On the screen the view depth is the depth offset alone.
    EXPECT_FLOAT_EQ(draws[0].sort_depth, 0.25f);
    EXPECT_EQ(bitmap.workspace(), &screen);
    EXPECT_EQ(bitmap.shader_parameters().depth_mode(), 0);
    EXPECT_EQ(bitmap.shader_parameters().view_matrix().m[2][2], 1.0f);
    EXPECT_EQ(bitmap.shader_parameters().proj_matrix().m[2][2], 0.0f);
    EXPECT_FALSE(bitmap.is_culled(0.0f));

    // Truncation towards zero: -2.5 -> -2, -1.5 -> -1. Drawn TL, BL, TR, TR, BL, BR.
    const std::vector<WorkspaceVertex> v = uploaded(bitmap);
    ASSERT_EQ(v.size(), 6u);
    struct Expected {
        float x, y, u, v;
        std::uint32_t color;
    };
    const Expected expected[6] = {{-2, -1, 0, 0, 0xFFFFFFFF}, {-2, 2, 0, 1, 0xFF000000},
                                  {3, -1, 1, 0, 0xFFFFFFFF},  {3, -1, 1, 0, 0xFFFFFFFF},
                                  {-2, 2, 0, 1, 0xFF000000},  {3, 2, 1, 1, 0xFF000000}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
        EXPECT_EQ(v[i].u, expected[i].u) << i;
        EXPECT_EQ(v[i].v, expected[i].v) << i;
        EXPECT_EQ(v[i].color, expected[i].color) << i;
    }
    // A gradient beyond 4 is none.
    bitmap.gradient = 5;
    bitmap.invalidate();
    draw(screen, {&bitmap});
    for (const WorkspaceVertex& vertex : uploaded(bitmap)) EXPECT_EQ(vertex.color, 0xFFFFFFFF);
}

TEST_F(WorkspaceTest, ScreenPlacementMapsTheUnitSquareOntoTheTarget) {
    Workspace screen;
    screen.set_screen(0.25f, 0.5f, 0.5f, 0.25f);
    screen.apply_animation();
    EXPECT_TRUE(screen.is_screen());
    const Vector3 top_left = screen.local_to_world({0.0f, 0.0f, 0.0f});
    const Vector3 bottom_right = screen.local_to_world({1.0f, 1.0f, 0.0f});
    // Clip space: x from -1 (left) to 1, y from 1 (top) to -1.
    EXPECT_FLOAT_EQ(top_left.x, -0.5f);
    EXPECT_FLOAT_EQ(top_left.y, 0.0f);
    EXPECT_FLOAT_EQ(bottom_right.x, 0.5f);
    EXPECT_FLOAT_EQ(bottom_right.y, -0.5f);
    screen.set_matrix(Matrix4::identity());
    EXPECT_FALSE(screen.is_screen());
}

TEST_F(WorkspaceTest, ObjectPlacementSpansTheBoundingBox) {
    Boxed object({-1.0f, -2.0f, 0.0f}, {1.0f, 2.0f, 1.0f});
    object.set_local_transform(translation(5.0f, 0.0f, 0.0f));
    Workspace workspace;
    workspace.set_object(nullptr, {});
    EXPECT_EQ(workspace.parent(), nullptr);
    workspace.set_object(&object, {0.5f, 0.5f, 0.0f});
    object.apply_animation_recursive();
    EXPECT_EQ(workspace.parent(), &object);
    const Vector3 corner = workspace.local_to_world({0.0f, 0.0f, 0.0f});
    const Vector3 far_corner = workspace.local_to_world({1.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(corner.x, 5.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
    EXPECT_FLOAT_EQ(far_corner.x, 7.0f);
    EXPECT_FLOAT_EQ(far_corner.y, 4.0f);
}

TEST_F(WorkspaceTest, WorldObjectsSortByWorkspaceCentreAndLocalDepth) {
    // The camera looks down -z from the origin; the workspace's centre is 10 away.
    Workspace workspace(translation(-0.5f, -0.5f, -10.0f));
    WorkspaceBitmap near_one({0.2f, 0.2f});
    WorkspaceBitmap far_one({0.2f, 0.2f});
    near_one.set_parent(&workspace);
    far_one.set_parent(&workspace);
    far_one.set_local_transform(translation(0.0f, 0.0f, 0.1f));
    const std::vector<FrameEvent> draws = draw(workspace, {&near_one, &far_one});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_FLOAT_EQ(near_one.view_depth(), 10.0f);
    EXPECT_NEAR(far_one.view_depth() - near_one.view_depth(), 0.1f, 1e-5f);
    EXPECT_EQ(near_one.shader_parameters().depth_mode(), 1);
    // Queued and sorted back to front, the farther one first.
    device.set_immediate_mode(false);
    const std::vector<FrameEvent> sorted = draw(workspace, {&near_one, &far_one});
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].atom, &far_one.atom());
}

TEST_F(WorkspaceTest, HiddenUnplacedAndOutOfViewObjectsDrawNothing) {
    Workspace workspace(translation(-0.5f, -0.5f, -10.0f));
    WorkspaceBitmap hidden({1.0f, 1.0f});
    WorkspaceBitmap aside({1.0f, 1.0f});
    WorkspaceBitmap behind({1.0f, 1.0f});
    WorkspaceBitmap unlinked({1.0f, 1.0f});
    for (WorkspaceBitmap* b : {&hidden, &aside, &behind}) b->set_parent(&workspace);
    hidden.visible = false;
    aside.set_local_transform(translation(1000.0f, 0.0f, 0.0f));
    behind.set_local_transform(translation(0.0f, 0.0f, 20.0f));
    EXPECT_TRUE(draw(workspace, {&hidden, &aside, &behind, &unlinked}).empty());
    EXPECT_EQ(unlinked.workspace(), nullptr);
}

// The workspace, the depth offset and the depth test follow the object when
// it moves or is hung below another workspace.
TEST_F(WorkspaceTest, AMovedObjectFindsItsWorkspaceAndDepthAgain) {
    Workspace screen;
    screen.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
    Workspace world(translation(-0.5f, -0.5f, -10.0f));
    WorkspaceBitmap bitmap({0.2f, 0.2f});
    bitmap.set_parent(&screen);
    ASSERT_EQ(draw(screen, {&bitmap}).size(), 1u);
    bitmap.set_local_transform(translation(0.0f, 0.0f, 0.5f));
    std::vector<FrameEvent> draws = draw(screen, {&bitmap});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].sort_depth, 0.5f);

    bitmap.set_parent(&world);
    bitmap.set_local_transform(translation(0.0f, 0.0f, 0.0f));
    draws = draw(world, {&bitmap});
    EXPECT_EQ(bitmap.workspace(), &world);
    EXPECT_EQ(bitmap.shader_parameters().depth_mode(), 1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].sort_depth, 10.0f);
}

TEST_F(WorkspaceTest, SettersRewriteVerticesOnlyOnChange) {
    WorkspaceBitmap bitmap({2.0f, 2.0f});
    const std::uint32_t start = bitmap.producer().version;
    bitmap.set_size({2.0f, 2.0f});
    bitmap.set_align({0.0f, 0.0f});
    bitmap.set_color({1.0f, 1.0f, 1.0f, 1.0f});
    bitmap.set_gradient_color({1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(bitmap.producer().version, start);
    bitmap.set_uv_rect(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(bitmap.producer().version, start + 1);
    bitmap.set_size({3.0f, 2.0f});
    bitmap.set_color({1.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(bitmap.producer().version, start + 3);
    bitmap.set_uv_corners({0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f});
    EXPECT_EQ(bitmap.uv()[3].x, 0.5f);
}

TEST_F(WorkspaceTest, TemplatesFollowTextureTileAndReloads) {
    Workspace screen;
    screen.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
    WorkspaceBitmap bitmap({1.0f, 1.0f});
    bitmap.set_parent(&screen);
    SimpleTexture texture;
    EXPECT_EQ(bitmap.atom().render_template, named("Gouraud"));
    bitmap.set_texture(&texture);
    EXPECT_EQ(bitmap.atom().render_template, named("Sprite"));
    EXPECT_EQ(bitmap.shader_parameters().texture(0), &texture);
    EXPECT_EQ(bitmap.shader_parameters().texture(1), nullptr);
    bitmap.set_tile(true);
    EXPECT_EQ(bitmap.atom().render_template, named("Diffuse"));
    bitmap.set_texture(nullptr);
    EXPECT_EQ(bitmap.atom().render_template, named("Gouraud"));
    bitmap.set_texture(&texture);

    // A reload brings back the template the stored name gives.
    RenderMethodLibrary::instance().unload_render_templates(templates_file);
    load_templates();
    ASSERT_EQ(draw(screen, {&bitmap}).size(), 1u);
    EXPECT_EQ(bitmap.atom().render_template, named("Gouraud"));

    // An unknown name: the atom is handed over without template and not drawn.
    bitmap.update_render_template(idstring("NoSuchTemplate"));
    EXPECT_EQ(bitmap.atom().render_template, nullptr);
    EXPECT_TRUE(draw(screen, {&bitmap}).empty());
}

TEST_F(WorkspaceTest, AlignObjectPlacesItsChildren) {
    Workspace screen;
    AlignWorkspaceObject align;
    align.set_parent(&screen);
    align.pixel_snap = true;
    align.set_size({5.0f, 3.0f});
    align.set_align({0.5f, 0.5f});
    EXPECT_EQ(align.local_position().x, -2.0f);
    EXPECT_EQ(align.local_position().y, -1.0f);
    EmptyWorkspaceObject empty;
    empty.set_parent(&align);
    empty.set_local_transform(translation(0.0f, 0.0f, 0.5f));
    screen.apply_animation_recursive();
    EXPECT_EQ(empty.workspace(), &screen);
    EXPECT_FLOAT_EQ(empty.depth_offset(), 0.5f);
}

TEST_F(WorkspaceTest, BillboardTurnsTowardsTheCamera) {
    // An upright workspace in the x/z plane (its z axis along +y), the
    // camera on the +x side of its centre, or so far off between -x and -y
    // that the distance squared passes the largest float.
    for (const float camera_x : {10.0f, -2e19f}) {
        SCOPED_TRACE(camera_x);
        const float camera_y = camera_x > 0.0f ? 0.0f : camera_x;
        const Vector2 toward = camera_x > 0.0f ? Vector2{1.0f, 0.0f} : Vector2{-0.70710678f, -0.70710678f};
        Matrix4 upright;
        upright.m[1][1] = 0.0f;
        upright.m[1][2] = 1.0f;
        upright.m[2][1] = 1.0f;
        upright.m[2][2] = 0.0f;
        upright.m[3][0] = -0.5f;
        upright.m[3][2] = -0.5f;
        Workspace workspace(upright);
        workspace.billboard = true;
        workspace.apply_animation();
        camera.set_local_transform(translation(camera_x, camera_y, 0.0f));
        camera.apply_animation();
        const Matrix4& turn = workspace.billboard_matrix();
        // The workspace's -z (0, -1, 0) now points at the camera, and the centre stays.
        const Vector3 facing = Vector3::transform({0.0f, -1.0f, 0.0f}, turn) - Vector3::transform({}, turn);
        EXPECT_NEAR(facing.x, toward.x, 1e-5f);
        EXPECT_NEAR(facing.y, toward.y, 1e-5f);
        const Vector3 centre = Vector3::transform({0.0f, 0.0f, 0.0f}, turn);
        EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
        EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
        EXPECT_EQ(&workspace.billboard_matrix(), &turn);
    }
}

// A workspace freed and another made at its address in the same frame: the
// newcomer turns about its own centre, not with the freed one's matrix.
TEST_F(WorkspaceTest, AWorkspaceMadeWhereAFreedOneWasTurnsAboutItsOwnCentre) {
    Matrix4 upright;
    upright.m[1][1] = 0.0f;
    upright.m[1][2] = 1.0f;
    upright.m[2][1] = 1.0f;
    upright.m[2][2] = 0.0f;
    upright.m[3][0] = -0.5f;
    upright.m[3][2] = -0.5f;
    camera.set_local_transform(translation(10.0f, 0.0f, 0.0f));
    camera.apply_animation();
    std::optional<Workspace> workspace(std::in_place, upright);
    workspace->billboard = true;
    workspace->apply_animation();
    (void)workspace->billboard_view_matrix();

    // Centred on (5, 0, 0) this time, at the same address.
    upright.m[3][0] = 4.5f;
    workspace.emplace(upright);
    workspace->billboard = true;
    workspace->apply_animation();
    const Vector3 centre = Vector3::transform({5.0f, 0.0f, 0.0f}, workspace->billboard_matrix());
    EXPECT_NEAR(centre.x, 5.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    const Matrix4 expected = Matrix4::multiply(workspace->billboard_matrix(), camera.view_matrix());
    const Matrix4& view = workspace->billboard_view_matrix();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(view.m[r][c], expected.m[r][c], 1e-5f) << r << ", " << c;
    }
}

// A camera ended and another made at its address in the same frame: the
// billboard turns toward the newcomer, not with the ended one's matrix.
TEST_F(WorkspaceTest, ACameraMadeWhereAnEndedOneWasIsTurnedTowardAnew) {
    Matrix4 upright;
    upright.m[1][1] = 0.0f;
    upright.m[1][2] = 1.0f;
    upright.m[2][1] = 1.0f;
    upright.m[2][2] = 0.0f;
    upright.m[3][0] = -0.5f;
    upright.m[3][2] = -0.5f;
    Workspace workspace(upright);
    workspace.billboard = true;
    workspace.apply_animation();
    std::optional<Camera> viewer(std::in_place);
    viewer->set_local_transform(translation(10.0f, 0.0f, 0.0f));
    viewer->apply_animation();
    environment.camera = &*viewer;
    (void)workspace.billboard_view_matrix();

    // On the -x side now, at the same address.
    viewer.emplace();
    viewer->set_local_transform(translation(-10.0f, 0.0f, 0.0f));
    viewer->apply_animation();
    const Matrix4& turn = workspace.billboard_matrix();
    const Vector3 facing = Vector3::transform({0.0f, -1.0f, 0.0f}, turn) - Vector3::transform({}, turn);
    EXPECT_NEAR(facing.x, -1.0f, 1e-5f);
    const Matrix4 expected = Matrix4::multiply(turn, viewer->view_matrix());
    const Matrix4& view = workspace.billboard_view_matrix();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(view.m[r][c], expected.m[r][c], 1e-5f) << r << ", " << c;
    }
    environment.camera = &camera;
}

}  // namespace
}  // namespace kvr
