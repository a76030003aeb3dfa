// The application object: level loads, the levels document, the render
// capabilities and the destructor.
#include "application/application.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/context/context_settings.h"
#include "sound/nil_sound_device.h"
#include "sound/proxy_sound_device.h"
#include "application_test_support.h"
#include "scripted_application.h"
#include "online/stats_block.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/rendering_environment.h"
#include "render/texture_db.h"
#include "scene/camera.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/libraries/script_libraries.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptRTE;
using script::ScriptValue;
using wd3d::AdapterInfo;

constexpr const char* main_level = R"(
object inited;
object ticks;
init() { inited := "main"; ticks := 0; }
state() { return inited; }
tick(callback, clock, since) { ticks := ticks + 1; }
callback() { return tick; }
instance() { return Holder(); }
class Holder { object value; }
)";

// An application with the services that level loads use, made the way
// start-up makes them, over a data folder of its own.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() {
        folder.tree.write("data/main.tsf", main_level);
        folder.tree.write("data/other.tsf", "object inited;\ninit() { inited := \"other\"; }\nstate() { return inited; }\n");
        folder.tree.write("data/broken.tsf", "init() {");
        folder.tree.write("data/failing.tsf", "init() { return 1(); }\nstate() { return \"failing\"; }\n");
        folder.tree.write("data/sb_templates/sb_blocks.xml", R"(<templates>
  <block name="render_settings"><var name="resolution" type="object"/></block>
  <block name="global"><var name="kept" type="object"/></block>
  <block name="holder"><var name="kept" type="object"/></block>
</templates>)");
        app = std::make_unique<Application>();
        app->context_settings = folder.settings("<context/>");
        app->graphics().make_texture_database();
        app->sound().install(std::make_unique<NilSoundDevice>());
        test::start_scripts(*app);
    }

    std::string level_state() { return app->level_script->call(idstring("state")).to_string(); }

    test::DataFolder folder;
    std::unique_ptr<Application> app;
};

TEST(Application, ANewObjectHoldsNothingAndGoesQuietly) {
    Application bare;
    EXPECT_EQ(Application::instance(), &bare);
    EXPECT_EQ(bare.description(), "<Application>");
    EXPECT_EQ(bare.level_script, nullptr);
    EXPECT_FALSE(bare.paused || bare.pause_requested || bare.quit_requested);
    EXPECT_EQ(bare.scenes().fov_ratio(), 1.0f);
    EXPECT_EQ(bare.scenes().last_camera_rotation().w, 1.0f);
    EXPECT_EQ(bare.frames_per_second() + bare.batches() + bare.triangles() + bare.switches(), 0);
    EXPECT_TRUE(bare.scenes().table().empty());
    EXPECT_TRUE(bare.graphics().display_modes().empty());
}

TEST_F(ApplicationTest, LoadingALevelResetsTheGameAndRunsItsInit) {
    TimerManager& timers = TimerManager::instance();
    app->load_level("main", "main");
    ASSERT_NE(app->level_script, nullptr);
    EXPECT_EQ(level_state(), "main");

    // What the previous level leaves behind.
    app->paused = app->pause_requested = true;
    timers.pausable.pause();
    timers.game_animation.pause();
    timers.main.advance(3.0f);
    timers.wall.advance(5.0f);
    app->frame_counter = 40;
    app->graphics().lock_frame_rate(0);
    app->idle_time = 9.0f;
    const ScriptValue function = app->level_script->call(idstring("callback"));
    for (auto* list : app->callbacks().lists()) list->add(function, 1.0f, -1);
    auto* owned = new script::ScriptVector(true);
    const ScriptValue hold = owned->make_value();
    owned->push_back(ScriptValue::from_number(1.0f));
    script::ScriptVector kept(false);
    kept.push_back(ScriptValue::from_number(2.0f));

    app->load_level("other", "second_bundle");
    EXPECT_EQ(level_state(), "other");
    EXPECT_EQ(app->current_level, "other");
    EXPECT_EQ(app->context_settings->context_name(), "second_bundle");
    EXPECT_FALSE(app->paused || app->pause_requested);
    EXPECT_FALSE(timers.pausable.is_paused() || timers.game_animation.is_paused());
    EXPECT_EQ(timers.main.time(), 0.0f);
    EXPECT_EQ(timers.game.time(), 0.0f);
    EXPECT_EQ(timers.wall.time(), 0.0f);
    EXPECT_EQ(app->frame_counter, 0);
    EXPECT_EQ(app->graphics().frame_rate_lock(), 1);
    EXPECT_EQ(app->idle_time, 0.0f);
    for (auto* list : app->callbacks().lists()) EXPECT_TRUE(list->callbacks().empty());
    EXPECT_TRUE(owned->empty());
    EXPECT_EQ(kept.size(), 1);
}

