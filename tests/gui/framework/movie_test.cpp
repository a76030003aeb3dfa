// Movies on a workspace: the reel at 30 frames a second with its labels,
// jumps, targets and directions; what each frame action does; tweens
// played frame by frame; the top-level list, callbacks and the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/elements/gui_bitmap.h"
#include "gui/elements/gui_line.h"
#include "gui/elements/gui_text.h"
#include "gui/gui_test_support.h"
#include "gui/reels/frame_action.h"
#include "gui/reels/gui_trigger.h"

namespace kvr {
namespace {

using script::idstring;

// Frames 0 to 9, labelled "l0" to "l9"; frame n places "r" at x = n and
// shows "sn".
std::string counting_movie() {
    std::string text = R"(<movie name="count"><rect name="r"/>)";
    for (int n = 0; n < 10; ++n) text += "<rect name=\"s" + std::to_string(n) + "\"/>";
    for (int n = 0; n < 10; ++n) {
        text += "<frame name=\"l" + std::to_string(n) + "\"><place object=\"r\" at=\"" + std::to_string(n) +
                " 0 0\"/><place object=\"s" + std::to_string(n) + "\"/></frame>";
    }
    return text + "</movie>";
}

class MovieTest : public test::GuiTest {
protected:
    // The frames whose actions ran since the last call, in frame order.
    std::set<int> frames_run(gui::Movie& movie) {
        std::set<int> run;
        for (int n = 0; n < 10; ++n) {
            gui::Object& shown = object(movie, ("s" + std::to_string(n)).c_str());
            if (!shown.is_hidden()) run.insert(n);
            shown.hide();
        }
        return run;
    }
};

TEST_F(MovieTest, TheReelRunsTheFramesItReaches) {
    struct Case {
        const char* name;
        int from;
        std::function<void(gui::ReelPlayer&)> command;
        int updates;
        std::set<int> run;
        int frame_after;
        bool playing_after;
    };
    const Case cases[] = {
        {"play on", 2, [](gui::ReelPlayer& p) { p.play(false); }, 2, {3, 4}, 4, true},
        {"play backwards", 2, [](gui::ReelPlayer& p) { p.play(true); }, 2, {1, 0}, 0, true},
        {"to frame", 2, [](gui::ReelPlayer& p) { p.play_to_frame(5); }, 5, {3, 4, 5}, 5, false},
        {"back to frame", 4, [](gui::ReelPlayer& p) { p.play_back_to_frame(1); }, 5, {3, 2, 1}, 1, false},
        {"by -2", 4, [](gui::ReelPlayer& p) { p.play_by(-2); }, 5, {3, 2}, 2, false},
        {"by 3", 4, [](gui::ReelPlayer& p) { p.play_by(3); }, 5, {5, 6, 7}, 7, false},
        {"to label", 2, [](gui::ReelPlayer& p) { p.play_to_label(idstring("l4")); }, 5, {3, 4}, 4, false},
        {"goto stopped", 2, [](gui::ReelPlayer& p) { p.goto_frame(7); }, 2, {7}, 7, false},
        {"goto label", 2, [](gui::ReelPlayer& p) { p.goto_label(idstring("l6")); }, 1, {6}, 6, false},
        {"missing label", 2, [](gui::ReelPlayer& p) { p.goto_label(idstring("none")); }, 1, {}, 2, false},
        {"misspelt label", 2, [](gui::ReelPlayer& p) { p.play_to_label(idstring("l5x")); }, 1, {}, 2, false},
        // A target equal to the current frame is passed over.
        {"to current", 2, [](gui::ReelPlayer& p) { p.play_to_frame(2); }, 2, {3, 4}, 4, true},
        // Past the end: nothing runs, the number keeps going.
        {"past the end", 8, [](gui::ReelPlayer& p) { p.play(false); }, 3, {9}, 11, true},
    };
    gui::Movie& movie = play(counting_movie(), "count");
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        gui::ReelPlayer& player = movie.player();
        player.goto_frame(c.from);
        player.pause();
        frame();
        frames_run(movie);
        c.command(player);
        for (int i = 0; i < c.updates; ++i) frame();
        EXPECT_EQ(frames_run(movie), c.run) << c.name;
        EXPECT_EQ(player.current_frame(), c.frame_after) << c.name;
        EXPECT_EQ(player.playing(), c.playing_after) << c.name;
    }
    // A label the reel lacks is said, with the one meant when near.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] No frame label \"none\" in the reel; it stays where it is\n"
              "[GUI] No frame label \"l5x\" in the reel; it stays where it is (did you mean l5?)\n");
}

