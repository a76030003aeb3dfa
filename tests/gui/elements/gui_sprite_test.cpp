// Sprites in movies: their own reel from construction, kept while hidden,
// driven by script arguments and slots; children below the align node,
// layouts updated first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "gui/elements/gui_sprite.h"
#include "gui/framework/movie_definition.h"
#include "gui/gui_test_support.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;

// Frames 0 to 4 of the sprite "s"; frame n places "r" at x = n. Frame 3
// is labelled "three".
const char* const sprite_movie = R"(<movie name="m"><rect name="r"/>
    <sprite name="s" size="100 50" align="0.5 0.5">
      <frame><place object="r" at="0 0 0"/></frame><frame><place object="r" at="1 0 0"/></frame>
      <frame><place object="r" at="2 0 0"/></frame><frame name="three"><place object="r" at="3 0 0"/></frame>
      <frame><place object="r" at="4 0 0"/></frame>
    </sprite>
    <frame><place object="s"/></frame></movie>)";

class GuiSpriteTest : public test::GuiTest {
protected:
    gui::Sprite& sprite(gui::Movie& movie) { return static_cast<gui::Sprite&>(object(movie, "s")); }
};

TEST_F(GuiSpriteTest, ItsReelRunsFromItsMakingAndWaitsWhileHidden) {
    gui::Movie& movie = play(sprite_movie, "m");
    gui::Sprite& s = sprite(movie);
    // Frame 0 ran as it was made: "r" is its child, below the align node.
    gui::Object& r = object(movie, "s/r");
    EXPECT_FALSE(r.is_hidden());
    ASSERT_EQ(s.children_in_order().size(), 1u);
    frame();
    EXPECT_EQ(s.frame(), 1);
    EXPECT_EQ(r.position().x, 1.0f);
    s.hide();
    frame();
    frame();
    EXPECT_EQ(s.frame(), 1);
    s.show();
    frame();
    EXPECT_EQ(s.frame(), 2);
    // Its contents are offset by minus size times alignment.
    const Vector3 origin = s.content_to_world({0.0f, 0.0f, 0.0f});
    const Vector3 offset = s.local_to_world({-50.0f, -25.0f, 0.0f});
    EXPECT_NEAR(origin.x, offset.x, 1e-3f);
    EXPECT_NEAR(origin.y, offset.y, 1e-3f);
    EXPECT_EQ(s.width(), 100.0f);
}

TEST_F(GuiSpriteTest, FrameArgumentsAndSlotsDriveItsPlayer) {
    gui::Movie& movie = play(sprite_movie, "m");
    gui::Sprite& s = sprite(movie);
    struct Case {
        ScriptValue argument;
        std::int32_t frame;
    };
    const Case cases[] = {
        {ScriptValue::from_number(2.9f), 2},
        {ScriptValue::from_number(-0.5f), 0},
        {ScriptValue::from_string("three"), 3},
    };
    s.pause();
    for (const Case& c : cases) {
        s.goto_frame({c.argument});
        frame();
        EXPECT_EQ(s.frame(), c.frame);
    }
    EXPECT_TRUE(s.trigger_slot(idstring("rewind"), nullptr));
    EXPECT_TRUE(s.trigger_slot(idstring("pause"), nullptr));
    frame();
    EXPECT_EQ(s.frame(), 0);
    s.play_to_frame({ScriptValue::from_string("three")});
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(s.frame(), 3);
    EXPECT_TRUE(s.trigger_slot(idstring("play"), nullptr));
    EXPECT_FALSE(s.trigger_slot(idstring("show"), nullptr));
    EXPECT_FALSE(s.trigger_slot(idstring("other"), nullptr));
    EXPECT_TRUE(s.reel_player().playing());

    // Frame numbers at the ends of the floats stop at the ends of the range,
    // and playing on from there stays there; not a number is a script error
    // and moves nothing.
    const std::int32_t last = std::numeric_limits<std::int32_t>::max();
    const std::int32_t first = std::numeric_limits<std::int32_t>::min();
    const struct {
        float number;
        std::int32_t frame;
    } ends[] = {{1e30f, last}, {std::numeric_limits<float>::max(), last}, {INFINITY, last},
                {-1e30f, first}, {-INFINITY, first}};
    for (const auto& end : ends) {
        s.goto_frame({ScriptValue::from_number(end.number)});
        frame();
        EXPECT_EQ(s.frame(), end.frame) << end.number;
        s.play(end.number < 0.0f);
        frame();
        EXPECT_EQ(s.frame(), end.frame) << end.number;
        s.play_to_frame({ScriptValue::from_number(end.number)});
        frame();
        frame();
        EXPECT_FALSE(s.reel_player().playing() && end.number > 0.0f) << end.number;
    }
    s.goto_frame({ScriptValue::from_number(1.0f)});
    frame();
    EXPECT_THROW(s.goto_frame({ScriptValue::from_number(NAN)}), std::exception);
    s.pause();
    frame();
    EXPECT_EQ(s.frame(), 1);
}

// Scripts of the triggers that frames fire, by the trigger's text.
class GuiSpriteScriptTest : public GuiSpriteTest {
protected:
    struct Program final : gui::TriggerProgram {
        Program(GuiSpriteScriptTest& test_, std::string text_) : test(test_), text(std::move(text_)) {}
        void run() override { test.run_script(text); }
        GuiSpriteScriptTest& test;
        std::string text;
    };
    GuiSpriteScriptTest() {
        gui::MovieResources::script_compiler() = [this](const std::string& text) {
            return std::make_unique<Program>(*this, text);
        };
    }
    ~GuiSpriteScriptTest() override { gui::MovieResources::script_compiler() = nullptr; }

    std::function<void(const std::string&)> run_script = [](const std::string&) {};
};

// A one-shot clip removes itself from its last frame: the frame's later
// actions and the sprite's update stop with it, and the others go on.
TEST_F(GuiSpriteScriptTest, AClipThatDestroysItselfFromAFrameEndsThere) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="r"/><rect name="after"/>
        <trigger name="end" type="script">end</trigger>
        <sprite name="s"><frame/><frame><trigger_slot object="/end" slot="trigger"/>
          <place object="/r" at="9 0 0"/></frame></sprite>
        <frame><place object="end"/><place object="s"/><place object="r"/><place object="after"/></frame>
    </movie>)",
                             "m");
    const gui::Object* const s = &object(movie, "s");
    int runs = 0;
    run_script = [&](const std::string&) {
        ++runs;
        movie.destroy("s");
    };
    frame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(std::count(movie.objects().begin(), movie.objects().end(), s), 0);
    EXPECT_EQ(object(movie, "r").position().x, 0.0f);
    frame();
}

// A clip placed by another's frame destroys that other from its own first
// frame, before it was entered there: it goes with it, and the frame ends.
TEST_F(GuiSpriteScriptTest, AClipWhoseFirstFrameDestroysItsParentGoesToo) {
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="end" type="script">end</trigger>
        <sprite name="s"><frame><trigger_slot object="/end" slot="trigger"/></frame></sprite>
        <sprite name="holder"><frame/><frame><place object="s"/></frame></sprite>
        <frame><place object="end"/><place object="holder"/></frame>
    </movie>)",
                             "m");
    const gui::Object* const holder = &object(movie, "holder");
    int runs = 0;
    run_script = [&](const std::string&) {
        if (runs++ == 0) movie.destroy("holder");
    };
    frame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(std::count(movie.objects().begin(), movie.objects().end(), holder), 0);
    frame();
}

}  // namespace
}  // namespace kvr
