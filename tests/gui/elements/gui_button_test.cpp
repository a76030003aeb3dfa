// Buttons in running movies: their states and signals by mode, pressed by
// a pad and by the pointer; the manager's selection, grid navigation and
// explicit neighbours; enabling, slots and the button's trigger.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "gui/elements/gui_button.h"
#include "gui/framework/movie_definition.h"
#include "gui/gui_test_support.h"
#include "gui/reels/gui_trigger.h"
#include "input/input_controller.h"

namespace kvr {
namespace {

using script::idstring;

// A pad with the buttons "fire", "up", "down", "left" and "right", held
// by the test.
class ButtonPad final : public InputController {
public:
    ButtonPad() {
        const char* const names[] = {"fire", "up", "down", "left", "right"};
        for (std::int32_t i = 0; i < 5; ++i) {
            append_button();
            set_control_name(button_names(), i, idstring(names[i]));
        }
    }
    std::string type() const override { return "test"; }
    std::string name() const override { return "pad"; }
    void hold(std::int32_t index, bool down) {
        clear_button_events();
        button_state(index)->set_value(down ? 1.0f : 0.0f);
        collect_button_events();
    }
};

constexpr std::int32_t fire = 0;
constexpr std::int32_t up = 1;
constexpr std::int32_t left = 3;
constexpr std::int32_t right = 4;

// A button "b" whose signals and trigger write their names to the log,
// with an "up" look and a "down" look.
std::string logged_button(const std::string& attributes) {
    std::string text =
        R"(<movie name="m"><rect name="acted"/><trigger name="fired" type="script">fired</trigger>)";
    const char* const signals[] = {"up", "over", "down", "disabled", "pressed", "released", "aborted"};
    for (const char* signal : signals)
        text += std::string("<trigger name=\"on_") + signal + "\" type=\"script\">" + signal + "</trigger>";
    text +=
        "<rect name=\"look_up\"/><rect name=\"look_down\"/><button name=\"b\" button=\"fire\" size=\"0.2 "
        "0.2\" " +
        attributes + ">";
    for (const char* signal : signals)
        text +=
            std::string("<connect signal=\"") + signal + "\" to=\"/on_" + signal + "\" slot=\"trigger\"/>";
    return text + R"(<up><place object="look_up"/></up><down><place object="look_down"/></down>
        <action><place object="/acted"/></action></button>
        <frame><place object="b" at="0.1 0.1 0"/><set_button object="b" trigger="/fired"/></frame></movie>)";
}

class GuiButtonTest : public test::GuiTest {
protected:
    struct Program final : gui::TriggerProgram {
        Program(std::string& log_, std::function<void(const std::string&)>& on_run_, std::string text)
            : log(log_), on_run(on_run_) {
            // The trigger's own text, inside its wrapper.
            const std::size_t begin = text.rfind("\n\n\t") + 3;
            word = text.substr(begin, text.rfind("\n}") - begin);
        }
        void run() override {
            log += (log.empty() ? "" : " ") + word;
            if (on_run) on_run(word);
        }
        std::string& log;
        std::function<void(const std::string&)>& on_run;
        std::string word;
    };
    GuiButtonTest() {
        gui::MovieResources::script_compiler() = [this](const std::string& text) {
            return std::make_unique<Program>(log, on_run, text);
        };
    }
    ~GuiButtonTest() override { gui::MovieResources::script_compiler() = nullptr; }

    gui::Button& button(gui::Movie& movie, const char* path) {
        auto* found = dynamic_cast<gui::Button*>(&object(movie, path));
        EXPECT_NE(found, nullptr) << path;
        return *found;
    }
    // A press of the pad's button held for one frame.
    void click(gui::Movie& movie, std::int32_t index) {
        pad.hold(index, true);
        movie.button_pressed(&pad, index);
        frame();
        pad.hold(index, false);
        frame();
    }