TEST_F(MovieTest, MovieFramesComeAtThirtyASecondOfTheWorkspaceClock) {
    gui::Movie& movie = play(counting_movie(), "count");
    EXPECT_EQ(movie.frame(), 0);
    EXPECT_EQ(object(movie, "r").position().x, 0.0f);
    frame(0.1f);  // 3 frames at once: the fraction carried is exactly 1
    EXPECT_EQ(movie.frame(), 2);
    frame(0.05f);  // between 1/35 and 1/15 s: one frame
    EXPECT_EQ(movie.frame(), 3);
    frame(0.0f);
    EXPECT_EQ(movie.frame(), 3);
    // While playing, a jump replaces the step; the step after goes on.
    frames_run(movie);
    movie.player().goto_frame(7);
    frame();
    EXPECT_EQ(frames_run(movie), std::set<int>({7}));
    frame();
    EXPECT_EQ(movie.frame(), 8);
}

TEST_F(MovieTest, ScriptFrameArgumentsAreNumbersOrLabels) {
    gui::Movie& movie = play(counting_movie(), "count");
    movie.pause();
    movie.goto_frame({script::ScriptValue::from_number(3.9f)});
    frame();
    EXPECT_EQ(movie.frame(), 3);
    // Digits in a string are a label: there is none.
    movie.goto_frame({script::ScriptValue::from_string("6")});
    frame();
    EXPECT_EQ(movie.frame(), 3);
    movie.goto_frame({script::ScriptValue::from_string("l5")});
    frame();
    EXPECT_EQ(movie.frame(), 5);
    movie.goto_frame({});
    movie.play_back_to_frame({script::ScriptValue::from_number(3.0f)});
    frame();
    frame();
    EXPECT_EQ(movie.frame(), 3);
    EXPECT_FALSE(movie.player().playing());
}

// Frame numbers from scripts and files may lie at the ends of the integer
// range: the reel stops there rather than stepping past it.
TEST_F(MovieTest, FrameNumbersAtTheEndsOfTheRange) {
    constexpr std::int32_t last = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t first = std::numeric_limits<std::int32_t>::min();
    gui::Movie& movie = play(counting_movie(), "count");
    movie.goto_frame({script::ScriptValue::from_number(3e9f)});
    frame();
    EXPECT_EQ(movie.frame(), last);
    frame();
    EXPECT_EQ(movie.frame(), last);
    movie.play_back_to_frame({script::ScriptValue::from_number(-3e9f)});
    frame();
    EXPECT_EQ(movie.frame(), last - 1);
    EXPECT_THROW(movie.goto_frame({script::ScriptValue::from_number(std::nanf(""))}), script::TSError);
    // Played on past either end, the reel stays there.
    movie.goto_frame({script::ScriptValue::from_number(-1e10f)});
    movie.player().play(true);
    frame();
    frame();
    EXPECT_EQ(movie.frame(), first);
    struct Case {
        std::int32_t from, delta;
    };
    for (const Case c : {Case{5, last}, Case{-5, first}, Case{last, 1}}) {
        gui::ReelPlayer& player = movie.player();
        player.goto_frame(c.from);
        frame();
        player.play_by(c.delta);
        frame();
        EXPECT_EQ(player.current_frame(), c.from == last ? last : c.from + (c.delta > 0 ? 1 : -1)) << c.from;
        // At the end of the range the target is reached at once.
        EXPECT_EQ(player.playing(), c.from != last) << c.from;
    }
}

