#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/framework/workspace.h"
#include "gui/framework/workspace_shapes.h"
#include "gui/workspace_test_support.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/video_texture_pool.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;
using wd3d::FrameEvent;

constexpr const char* shape_templates_file = "workspace_shape_templates.xml";

class WorkspaceShapesTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    WorkspaceShapesTest() : system("test") {
        system.set_device(&device);
        device.set_immediate_mode(true);
        files.data.write(shape_templates_file, R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
            <template name="Sprite"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates(shape_templates_file);
        screen.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
    }
    ~WorkspaceShapesTest() override {
        RenderMethodLibrary::instance().unload_render_templates(shape_templates_file);
        system.set_device(nullptr);
    }

    const RenderTemplate* named(const char* name) { return system.find_render_template(idstring(name)); }

    std::vector<FrameEvent> draw(const std::vector<WorkspaceObject*>& objects) {
        return test::draw_workspace(device, screen, objects);
    }
    template <class Vertex>
    std::vector<Vertex> uploaded(const GeometryProducer& producer) {
        return test::uploaded_vertices<Vertex>(device, producer);
    }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    Workspace screen;
};

TEST_F(WorkspaceShapesTest, RectDrawsOneColouredQuadWithoutTextureCoordinates) {
    WorkspaceRect rect({5.0f, 3.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    rect.set_parent(&screen);
    rect.pixel_snap = true;
    rect.set_align({0.5f, 0.5f});
    rect.set_gradient_color({0.0f, 0.0f, 0.0f, 1.0f});
    rect.gradient = WorkspaceObject::gradient_right;
    rect.invalidate();

    const std::vector<FrameEvent> draws = draw({&rect});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].tag.text(), "WorkspaceRect");
    EXPECT_EQ(draws[0].layer_id, 2);
    EXPECT_EQ(draws[0].render_template, named("Gouraud"));
    EXPECT_EQ(draws[0].primitive_count, 2);
    EXPECT_EQ(rect.template_name().text(), "Gouraud");

    // Snapped corner (-2, -1), size 5 x 3; the right edge in the gradient colour.
    const std::vector<WorkspaceColorVertex> v = uploaded<WorkspaceColorVertex>(rect.producer());
    ASSERT_EQ(v.size(), 6u);
    const WorkspaceColorVertex expected[6] = {{-2, -1, 0, 0xFFFFFFFF}, {-2, 2, 0, 0xFFFFFFFF},
                                              {3, -1, 0, 0xFF000000},  {3, -1, 0, 0xFF000000},
                                              {-2, 2, 0, 0xFFFFFFFF},  {3, 2, 0, 0xFF000000}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
        EXPECT_EQ(v[i].color, expected[i].color) << i;
    }
}

TEST_F(WorkspaceShapesTest, VideoShowsNothingUntilItHasATextureThenItsFrameCorner) {
    WorkspaceVideo video({2.0f, 1.0f}, {320.0f, 240.0f});
    video.set_parent(&screen);
    EXPECT_TRUE(video.shader_parameters().first_flag());
    EXPECT_EQ(video.atom().render_template, named("Gouraud"));
    EXPECT_TRUE(draw({&video}).empty());

    VideoTexture texture(512, 256);
    video.video_texture = &texture;
    video.choose_render_template();
    video.invalidate();
    EXPECT_EQ(video.atom().render_template, named("Sprite"));
    EXPECT_EQ(video.template_name().text(), "Gouraud");
    EXPECT_EQ(video.shader_parameters().texture(0), &texture);
    EXPECT_EQ(video.shader_parameters().texture(1), nullptr);

    const std::vector<FrameEvent> draws = draw({&video});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].tag.text(), "WorkspaceVideo");
    EXPECT_EQ(draws[0].primitive_count, 2);
    // The half pixel keeps the sampling inside the frame.
    const std::vector<WorkspaceVertex> v = uploaded<WorkspaceVertex>(video.producer());
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].u, 0.0f);  // top-left
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[5].x, 2.0f);  // bottom-right
    EXPECT_FLOAT_EQ(v[5].u, 319.5f / 512.0f);
    EXPECT_FLOAT_EQ(v[5].v, 239.5f / 256.0f);
    EXPECT_FLOAT_EQ(v[2].u, 319.5f / 512.0f);  // top-right
    EXPECT_EQ(v[2].v, 0.0f);

    video.video_texture = nullptr;
    video.choose_render_template();
    EXPECT_EQ(video.atom().render_template, named("Gouraud"));
    EXPECT_TRUE(draw({&video}).empty());
}

