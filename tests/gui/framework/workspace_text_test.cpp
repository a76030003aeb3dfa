#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/framework/font.h"
#include "gui/framework/workspace.h"
#include "gui/framework/workspace_text.h"
#include "gui/workspace_test_support.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;
using wd3d::FrameEvent;

constexpr const char* text_templates_file = "workspace_text_templates.xml";

// Every glyph one unit wide and high, but 'W' two wide; its texture box
// names its code so that the written coordinates show which glyph drew.
class UnitFont : public Font {
public:
    Texture* texture() override { return &texture_; }
    Glyph glyph_box(std::int32_t code) const override {
        const float width = code == 'W' ? 2.0f : 1.0f;
        const auto left = static_cast<float>(code) / 256.0f;
        return {left, 0.25f, left + 1.0f / 256.0f, 0.5f, width, width};
    }
    float line_height() const override { return 1.0f; }

private:
    SimpleTexture texture_;
};

// The lines as text, "|" between them.
std::string lines_of(const WorkspaceText& text) {
    std::string out;
    for (const WorkspaceText::Line& line : text.lines()) {
        if (&line != &text.lines().front()) out += '|';
        for (const WorkspaceText::Char& c : line.chars) out += static_cast<char>(c.code);
    }
    return out;
}

class WorkspaceTextTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    WorkspaceTextTest() : system("test") {
        system.set_device(&device);
        device.set_immediate_mode(true);
        files.data.write(text_templates_file, R"(<render_templates>
            <template name="Text"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates(text_templates_file);
        screen.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
        text.set_parent(&screen);
        text.font = &font;
    }
    ~WorkspaceTextTest() override {
        RenderMethodLibrary::instance().unload_render_templates(text_templates_file);
        system.set_device(nullptr);
    }

    void set_text(const std::string& value) {
        text.text = value;
        text.layout_dirty = true;
        text.update_layout();
    }

    std::vector<FrameEvent> draw() { return test::draw_workspace(device, screen, {&text}); }
    std::vector<WorkspaceVertex> uploaded() {
        return test::uploaded_vertices<WorkspaceVertex>(device, text.producer());
    }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    Workspace screen;
    UnitFont font;
    WorkspaceText text;
};

TEST_F(WorkspaceTextTest, LaysLinesOut) {
    struct Case {
        const char* name;
        std::string input;
        bool multi_line = true;
        bool password = false;
        bool wrap = false;
        bool word_wrap = true;
        std::uint32_t max_lines = 0;
        std::string lines;
        float height;  // extent, in lines of 1 unit
        std::string text_after = "";
    };
    const Case cases[] = {
        {"empty", "", true, false, false, true, 0, "", 1.0f},
        {"two lines", "ab\ncd", true, false, false, true, 0, "ab|cd", 2.0f},
        {"single line stops at a line feed", "ab\ncd", false, false, false, true, 0, "ab", 1.0f},
        {"password masks line feeds", "a\nb", true, true, false, true, 0, "***", 1.0f},
        {"password, single line", "a\nb", false, true, false, true, 0, "***", 1.0f},
        {"word wrap moves the word", "aaaa bbbbbbb", true, false, true, true, 0, "aaaa|bbbbbbb", 2.0f},
        {"break inside a word", "abcdefghijkl", true, false, true, true, 0, "abcdefghij|kl", 2.0f},
        {"no word wrap", "aaaa bbbbbbb", true, false, true, false, 0, "aaaa bbbbb|bb", 2.0f},
        {"trailing line feeds", "ab\n\n", true, false, false, true, 0, "ab", 1.0f},
        {"line feeds only", "\n\n", true, false, false, true, 0, "", 0.0f},
        {"trailing spaces before a line feed", "ab  \ncd", true, false, false, true, 0, "ab|cd", 2.0f},
        {"line limit scrolls", "a\nb\nc", true, false, false, true, 2, "b|c", 2.0f, "b\nc"},
        {"line limit keeps a blank first line", "a\n\nc", true, false, false, true, 2, "|c", 2.0f, "\nc"},
        {"single line keeps its end", "abcdefghijkl", false, false, true, true, 0, "cdefghijkl", 1.0f},
    };
    for (const Case& c : cases) {
        text.multi_line = c.multi_line;
        text.password = c.password;
        text.wrap = c.wrap;
        text.word_wrap = c.word_wrap;
        text.wrap_width = 10.0f;
        text.max_lines = c.max_lines;
        set_text(c.input);
        EXPECT_EQ(lines_of(text), c.lines) << c.name;
        EXPECT_EQ(text.extent().y, c.height) << c.name;
        std::size_t chars = 0;
        for (char ch : c.lines) chars += ch != '|';
        EXPECT_EQ(text.char_count(), static_cast<std::int32_t>(chars)) << c.name;
        EXPECT_EQ(text.text, c.max_lines != 0 ? c.text_after : c.input) << c.name;
    }
}