// One movie per case: frame 0 holds the actions, then the check.
TEST_F(MovieTest, EachFrameActionKind) {
    struct Case {
        const char* name;
        const char* frame;
        std::function<void(gui::Movie&)> check;
    };
    const char* objects = R"(<rect name="a"/><rect name="b" at="1 2 3"/><rect name="t"/>)";
    const Case cases[] = {
        {"place shows and sets",
         R"(<place object="a" at="10 20 30" rotation="90" scale="2" alpha="128" color="255 0 0"/>)",
         [](gui::Movie& m) {
             gui::Object& a = object(m, "a");
             EXPECT_FALSE(a.is_hidden());
             EXPECT_EQ(a.position().x, 10.0f);
             EXPECT_NEAR(a.rotation_degrees(), 90.0f, 1e-3f);
             EXPECT_NEAR(a.scale_x(), 2.0f, 1e-5f);
             EXPECT_NEAR(a.alpha(), 128.0f, 1e-3f);
             EXPECT_NEAR(a.red(), 255.0f, 1e-3f);
             EXPECT_NEAR(a.green(), 0.0f, 1e-3f);
         }},
        {"set keeps hidden; axes", R"(<set_bitmap object="b" at="10 20 30" axes="x"/>)",
         [](gui::Movie& m) {
             gui::Object& b = object(m, "b");
             EXPECT_TRUE(b.is_hidden());
             EXPECT_EQ(b.position().x, 10.0f);
             EXPECT_EQ(b.position().y, 2.0f);
             EXPECT_EQ(b.position().z, 3.0f);
         }},
        {"remove", R"(<place object="a"/><remove object="a"/><remove object="nothing"/>)",
         [](gui::Movie& m) { EXPECT_TRUE(object(m, "a").is_hidden()); }},
        {"children_of reaches grandchildren",
         R"(<place object="a/b/t"/><remove object="a/b/t"/><place children_of="a"/>)",
         [](gui::Movie& m) {
             EXPECT_FALSE(object(m, "a/b").is_hidden());
             EXPECT_FALSE(object(m, "a/b/t").is_hidden());
             EXPECT_TRUE(object(m, "a").is_hidden());
         }},
        {"object and children_of", R"(<place object="a/b"/><remove object="a" children_of="a"/>)",
         [](gui::Movie& m) {
             EXPECT_TRUE(object(m, "a").is_hidden());
             EXPECT_TRUE(object(m, "a/b").is_hidden());
         }},
        {"set_size", R"(<set_size object="a" size="3 4"/>)",
         [](gui::Movie& m) {
             EXPECT_EQ(object(m, "a").size().x, 3.0f);
             EXPECT_EQ(object(m, "a").size().y, 4.0f);
         }},
        {"connect and emit",
         R"(<place object="t"/><connect object="a" to="t" signal="go" slot="hide"/><emit object="a" signal="go"/>)",
         [](gui::Movie& m) { EXPECT_TRUE(object(m, "t").is_hidden()); }},
        {"disconnect",
         R"(<place object="t"/><connect object="a" to="t" signal="go" slot="hide"/><disconnect object="a" signal="go"/><emit object="a" signal="go"/>)",
         [](gui::Movie& m) { EXPECT_FALSE(object(m, "t").is_hidden()); }},
        {"trigger_slot", R"(<place object="t"/><trigger_slot object="t" slot="hide"/>)",
         [](gui::Movie& m) { EXPECT_TRUE(object(m, "t").is_hidden()); }},
        {"clone under a parent", R"(<clone object="b" name="a/copy"/>)",
         [](gui::Movie& m) {
             gui::NamespaceElement* copy = m.name_space_root().find_element("a", nullptr)->find_child("copy");
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(copy->object()->type(), idstring("b"));
             EXPECT_TRUE(copy->object()->is_hidden());
         }},
        {"player actions: the label wins", R"(<pause/><goto_frame number="1" name="end"/>)",
         [](gui::Movie& m) {
             EXPECT_FALSE(m.player().playing());
             EXPECT_EQ(m.frame(), 2);
         }},
        {"play to a frame", R"(<play to="2"/>)",
         [](gui::Movie& m) {
             EXPECT_FALSE(m.player().playing());
             EXPECT_EQ(m.frame(), 2);
         }},
        // A number that no 32-bit frame holds does not read as one: it is a
        // label, which no frame has.
        {"play to a number past the range", R"(<pause/><play to="99999999999"/>)",
         [](gui::Movie& m) { EXPECT_FALSE(m.player().playing()); }},
        {"play by delta ignores backwards", R"(<play delta="2" backwards="true"/>)",
         [](gui::Movie& m) {
             EXPECT_EQ(m.frame(), 2);
             EXPECT_FALSE(m.player().playing());
         }},
        {"a player action on an object without a player", R"(<pause object="a"/>)",
         [](gui::Movie& m) { EXPECT_TRUE(m.player().playing()); }},
        {"track_mouse", R"(<place object="a" at="0.25 0.75 0" track_mouse="true"/>)",
         [](gui::Movie& m) {
             ASSERT_EQ(m.mouse_trackers().size(), 1u);
             // The first tracker brings the pointer to itself.
             EXPECT_NEAR(m.workspace().mouse_pos_local().x, 0.25f, 1e-5f);
             EXPECT_NEAR(m.workspace().mouse_pos_local().y, 0.75f, 1e-5f);
         }},
        {"mouse_visibility",
         R"(<place object="a" mouse_visibility="over"/><place object="t" mouse_visibility="up"/>)",
         [](gui::Movie& m) {
             m.workspace().set_mouse_pos_local({0.5f, 0.5f, 0.0f});
             // No button is active: "over" hides, "up" shows.
             EXPECT_TRUE(object(m, "a").is_hidden());
             EXPECT_FALSE(object(m, "t").is_hidden());
         }},
    };
    for (const Case& c : cases) {
        const std::string movie = std::string("<movie name=\"case\">") + objects + "<frame>" + c.frame +
                                  "</frame><frame/><frame name=\"end\"/></movie>";
        gui::Movie& m = play(movie, "case");
        frame();
        frame();
        SCOPED_TRACE(c.name);
        c.check(m);
        gui.clear_workspaces();
    }
}

