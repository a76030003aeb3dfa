// Screen text: lines broken at line feeds and spaces, the quads and indices
// written for them, the atom handed to the device (its frame log) and the
// text drawn by the drawing device in the test font, read back as pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/framework/font_maker_font.h"
#include "gui/framework/screen_text.h"
#include "gui/framework/workspace.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

// Every glyph one unit wide but 'W', five; each glyph's texture left edge
// is its code / 256.
class BlockFont : public Font {
public:
    Texture* texture() override { return &texture_; }
    Glyph glyph_box(std::int32_t code) const override {
        const float advance = code == 'W' ? 5.0f : 1.0f;
        const float left = static_cast<float>(code) / 256.0f;
        return {left, 0.0f, left + 0.002f, 0.5f, advance / 2.0f, advance};
    }
    float line_height() const override { return 1.0f; }

private:
    SimpleTexture texture_;
};

class TestScreen : public ScreenOwner,
                   public ShaderParameterSource,
                   public TransformSP,
                   public RasterizerSPConfigurable {
public:
    ShaderParameterSource& screen_parameters() override { return *this; }
    float screen_sort_depth() override { return depth; }
    std::int32_t screen_render_layer() override { return 4; }
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    const Matrix4& world_matrix() override { return world; }
    const Matrix4& view_matrix() override { return view; }
    const Matrix4& proj_matrix() override { return projection; }

    Matrix4 world, view, projection;
    float depth = 0.5f;
};

std::string lines_of(const TextLayout& layout) {
    std::string text;
    for (const TextLine& line : layout.lines)
        text += "(" + std::to_string(static_cast<int>(line.width)) + " " + std::to_string(line.first) + " " +
                std::to_string(line.count) + ")";
    return text;
}

TEST(TextLayoutTest, LinesBreakAtLineFeedsAndWithWrapAtTheLastSpace) {
    const BlockFont font;
    struct Case {
        const char* text;
        bool wrap;
        const char* lines;
    };
    const Case cases[] = {
        {"", true, ""},
        // Each line feed ends a line, empty ones too; nothing after the last.
        {"\n\n", false, "(0 0 0)(0 1 0)"},
        {"aa aa aa", false, "(8 0 8)"},
        // The word that overflows moves to the next line, the space dropped.
        {"aa bb", true, "(2 0 2)(2 3 2)"},
        {"a bb cc", true, "(4 0 4)(2 5 2)"},
        // A wide character alone on its line keeps it; after others it starts the next.
        {"W", true, "(5 0 1)"},
        {"aW", true, "(1 0 1)(5 1 1)"},
        // A space that overflows ends the line and is dropped.
        {"aaaa b", true, "(4 0 4)(1 5 1)"},
        // A space at the start of a line is no place to break.
        {" aaaa", true, "(4 0 4)(1 4 1)"},
        {"ab\ncd e", true, "(2 0 2)(4 3 4)"},
    };
    for (const Case& c : cases) {
        TextLayout layout;
        // Four units of width at a scale of 0.5 screen units each.
        layout_text(c.text, font, c.wrap, 2.0f, 0.5f, layout);
        EXPECT_EQ(lines_of(layout), c.lines) << '"' << c.text << '"';
        std::int32_t count = 0;
        float widest = 0.0f;
        for (const TextLine& line : layout.lines) {
            count += line.count;
            widest = std::max(widest, line.width);
        }
        EXPECT_EQ(layout.char_count, count);
        EXPECT_EQ(layout.widest, widest);
    }
    // Code points decode to one unit each.
    TextLayout layout;
    layout_text("\xC3\xA9\xE2\x82\xAC", font, false, 1.0f, 1.0f, layout);
    EXPECT_EQ(layout.wide, (std::u16string{0xE9, 0x20AC}));
}

class ScreenTextTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    std::vector<WorkspaceVertex> vertices_of(Text& text) {
        VertexLayout layout;
        std::int32_t count = 0;
        text.geometry().vertex_layout(layout, count);
        std::vector<WorkspaceVertex> vertices(static_cast<std::size_t>(count));
        text.geometry().write_vertices(vertices.data(), 0, count);
        return vertices;
    }

    BlockFont font;
    TestScreen screen;
};