    std::string log;
    // Runs with each trigger's word, as its script.
    std::function<void(const std::string&)> on_run;
    ButtonPad pad;
};

TEST_F(GuiButtonTest, PadPressesFollowTheMode) {
    struct Case {
        const char* mode;
        const char* log;
        bool down;
    };
    const Case cases[] = {
        {"normal", "up over pressed fired down released over pressed fired down released over", false},
        {"toggle", "up over pressed fired down pressed fired over", false},
        {"select", "up over pressed fired down", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        log.clear();
        gui::Movie& movie = play(logged_button(std::string("mode=\"") + c.mode + "\""), "m");
        movie.set_mouse_mode(false);
        frame();
        gui::Button& b = button(movie, "b");
        EXPECT_EQ(movie.active_button(), &b);
        click(movie, fire);
        EXPECT_FALSE(object(movie, "acted").is_hidden());
        // Each state shows only its own look.
        EXPECT_EQ(object(movie, "b/look_down").is_hidden(), b.state() != gui::Button::down_state);
        click(movie, fire);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(b.is_down(), c.down);
        EXPECT_EQ(object(movie, "b/look_up").is_hidden(), b.state() != gui::Button::up_state);
        gui.clear_workspaces();
        MovieLibrary::instance().clear_movies();
    }
}

TEST_F(GuiButtonTest, ThePointerHighlightsAndAPressLetGoOutsideAborts) {
    gui::Movie& movie = play(logged_button(""), "m");
    movie.set_mouse_mode(true);
    frame();
    gui::Button& b = button(movie, "b");
    const Vector3 inside = b.local_to_world({0.1f, 0.1f, 0.0f});
    const Vector3 outside = b.local_to_world({0.3f, 0.1f, 0.0f});
    movie.set_mouse_pos(inside);
    frame();
    EXPECT_EQ(movie.active_button(), &b);
    pad.hold(fire, true);
    movie.button_pressed(&pad, fire);
    frame();
    movie.set_mouse_pos(outside);
    frame();
    pad.hold(fire, false);
    frame();
    EXPECT_EQ(log, "up over pressed fired down up aborted");
    // Off every button, nothing is active.
    movie.set_mouse_pos(outside);
    frame();
    EXPECT_EQ(movie.active_button(), nullptr);
    EXPECT_FALSE(b.highlighted());
}

// Moving the pointer from one button to another: the one left loses its
// highlight before the one entered gains it.
TEST_F(GuiButtonTest, ThePointerLeavesOneButtonBeforeItEntersTheNext) {
    std::string text = R"(<movie name="m">)";
    for (const char* name : {"a", "b"}) {
        for (const char* signal : {"up", "over"})
            text += std::string("<trigger name=\"") + name + "_" + signal + "\" type=\"script\">" + name +
                    "_" + signal + "</trigger>";
        text += std::string("<button name=\"") + name + "\" size=\"0.2 0.2\">";
        for (const char* signal : {"up", "over"})
            text += std::string("<connect signal=\"") + signal + "\" to=\"/" + name + "_" + signal +
                    "\" slot=\"trigger\"/>";
        text += "</button>";
    }
    text += R"(<frame><place object="a" at="0.1 0.1 0"/><place object="b" at="0.5 0.1 0"/></frame></movie>)";
    gui::Movie& movie = play(text, "m");
    movie.set_mouse_mode(true);
    frame();
    gui::Button& a = button(movie, "a");
    gui::Button& b = button(movie, "b");
    movie.set_mouse_pos(a.local_to_world({0.1f, 0.1f, 0.0f}));
    frame();
    ASSERT_EQ(movie.active_button(), &a);
    log.clear();
    movie.set_mouse_pos(b.local_to_world({0.1f, 0.1f, 0.0f}));
    frame();
    EXPECT_EQ(movie.active_button(), &b);
    EXPECT_EQ(log, "a_up b_over");
}

// A movie may connect a button's signals to its own slots in a ring: the
// state entries that carry it stop going round instead of exhausting the
// stack.
TEST_F(GuiButtonTest, SignalsConnectedInARingStop) {
    gui::Movie& movie = play(R"(<movie name="m"><button name="b" mode="toggle"/>
        <frame><place object="b"/><connect object="b" to="b" signal="down" slot="up"/>
          <connect object="b" to="b" signal="over" slot="down"/></frame></movie>)",
                             "m");
    gui::Button& b = button(movie, "b");
    ASSERT_EQ(b.state(), gui::Button::over_state);
    testing::internal::CaptureStderr();
    b.set_down(true);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[GUI] State \"down\" of \"b\" in the movie \"m\" taken without its signal and list: buttons enter "
        "each other's states more than 64 deep\n");
    frame();
    EXPECT_EQ(movie.active_button(), &b);
}