TEST_F(MovieTest, ATweenPlacesItsObjectFrameByFrame) {
    gui::Movie& movie = play(R"(<movie name="tween"><rect name="a"/>
        <frame><tween_start object="a" at="0 0 0" alpha="0"/></frame>
        <frame skip="2"/>
        <frame><tween_end object="a" at="100 0 0" alpha="255"/></frame></movie>)",
                             "tween");
    for (float x : {0.0f, 25.0f, 50.0f, 75.0f, 100.0f}) {
        gui::Object& a = object(movie, "a");
        EXPECT_FALSE(a.is_hidden());
        EXPECT_FLOAT_EQ(a.position().x, x);
        EXPECT_NEAR(a.alpha(), x * 2.55f, 1e-3f);
        frame();
    }
}

TEST_F(MovieTest, TopLevelObjectsAndTheirEnd) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="a"/><rect name="b"/>
        <frame><place object="a"/><place object="b" track_mouse="true"/></frame></movie>)",
                             "m");
    ASSERT_EQ(movie.objects().size(), 2u);
    EXPECT_EQ(movie.objects()[0], &object(movie, "a"));
    // A destroyed object leaves every list of the movie.
    movie.destroy("b");
    EXPECT_EQ(movie.objects().size(), 1u);
    EXPECT_TRUE(movie.mouse_trackers().empty());
    EXPECT_EQ(movie.get_object("b/nothing/else"), nullptr);
    EXPECT_EQ(movie.clone(idstring("nothing"), "c"), nullptr);
    // The movie's objects hang on the workspace's layer, and leave it as they go.
    gui::Object& a = object(movie, "a");
    EXPECT_EQ(a.workspace_object()->parent(), &movie.workspace().layer());
    movie.destroy("a");
    EXPECT_EQ(a.workspace_object()->parent(), nullptr);
}

// Layouts go before the other top-level objects, the last made first. The
// first object to follow the pointer brings the pointer to itself, a later
// one does not; each pointer move shows the "over" objects while a button is
// active and the "up" ones while none is.
TEST_F(MovieTest, LayoutsGoFirstAndThePointerComesToTheFirstTracker) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="r"/><layout name="la"/><layout name="lb"/>
        <rect name="first" at="0.25 0.5" track_mouse="true"/><rect name="second" at="0.75 0.75" track_mouse="true"/>
        <rect name="over" mouse_visibility="over"/><rect name="up" mouse_visibility="up"/>
        <frame><place object="r"/><place object="la"/><place object="lb"/><place object="first"/>
          <place object="second"/><place object="over"/><place object="up"/></frame></movie>)",
                             "m");
    ASSERT_GE(movie.objects().size(), 3u);
    EXPECT_EQ(movie.objects()[0], &object(movie, "lb"));
    EXPECT_EQ(movie.objects()[1], &object(movie, "la"));
    EXPECT_EQ(movie.objects()[2], &object(movie, "r"));

    ASSERT_EQ(movie.mouse_trackers().size(), 2u);
    EXPECT_NEAR(movie.workspace().mouse_pos_local().x, 0.25f, 1e-5f);
    EXPECT_NEAR(movie.workspace().mouse_pos_local().y, 0.5f, 1e-5f);
    movie.set_mouse_pos(movie.workspace().layer().local_to_world({0.5f, 0.125f, 0.0f}));
    EXPECT_NEAR(object(movie, "second").position().x, 0.5f, 1e-5f);
    EXPECT_NEAR(object(movie, "second").position().y, 0.125f, 1e-5f);
    ASSERT_EQ(movie.active_button(), nullptr);
    EXPECT_TRUE(object(movie, "over").is_hidden());
    EXPECT_FALSE(object(movie, "up").is_hidden());
}

