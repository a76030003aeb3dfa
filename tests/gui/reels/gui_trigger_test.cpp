// Triggers in running movies: what a firing does and in which order, the
// object each way of firing hands over, always- and button triggers with
// their visibility, and script triggers that fail to compile or to run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/framework/movie_definition.h"
#include "gui/gui_test_support.h"
#include "gui/reels/gui_trigger.h"
#include "input/input_controller.h"

namespace kvr {
namespace {

using script::idstring;

// A controller with the buttons "fire" and "other".
class TriggerPad final : public InputController {
public:
    TriggerPad() {
        append_button();
        append_button();
        set_control_name(button_names(), 0, idstring("fire"));
        set_control_name(button_names(), 1, idstring("other"));
    }
    std::string type() const override { return "test"; }
    std::string name() const override { return "pad"; }
};

class GuiTriggerTest : public test::GuiTest {
protected:
    // Script triggers "compile" into a call of `run_script` with their text;
    // a text with "broken" does not compile.
    struct Program final : gui::TriggerProgram {
        Program(GuiTriggerTest& test_, std::string text_) : test(test_), text(std::move(text_)) {}
        void run() override { test.run_script(text); }
        GuiTriggerTest& test;
        std::string text;
    };
    GuiTriggerTest() {
        gui::MovieResources::script_compiler() =
            [this](const std::string& text) -> std::unique_ptr<gui::TriggerProgram> {
            if (text.find("broken") != std::string::npos) return nullptr;
            return std::make_unique<Program>(*this, text);
        };
    }
    ~GuiTriggerTest() override { gui::MovieResources::script_compiler() = nullptr; }

    gui::Trigger& trigger(gui::Movie& movie, const char* path) {
        auto* found = dynamic_cast<gui::Trigger*>(&object(movie, path));
        EXPECT_NE(found, nullptr) << path;
        return *found;
    }

    std::function<void(const std::string&)> run_script = [](const std::string&) {};
};

TEST_F(GuiTriggerTest, AFiringRunsActionsThenScriptWithItsContextAndEmits) {
    gui::Movie& movie = play(R"(<movie name="m">
        <rect name="a"><slot name="poke" trigger="say"/></rect>
        <rect name="b"/><rect name="done"/>
        <trigger name="steps"><place object="b"/></trigger>
        <trigger name="say" type="script">say</trigger>
        <frame><place object="a"/><place object="done"/>
          <connect object="say" to="done" signal="trigger" slot="hide"/></frame>
    </movie>)",
                             "m");
    std::vector<std::string> seen;
    run_script = [&](const std::string& text) {
        // The wrapper gives the text its locals.
        EXPECT_NE(text.find("\tobject callback := movie.callback_object();\n\n\tsay\n}\n"), std::string::npos)
            << text;
        EXPECT_EQ(gui::running_movie(), &movie);
        gui::Object* context = movie.object_context();
        seen.push_back(context != nullptr ? context->name().text() : "the movie");
        // The "trigger" signal, which hides it again, comes after the script.
        object(movie, "done").show();
    };
    gui::running_movie() = nullptr;

    // A slot of "a" bound to the trigger hands "a" over.
    object(movie, "a").trigger_slot(idstring("poke"), nullptr);
    // Its own slot and script method hand its parent over: here the movie.
    trigger(movie, "say").trigger_slot(idstring("trigger"), nullptr);
    trigger(movie, "say").trigger();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "the movie", "the movie"}));
    EXPECT_TRUE(object(movie, "done").is_hidden());
    EXPECT_EQ(movie.object_context(), nullptr);

    // An action trigger runs its actions in the movie.
    EXPECT_TRUE(object(movie, "b").is_hidden());
    EXPECT_TRUE(trigger(movie, "steps").trigger_slot(idstring("trigger"), nullptr));
    EXPECT_FALSE(object(movie, "b").is_hidden());
    EXPECT_FALSE(trigger(movie, "steps").trigger_slot(idstring("other"), nullptr));
}

TEST_F(GuiTriggerTest, ScriptsThatFailStillEndTheirFiring) {
    testing::internal::CaptureStderr();
    gui::Movie& movie = play(R"(<movie name="m"><rect name="done"/>
        <trigger name="throws" type="script">throws</trigger>
        <trigger name="broken" type="script">broken (</trigger>
        <frame><place object="done"/><connect object="throws" to="done" signal="trigger" slot="hide"/>
          <connect object="broken" to="done" signal="trigger" slot="hide"/></frame>
    </movie>)",
                             "m");
    const std::string said = testing::internal::GetCapturedStderr();
    // Where the trigger that does not compile stands.
    EXPECT_EQ(said, "[GUI] ui/movies.xml(3): trigger \"broken\" runs no script\n");
    const auto* broken =
        dynamic_cast<const gui::TriggerDefinition*>(movie.definition().find_definition(idstring("broken")));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->program, nullptr);

    int runs = 0;
    run_script = [&](const std::string&) {
        ++runs;
        throw std::runtime_error("[Script] failed");
    };
    for (const char* name : {"throws", "broken"}) {
        object(movie, "done").show();
        gui::running_movie() = nullptr;
        movie.push_object_context(nullptr);
        trigger(movie, name).trigger();
        EXPECT_EQ(gui::running_movie(), &movie) << name;
        EXPECT_TRUE(object(movie, "done").is_hidden()) << name;
        movie.pop_object_context();
        EXPECT_EQ(movie.object_context(), nullptr) << name;
    }
    EXPECT_EQ(runs, 1);
    // Other errors pass.
    struct Other {};
    run_script = [](const std::string&) { throw Other{}; };
    EXPECT_THROW(trigger(movie, "throws").trigger(), Other);
    EXPECT_EQ(movie.object_context(), nullptr);
}

