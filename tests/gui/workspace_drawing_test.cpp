// Workspace bitmaps drawn by the drawing device (offscreen, Mesa's software
// rasteriser) and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gui/framework/font.h"
#include "gui/framework/workspace.h"
#include "gui/framework/workspace_bitmap.h"
#include "gui/framework/workspace_shapes.h"
#include "gui/framework/workspace_text.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/image.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "render/video_texture_pool.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

constexpr std::int32_t side = 64;
constexpr const char* drawing_templates = "workspace_drawing_templates.xml";

class WorkspaceDrawingTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    WorkspaceDrawingTest() {
        files.data.write(drawing_templates, R"(<render_templates>
  <template name="Gouraud"><technique name="default"><method/></technique></template>
  <template name="Diffuse"><technique name="default"><method/></technique></template>
  <template name="Text"><technique name="default"><method/></technique></template>
  <template name="Sprite"><technique name="default"><method/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates(drawing_templates);
        system.set_device(&device);
        parameters.set_resolution(side, side);
        parameters.set_windowed(true);
        device.set_drawing(true);
        device.set_immediate_mode(true);
        screen.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
    }
    ~WorkspaceDrawingTest() override {
        RenderMethodLibrary::instance().unload_render_templates(drawing_templates);
        system.set_device(nullptr);
    }

    // Draws the objects of the screen workspace on black and reads the frame.
    std::vector<std::uint32_t> draw(const std::vector<WorkspaceObject*>& bitmaps) {
        EXPECT_TRUE(device.set_mode(parameters)) << device.drawing_error();
        screen.apply_animation_recursive();
        device.set_viewport(0, 0, 1, 1);
        device.set_clear_color(0xFF000000);
        device.clear(7);
        device.begin_scene();
        for (WorkspaceObject* bitmap : bitmaps) bitmap->render(&device);
        device.end_scene();
        std::vector<std::uint32_t> read(static_cast<std::size_t>(side) * side);
        EXPECT_TRUE(device.read_render_target(nullptr, read.data()));
        EXPECT_TRUE(device.present_frame());
        return read;
    }
    static std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y) {
        return pixels[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)] & 0x00FFFFFF;
    }

    test::XMLFiles files;
    RenderSystem system{""};
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;
    wd3d::D3DRenderDeviceParameters parameters;
    Workspace screen;
};

TEST_F(WorkspaceDrawingTest, BitmapCoversItsRectangleWithItsGradient) {
    // The middle half of the screen: red along the top, blue along the bottom.
    WorkspaceBitmap bitmap({0.5f, 0.5f});
    bitmap.set_parent(&screen);
    bitmap.set_local_position({0.25f, 0.25f, 0.0f});
    bitmap.set_color({1.0f, 0.0f, 0.0f, 1.0f});
    bitmap.set_gradient_color({0.0f, 0.0f, 1.0f, 1.0f});
    bitmap.gradient = WorkspaceObject::gradient_bottom;
    bitmap.invalidate();
    const std::vector<std::uint32_t> pixels = draw({&bitmap});

    EXPECT_EQ(at(pixels, 4, 4), 0u);
    EXPECT_EQ(at(pixels, 60, 60), 0u);
    EXPECT_EQ(at(pixels, 12, 32), 0u);  // left of the rectangle
    const std::uint32_t top = at(pixels, 32, 17);
    const std::uint32_t bottom = at(pixels, 32, 46);
    EXPECT_GT(top >> 16 & 0xFF, 0xE0u) << std::hex << top;
    EXPECT_LT(top & 0xFF, 0x20u) << std::hex << top;
    EXPECT_GT(bottom & 0xFF, 0xE0u) << std::hex << bottom;
    EXPECT_LT(bottom >> 16 & 0xFF, 0x20u) << std::hex << bottom;
}