// A path whose part names neither an object there nor a definition is said;
// one that names a definition makes its object, without a word.
TEST_F(MovieTest, GetObjectSaysAPartThatNamesNothing) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="frame"/><rect name="b"/></movie>)", "m");
    const struct {
        const char* path;
        bool found;
        const char* said;
    } cases[] = {
        {"frame", true, ""},
        {"b", true, ""},
        {"frmae", false,
         "[GUI] get_object: No object or definition \"frmae\" in the movie \"m\"; the answer is void (did "
         "you mean "
         "frame?)\n"},
        {"frame/label", false,
         "[GUI] get_object: No object or definition \"label\" in the path \"frame/label\" of the movie "
         "\"m\"; the answer "
         "is void\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(movie.get_object(c.path) != nullptr, c.found);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

// An action's name that names nothing when it runs is said once for the
// action (however often its frame runs), with the name meant; right names,
// and names of definitions made on demand, say nothing.
TEST_F(MovieTest, AnActionsNameOfNothingIsSaidOnce) {
    const char* objects =
        R"(<rect name="score"/><trigger name="ring"/><button name="ok"/><button name="no"/>)";
    const struct {
        const char* action;
        const char* said;
    } cases[] = {
        {R"(<place object="score"/><place object="ok"/><set_button object="ok" trigger="ring" left="no"/>)",
         ""},
        {R"(<place object="scroe"/>)",
         "[GUI] ui/movies.xml(1): object=\"scroe\" names no object or definition of the movie \"case\"; the "
         "place action does "
         "nothing (did you mean score?)\n"},
        {R"(<place object="score/lable"/>)",
         "[GUI] ui/movies.xml(1): object=\"score/lable\" names nothing: \"lable\" is no object or definition "
         "of the movie \"case\"; "
         "the place action does nothing\n"},
        {R"(<remove children_of="scor"/>)",
         "[GUI] ui/movies.xml(1): children_of=\"scor\" names no object or definition of the movie \"case\"; "
         "the remove action does "
         "nothing (did you mean score?)\n"},
        {R"(<set_button object="ok" trigger="rign"/>)",
         "[GUI] ui/movies.xml(1): trigger=\"rign\" names no object or definition of the movie \"case\"; the "
         "button keeps the "
         "trigger it had (did you mean ring?)\n"},
        {R"(<set_button object="ok" trigger="score"/>)",
         "[GUI] ui/movies.xml(1): trigger=\"score\" names an object that is no trigger; the button keeps the "
         "trigger it had\n"},
        {R"(<set_button object="ok" up="score"/>)",
         "[GUI] ui/movies.xml(1): up=\"score\" names an object that is no button; the button has no "
         "neighbour there\n"},
        {R"(<goto_frame name="ned"/>)",
         "[GUI] ui/movies.xml(1): name=\"ned\" names no frame label of the reel; the goto_frame action does "
         "nothing (did you mean "
         "end?)\n"},
        {R"(<play to="edn"/>)",
         "[GUI] ui/movies.xml(1): to=\"edn\" names no frame label of the reel; the play action does nothing "
         "(did you mean end?)\n"},
        {R"(<connect object="score" signal="s" to="okk" slot="show"/>)",
         "[GUI] ui/movies.xml(1): to=\"okk\" names no object or definition of the movie \"case\"; the "
         "connect action does nothing "
         "(did you mean ok?)\n"},
        {R"(<set_slot object="score" slot="x" trigger="rnig"/>)",
         "[GUI] ui/movies.xml(1): trigger=\"rnig\" names no object or definition of the movie \"case\"; the "
         "slot \"x\" runs no "
         "trigger (did you mean ring?)\n"},
        {R"(<clone object="scroe" name="copy"/>)",
         "[GUI] ui/movies.xml(1): object=\"scroe\" names no definition of the movie \"case\"; the clone "
         "action makes nothing (did "
         "you mean score?)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string movie = std::string("<movie name=\"case\">") + objects + "<frame>" + c.action +
                                  "</frame><frame name=\"end\"><goto_frame number=\"0\"/></frame></movie>";
        testing::internal::CaptureStderr();
        play(movie, "case");
        for (int i = 0; i < 6; ++i) frame();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        gui.clear_workspaces();
    }
}

// Placing the pointer for a new tracker shows a layout, whose rule's object
// is made and may destroy the object the action was setting: the action
// ends there and lists nothing gone.
class MovieScriptTest : public test::GuiScriptTest {};

TEST_F(MovieScriptTest, AnActionWhosePointerPlacingDestroysItsTargetEnds) {
    run_script = [](const std::string&) { gui::running_movie()->destroy("r"); };
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
        <layout name="fit" mouse_visibility="up"><item object="s" at="1 1"/></layout><rect name="r"/>
        <frame><place object="kill"/><remove object="fit"/>
          <set_text object="r" track_mouse="true" mouse_visibility="over"/></frame></movie>)",
                             "m");
    EXPECT_EQ(movie.find_child("r"), nullptr);
    EXPECT_TRUE(movie.mouse_trackers().empty());
    ASSERT_EQ(movie.mouse_visibility_objects().size(), 1u);
    EXPECT_EQ(movie.mouse_visibility_objects()[0], &object(movie, "fit"));
    frame();
    movie.set_mouse_pos({0.5f, 0.5f, 0.0f});
}