TEST_F(ApplicationTest, AFailedLoadKeepsThePreviousScriptAFailedInitDoesNot) {
    app->load_level("main", "main");
    ScriptRTE::LoadedScript* main = app->level_script;

    EXPECT_THROW(app->load_level("broken", "broken"), ScriptRTE::Error);
    EXPECT_EQ(app->level_script, main);
    EXPECT_EQ(level_state(), "main");

    EXPECT_THROW(app->load_level("missing", "missing"), ScriptRTE::Error);
    EXPECT_EQ(app->level_script, main);

    EXPECT_THROW(app->load_level("failing", "failing"), ScriptRTE::Error);
    EXPECT_NE(app->level_script, main);
    EXPECT_EQ(level_state(), "failing");
}

TEST_F(ApplicationTest, LevelNamesStayBelowTheDataFolder) {
    for (const char* name : {"", "..\\outside", "levels/../../x", "/etc/passwd", "\\data\\main", "c:main", "a/..",
                             "C:\\games\\level"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_confined_level_name(name));
        app->paused = true;
        EXPECT_THROW(app->load_level(name, "main"), ErrorWithCStack);
        EXPECT_TRUE(app->paused) << "refused before anything changed";
        EXPECT_EQ(app->current_level, "");
    }
    for (const char* name : {"main", "levels\\town\\town", "levels/a..b/c", ".hidden/x"}) {
        EXPECT_TRUE(is_confined_level_name(name)) << name;
    }
}

TEST_F(ApplicationTest, TheLevelsDocumentListsTheLevelFolders) {
    folder.tree.write("data/levels/level.xml", "<level name='root'/>");
    folder.tree.write("data/levels/b/level.xml", "<level name='b'/>");
    folder.tree.write("data/levels/a/level.xml", "<level name='a'><part/></level>");
    folder.tree.write("data/levels/broken/level.xml", "<level name='broken'");
    folder.tree.write("data/levels/empty/notes.txt", "no level here");
    folder.tree.write("data/levels/stray.xml", "<level name='stray'/>");
    // The data folder's file tree is read with the settings.
    app->context_settings.reset();
    app->context_settings = folder.settings("<context/>");

    app->reload_levels_xml();
    const XMLNode& levels = app->levels_xml->root;
    EXPECT_EQ(levels.name(), "levels");
    std::vector<std::string> names;
    for (auto it = levels.children_begin(XMLNode::element); it != levels.children_end(); ++it)
        names.push_back((*it)->parameter("name"));
    ASSERT_EQ(names, (std::vector<std::string>{"root", "a", "b"}));
    EXPECT_EQ(levels.child(1)->num_children(), 1);

    // Rebuilt, not appended to.
    app->reload_levels_xml();
    EXPECT_EQ(app->levels_xml->root.num_children(), 3);
}

// A render settings block with the values the published capabilities use.
std::unique_ptr<StatsBlock> render_caps_block() {
    auto block = std::make_unique<StatsBlock>();
    block->add_value(idstring("resolution"), StatsBlock::kind_object);
    block->add_value(idstring("fullscreen"), StatsBlock::kind_boolean);
    block->add_value(idstring("modes"), StatsBlock::kind_object);
    block->add_value(idstring("adapter"), StatsBlock::kind_string);
    block->add_value(idstring("driver"), StatsBlock::kind_string);
    block->register_members();
    block->set_string_at(3, "previous");
    block->set_string_at(4, "previous");
    return block;
}