TEST_F(WorkspaceTextTest, WrappedLinesKeepWidthsAndSpaces) {
    text.wrap = true;
    text.wrap_width = 10.0f;
    set_text("aaaa bbbb cccc");
    ASSERT_EQ(lines_of(text), "aaaa bbbb|cccc");
    const WorkspaceText::Line& first = text.lines()[0];
    EXPECT_TRUE(first.broken);
    EXPECT_EQ(first.width, 9.0f);
    EXPECT_EQ(first.spaces, 1);
    EXPECT_FALSE(text.lines()[1].broken);
    EXPECT_EQ(text.extent().x, 9.0f);
    // Exactly the wrap width is not too wide.
    set_text("aaaaaaaaaa");
    EXPECT_EQ(text.lines().size(), 1u);
    // Character positions index the text: "é" takes two bytes.
    set_text("\xC3\xA9W x");
    ASSERT_EQ(text.lines()[0].chars.size(), 4u);
    EXPECT_EQ(text.lines()[0].chars[0].code, 0xE9);
    EXPECT_EQ(text.lines()[0].chars[1].position, 2u);
    EXPECT_EQ(text.lines()[0].chars[1].advance, 2.0f);
    EXPECT_EQ(text.lines()[0].chars[3].position, 4u);
}

// A wrap width or kern at the ends of the floats ends the layout with every
// character on a line (a width no number passes wraps nothing).
TEST_F(WorkspaceTextTest, WrapAtAnyWidthAndAdvanceEnds) {
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float widths[] = {0.0f, -1.0f, nan, inf, -inf, big, -big, 1e-30f};
    for (const bool word_wrap : {true, false}) {
        for (const float width : widths) {
            for (const float kern : {0.0f, -big, nan, -1.0f}) {
                text.wrap = true;
                text.word_wrap = word_wrap;
                text.wrap_width = width;
                text.kern = kern;
                set_text("aaaa bbbb cccc");
                const std::string lines = lines_of(text);
                std::string letters;
                for (const char c : lines)
                    if (c != '|' && c != ' ') letters += c;
                EXPECT_EQ(letters, "aaaabbbbcccc") << width << " " << kern << " " << word_wrap;
                // At most a line per character, and the empty one a first
                // character too wide for any line leaves behind.
                EXPECT_LE(text.lines().size(), 15u) << width << " " << kern << " " << lines;
                if ((std::isnan(width) || width >= big) && kern == 0.0f) {
                    EXPECT_EQ(lines, "aaaa bbbb cccc") << width;
                }
            }
        }
    }
}

TEST_F(WorkspaceTextTest, AdvancesFollowMonospaceAndKern) {
    EXPECT_EQ(text.char_advance('W'), 2.0f);
    text.kern = 0.25f;
    EXPECT_EQ(text.char_advance('W'), 2.25f);
    text.monospace = 0.5f;
    EXPECT_EQ(text.char_advance('W'), 0.75f);
    set_text("WW");
    EXPECT_EQ(text.extent().x, 1.5f);
}