TEST_F(WorkspaceShapesTest, PolylineDrawsMitredSegments) {
    const std::vector<Vector2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        bool closed;
        std::vector<Vector2> points;
        std::int32_t primitives;  // 0: not drawn
    };
    const Case cases[] = {{true, square, 8}, {false, square, 6}, {true, {{1, 1}}, 0}, {false, {}, 0}};
    for (const Case& c : cases) {
        WorkspacePolyline line({10.0f, 10.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
        line.set_parent(&screen);
        line.points = c.points;
        line.closed = c.closed;
        line.line_width = 2.0f;
        line.invalidate();
        const std::vector<FrameEvent> draws = draw({&line});
        if (c.primitives == 0) {
            EXPECT_TRUE(draws.empty()) << c.points.size();
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].tag.text(), "WorkspacePolyline");
        EXPECT_EQ(draws[0].primitive_count, c.primitives);
        const std::vector<WorkspaceColorVertex> v = uploaded<WorkspaceColorVertex>(line.producer());
        ASSERT_EQ(v.size(), static_cast<std::size_t>(3 * c.primitives));
        // Segment 0 is (L0, L1, R0), (R0, L1, R1). The open line's ends are
        // joined towards each other too, so its corners match the closed one's.
        const float corners[6][2] = {{1, 1}, {9, 1}, {-1, -1}, {-1, -1}, {9, 1}, {11, -1}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, corners[i][0]) << i;
            EXPECT_FLOAT_EQ(v[i].y, corners[i][1]) << i;
            EXPECT_EQ(v[i].color, 0xFFFF0000u) << i;
        }
    }
}

TEST_F(WorkspaceShapesTest, PolylineRepeatedPointFallsBackToTheMidpoint) {
    WorkspacePolyline line({10.0f, 10.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    line.set_parent(&screen);
    line.points = {{0, 0}, {0, 0}, {10, 0}};
    line.line_width = 2.0f;
    line.invalidate();
    ASSERT_EQ(draw({&line}).size(), 1u);
    const std::vector<WorkspaceColorVertex> v = uploaded<WorkspaceColorVertex>(line.producer());
    ASSERT_EQ(v.size(), 12u);
    // Point 1 has no incoming direction: its left corner is the midpoint of
    // (0, 0) and the outgoing side's offset (0, 1).
    EXPECT_FLOAT_EQ(v[1].x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].y, 0.5f);
    for (const WorkspaceColorVertex& vertex : v)
        EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y));
}

TEST_F(WorkspaceShapesTest, PolylineGrownWhileQueuedWritesOnlyWhatItsAtomHolds) {
    // Queued atoms are written at the end of the scene; a point added after
    // the hand-over must not overrun the buffer sized for the draw.
    device.set_immediate_mode(false);
    WorkspacePolyline line({10.0f, 10.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    line.set_parent(&screen);
    line.points = {{0, 0}, {10, 0}};
    screen.apply_animation_recursive();
    device.begin_scene();
    line.render(&device);
    line.points.push_back({10, 10});
    line.points.push_back({0, 10});
    line.invalidate();
    device.end_scene();
    const wd3d::VertexCopy* copy = device.vertex_copy(&line.producer());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->vertex_count, 6);
    EXPECT_EQ(copy->bytes.size(), 6u * sizeof(WorkspaceColorVertex));
}

}  // namespace
}  // namespace kvr