// Buttons whose state lists select each other (a's "over" selects b, b's
// "over" selects a) enter each other's states in a ring that no signal
// carries: the entries stop at a depth, said once, and the movie goes on.
TEST_F(GuiButtonTest, StatesThatSelectEachOtherStop) {
    // The movie's start selects the first button.
    testing::internal::CaptureStderr();
    gui::Movie& movie = play(R"(<movie name="m">
        <button name="a"><over><select_button object="/b"/></over></button>
        <button name="b"><over><select_button object="/a"/></over></button>
        <frame><place object="a"/><place object="b"/></frame></movie>)",
                             "m");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        said.find("[GUI] State \"up\" of \"b\" in the movie \"m\" taken without its signal and list: buttons "
                  "enter each other's states more than 64 deep\n"),
        0u)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    // Each state follows its button's flags still.
    gui::Button& a = button(movie, "a");
    for (gui::Button* each : {&a, &button(movie, "b")})
        EXPECT_EQ(each->state(), each->highlighted() ? gui::Button::over_state : gui::Button::up_state);
    // Each selection runs the ring again, with a chain of its own.
    gui::Button& other = movie.active_button() == &a ? button(movie, "b") : a;
    testing::internal::CaptureStderr();
    other.select();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more than 64 deep"), std::string::npos);
    frame();
    EXPECT_NE(movie.active_button(), nullptr);
}

TEST_F(GuiButtonTest, TheSelectionMovesAlongGridAndNeighbours) {
    gui::Movie& movie = play(R"(<movie name="m">
        <button name="a" grid="0 0"/><button name="b" grid="1 0"/><button name="c" grid="2 0"/>
        <button name="d" grid="5 5"/><button name="e" grid="7 7"/>
        <frame><place object="a"/><place object="b"/><place object="c"/><place object="d"/><place object="e"/>
          <set_button object="a" up="d"/><set_button object="d" up="e"/></frame></movie>)",
                             "m");
    movie.set_mouse_mode(false);
    frame();
    struct Case {
        const char* from;
        std::int32_t direction;
        const char* to;
    };
    const Case cases[] = {
        {"a", right, "b"},
        {"c", right, "a"},
        {"a", left, "c"},
        {"b", up, "b"},
        // An explicit neighbour that cannot be selected passes the move on.
        {"a", up, "e"},
    };
    object(movie, "d").hide();
    frame();
    for (const Case& c : cases) {
        button(movie, c.from).select();
        click(movie, c.direction);
        EXPECT_EQ(movie.active_button(), &object(movie, c.to)) << c.from << " " << c.direction;
    }
    // A hidden active button passes the selection on at the next update.
    button(movie, "a").select();
    object(movie, "a").hide();
    frame();
    EXPECT_EQ(movie.active_button(), &object(movie, "b"));
    EXPECT_TRUE(button(movie, "b").highlighted());
    EXPECT_FALSE(button(movie, "a").highlighted());
    // A destroyed active one as well.
    movie.destroy("b");
    EXPECT_EQ(movie.active_button(), &object(movie, "c"));
}

// A set action's grid is the button's from then on; on another element it
// changes nothing.
TEST_F(GuiButtonTest, AnActionGivesAButtonItsGrid) {
    gui::Movie& movie = play(R"(<movie name="m">
        <button name="a" grid="0 0"/><button name="b" grid="1 0"/><button name="c" grid="2 0"/><rect name="r"/>
        <frame><place object="a"/><place object="b" grid="3 0"/><place object="c"/><place object="r" grid="5 5"/>
        </frame></movie>)",
                             "m");
    movie.set_mouse_mode(false);
    frame();
    ASSERT_EQ(button(movie, "b").grid().size(), 1u);
    EXPECT_EQ(button(movie, "b").grid()[0].x, 3.0f);
    button(movie, "a").select();
    click(movie, right);
    EXPECT_EQ(movie.active_button(), &object(movie, "c")) << "b now lies beyond c";
}

