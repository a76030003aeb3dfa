// A movie drawn through the GUI root's atom batcher on each kind of
// workspace (screen, world, on an object, in pixels) by the drawing device
// (offscreen, Mesa's software rasteriser, 64 x 64), read back and compared
// with reference images of tests/data/gui/drawn/ (a small difference per
// channel is allowed). TORVAN_WRITE_REFERENCES=1 writes the images of this
// run in their place, to be looked at before they are committed. And a
// thousand bitmaps through the frame-log device: a few batches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "render/image.h"
#include "render/image_files.h"
#include "scene/object_3d.h"
#include "script/registry.h"
#include "support/record_bytes.h"
#include "support/reference_image.h"

namespace kvr {
namespace {

using script::idstring;

constexpr std::int32_t side = 64;
const std::string references = TORVAN_TEST_DATA "/gui/drawn/";

// A red bar tweened in from the left over two movie frames, a green square
// below it: in local units of 0..1 and, for the pixel workspace, in pixels.
std::string two_rects(const char* name, float unit) {
    auto pair = [unit](float x, float y) {
        return std::to_string(x * unit) + " " + std::to_string(y * unit);
    };
    return std::string("<movie name=\"") + name + "\">" +                                       //
           "<rect name=\"bar\" size=\"" + pair(0.5f, 0.25f) + "\" color=\"255 0 0\"/>" +        //
           "<rect name=\"box\" size=\"" + pair(0.25f, 0.25f) + "\" color=\"0 255 0\"/>" +       //
           "<frame><tween_start object=\"bar\" at=\"" + pair(0.0f, 0.125f) + " 0\"/>" +         //
           "<place object=\"box\" at=\"" + pair(0.5f, 0.5f) + " 0\"/></frame>" +                //
           "<frame/>" +                                                                         //
           "<frame><tween_end object=\"bar\" at=\"" + pair(0.25f, 0.125f) + " 0\"/></frame>" +  //
           "</movie>";
}

// An object whose bounds are a square of side 1 about its position.
class Board : public Object3D {
public:
    Board() {
        bounds_.min = {-0.5f, -0.5f, 0.0f};
        bounds_.max = {0.5f, 0.5f, 0.0f};
        bounds_.flags = BoundingVolume::box_valid;
    }
    const BoundingVolume& bounding_volume() const override { return bounds_; }

private:
    BoundingVolume bounds_;
};

class GuiDrawingTest : public test::GuiTest {
protected:
    GuiDrawingTest() {
        load(two_rects("local", 1.0f) + two_rects("pixels", 64.0f));
        Registry::instance().handlers<gui::GuiHandlers>().screen_resolution = [] {
            return Vector2{64.0f, 64.0f};
        };
        parameters.set_resolution(side, side);
        parameters.set_windowed(true);
        device.set_drawing(true);
        device.set_immediate_mode(true);
    }
    ~GuiDrawingTest() override {
        Registry::instance().handlers<gui::GuiHandlers>().screen_resolution = nullptr;
    }

    // Plays the movie on the workspace and draws `frames` frames on black;
    // answers the last one's pixels.
    std::vector<std::uint32_t> play_and_draw(gui::Workspace& workspace, const char* movie, int frames) {
        EXPECT_TRUE(device.set_mode(parameters)) << device.drawing_error();
        workspace.set_timer(&clock);
        workspace.play(idstring(movie));
        std::vector<std::uint32_t> read(static_cast<std::size_t>(side) * side);
        for (int i = 0; i < frames; ++i) {
            clock.advance(frame_time);
            gui.update();
            device.set_viewport(0, 0, 1, 1);
            device.set_clear_color(0xFF000000);
            device.clear(7);
            device.begin_scene();
            gui.render(&device);
            device.end_scene();
            EXPECT_TRUE(device.read_render_target(nullptr, read.data()));
            EXPECT_TRUE(device.present_frame());
        }
        return read;
    }

    static void expect_picture(const std::vector<std::uint32_t>& read, const std::string& name) {
        test::expect_reference_image(read, references, name, side, side);
    }

    wd3d::D3DRenderDeviceParameters parameters;
};

TEST_F(GuiDrawingTest, AMovieOnEachKindOfWorkspace) {
    Board board;
    board.set_local_position({0.25f, 0.0f, 0.5f});
    struct Case {
        const char* name;
        gui::Workspace* workspace;
        const char* movie;
    };
    const Case cases[] = {
        {"screen", gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f), "local"},
        // Without a camera, world space is the device's clip space (y up).
        {"world", gui.create_workspace({-0.75f, -0.75f, 0.5f}, {1.5f, 0.0f, 0.0f}, {0.0f, 1.5f, 0.0f}),
         "local"},
        {"object", gui.create_object_workspace(&board, {0.5f, 0.5f, 0.0f}), "local"},
        {"pixel", gui.create_pixel_workspace(0, 0), "pixels"},
    };
    for (const Case& c : cases) c.workspace->hide();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.workspace->show();
        // At the tween's end; on the screen also halfway through it.
        expect_picture(play_and_draw(*c.workspace, c.movie, 3), c.name);
        // The two rectangles share their template: one batch, one draw.
        EXPECT_EQ(device.presented_frame().draws().size(), 1u);
        if (std::string(c.name) == "screen")
            expect_picture(play_and_draw(*c.workspace, c.movie, 1), "screen_half");
        c.workspace->hide();
    }
}

TEST_F(GuiDrawingTest, AThousandBitmapsDrawInAFewBatches) {
    std::string objects;
    std::string places;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "b" + std::to_string(i);
        // Two textures, every object at the same depth.
        objects += "<bitmap name=\"" + name + "\" texture=\"" + (i % 2 == 0 ? "\\ui\\a" : "\\ui\\b") +
                   "\" size=\"0.01 0.01\"/>";
        places += "<place object=\"" + name + "\" at=\"" +
                  std::to_string(0.03f * static_cast<float>(i % 32)) + " " +
                  std::to_string(0.03f * static_cast<float>(i / 32)) + " 0\"/>";
    }
    play("<movie name=\"many\">" + objects + "<frame>" + places + "</frame></movie>", "many");
    EXPECT_EQ(frame().size(), 2u);
}

}  // namespace
}  // namespace kvr