TEST_F(GuiTriggerTest, AlwaysTriggersFireEveryUpdateWhileShown) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="panel"/>
        <trigger name="tick" always="true" type="script">tick</trigger>
        <frame><place object="panel"/><place object="panel/tick"/></frame>
    </movie>)",
                             "m");
    int ticks = 0;
    run_script = [&](const std::string&) { ++ticks; };
    ASSERT_EQ(movie.triggers().size(), 1u);
    frame();
    frame();
    EXPECT_EQ(ticks, 2);
    object(movie, "panel").hide();
    frame();
    EXPECT_EQ(ticks, 2);
    // Gone, it leaves the list.
    movie.destroy("panel");
    EXPECT_TRUE(movie.triggers().empty());
}

TEST_F(GuiTriggerTest, ButtonTriggersFireOnPressesAndOnRepeatsWhenTheyRepeat) {
    gui::Movie& movie = play(R"(<movie name="m">
        <trigger name="once" button="fire" type="script">once</trigger>
        <trigger name="again" button="missing fire" repeat="true" type="script">again</trigger>
        <frame><place object="once"/><place object="again"/></frame>
    </movie>)",
                             "m");
    std::string fired;
    run_script = [&](const std::string& text) {
        fired += text.find("once") != std::string::npos ? "o" : "a";
    };
    TriggerPad pad;
    movie.button_pressed(&pad, 0);
    movie.button_repeated(&pad, 0);
    movie.button_pressed(&pad, 1);
    EXPECT_EQ(fired, "oaa");
    object(movie, "once").hide();
    movie.button_pressed(&pad, 0);
    EXPECT_EQ(fired, "oaaa");
}

TEST_F(GuiTriggerTest, TriggersFiringEachOtherWithoutEndStop) {
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="t" type="script">t</trigger></movie>)", "m");
    gui::Trigger& t = trigger(movie, "t");
    t.connect(idstring("trigger"), &t, idstring("trigger"));
    int runs = 0;
    run_script = [&](const std::string&) { ++runs; };
    testing::internal::CaptureStderr();
    t.trigger();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[GUI] Trigger \"t\" in the movie \"m\" not fired: triggers fire each other more than 64 deep\n");
    EXPECT_EQ(runs, 64);
    EXPECT_EQ(movie.object_context(), nullptr);
}

// A ring whose every step sets off two (a trigger connected twice to its
// own slot, by its movie file) would take 2^64 steps within the depth: one
// chain takes at most SignalStep::most_steps, says each bound once, and the movie
// goes on.
TEST_F(GuiTriggerTest, ARingThatFansOutStopsAtTheStepsOfAChain) {
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="t" type="script">t</trigger>
        <frame><place object="t"/><connect object="t" to="t" signal="trigger" slot="trigger"/>
          <connect object="t" to="t" signal="trigger" slot="trigger"/></frame></movie>)",
                             "m");
    gui::Trigger& t = trigger(movie, "t");
    std::int64_t runs = 0;
    run_script = [&](const std::string&) { ++runs; };
    testing::internal::CaptureStderr();
    t.trigger();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] Trigger \"t\" in the movie \"m\" not fired: triggers fire each other more than 64 deep\n"
              "[GUI] Trigger \"t\" in the movie \"m\" not fired: signals and triggers set each other off "
              "more than 65536 times in one chain\n");
    // Each firing emits once: half the steps are firings.
    EXPECT_EQ(runs, gui::SignalStep::most_steps / 2);
    // The next chain has its own steps.
    runs = 0;
    testing::internal::CaptureStderr();
    t.trigger();
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(runs, gui::SignalStep::most_steps / 2);
    frame();
}

// At the edge: a chain of exactly most_steps steps runs whole, one more is
// refused. t's firing and its emit are two steps, each of u's firings with
// its emit two more.
TEST_F(GuiTriggerTest, AChainOfTheMostStepsRunsWhole) {
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="t" type="script">t</trigger>
        <trigger name="u" type="script">u</trigger><frame><place object="t"/><place object="u"/></frame></movie>)",
                             "m");
    gui::Trigger& t = trigger(movie, "t");
    gui::Trigger& u = trigger(movie, "u");
    std::int64_t runs = 0;
    run_script = [&](const std::string&) { ++runs; };
    const std::int64_t fits = (gui::SignalStep::most_steps - 2) / 2;
    for (std::int64_t i = 0; i < fits; ++i) t.connect(idstring("trigger"), &u, idstring("trigger"));
    testing::internal::CaptureStderr();
    t.trigger();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(runs, 1 + fits);
    t.connect(idstring("trigger"), &u, idstring("trigger"));
    runs = 0;
    testing::internal::CaptureStderr();
    t.trigger();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] Trigger \"u\" in the movie \"m\" not fired: signals and triggers set each other off "
              "more than 65536 times in one chain\n");
    EXPECT_EQ(runs, 1 + fits);
}

TEST_F(GuiTriggerTest, TheRunningMovieEndsWithItsMovie) {
    gui::Workspace& workspace = screen();
    load(R"(<movie name="m"><trigger name="t"/></movie>)");
    workspace.play(idstring("m"));
    frame();
    trigger(*workspace.movie(), "t").trigger();
    EXPECT_EQ(gui::running_movie(), workspace.movie());
    workspace.stop();
    frame();
    EXPECT_EQ(gui::running_movie(), nullptr);
}

}  // namespace
}  // namespace kvr
