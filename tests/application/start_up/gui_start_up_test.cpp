// The GUI through the engine's whole start-up: the world's GUI root makes a
// screen workspace, which plays a movie read from the context's GUI folder;
// its reel and tween run as the world is drawn. The clock moves exactly
// 1/60 s a frame: a slow frame would play two movie frames in one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "game/world/world.h"
#include "gui/elements/gui_button.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "render/d3d9/adapters.h"
#include "scene/model/scene_model_test_support.h"
#include "script/libraries/timer_manager.h"
#include "support/scoped_environment.h"
#include "utility/system/system_clock.h"

namespace kvr {
namespace {

std::int64_t frame_clock() { return TimerManager::instance().frame_number; }

class GuiStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    GuiStartUp() {
        TimerManager::instance().clock.set_source(frame_clock, 60);
        test::DataTree& tree = folder.tree;
        tree.write("Context.XML",
                   R"(<context><compile scripts='false' xml='false'/><gui dir="\data\gui"/></context>)");
        tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
        tree.write("data/settings/layers.xml", "<render_layers/>");
        tree.write("data/settings/scenes.xml", "<scenes><world/></scenes>");
        tree.write("data/gui/title.xml", R"(<gui><movie name="title">
  <rect name="panel" size="0.5 0.25" color="0 0 255"/>
  <frame><tween_start object="panel" at="0 0 0"/></frame>
  <frame skip="2"/>
  <frame name="shown"><tween_end object="panel" at="0.5 0.75 0"/><callback function="shown" parameter1="panel"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
    }
    ~GuiStartUp() override {
        TimerManager::instance().clock.set_source(&platform::monotonic_count, platform::monotonic_frequency);
    }
};

TEST_F(GuiStartUp, AScreenWorkspacePlaysAMovieAsTheWorldIsDrawn) {
    folder.tree.write("data/main.tsf", R"(import Application, Math, File, World;
object out, view, frames, movie, workspace;
say(text) { out.print(text, "\n"); }
class Listener {
    shown(name, m) { say("shown: " + name + " at frame " + m.frame()); }
}
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    workspace := World.gui().create_screen_workspace(0, 0, 1, 1);
    movie := workspace.play_with_callback("title", Listener());
    say("before the first update: " + workspace.has_movie());
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    // Movie frames come at 30 a second of the game's clock.
    if (movie.frame() = 5 or frames = 100000) {
        object panel := movie.get_object("panel");
        say("frame " + movie.frame() + ", panel at " + panel.position().x + " " + panel.position().y);
        say("nothing: " + movie.get_object("nothing"));
        Application.quit();
    }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "before the first update: false\nshown: panel at frame 4\nframe 5, panel at 0.5 0.75\nnothing: \n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// A movie's reel keeps a tween builder, its layouts their rules and the
// running movie its button tracker, as a movie of the GUI folder makes
// them: the tweens closed, the one left open dropped once the reel is read,
// the layout's rule of a growing width, and the button the script selected.
TEST_F(GuiStartUp, AMoviesTweensLayoutAndButtonsAreBuiltAsItIsRead) {
    folder.tree.write("data/gui/menu.xml", R"(<gui><movie name="menu">
  <sprite name="panel" size="640 480"/>
  <layout name="fit" size="640 480"><rule object="bar" size="100 30" x="grow"/></layout>
  <button name="ok" size="0.1 0.1"/>
  <frame><place object="panel"/><place object="ok"/><tween_start object="panel" at="0 0 0"/><tween_start object="ok" alpha="0"/></frame>
  <frame skip="1"><tween_end object="panel" at="0.5 0.5 0"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
    folder.tree.write("data/main.tsf", R"(import Application, World;
object view, frames, movie;
init() {
    frames := 0;
    movie := World.gui().create_screen_workspace(0, 0, 1, 1).play("menu");
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 2) { movie.get_object("ok").select(); }
    if (frames = 4) { Application.quit(); }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    EXPECT_EQ(engine.script_stack_text(), "");
    const gui::MovieDefinition* menu = MovieLibrary::instance().find(script::idstring("menu"));
    ASSERT_NE(menu, nullptr);
    const gui::TweenBuilder& tweens = menu->reel.tween_builder();
    EXPECT_TRUE(tweens.pending().empty()) << "the open tween of \"ok\" is dropped";
    ASSERT_GE(menu->reel.frames().size(), 3u);
    EXPECT_EQ(menu->reel.frames()[1].size(), 1u) << "the tween's place action in the frame between its keys";
    const auto* fit =
        dynamic_cast<const gui::LayoutDefinition*>(menu->find_definition(script::idstring("fit")));
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->rules.size(), 1u);
    const gui::LayoutRule& rule = fit->rules[0];
    EXPECT_TRUE(rule.has_size);
    EXPECT_FALSE(rule.has_position);
    EXPECT_FLOAT_EQ(rule.size_factor.x, 1.0f) << "grows with the parent's width";
    EXPECT_FLOAT_EQ(rule.size_base.x, -540.0f);

    auto* root = dynamic_cast<gui::Gui*>(World::instance()->gui());
    ASSERT_TRUE(root != nullptr && !root->workspaces().empty());
    gui::Movie* movie = root->workspaces()[0]->movie();
    ASSERT_NE(movie, nullptr);
    gui::ButtonTracker& buttons = movie->button_tracker();
    ASSERT_EQ(buttons.buttons().size(), 1u);
    ASSERT_NE(buttons.active(), nullptr);
    EXPECT_EQ(buttons.active(), buttons.buttons()[0]) << "the button the script selected";
}

// Trigger scripts compile as the movie is read, with the running movie,
// the object fired for and the callback object at hand; a script that does
// not compile is said and its movie plays on without it.
TEST_F(GuiStartUp, TriggerScriptsRunInTheirMovie) {
    folder.tree.write("data/gui/triggers.xml", R"(<gui><movie name="triggers">
  <rect name="panel"><slot name="poke" trigger="say"/></rect>
  <trigger name="say" type="script">callback.said(obj.name(), Application.running_movie().frame());</trigger>
  <trigger name="bad" type="script">this is not ( a script</trigger>
  <trigger name="slip" type="script">callback.sadi(obj.name(), 0);</trigger>
  <frame><place object="panel"/></frame>
  <frame><trigger_slot object="panel" slot="poke"/><trigger_slot object="bad" slot="trigger"/><trigger_slot object="slip" slot="trigger"/><trigger_slot object="slip" slot="trigger"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
    folder.tree.write("data/main.tsf", R"(import Application, File, World;
object out, view, frames, movie;
class Listener {
    said(name, frame) { out.print("said by " + name + " at frame " + frame + "\n"); }
}
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    movie := World.gui().create_screen_workspace(0, 0, 1, 1).play_with_callback("triggers", Listener());
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 10) { Application.quit(); }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "said by panel at frame 1\n");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[GUI] Trigger script does not compile: "), std::string::npos) << errors;
    // A script that fails as it runs spoils its run only, said once.
    const std::string stopped =
        "[GUI] \\data\\gui\\triggers.xml(5): the script of trigger \"slip\" stopped: ";
    EXPECT_NE(errors.find(stopped), std::string::npos) << errors;
    EXPECT_EQ(errors.find(stopped), errors.rfind(stopped)) << errors;
    EXPECT_NE(errors.find("sadi"), std::string::npos) << errors;
    EXPECT_EQ(engine.script_stack_text(), "");
}

// A callback the movie's callback object lacks is said once, where the
// movie file names it, however often the movie plays; one it has runs, and a
// movie played without a callback object calls nothing in silence.
TEST_F(GuiStartUp, ACallbackTheObjectLacksIsSaidOnce) {
    folder.tree.write("data/gui/calls.xml", R"(<gui><movie name="calls">
  <frame><callback function="shwon"/><callback function="shown"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
    folder.tree.write("data/main.tsf", R"(import Application, File, World;
object out, view, frames, workspace;
class Listener {
    shown(m) { out.print("shown\n"); }
}
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    workspace := World.gui().create_screen_workspace(0, 0, 1, 1);
    workspace.play_with_callback("calls", Listener());
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 5) { workspace.play_with_callback("calls", Listener()); }
    if (frames = 10) { workspace.play("calls"); }
    if (frames = 15) { Application.quit(); }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] \\data\\gui\\calls.xml(2): function=\"shwon\" is no method of the movie's callback object; it is "
              "not called\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\nshown\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// A text field shows the localizer's text for its id; making it emits no
// "text_changed".
TEST_F(GuiStartUp, ATextFieldShowsItsLocalisedText) {
    folder.tree.write("data/texts.xml", R"(<texts><string id="greeting" value="Hello"/></texts>)");
    folder.tree.write("data/gui/fields.xml", R"(<gui><movie name="fields">
  <trigger name="changed" type="script">callback.changed(Application.running_movie().get_object("name").text());</trigger>
  <text name="name" text_id="greeting" edit="true"><connect signal="text_changed" to="/changed" slot="trigger"/></text>
  <frame><place object="name"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
    folder.tree.write("data/main.tsf", R"(import Application, File, World, Localizer;
object out, view, frames, movie;
class Listener {
    changed(text) { out.print("now " + text + "\n"); }
}
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    Localizer.load("data/texts.xml");
    movie := World.gui().create_screen_workspace(0, 0, 1, 1).play_with_callback("fields", Listener());
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 2) { out.print("shows " + movie.get_object("name").text() + "\n"); }
    if (frames = 3) { movie.get_object("name").set_text_id("greting"); }
    if (frames = 10) { Application.quit(); }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    engine.run();
    const std::string shown = testing::internal::GetCapturedStdout();
    // An id of no text is said where the script names it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] data\\main.tsf(17): No text \"greting\" among the localised texts loaded; the text is "
              "empty (did "
              "you mean greeting?)\n");
    // Made, it says nothing; emptied by the id of no text, it says so.
    EXPECT_EQ(shown, "shows Hello\nnow \n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// The statistics line is a debugging aid: a font it cannot make is said
// once at start-up and the engine runs without the line.
TEST_F(GuiStartUp, AStatisticsFontThatCannotBeMadeIsLeftOut) {
    folder.tree.write(
        "Context.XML",
        R"(<context><compile scripts='false' xml='false'/><gui dir="\data\gui" statistics="nothing"/></context>)");
    folder.tree.write("data/main.tsf", R"(import Application, World;
object view, frames;
init() {
    frames := 0;
    World.gui().create_screen_workspace(0, 0, 1, 1).play("title");
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 3) { Application.quit(); }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(engine.init());
    engine.run();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[GUI] No statistics line: [FontMakerFont]Cant find abc file"), std::string::npos)
        << errors;
    EXPECT_EQ(engine.script_stack_text(), "");
}

// A table of five rows, two shown, scrolled by a frame action, a slot and
// a script; its cells are named by their positions as rows come and go.
TEST_F(GuiStartUp, ATableScrollsItsRows) {
    folder.tree.write("data/gui/lists.xml", R"(<gui><movie name="lists">
  <rect name="cell" size="0.2 0.05"/>
  <table name="list" rows="5" row_height="0.05" visible_rows="2"><column object="cell" width="0.2"/></table>
  <frame><place object="list"/><scroll_table object="list" rows="1"/></frame>
  <frame><trigger_slot object="list" slot="scroll_down"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
    folder.tree.write("data/main.tsf", R"(import Application, File, World;
object out, view, frames, movie;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    movie := World.gui().create_screen_workspace(0, 0, 1, 1).play("lists");
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 10) {
        object list := movie.get_object("list");
        say("offset " + list.offset_row() + " of " + list.rows());
        list.insert_row(0);
        list.scroll_to_bottom();
        say("offset " + list.offset_row() + ", row 4 is " + list.get(4, 0).name() + ", last " + list.get(5, 0).name());
        Application.quit();
    }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "offset 2 of 5\noffset 4, row 4 is 4,0, last 5,0\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// A GUI unit element's spawn runs its unit's extensions' scripts before the
// element holds the unit: an extension's create that asks the element for
// its unit is refused with a script error, which ends the spawn, and here
// the run (the old code spawned a second unit there, which the first spawn
// then overwrote: never freed).
TEST_F(GuiStartUp, AUnitsCreationThatAsksItsElementForItIsRefused) {
    test::ModelFile post;
    post.node("root");
    folder.tree.write("data/scenes/post.torvan", post.bytes());
    folder.tree.write("data/objects/units/post/post.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\post.torvan" orientation_object="root"/><object name="root"/>
</dynamic_object>)");
    write_unit_types("posts", R"(<units>
  <unit name="keeper" type="prop"><model file="units\post\post.xml"/><script_class name="keep" class="holder"/></unit>
  <unit name="asker" type="prop"><model file="units\post\post.xml"/><script_class name="ask" class="asker"/></unit>
</units>)");
    folder.tree.write("data/unit_ext/factory.tsf", R"tsf(object element;
class Holder {
    hold(e) { element := e; }
}
class HolderClass {
    create_extension(extension, unit) { return Holder(); }
    init(node, description) {}
}
class Asker {
    create_extension(extension, unit) {
        element.unit();
        return this;
    }
    init(node, description) {}
}
create_descriptor(name) {
    if (name = "holder") { return HolderClass(); }
    if (name = "asker") { return Asker(); }
    return false;
}
)tsf");
    folder.tree.write("data/gui/shown.xml", R"(<gui><movie name="shown">
  <unit name="u" unit="asker"/>
  <frame><pause/></frame>
</movie></gui>)");
    folder.tree.write("data/main.tsf", R"(import Application, Math, World;
object frames, keeper, movie;
init() {
    frames := 0;
    keeper := World.spawn_unit("keeper", Math.Vector3(0, 0, 0), Math.RotationYPR(0, 0, 0));
    movie := World.gui().create_screen_workspace(0, 0, 1, 1).play("shown");
}
update(t, s) {
    frames := frames + 1;
    if (frames = 2) {
        object u := movie.get_object("u");
        keeper.keep().hold(u);
        u.unit();
    }
    if (frames = 3) { Application.quit(); }
}
render() { }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    std::string error;
    try {
        engine.run();
    } catch (const std::exception& ended) {
        error = ended.what();
    }
    EXPECT_NE(error.find("[GUI] data\\unit_ext\\factory.tsf(11): unit: the unit element \"u\" is still making its "
                         "unit of type \"asker\", whose scripts ask for it"),
              std::string::npos)
        << error;
}

}  // namespace
}  // namespace kvr