TEST_F(GuiButtonTest, EnablingAndSlots) {
    gui::Movie& movie = play(logged_button("enabled=\"false\""), "m");
    movie.set_mouse_mode(false);
    gui::Button& b = button(movie, "b");
    // Only its look starts disabled: it is selected and reacts.
    EXPECT_EQ(movie.active_button(), &b);
    click(movie, fire);
    EXPECT_EQ(log, "disabled over pressed fired down released over");
    log.clear();
    EXPECT_TRUE(b.trigger_slot(idstring("disable"), nullptr));
    frame();
    EXPECT_EQ(movie.active_button(), nullptr);
    EXPECT_TRUE(b.trigger_slot(idstring("enable"), nullptr));
    EXPECT_TRUE(b.trigger_slot(idstring("down"), nullptr));
    EXPECT_TRUE(b.trigger_slot(idstring("select"), nullptr));
    EXPECT_EQ(movie.active_button(), &b);
    EXPECT_FALSE(b.trigger_slot(idstring("other"), nullptr));
    // Held down, a normal button shows down only while highlighted.
    EXPECT_EQ(log, "disabled up down");
    // A path that names no trigger keeps the one it has.
    b.set_trigger(idstring("/acted"));
    log.clear();
    b.trigger();
    EXPECT_EQ(log, "pressed fired");
}

TEST_F(GuiButtonTest, ASetButtonBodyBecomesTheButtonsTrigger) {
    gui::Movie& movie = play(R"(<movie name="m"><button name="b"/><rect name="r"/>
        <frame><place object="b"/><set_button object="b"><place object="/r"/></set_button></frame></movie>)",
                             "m");
    EXPECT_TRUE(object(movie, "r").is_hidden());
    button(movie, "b").trigger();
    EXPECT_FALSE(object(movie, "r").is_hidden());
}

// A controller that holds a button down may be destroyed (a script
// disconnects a pad, and its GUI virtual controller goes): the press ends.
TEST_F(GuiButtonTest, APressEndsWhenItsControllerGoes) {
    gui::Movie& movie = play(logged_button(""), "m");
    movie.set_mouse_mode(false);
    frame();
    auto held = std::make_unique<ButtonPad>();
    held->hold(fire, true);
    movie.button_pressed(held.get(), fire);
    frame();
    EXPECT_TRUE(button(movie, "b").is_down());
    log.clear();
    held.reset();
    frame();
    EXPECT_EQ(log, "released over");
    EXPECT_FALSE(button(movie, "b").is_down());
}

// A child's update may destroy a sibling: the button checks its other
// children by what it knew of them before.
TEST_F(GuiButtonTest, AChildMayDestroyItsSibling) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="r"/>
        <trigger name="end" type="script">end</trigger>
        <sprite name="s"><frame/><frame><trigger_slot object="/end" slot="trigger"/></frame></sprite>
        <button name="b" size="0.2 0.2"><up><place object="s"/><place object="r"/></up>
          <over><place object="s"/><place object="r"/></over></button>
        <frame><place object="end"/><place object="b"/></frame>
    </movie>)",
                             "m");
    int runs = 0;
    on_run = [&](const std::string&) {
        ++runs;
        movie.destroy("b/r");
    };
    frame();
    EXPECT_EQ(runs, 1);
    frame();
}

// An action's script may destroy the element its list runs for, or the
// object an action is applied to: the list stops with its element, and an
// action over several objects goes on with the others.
TEST_F(GuiButtonTest, AnActionsScriptMayDestroyWhatItsListRunsFor) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="r"/>
        <trigger name="end" type="script">end</trigger>
        <trigger name="sweep"><emit children_of="/p" signal="poke"/></trigger>
        <rect name="c1"><connect signal="poke" to="/end" slot="trigger"/></rect><rect name="c2"/>
        <sprite name="p"><frame><place object="c1"/><place object="c2"/></frame></sprite>
        <button name="b" button="fire" size="0.2 0.2">
          <action><trigger_slot object="/end" slot="trigger"/><place object="r"/></action></button>
        <frame><place object="end"/><place object="sweep"/><place object="p"/><place object="b"/></frame>
    </movie>)",
                             "m");
    movie.set_mouse_mode(false);
    frame();
    std::string doomed = "b";
    on_run = [&](const std::string&) { movie.destroy(doomed); };
    movie.button_pressed(&pad, fire);
    EXPECT_EQ(log, "end");
    frame();

    doomed = "p/c1";
    auto& sweep = dynamic_cast<gui::Trigger&>(object(movie, "sweep"));
    sweep.trigger();
    EXPECT_EQ(log, "end end");
    frame();
}

}  // namespace
}  // namespace kvr