// A frame whose script ends the movie (its workspace goes) runs none of its
// later actions on the ended movie.
TEST_F(MovieScriptTest, AFrameStopsWithTheMovieItsScriptEnded) {
    run_script = [this](const std::string&) { gui.clear_workspaces(); };
    load(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <frame><trigger_slot object="kill" slot="trigger"/><pause/></frame></movie>)");
    gui::Movie* movie = screen().play(idstring("m"));
    ASSERT_NE(movie, nullptr);
    frame(0.0f);
    EXPECT_TRUE(movie->ended());
    EXPECT_TRUE(movie->player().playing()) << "the ended movie's reel was paused";
}

// A player action whose target's making ends the element it runs for
// drives nothing.
TEST_F(MovieScriptTest, APlayerActionWhoseTargetsMakingEndsItsElementDrivesNothing) {
    run_script = [](const std::string&) { gui::running_movie()->destroy("host"); };
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <sprite name="victim"><frame><trigger_slot object="/kill" slot="trigger"/></frame><frame/></sprite>
        <sprite name="host"><frame/><frame><pause object="/victim"/></frame></sprite>
        <frame><place object="kill"/><place object="host"/></frame></movie>)",
                             "m");
    frame();
    EXPECT_EQ(movie.find_child("host"), nullptr);
    const auto* victim = dynamic_cast<gui::ReelPlayer*>(object(movie, "victim").player());
    ASSERT_NE(victim, nullptr);
    EXPECT_TRUE(victim->playing()) << "paused for an ended host";
}

// The same for each element's own set action: what its pointer placing
// ended is left alone (the ended element is still in memory to look at)
// and makes nothing.
TEST_F(MovieScriptTest, AnElementsSetActionStopsWithTheTargetItsPointerPlacingEnded) {
    struct Case {
        const char* target;  // the definition of "t"
        const char* action;  // on "t", tracking the pointer
        std::function<void(gui::Movie&, gui::Object&)> check;
    };
    const Case cases[] = {
        {R"(<text name="t" text="old"/>)", R"(<set_text object="t" text="new" caret="c")",
         [](gui::Movie& m, gui::Object& t) {
             EXPECT_EQ(static_cast<gui::Text&>(t).text(), "old");
             EXPECT_EQ(m.find_child("c"), nullptr) << "a caret made for an ended field";
         }},
        {R"(<line name="t" to="1 0 0"/>)", R"(<set_line object="t" to="5 6 0")",
         [](gui::Movie&, gui::Object& t) { EXPECT_EQ(static_cast<gui::Line&>(t).to().x, 1.0f); }},
        {R"(<bitmap name="t"/>)", R"(<set_bitmap object="t" texture="ui/late.tga")",
         [](gui::Movie&, gui::Object& t) {
             EXPECT_EQ(static_cast<gui::Bitmap&>(t).texture_name(), idstring());
             EXPECT_FALSE(MovieLibrary::instance().has_texture(idstring("ui/late.tga")));
         }},
    };
    run_script = [](const std::string&) { gui::running_movie()->destroy("t"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        gui::Movie& movie =
            play(std::string(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
            <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
            <layout name="fit" mouse_visibility="up"><item object="s" at="1 1"/></layout>
            <rect name="c"/>)") +
                     c.target +
                     R"(<frame><place object="kill"/><remove object="fit"/><remove object="t"/></frame>
              <frame>)" +
                     c.action + R"( track_mouse="true"/></frame></movie>)",
                 "m");
        gui::Object& target = object(movie, "t");
        frame();
        ASSERT_EQ(movie.find_child("t"), nullptr) << "the pointer's placing ended it";
        c.check(movie, target);
        gui.clear_workspaces();
    }
}