TEST_F(WorkspaceTextTest, LineHeightSnapsToWholePixelsOnlyForSquareWholeFontSizes) {
    struct Case {
        Vector2 font_size;
        float expected;
    };
    const Case cases[] = {{{16, 16}, 19.0f / 16.0f}, {{15.5f, 15.5f}, 1.2f}, {{16, 8}, 1.2f}, {{4, 4}, 1.2f}};
    for (const Case& c : cases) {
        text.set_font_size(c.font_size);
        text.set_line_height(1.2f);
        EXPECT_FLOAT_EQ(text.line_height(), c.expected) << c.font_size.x << " x " << c.font_size.y;
    }
    text.set_text_box({16.0f, 16.0f});
    text.set_line_height(1.2f);
    EXPECT_FLOAT_EQ(text.line_height(), 1.2f);
    text.set_line_height(2.0f);
    set_text("a\nb");
    EXPECT_EQ(text.extent().y, 4.0f);
}

TEST_F(WorkspaceTextTest, SizeModesScaleAndPlaceTheLayout) {
    set_text("ab\nc");  // extent 2 x 2
    struct Case {
        const char* name;
        int mode;
        Vector2 value;
        Vector2 size;
    };
    const Case cases[] = {{"font size", WorkspaceText::font_size_mode, {16, 8}, {32, 16}},
                          {"box", WorkspaceText::box_mode, {100, 20}, {100, 20}},
                          {"width", WorkspaceText::width_mode, {60, 0}, {60, 60}}};
    text.pixel_snap = true;
    text.set_align({0.5f, 0.25f});
    text.update_layout();
    for (const Case& c : cases) {
        if (c.mode == WorkspaceText::font_size_mode) text.set_font_size(c.value);
        if (c.mode == WorkspaceText::box_mode) text.set_text_box(c.value);
        if (c.mode == WorkspaceText::width_mode) text.set_size(c.value);
        EXPECT_EQ(text.size_mode(), c.mode) << c.name;
        EXPECT_EQ(text.size()->x, c.size.x) << c.name;
        EXPECT_EQ(text.size()->y, c.size.y) << c.name;
        const Matrix4& m = text.layout_node().local_transform();
        EXPECT_FLOAT_EQ(m.m[0][0], c.size.x / 2.0f) << c.name;
        EXPECT_FLOAT_EQ(m.m[1][1], c.size.y / 2.0f) << c.name;
        EXPECT_EQ(m.m[3][0], std::trunc(-c.size.x * 0.5f)) << c.name;
        EXPECT_EQ(m.m[3][1], std::trunc(-c.size.y * 0.25f)) << c.name;
    }
    // The box width keeps its height when the font size changes it.
    text.set_text_box({100.0f, 20.0f});
    text.set_size({50.0f, 7.0f});
    EXPECT_EQ(text.size_setting().y, 20.0f);

    // An empty layout keeps the scale 1, and a box width of no text has no
    // height rather than a division by zero.
    set_text("");
    EXPECT_EQ(text.size()->y, 0.0f);
    EXPECT_EQ(text.layout_node().local_transform().m[0][0], 1.0f);
    text.set_font_size({16.0f, 16.0f});
    EXPECT_EQ(text.layout_node().local_transform().m[1][1], 1.0f);
}