TEST_F(ScreenTextTest, QuadsFillTheirLinesBandsInTheBlock) {
    Text text(screen, &font);
    text.text = "ab\nc\nW";
    text.color = {1.0f, 0.5f, 0.0f, 2.0f};
    text.h_align = 1;
    text.update();
    ASSERT_EQ(text.layout().lines.size(), 3u);
    const std::vector<WorkspaceVertex> vertices = vertices_of(text);
    ASSERT_EQ(vertices.size(), 16u);
    // Three lines: bands 1 to 1/3, 1/3 to -1/3, -1/3 to -1; the widest line is 5 units.
    const WorkspaceVertex& b_top_right = vertices[4];
    EXPECT_FLOAT_EQ(b_top_right.y, 1.0f);
    EXPECT_FLOAT_EQ(vertices[6].y, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(vertices[8].y, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(vertices[14].y, -1.0f);
    // Left aligned: b starts one unit in and is half a unit wide.
    EXPECT_FLOAT_EQ(vertices[5].x, 2.0f * 1.0f / 5.0f - 1.0f);
    EXPECT_FLOAT_EQ(b_top_right.x, 2.0f * 1.5f / 5.0f - 1.0f);
    // Top right, top left, bottom left, bottom right, with the glyph's corners.
    EXPECT_FLOAT_EQ(b_top_right.u, 'b' / 256.0f + 0.002f);
    EXPECT_FLOAT_EQ(vertices[5].u, 'b' / 256.0f);
    EXPECT_FLOAT_EQ(vertices[6].v, 0.5f);
    EXPECT_EQ(b_top_right.color, 0xFFFF7F00u);  // clamped, ARGB

    // Right aligned, the short line ends at the block's right edge; centred, it sits in the middle.
    text.h_align = 2;
    EXPECT_FLOAT_EQ(vertices_of(text)[9].x, 2.0f * 4.0f / 5.0f - 1.0f);
    text.h_align = 0;
    EXPECT_FLOAT_EQ(vertices_of(text)[9].x, 2.0f * 2.0f / 5.0f - 1.0f);

    std::vector<std::uint16_t> indices(12);
    text.indices().write_indices(indices.data(), 0, 12);
    EXPECT_EQ(indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    std::int32_t kind = 0, count = 0;
    text.indices().index_layout(kind, count);
    EXPECT_EQ(kind, primitive_triangle_list);
    EXPECT_EQ(count, 24);
    EXPECT_TRUE(text.geometry().is_kind_of(GeometryProducer::class_id));
    EXPECT_TRUE(text.indices().is_kind_of(IndexProducer::class_id));
}

TEST_F(ScreenTextTest, SixteenBitIndicesReachTheFirst16384Characters) {
    Text text(screen, &font);
    text.text = std::string(Text::max_characters + 10, 'a');
    text.update();
    EXPECT_EQ(text.layout().char_count, Text::max_characters + 10);
    std::int32_t kind = 0, count = 0;
    text.indices().index_layout(kind, count);
    ASSERT_EQ(count, 6 * Text::max_characters);
    std::vector<std::uint16_t> indices(static_cast<std::size_t>(count));
    text.indices().write_indices(indices.data(), 0, count);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 65535);
    EXPECT_EQ(vertices_of(text).size(), 4u * Text::max_characters);
}

TEST_F(ScreenTextTest, TheAtomGoesToTheOwnersLayerPlacedByAlignment) {
    RenderSystem system{""};
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    test::XMLFiles files;
    files.data.write(
        "screen_text_templates.xml",
        R"(<render_templates><template name="Text"><technique name="default"><method/></technique>
                        </template></render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("screen_text_templates.xml");
    struct Unload {
        RenderSystem& system;
        ~Unload() {
            RenderMethodLibrary::instance().unload_render_templates("screen_text_templates.xml");
            system.set_device(nullptr);
        }
    } unload{system};

    Text text(screen, &font);
    text.text = "ab cd";
    text.position = {0.5f, 0.25f};
    text.size = {0.2f, 0.4f};
    text.depth_offset = 1;
    text.update();
    EXPECT_FLOAT_EQ(text.screen_size().x, 1.0f);
    EXPECT_FLOAT_EQ(text.screen_size().y, 0.4f);

    device.set_immediate_mode(false);
    device.begin_scene();
    text.render(&device);
    Text empty(screen, &font);
    empty.render(&device);  // nothing drawn for an empty text
    device.end_scene();
    const auto draws = device.frame_log().draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->tag, script::idstring("Text"));
    EXPECT_EQ(draws[0]->layer_id, 4);
    EXPECT_TRUE(draws[0]->indexed);
    EXPECT_EQ(draws[0]->primitive_count, 10);
    EXPECT_NE(draws[0]->render_template, nullptr);
    // One representable float further from zero than the owner's depth.
    EXPECT_GT(draws[0]->sort_depth, 0.5f);
    EXPECT_EQ(draws[0]->sort_depth, std::nextafter(0.5f, 1.0f));

    // Centred on the position (y up on the screen), half the block each way.
    const Matrix4& world = text.shader_parameters().world;
    EXPECT_FLOAT_EQ(world.m[3][0], 0.5f);
    EXPECT_FLOAT_EQ(world.m[3][1], -0.25f);
    EXPECT_FLOAT_EQ(world.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(world.m[1][1], 0.2f);
    // Left edge and top edge at the position.
    text.h_align = 1;
    text.v_align = 3;
    text.render(&device);
    EXPECT_FLOAT_EQ(world.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(world.m[3][1], -0.45f);
    text.h_align = 2;
    text.v_align = 4;
    text.render(&device);
    EXPECT_FLOAT_EQ(world.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(world.m[3][1], -0.05f);
    EXPECT_EQ(text.shader_parameters().texture(0), font.texture());
    EXPECT_EQ(text.shader_parameters().texture(1), nullptr);
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

constexpr std::int32_t text_side = 64;

class ScreenTextDrawingTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    ScreenTextDrawingTest() {
        // Drawn by the engine's textured shader.
        files.data.write("drawn_text_templates.xml", R"(<render_templates>
  <template name="Text"><technique name="default"><method shader="Diffuse"/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("drawn_text_templates.xml");
        for (const char* extension : {".abc", ".tga"})
            files.data.write(
                std::string("data/fonts/test_sans") + extension,
                test::DataTree::read_file(std::string(TORVAN_TEST_DATA "/gui/fonts/test_sans") + extension));
        system.set_device(&device);
        parameters.set_resolution(text_side, text_side);
        parameters.set_windowed(true);
        device.set_drawing(true);
        device.set_immediate_mode(true);
        // The screen as a screen workspace sees it: no view, flattened depth.
        screen.projection.m[2][2] = 0.0f;
    }
    ~ScreenTextDrawingTest() override {
        RenderMethodLibrary::instance().unload_render_templates("drawn_text_templates.xml");
        system.set_device(nullptr);
    }

    std::vector<std::uint32_t> draw(Text& text) {
        EXPECT_TRUE(device.set_mode(parameters)) << device.drawing_error();
        device.set_viewport(0, 0, 1, 1);
        device.set_clear_color(0xFF000000);
        device.clear(7);
        device.begin_scene();
        text.render(&device);
        device.end_scene();
        std::vector<std::uint32_t> read(static_cast<std::size_t>(text_side) * text_side);
        EXPECT_TRUE(device.read_render_target(nullptr, read.data()));
        EXPECT_TRUE(device.present_frame());
        return read;
    }

    test::XMLFiles files;
    RenderSystem system{""};
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;
    wd3d::D3DRenderDeviceParameters parameters;
    TestScreen screen;
};

TEST_F(ScreenTextDrawingTest, TheGlyphsOfTheFontShowInTheTextsColour) {
    FontMakerFont font("\\data\\fonts\\test_sans");
    Text text(screen, &font);
    text.text = "H";
    text.color = {1.0f, 0.0f, 0.0f, 1.0f};
    text.fixed_size = true;
    text.size = {1.5f, 1.5f};
    text.update();
    const std::vector<std::uint32_t> pixels = draw(text);
    const auto at = [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * text_side + static_cast<std::size_t>(x)] & 0x00FFFFFF;
    };
    // The block spans 0.75 of the screen each way: the H's two bars and its bar across, bright red.
    for (const auto& [x, y] : {std::pair{17, 20}, {46, 20}, {32, 29}, {17, 40}})
        EXPECT_GT(at(x, y), 0xC00000u) << x << " " << y;
    // Dark between the bars and outside the block.
    EXPECT_EQ(at(32, 20), 0u);
    EXPECT_EQ(at(32, 40), 0u);
    EXPECT_EQ(at(2, 2), 0u);
    EXPECT_EQ(at(60, 32), 0u);
    for (const std::uint32_t pixel : pixels) EXPECT_EQ(pixel & 0x00FFFF, 0u);
}

}  // namespace
}  // namespace kvr
