// Lines and polylines in movies: a line's length and turn toward its
// target, following its own moves and set_line; a polyline's points from
// its attribute and from scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui/elements/gui_line.h"
#include "gui/gui_test_support.h"
#include "script/libraries/script_vector.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::idstring;

class GuiLineTest : public test::GuiTest {};

TEST_F(GuiLineTest, ALineStretchesAndTurnsTowardItsTarget) {
    struct Case {
        const char* at;
        const char* to;
        float length;
        float rotation;
    };
    const Case cases[] = {
        {"0 0 0", "3 4 7", 5.0f, std::atan2(4.0f, 3.0f)},
        {"1 1 0", "1 3 0", 2.0f, 1.5707964f},
        {"2 2 0", "2 2 0", 0.0f, 0.0f},
        // Far targets: the squares pass the largest float, the length not.
        {"0 0 0", "1e20 0 0", 1e20f, 0.0f},
        {"0 0 0", "0 -3e19 0", 3e19f, -1.5707964f},
        {"-1e30 0 0", "1e30 1e30 0", 2.236068e30f, std::atan2(1.0f, 2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        gui::Movie& movie =
            play(std::string(R"(<movie name="m"><line name="l" align="0.5 0.5" line_width="0.2" at=")") +
                     c.at + "\" to=\"" + c.to + "\"/><frame><place object=\"l\"/></frame></movie>",
                 "m");
        gui::Object& line = object(movie, "l");
        EXPECT_NEAR(line.size().x, c.length, 1e-5f + c.length * 1e-6f);
        EXPECT_NEAR(line.size().y, 0.2f, 1e-6f);
        EXPECT_EQ(line.align().x, 0.0f);
        EXPECT_NEAR(line.rotation_radians(), c.rotation, 1e-4f);
        gui.clear_workspaces();
        MovieLibrary::instance().clear_movies();
    }
}

TEST_F(GuiLineTest, ALineFollowsItsMovesAndItsActions) {
    gui::Movie& movie = play(R"(<movie name="m"><line name="l" to="3 4 0"/>
        <frame><place object="l"/><pause/></frame>
        <frame><set_line object="l" to="0 2 0" line_width="0.5"/><pause/></frame></movie>)",
                             "m");
    auto& line = static_cast<gui::Line&>(object(movie, "l"));
    // A move takes effect at the next update.
    line.set_position(3.0f, 0.0f, 0.0f);
    EXPECT_NEAR(line.size().x, 5.0f, 1e-5f);
    frame();
    EXPECT_NEAR(line.size().x, 4.0f, 1e-5f);
    EXPECT_NEAR(line.rotation_radians(), 1.5707964f, 1e-4f);
    movie.player().goto_frame(1);
    frame();
    EXPECT_NEAR(line.size().x, std::sqrt(13.0f), 1e-5f);
    EXPECT_NEAR(line.size().y, 0.5f, 1e-6f);
}

TEST_F(GuiLineTest, PolylinePointsFromTheFileAndFromScripts) {
    gui::Movie& movie =
        play(R"(<movie name="m"><polyline name="p" points="0 0 1 0 1 1 5" closed="true" line_width="0.3"/>
        <polyline name="q" points="0 0 x 1 1"/></movie>)",
             "m");
    auto& p = static_cast<gui::Polyline&>(object(movie, "p"));
    ASSERT_EQ(p.polyline().points.size(), 3u);
    EXPECT_EQ(p.polyline().points[2].x, 1.0f);
    EXPECT_TRUE(p.polyline().closed);
    EXPECT_EQ(p.polyline().line_width, 0.3f);
    EXPECT_TRUE(static_cast<gui::Polyline&>(object(movie, "q")).polyline().points.empty())
        << "\"x\" is no number: the list is not read (said on standard error)";

    script::ScriptVector points(false);
    points.push_back(script::ScriptValue::from_vector3({2.0f, 3.0f, 9.0f}));
    p.set_points(&points, false);
    ASSERT_EQ(p.polyline().points.size(), 1u);
    EXPECT_EQ(p.polyline().points[0].y, 3.0f);
    EXPECT_FALSE(p.polyline().closed);
    // A value that is no vector changes nothing.
    points.push_back(script::ScriptValue::from_number(1.0f));
    EXPECT_THROW(p.set_points(&points, true), script::TSError);
    EXPECT_EQ(p.polyline().points.size(), 1u);
    points.clear();
    p.set_points(&points, true);
    EXPECT_TRUE(p.polyline().points.empty());
}

}  // namespace
}  // namespace kvr