TEST_F(WorkspaceTextTest, DrawsAQuadPerCharacterWithTheFontTexture) {
    text.set_font_size({16.0f, 16.0f});
    text.set_color({1.0f, 1.0f, 1.0f, 1.0f});
    text.set_gradient_color({0.0f, 0.0f, 0.0f, 1.0f});
    text.gradient = WorkspaceObject::gradient_bottom;
    text.text = "a b";
    text.layout_dirty = true;
    const std::vector<FrameEvent> draws = draw();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].tag.text(), "WorkspaceText");
    EXPECT_EQ(draws[0].layer_id, 2);
    EXPECT_EQ(draws[0].render_template, system.find_render_template(idstring("Text")));
    EXPECT_EQ(draws[0].primitive_count, 6);  // the space too
    EXPECT_EQ(text.shader_parameters().texture(0), font.texture());
    EXPECT_EQ(text.shader_parameters().texture(1), nullptr);
    EXPECT_FALSE(text.geometry_dirty());
    // The atom is placed by the layout node: font units times the font size.
    EXPECT_EQ(&text.shader_parameters().world_matrix(), &text.layout_node().world_transform());
    EXPECT_FLOAT_EQ(text.layout_node().world_transform().m[0][0], 16.0f * 2.0f);  // screen: 2 across

    const std::vector<WorkspaceVertex> v = uploaded();
    ASSERT_EQ(v.size(), 18u);
    // "b": TL, BL, TR, TR, BL, BR at x 2..3, y 0..1, its texture box, the
    // gradient along the bottom.
    const WorkspaceVertex& top_left = v[12];
    const WorkspaceVertex& bottom_right = v[17];
    EXPECT_EQ(top_left.x, 2.0f);
    EXPECT_EQ(top_left.y, 0.0f);
    EXPECT_EQ(top_left.u, 'b' / 256.0f);
    EXPECT_EQ(top_left.v, 0.25f);
    EXPECT_EQ(top_left.color, 0xFFFFFFFFu);
    EXPECT_EQ(bottom_right.x, 3.0f);
    EXPECT_EQ(bottom_right.y, 1.0f);
    EXPECT_EQ(bottom_right.v, 0.5f);
    EXPECT_EQ(bottom_right.color, 0xFF000000u);
}

TEST_F(WorkspaceTextTest, JustifiesBrokenLinesAndAlignsTheOthers) {
    text.wrap = true;
    text.wrap_width = 10.0f;
    text.justified = true;
    text.set_align({1.0f, 0.0f});
    text.text = "aaaa bbbb cccc";
    text.layout_dirty = true;
    ASSERT_EQ(draw().size(), 1u);
    const std::vector<WorkspaceVertex> v = uploaded();
    ASSERT_EQ(v.size(), 6u * 13u);
    // Line 1 (9 wide, one space): the space gets 0.5 more, each character
    // (1 - 0.5) / 8; its last "b" ends on the wrap width.
    EXPECT_FLOAT_EQ(v[6 * 8].x, 9.0f);
    EXPECT_FLOAT_EQ(v[6 * 8 + 5].x, 10.0f);
    // Line 2 ended the text: right-aligned within the widest line (9).
    EXPECT_FLOAT_EQ(v[6 * 9].x, 5.0f);
    EXPECT_FLOAT_EQ(v[6 * 9].y, 1.0f);
}

TEST_F(WorkspaceTextTest, DrawsNothingWithoutFontTextOrPlace) {
    text.text = "";
    text.layout_dirty = true;
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(text.extent().x, 0.0f);
    text.text = "ab";
    text.layout_dirty = true;
    text.visible = false;
    EXPECT_TRUE(draw().empty());
    text.visible = true;
    text.font = nullptr;
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(text.shader_parameters().texture(0), nullptr);
    text.font = &font;
    WorkspaceText unplaced;
    unplaced.font = &font;
    unplaced.text = "ab";
    device.begin_scene();
    const std::size_t before = device.frame_log().draws().size();
    unplaced.render(&device);
    device.end_scene();
    EXPECT_EQ(device.frame_log().draws().size(), before);
    ASSERT_EQ(draw().size(), 1u);
}

TEST_F(WorkspaceTextTest, AlignChangeLaysOutAgainAndNewTextRaisesTheVersion) {
    set_text("ab");
    const std::uint32_t version = text.producer().version;
    text.update_layout();
    EXPECT_EQ(text.producer().version, version);
    text.set_align({0.5f, 0.5f});
    EXPECT_TRUE(text.layout_dirty);
    text.update_layout();
    EXPECT_GT(text.producer().version, version);
    EXPECT_TRUE(text.geometry_dirty());
}

}  // namespace
}  // namespace kvr