TEST_F(WorkspaceDrawingTest, TexturedBitmapShowsTheTextureThroughItsUvRect) {
    // The checker board's top-left square (4 of 32 pixels) over the whole
    // screen. Tiled: the drawing device's shaders know "Diffuse", not "Sprite".
    CheckerTextureProducer checker;
    SimpleTexture texture(&checker);
    WorkspaceBitmap bitmap({1.0f, 1.0f});
    bitmap.set_parent(&screen);
    bitmap.set_texture(&texture);
    bitmap.set_tile(true);
    bitmap.set_uv_rect(0.0f, 0.0f, 0.25f, 0.25f);
    const std::vector<std::uint32_t> pixels = draw({&bitmap});
    // Two squares of 4 texels across the screen: 32 pixels each.
    auto magenta = [](std::uint32_t c) {
        return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) < 0x30 && (c & 0xFF) > 0xC0;
    };
    EXPECT_TRUE(magenta(at(pixels, 16, 16))) << std::hex << at(pixels, 16, 16);
    EXPECT_LT(at(pixels, 48, 16), 0x303030u) << std::hex << at(pixels, 48, 16);
    EXPECT_TRUE(magenta(at(pixels, 48, 48))) << std::hex << at(pixels, 48, 48);
}

// Glyphs of one unit square, untextured as the drawing device's Gouraud
// shader draws them.
class SquareGlyphFont : public Font {
public:
    Texture* texture() override { return &texture_; }
    Glyph glyph_box(std::int32_t) const override { return {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}; }
    float line_height() const override { return 1.0f; }

private:
    SimpleTexture texture_;
};

TEST_F(WorkspaceDrawingTest, RectAndTextLandWhereTheirSizesPlaceThem) {
    // A red rectangle over the top-left quarter; the text "ab" at font size
    // (0.25, 0.5) below the centre, its two glyphs green side by side.
    WorkspaceRect rect({0.5f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.0f});
    rect.set_parent(&screen);
    SquareGlyphFont font;
    WorkspaceText text;
    text.set_parent(&screen);
    text.set_local_position({0.5f, 0.5f, 0.0f});
    text.font = &font;
    text.text = "ab";
    text.layout_dirty = true;
    text.set_font_size({0.25f, 0.5f});
    text.set_color({0.0f, 1.0f, 0.0f, 1.0f});
    const std::vector<std::uint32_t> pixels = draw({&rect, &text});

    EXPECT_EQ(at(pixels, 16, 16), 0xFF0000u);
    EXPECT_EQ(at(pixels, 48, 16), 0u);
    EXPECT_EQ(at(pixels, 16, 48), 0u);
    EXPECT_EQ(at(pixels, 40, 48), 0x00FF00u);  // "a"
    EXPECT_EQ(at(pixels, 56, 48), 0x00FF00u);  // "b"
    EXPECT_EQ(at(pixels, 40, 28), 0u);
}

// A video's texture reaches the card with its current picture, and again
// with each new one.
class SolidStream final : public VideoStream {
public:
    std::int32_t width() const override { return 8; }
    std::int32_t height() const override { return 8; }
    void set_paused(bool) override {}
    bool advance() override { return true; }
    void copy_frame(std::uint8_t* pixels, std::int32_t pitch) override {
        for (std::int32_t y = 0; y < 8; ++y) {
            for (std::int32_t x = 0; x < 8; ++x) std::memcpy(pixels + y * pitch + x * 4, &color, 4);
        }
    }
    std::uint32_t color = 0xFF00FF00;
};

TEST_F(WorkspaceDrawingTest, AVideoShowsItsTexturesCurrentPicture) {
    SolidStream stream;
    VideoTexture texture(8, 8);
    texture.attach(&stream);
    WorkspaceVideo video({1.0f, 1.0f}, {8.0f, 8.0f});
    video.set_parent(&screen);
    video.video_texture = &texture;
    video.choose_render_template();
    texture.update();
    EXPECT_EQ(at(draw({&video}), side / 2, side / 2), 0x00FF00u);
    stream.color = 0xFF0000FF;
    texture.update();
    EXPECT_EQ(at(draw({&video}), side / 2, side / 2), 0x0000FFu);
}

}  // namespace
}  // namespace kvr