// A callback object whose members are native functions, by name; calls are
// logged with the name of the movie given as the last argument.
class Callbacks final : public script::ScriptClass {
public:
    static Callbacks& instance() {
        static Callbacks* const object = new Callbacks;
        return *object;
    }
    script::ScriptValue value() { return make_value(0); }
    bool to_bool(std::uint32_t) override { return true; }
    bool has_member(std::uint32_t, idstring member) override { return index(member) != 0; }
    script::ScriptValue get_member(std::uint32_t, idstring member, bool) override {
        const std::uint32_t found = index(member);
        return found != 0 ? make_value(found) : script::ScriptValue();
    }
    script::ScriptValue call(std::uint32_t payload, script::ArgumentList& arguments) override {
        return run(members[payload - 1].first, arguments);
    }
    script::ScriptValue call_method(std::uint32_t, idstring method,
                                    script::ArgumentList& arguments) override {
        return run(method, arguments);
    }
    std::string type_name(std::uint32_t) override { return "<callbacks>"; }

    std::vector<std::pair<idstring, std::function<script::ScriptValue()>>> members;
    std::vector<std::string> log;
    std::vector<script::ScriptValue> last_arguments;

private:
    std::uint32_t index(idstring member) const {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].first == member) return static_cast<std::uint32_t>(i + 1);
        return 0;
    }
    script::ScriptValue run(idstring member, script::ArgumentList& arguments) {
        const auto* movie =
            arguments.empty()
                ? nullptr
                : static_cast<const gui::Movie*>(arguments.back().cast_to(gui::Movie::class_id));
        log.push_back(member.text() + (movie != nullptr ? " " + movie->definition().name.text() : " -"));
        last_arguments.clear();
        for (const script::ScriptValue& argument : arguments) last_arguments.push_back(argument);
        return members[index(member) - 1].second();
    }
};

// A callback queued by a frame whose own script replaces or stops the
// movie: the calls behind it in the same pass still run (the movie plays
// until the next update), what the old movie queued after it is dropped at
// the swap, and the next movie's first frame calls back as it should.
TEST_F(MovieTest, AQueuedCallbackWhoseScriptReplacesItsMovie) {
    load(R"(<movie name="a"><frame><callback function="first"/><callback function="second"/></frame>
        <frame><callback function="late"/></frame><frame/></movie>
        <movie name="b"><frame><callback function="hello"/></frame></movie>)");
    struct Case {
        const char* name;
        std::function<void(gui::Workspace&)> act;
        std::vector<std::string> log;  // after the second frame
        const char* playing;           // after the second frame
    };
    const Case cases[] = {
        // Played without a callback object, b calls nothing back.
        {"play", [](gui::Workspace& w) { w.play(idstring("b")); }, {"first a", "second a"}, "b"},
        {"play with callback",
         [](gui::Workspace& w) { w.play_with_callback(idstring("b"), Callbacks::instance().value()); },
         {"first a", "second a", "hello b"},
         "b"},
        {"stop", [](gui::Workspace& w) { w.stop(); }, {"first a", "second a"}, ""},
        {"play then stop",
         [](gui::Workspace& w) {
             w.play_with_callback(idstring("b"), Callbacks::instance().value());
             w.stop();
         },
         {"first a", "second a", "hello b"},
         "b"},
        {"nothing", [](gui::Workspace&) {}, {"first a", "second a", "late a"}, "a"},
    };
    Callbacks& callbacks = Callbacks::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::Workspace& workspace = screen();
        callbacks.log.clear();
        callbacks.members = {
            {idstring("first"),
             [&] {
                 c.act(workspace);
                 return script::ScriptValue();
             }},
            {idstring("second"), [] { return script::ScriptValue(); }},
            {idstring("late"), [] { return script::ScriptValue(); }},
            {idstring("hello"), [] { return script::ScriptValue(); }},
        };
        gui::Movie* a = workspace.play_with_callback(idstring("a"), callbacks.value());
        ASSERT_NE(a, nullptr);
        frame();  // a starts and frame 0 queues; the calls run
        frame();  // a's frame 1 queued "late" while it drew in the frame before
        frame();
        EXPECT_EQ(callbacks.log, c.log);
        const gui::Movie* playing = workspace.movie();
        EXPECT_EQ(playing != nullptr ? playing->definition().name.text() : "", c.playing);
        EXPECT_EQ(a->ended(), std::string(c.playing) != "a");
        gui.clear_workspaces();
        script::safe_point();
    }
    callbacks.members.clear();
}