TEST_F(ApplicationTest, RenderCapsPublishTheModeAndTheAdaptersModes) {
    wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back({"Card A", "a", {{1024, 768, 60}}});
        displays.push_back({"Card B", "b", {{640, 480, 60}, {800, 600, 60}, {1280, 1024, 75}}});
        return true;
    });
    const std::unique_ptr<StatsBlock> settings = render_caps_block();
    wd3d::D3DRenderDeviceParameters& parameters = app->graphics().display_parameters();
    parameters.adapter = "Card B";
    parameters.set_resolution(1280, 1024);
    parameters.set_refresh_rate(75);
    parameters.set_windowed(false);

    app->graphics().publish_render_caps(*settings);
    StatsBlock& block = *settings;
    script::ScriptVector& display_modes = app->graphics().display_modes();
    const Vector3 resolution = block.get_value(0).to_vector3();
    EXPECT_EQ(resolution.x, 1280.0f);
    EXPECT_EQ(resolution.y, 1024.0f);
    EXPECT_EQ(resolution.z, 75.0f);
    EXPECT_TRUE(block.get_bool_at(1));
    EXPECT_EQ(block.get_string_at(3), "Card B");
    EXPECT_EQ(block.get_string_at(4), "b");
    EXPECT_EQ(script::to_native<script::ScriptVector>(block.get_value(2)), &display_modes);
    ASSERT_EQ(display_modes.size(), 2) << "modes below 800 x 600 are not offered";
    EXPECT_EQ(display_modes.get(1).to_vector3().z, 75.0f);

    parameters.adapter = "Card C";
    parameters.set_windowed(true);
    app->graphics().publish_render_caps(*settings);
    EXPECT_FALSE(block.get_bool_at(1));
    EXPECT_EQ(block.get_string_at(3), "Card B");
    EXPECT_TRUE(display_modes.empty());
    wd3d::set_display_source({});
}

// Everything that holds script values lets go before the runtime goes.
// Witnesses in each holder see it directly; under the address sanitizer, a
// value released after its program is freed, or a block never freed, fails
// the test too.
TEST_F(ApplicationTest, TheDestructorReleasesScriptHoldersFirst) {
    using test::Witness;
    Witness::watch([] {
        const Application* const application = Application::instance();
        return application != nullptr && application->scripts().runtime() != nullptr;
    });
    app->load_level("main", "main");
    const ScriptValue function = app->level_script->call(idstring("callback"));
    const ScriptValue holder = app->level_script->call(idstring("instance"));
    app->callbacks().running()->add(function, 1.0f, -1);
    app->callbacks().running()->update(2.0f);
    EXPECT_EQ(app->level_script->call(idstring("state")).to_string(), "main");
    app->callbacks().paused()->add(Witness::make(), 1.0f, -1);
    app->callbacks().both()->add(Witness::make(), 1.0f, -1);
    app->statsblocks().load_templates(app->context_settings->statsblock_templates());
    app->statsblocks().make_render_settings();
    app->statsblocks().make_global_settings();
    app->statsblocks().take_global_template();
    app->statsblocks().global_settings()->set_value(0, holder);
    app->make_statsblock(idstring("named"), idstring("holder"))->set_value(0, Witness::make());
    app->statsblocks().render_settings()->set_value(0, Witness::make());
    app->graphics().make_device(app->statsblocks().render_settings());
    app->set_render_info(Witness::make());
    app->graphics().display_modes().push_back(function);
    app->graphics().display_modes().push_back(Witness::make());
    app->scenes().make_camera();
    app->scenes().camera()->set_tag(Witness::make());
    app->levels_xml = std::make_unique<XMLParser>();
    ASSERT_EQ(Witness::released, 0);
    app.reset();
    EXPECT_EQ(Application::instance(), nullptr);
    EXPECT_EQ(SoundDevice::instance(), nullptr);
    EXPECT_EQ(Witness::released, 7);
    EXPECT_EQ(Witness::late, 0) << "released after the script runtime";
    Witness::watch({});
}

}  // namespace
}  // namespace kvr
