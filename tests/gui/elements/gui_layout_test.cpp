// Layouts in movies (in a sprite, which updates its children): rules that
// keep objects at the right, centred or growing with the parent's size, placed only on a change of that size
// or when shown again, each time with "resized".
#include <gtest/gtest.h>

#include "gui/elements/gui_layout.h"
#include "gui/gui_test_support.h"
#include "gui/reels/gui_trigger.h"

namespace kvr {
namespace {

using script::idstring;

class GuiLayoutTest : public test::GuiTest {};

TEST_F(GuiLayoutTest, ObjectsFollowTheParentsSize) {
    gui::Movie& movie = play(R"(<movie name="m"><sprite name="panel" size="640 480"/><rect name="flag"/>
        <rect name="a"/><rect name="b"/><rect name="c"/><rect name="d"/>
        <layout name="fit" size="640 480">
          <item object="a" at="600 20" x="right"/><item object="b" at="300 20" x="center"/>
          <item object="c" size="100 30" x="grow"/><item object="d" scale="1 1" x="grow"/>
          <item object="a" at2="1 2"/><item object="nothing" at="5 5"/>
        </layout>
        <frame><place object="panel"/><place object="panel/fit"/></frame></movie>)",
                             "m");
    gui::Object& panel = object(movie, "panel");
    gui::Object& flag = object(movie, "flag");
    gui::Object& fit = object(movie, "panel/fit");
    fit.connect(idstring("resized"), &flag, idstring("hide"));
    struct Case {
        float width;
        float a_x, b_x, c_width, d_scale;
    };
    const Case cases[] = {
        {800.0f, 760.0f, 380.0f, 260.0f, 1.25f},
        {640.0f, 600.0f, 300.0f, 100.0f, 1.0f},
        {1280.0f, 1240.0f, 620.0f, 740.0f, 2.0f},
        {500.0f, 460.0f, 230.0f, 0.0f, 0.78125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        panel.set_size({c.width, 480.0f});
        flag.show();
        frame();
        EXPECT_TRUE(flag.is_hidden());
        EXPECT_NEAR(object(movie, "panel/a").position().x, c.a_x, 1e-3f);
        EXPECT_NEAR(object(movie, "panel/b").position().x, c.b_x, 1e-3f);
        EXPECT_NEAR(object(movie, "panel/c").size().x, c.c_width, 1e-3f);
        EXPECT_NEAR(object(movie, "panel/d").scale_x(), c.d_scale, 1e-4f);
    }
    // The same size places nothing; showing the layout again places at once.
    flag.show();
    frame();
    EXPECT_FALSE(flag.is_hidden());
    fit.hide();
    fit.show();
    EXPECT_TRUE(flag.is_hidden());
}

// A reference size of 0 on an axis has no growth to follow: whatever the
// parent's size, the objects keep the values the rule gives them there,
// whether its second state is written out or made by "grow".
TEST_F(GuiLayoutTest, AZeroReferenceAxisKeepsTheRulesValues) {
    gui::Movie& movie = play(R"(<movie name="m"><sprite name="panel" size="640 480"/>
        <rect name="a"/><rect name="d"/>
        <layout name="fit" size="0 480">
          <item object="a" at="10 20" at2="30 20"/><item object="d" scale="1 1" x="grow"/>
        </layout>
        <frame><place object="panel"/><place object="panel/fit"/></frame></movie>)",
                             "m");
    gui::Object& panel = object(movie, "panel");
    for (const float width : {640.0f, 0.0f, 1280.0f}) {
        SCOPED_TRACE(width);
        panel.set_size({width, 480.0f});
        frame();
        EXPECT_NEAR(object(movie, "panel/a").position().x, 10.0f, 1e-4f);
        EXPECT_NEAR(object(movie, "panel/d").scale_x(), 1.0f, 1e-4f);
    }
}

TEST_F(GuiLayoutTest, ALayoutInTheMovieItselfPlacesOnce) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="r"/>
        <layout name="fit"><item object="r" scale="1 1" x="grow" y="bottom" at="0 0"/></layout>
        <frame><place object="fit"/><place object="r"/></frame></movie>)",
                             "m");
    // At the reference size the first state holds.
    gui::Object& r = object(movie, "r");
    EXPECT_NEAR(r.scale_x(), 1.0f, 1e-5f);
    EXPECT_NEAR(r.position().y, 0.0f, 1e-5f);
    r.set_position(5.0f, 5.0f, 0.0f);
    frame();
    EXPECT_EQ(r.position().y, 5.0f);
    // Layouts go first in the movie's list.
    EXPECT_EQ(movie.objects().front(), &object(movie, "fit"));
}

// A rule's object is made on demand; its first frame may destroy the
// layout's parent and the layout with it: the layout stops there.
class GuiLayoutScriptTest : public test::GuiScriptTest {};

TEST_F(GuiLayoutScriptTest, ARuleWhoseObjectDestroysTheLayoutEndsTheLayout) {
    int kills = 0;
    run_script = [&](const std::string&) {
        ++kills;
        gui::running_movie()->destroy("panel");
    };
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
        <rect name="r"/><sprite name="panel" size="640 480"/>
        <layout name="fit"><item object="s" at="1 1"/><item object="r" at="2 2"/></layout>
        <frame><place object="kill"/><place object="panel"/><place object="panel/fit"/><place object="r"/></frame>
    </movie>)",
                             "m");
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(movie.find_child("panel"), nullptr);
    // The frame goes on after the layout.
    EXPECT_FALSE(object(movie, "r").is_hidden());
    frame();
}

}  // namespace
}  // namespace kvr