// A callback whose script ends the workspace (and with it the movie and the
// queue): the calls behind it do not run, and nothing touches the ended
// movie; a play_movie whose function ends the movie plays nothing.
TEST_F(MovieTest, ACallbackWhoseScriptEndsItsWorkspace) {
    load(R"(<movie name="a"><frame><callback function="end"/><callback function="after"/></frame>
          <frame/></movie>
        <movie name="p"><frame><play_movie name="b" function="end"/><callback function="after"/></frame>
          <frame/></movie>
        <movie name="b"><frame><callback function="after"/></frame></movie>)");
    Callbacks& callbacks = Callbacks::instance();
    for (const char* name : {"a", "p"}) {
        SCOPED_TRACE(name);
        callbacks.log.clear();
        callbacks.members = {
            {idstring("end"),
             [this] {
                 gui.clear_workspaces();
                 return script::ScriptValue();
             }},
            {idstring("after"), [] { return script::ScriptValue(); }},
        };
        gui::Movie* movie = screen().play_with_callback(idstring(name), callbacks.value());
        ASSERT_NE(movie, nullptr);
        frame();
        frame();
        EXPECT_EQ(callbacks.log, std::vector<std::string>{std::string("end ") + name});
        EXPECT_TRUE(movie->ended());
        script::safe_point();
    }
    callbacks.members.clear();
}

// A callback's arguments: its parameters up to the first missing number,
// then the objects (void for a path of nothing), then the movie. A
// play_movie's method is called at once, and what it answers is the next
// movie's callback object.
TEST_F(MovieTest, CallbackArgumentsAndThePlayMoviesAnswer) {
    load(R"(<movie name="a"><rect name="o"/>
          <frame><callback function="f" parameter1="x" parameter2="y" parameter4="z" object1="o"
            object2="nothing"/><play_movie name="b" function="make"/></frame><frame/></movie>
        <movie name="b"><frame><callback function="hello"/></frame></movie>)");
    Callbacks& callbacks = Callbacks::instance();
    callbacks.log.clear();
    std::vector<script::ScriptValue> f_arguments;
    gui::Movie* a = nullptr;
    bool f_object_was_o = false;
    bool f_movie_was_a = false;
    callbacks.members = {
        {idstring("f"),
         [&] {
             f_arguments = callbacks.last_arguments;
             if (f_arguments.size() == 5) {
                 f_object_was_o = f_arguments[2].cast_to(gui::Object::class_id) == &object(*a, "o");
                 f_movie_was_a = f_arguments[4].cast_to(gui::Movie::class_id) == a;
             }
             return script::ScriptValue();
         }},
        {idstring("make"), [&] { return callbacks.value(); }},
        {idstring("hello"), [] { return script::ScriptValue(); }},
    };
    gui::Workspace& workspace = screen();
    a = workspace.play_with_callback(idstring("a"), callbacks.value());
    // Without the callback object's answer b would call nothing back.
    testing::internal::CaptureStderr();
    frame();
    frame();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(callbacks.log, (std::vector<std::string>{"make a", "f a", "hello b"}));
    ASSERT_EQ(f_arguments.size(), 5u);
    EXPECT_EQ(f_arguments[0].to_string(), "x");
    EXPECT_EQ(f_arguments[1].to_string(), "y");
    EXPECT_TRUE(a->ended());
    EXPECT_TRUE(f_object_was_o) << "object1";
    EXPECT_TRUE(f_arguments[3].is_void()) << "object2";
    EXPECT_TRUE(f_movie_was_a) << "the movie, last";
    callbacks.members.clear();
}

// A callback that asks, twice, for its own workspace's end: the calls
// behind it still run, and the workspace goes at the end of that same
// update, before the frame draws; the second request finds nothing.
TEST_F(MovieTest, ACallbackThatDestroysItsWorkspace) {
    load(R"(<movie name="a"><frame><callback function="end"/><callback function="after"/></frame>
          <frame><callback function="late"/></frame></movie>)");
    Callbacks& callbacks = Callbacks::instance();
    callbacks.log.clear();
    gui::Workspace& doomed = screen();
    gui::Workspace& other = screen();
    callbacks.members = {
        {idstring("end"),
         [&] {
             gui.destroy_workspace(&doomed);
             gui.destroy_workspace(&doomed);
             return script::ScriptValue();
         }},
        {idstring("after"), [] { return script::ScriptValue(); }},
        {idstring("late"), [] { return script::ScriptValue(); }},
    };
    gui::Movie* movie = doomed.play_with_callback(idstring("a"), callbacks.value());
    clock.advance(frame_time);
    gui.update();
    EXPECT_EQ(callbacks.log, (std::vector<std::string>{"end a", "after a"}));
    ASSERT_EQ(gui.workspaces().size(), 1u);
    EXPECT_EQ(gui.workspaces()[0].get(), &other);
    EXPECT_TRUE(movie->ended());
    frame();
    frame();
    EXPECT_EQ(callbacks.log.size(), 2u) << "the ended movie called back";
    callbacks.members.clear();
}

}  // namespace
}  // namespace kvr
