// Start-up over a small data folder: the services, the display, the
// renderer settings written when missing, and the global libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animation/sets/animation_file.h"
#include "application/application.h"
#include "application/context/context_settings.h"
#include "application/context/win32_window.h"
#include "application_test_support.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_shake.h"
#include "game/cameras/camera_test_support.h"
#include "game/cameras/target_camera.h"
#include "game/cameras/unit_camera.h"
#include "game/navigation/script_search.h"
#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/mass_unit_handlers.h"
#include "game/units/unit_database.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "game/world/network_unit_registry.h"
#include "game/world/world.h"
#include "gui/framework/movie_library.h"
#include "online/stats_block.h"
#include "physics/body_template_database.h"
#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_scenes.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/batcher_registry.h"
#include "render/model/batcher_subsystem.h"
#include "render/search_path.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "script/combined_library.h"
#include "script/language/script_rte.h"
#include "script/subsystems.h"
#include "sound/proxy_sound_device.h"
#include "utility/system/console_commands.h"
#include "utility/system/error.h"
#include "utility/system/system_usage_tracking.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;

constexpr const char* render_template = R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/>
  <var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/>
  <var name="adapter" type="string"/>
  <var name="driver" type="string"/>
  <var name="brightness" type="number" default="1"/>
</block></templates>)";

class ApplicationInitTest : public ::testing::Test {
protected:
    ApplicationInitTest() {
        wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Test card", "test", {{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}}});
            return true;
        });
        folder.tree.write("Context.XML", "<context/>");
        folder.tree.write("data/sb_templates/sb_render.xml", render_template);
        folder.tree.write("data/settings/layers.xml", "<render_layers><layer name='solids' id='1'/></render_layers>");
        folder.tree.write("data/settings/scenes.xml",
                          "<scenes><scene name='menu' type='scene'/><scene name='Math' type='scene'/>"
                          "<scene name='Sound' type='underlay'/></scenes>");
        folder.tree.write("data/levels/one/level.xml", "<level name='one'/>");
        folder.tree.write("data/main.tsf", "import Application;\nimport Math;\nobject result;\n"
                                           "update(t, s) { result := \"\" + Math.sqrt(16) + \" \" + Application.running(); "
                                           "Application.quit(); }\nseen() { return result; }\n");
    }
    ~ApplicationInitTest() override { wd3d::set_display_source({}); }

    script::Library* global(const char* name) { return app->scripts().global_library()->library(name); }

    test::DataFolder folder;
    std::unique_ptr<Application> app = std::make_unique<Application>();

    // A fresh application started on the folder as it stands, and what it said.
    struct Start {
        bool started = false;
        std::string said;
    };
    Start start_again() {
        app.reset();
        app = std::make_unique<Application>();
        Start start;
        testing::internal::CaptureStderr();
        try {
            start.started = app->init();
        } catch (const ErrorWithCStack& error) {
            ADD_FAILURE() << error.what();
        }
        start.said = testing::internal::GetCapturedStderr();
        return start;
    }
};

TEST_F(ApplicationInitTest, StartUpMakesTheServicesAndWritesMissingSettings) {
    platform::clear_recorded_tracking_calls();
    ASSERT_TRUE(app->init());
    EXPECT_TRUE(app->graphics().settings_dirty());
    const std::string written = folder.tree.read("data/settings/renderer_settings.xml");
    EXPECT_NE(written.find("adapter = \"Test card\""), std::string::npos);
    const wd3d::D3DRenderDevice* const device = app->graphics().d3d_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(app->graphics().device(), device);
    EXPECT_TRUE(device->created());
    EXPECT_EQ(device->mode().width, 800.0f);
    EXPECT_FALSE(device->mode().windowed);
    EXPECT_EQ(app->platform.screen_width, 800);
    EXPECT_EQ(app->platform.frame_period, 1.0f / 60.0f);
    EXPECT_EQ(app->statsblocks().render_settings()->get_string(idstring("adapter")), "Test card");
    EXPECT_EQ(app->graphics().display_modes().size(), 2) << "modes from 800 x 600 up";
    EXPECT_EQ(app->graphics().frame_rate_lock(), 1);
    EXPECT_EQ(app->graphics().letterbox_mode(), 0);
    EXPECT_EQ(app->statsblocks().show_ai_graphs(), nullptr);
    EXPECT_EQ(app->statsblocks().global_settings()->value_count(), 0);
    EXPECT_EQ(app->levels_xml->root.num_children(), 1);
    EXPECT_EQ(app->scripts().runtime()->root_library(), app->scripts().global_library());
    EXPECT_TRUE(wd3d::D3DRenderDevice::texture_creation_enabled);
    ASSERT_NE(app->sound().device(), nullptr);
    EXPECT_EQ(app->sound().proxy()->target, app->sound().device());
    const auto sent = platform::recorded_tracking_calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().key.find(".DEMO_START"), std::string::npos);
}

// The unit definitions below the units folder are read at the end of
// start-up, their stats declarations through the templates, the first
// definition of a name in scan order kept; the extension factory script,
// loaded before them, gives the script class of their "script_class".
TEST_F(ApplicationInitTest, StartUpReadsTheUnitDefinitions) {
    folder.tree.write("data/units/people/u_people.xml",
                      "<units><unit name='guard' type='person' radius='30'>"
                      "<stats block='render_settings' name='look'/>"
                      "<script_class name='brain' class='guarding'/></unit></units>");
    folder.tree.write(
        "data/unit_ext/factory.tsf",
        "import UnitDatabase;\n"
        "class Guarding { create_extension(e, u) { return this; } init(node, d) {} }\n"
        "create_descriptor(name) { if (name = \"guarding\") { return Guarding(); } return false; }\n");
    folder.tree.write("data/units/u_guard.xml", "<unit name='guard' type='duplicate'/>");
    ASSERT_TRUE(app->init());
    ASSERT_EQ(app->units()->units().size(), 1u);
    unit_database::UnitData* const guard = app->units()->get_unit_data(idstring("guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->type(), idstring("person"));
    EXPECT_EQ(guard->radius(), 30.0f);
    EXPECT_NE(guard->make_statsblock(idstring("look")), nullptr);
    EXPECT_TRUE(app->units()->extension_factory().has_script());
    ASSERT_EQ(guard->extensions().size(), 1u);
    EXPECT_EQ(guard->extensions()[0]->member_name(), idstring("brain"));
    EXPECT_TRUE(guard->extensions()[0]->valid());
}

// The one mass-unit manager is "MassUnitManager" before the definitions are
// read: each definition's "mass" element reaches it, and the World's frame
// runs it.
TEST_F(ApplicationInitTest, TheMassUnitManagerLearnsItsTypesFromTheUnitDefinitions) {
    folder.tree.write("data/units/u_rocks.xml",
                      "<units><unit name='rock' type='prop'><mass><spawn in='10' out='20' method='pool'/></mass>"
                      "</unit><unit name='crate' type='prop'/></units>");
    ASSERT_TRUE(app->init());
    auto* const manager = dynamic_cast<MassUnitManager*>(global("MassUnitManager"));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(MassUnitManagerInterface::instance(), manager);
    EXPECT_TRUE(manager->pooled_types().has(idstring("rock")));
    EXPECT_FALSE(manager->can_spawn_unit(idstring("crate")));
    EXPECT_TRUE(mass_unit_handlers().adopt_unit);
    // Saved mass units that a client re-creates from the server's world.
    const auto& adopt_saved = NetworkUnitRegistry::instance().adopt_mass_unit;
    ASSERT_TRUE(adopt_saved);
    EXPECT_FALSE(adopt_saved(nullptr));
    // The member table is there before any level.
    EXPECT_FALSE(script::ScriptValue::from_object(manager).get_member(idstring("spawn_unit"), false).is_void());
}

// The plain utility libraries as scripts meet them once the application
// started: their type names, their class ids, and whether a script may pass
// them where a native object of their class is expected. ("Math" is this
// fixture's scene: the Math library's identity is the libraries' test.)
TEST_F(ApplicationInitTest, TheUtilityLibrariesAnswerTheirNamesAndIds) {
    ASSERT_TRUE(app->init());
    const struct {
        const char* name;
        const char* type;
        std::uint32_t id;
    } libraries[] = {
        {"ScriptOpt", "<ScriptOpt>", 0xFB736D20},
        {"SilhouetteTexturizer", "<SilhouetteTexturizer>", 0x66002C5A},
        {"Utility", "<ScriptUtility>", 0x70197F45},
        {"File", "<ScriptFileSystem>", 0xCBB1A6DC},
    };
    for (const auto& [name, type, id] : libraries) {
        auto* const helper = dynamic_cast<script::LibraryHelper*>(global(name));
        ASSERT_NE(helper, nullptr) << name;
        const script::ScriptValue value = helper->to_value();
        EXPECT_EQ(value.type_name(), type) << name;
        EXPECT_EQ(helper->class_id(), id) << name;
        EXPECT_NE(value.cast_to(id), nullptr) << name;
        EXPECT_EQ(value.cast_to(World::class_id), nullptr) << name;
    }
    // The video player has no class id: no script may pass it for a native
    // object of any class, its own included.
    auto* const video = dynamic_cast<script::LibraryHelper*>(global("VideoPlayer"));
    ASSERT_NE(video, nullptr);
    const script::ScriptValue player = video->to_value();
    EXPECT_EQ(player.type_name(), "<VideoPlayer>");
    EXPECT_EQ(video->class_id(), 0u);
    for (const std::uint32_t id : {0u, 0x66002C5Au, World::class_id}) EXPECT_EQ(player.cast_to(id), nullptr) << id;
    for (const char* member :
         {"start_playing_synch", "start_playing_asynch", "update", "start_fadeout", "stop_playing", "loop_count"}) {
        EXPECT_TRUE(video->has_member(idstring(member))) << member;
    }
}

// The scripts' root libraries, in the order the running application binds
// them (a later name replaces an earlier one).
TEST_F(ApplicationInitTest, TheRootLibrariesAreBoundInTheirOrder) {
    ASSERT_TRUE(app->init());
    std::vector<std::string> names;
    for (const RootEntry& entry : app->subsystems().order().root_libraries) names.emplace_back(entry.name);
    const std::vector<std::string> expected = {
        "Application", "Math", "C_Containers", "Containers", "ScriptOpt", "Save", "World", "scenes",
        "Input", "Search", "File", "Global", "Localizer", "Sound", "SoundSettings", "UnitDatabase",
        "MassUnitManager", "TimerManager", "PlatformSettings", "Network", "Gamespy", "VideoPlayer",
        "SilhouetteTexturizer", "Deflection", "Utility", "Novodex", "RadiosityGenerator", "LightmapManager",
        "RenderSettings", "RenderCaps", "SystemInfo"};
    EXPECT_EQ(names, expected);
}

// A unit file that does not parse is said, and the start goes on without its types.
TEST_F(ApplicationInitTest, ABrokenUnitDefinitionFileIsSaidAndTheStartGoesOn) {
    folder.tree.write("data/units/u_broken.xml", "<units><unit name='broken'></units>");
    const auto [started, said] = start_again();
    EXPECT_TRUE(started);
    EXPECT_NE(said.find("u_broken.xml"), std::string::npos) << said;
    EXPECT_NE(said.find("its unit types are not read"), std::string::npos) << said;
}

TEST_F(ApplicationInitTest, TheGlobalLibrariesThatExist) {
    ASSERT_TRUE(app->init());
    for (const char* name : {"Application", "C_Containers", "Containers", "menu", "File", "Global", "Localizer",
                             "SoundSettings", "TimerManager", "PlatformSettings", "Network",
                             "SilhouetteTexturizer", "Utility", "RenderSettings", "UnitDatabase", "SystemInfo",
                             "World", "Search", "ScriptOpt", "Novodex", "Gamespy", "Deflection", "Save",
                             "RadiosityGenerator", "LightmapManager", "VideoPlayer", "MassUnitManager",
                             "RenderCaps"}) {
        EXPECT_NE(global(name), nullptr) << name;
    }
    EXPECT_EQ(global("Application"), app.get());
    auto* const search = dynamic_cast<ScriptSearch*>(global("Search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->nav(idstring("level")), search->nav(idstring("level")));
    EXPECT_EQ(global("UnitDatabase"), app->units());
    // The world is also the "World" scene that scripts draw.
    EXPECT_EQ(global("World"), static_cast<script::Library*>(app->world().world()));
    EXPECT_EQ(app->scenes().table().at(idstring("World")).scene, static_cast<SceneManager*>(app->world().world()));
    EXPECT_EQ(global("C_Containers"), global("Containers"));
    EXPECT_EQ(global("Global"), app->statsblocks().global_settings());
    EXPECT_EQ(global("RenderSettings"), app->statsblocks().render_settings());
    // A scene takes a name registered before the scenes, and loses one
    // registered after them.
    EXPECT_EQ(global("Math"), app->scenes().table().at(idstring("Math")).scene);
    EXPECT_EQ(global("Sound"), app->sound().proxy());
    EXPECT_EQ(global("Novodex"), NovodexInterface::instance());
    EXPECT_EQ(NovodexInterface::instance()->physics_sdk(), nullptr) << "the default mode needs hardware";
}

// The effect physics starts in the context's mode, steps at the frame's end
// and offers its console command while it runs.
TEST_F(ApplicationInitTest, TheEffectPhysicsRunsInTheContextsMode) {
    folder.tree.write("Context.XML", "<context><physics novodex='software'/></context>");
    folder.tree.write("data/main.tsf", "import Application;\nimport Novodex;\nobject result;\n"
                                       "update(t, s) { result := Novodex.has_hardware(); Application.quit(); }\n"
                                       "seen() { return result; }\n");
    ConsoleCommandRegistry console("XCMD");
    ASSERT_TRUE(app->init());
    NovodexInterface* novodex = NovodexInterface::instance();
    ASSERT_NE(novodex, nullptr);
    EXPECT_TRUE(novodex::is_enabled());
    EXPECT_FALSE(novodex::hardware_active());
    ASSERT_NE(console.find("novodex"), nullptr);
    EXPECT_EQ(console.find("novodex")->help, "Control novodex subsystem.");
    std::string output;
    EXPECT_TRUE(console.run({"novodex", "hw_actors", "5"}, output));
    EXPECT_EQ(novodex->max_hardware_actors, 5);

    NovodexFXScene* scene = novodex->software_fx_scene();
    ASSERT_NE(scene, nullptr);
    app->run();
    EXPECT_TRUE(scene->stepping()) << "stepped at the end of the frame";
    EXPECT_EQ(app->level_script->call(idstring("seen")).to_string(), "false");
    novodex->release_scene(scene);
    app.reset();
    EXPECT_EQ(NovodexInterface::instance(), nullptr);
    EXPECT_FALSE(novodex::is_enabled());
    EXPECT_EQ(console.find("novodex"), nullptr);
}

TEST_F(ApplicationInitTest, TheGlobalTemplateAndUnreadableSettings) {
    folder.tree.write("data/sb_templates/sb_global.xml",
                      "<t><block name='global'><var name='show_ai_graphs' type='boolean' default='true'/></block></t>");
    const std::string damaged = "<renderer_config><!-- mine --><d3d_device";
    folder.tree.write("data/settings/renderer_settings.xml", damaged);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app->init());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app->graphics().settings_dirty()) << "a file that does not parse is written anew";
    // The user's file is kept beside the new one, and the log says where.
    EXPECT_EQ(folder.tree.read("data/settings/renderer_settings.xml.bad"), damaged);
    EXPECT_NE(log.find("renderer_settings.xml.bad"), std::string::npos) << log;
    ASSERT_NE(app->statsblocks().show_ai_graphs(), nullptr);
    EXPECT_TRUE(*app->statsblocks().show_ai_graphs());
    EXPECT_EQ(global("Global"), app->statsblocks().global_settings());
}

TEST_F(ApplicationInitTest, AModeThatCannotBeSetIsWrittenAnew) {
    folder.tree.write("data/settings/renderer_settings.xml",
                      "<renderer_config><d3d_device adapter='Test card' resolution='999 555' windowed='false' "
                      "refresh_rate='60'/></renderer_config>");
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window("Torvan test", 640, 480);
    app->set_window(&window);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app->init());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app->graphics().settings_dirty());
    EXPECT_EQ(app->graphics().d3d_device()->mode().width, 800.0f);
    EXPECT_NE(folder.tree.read("data/settings/renderer_settings.xml.bad").find("999 555"), std::string::npos);
    EXPECT_EQ(window.client_width(), 999) << "the window took the first settings' size";
    EXPECT_TRUE(window.native_window().visible());
    app.reset();
}

// A size no screen has is a damaged file, not a window size: it must not
// reach the window (the conversion to pixels would overflow).
TEST_F(ApplicationInitTest, ASizeBeyondAnyScreenIsWrittenAnew) {
    for (const char* resolution : {"3e9 600", "1e39", "800 -5e9", "1024x768", "nan"}) {
        SCOPED_TRACE(resolution);
        folder.tree.write("data/settings/renderer_settings.xml",
                          std::string("<renderer_config><d3d_device adapter='Test card' resolution='") +
                              resolution + "' windowed='true'/></renderer_config>");
        test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
        Win32Window window("Torvan test", 640, 480);
        if (app == nullptr) app = std::make_unique<Application>();
        app->set_window(&window);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(app->init());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(app->graphics().settings_dirty());
        EXPECT_NE(log.find("resolution"), std::string::npos) << "the log says what was wrong: " << log;
        EXPECT_NE(log.find("renderer_settings.xml"), std::string::npos) << log;
        EXPECT_EQ(app->graphics().d3d_device()->mode().width, 800.0f);
        EXPECT_EQ(window.client_width(), 800) << "sized by the file written anew";
        app.reset();
    }
}

TEST_F(ApplicationInitTest, AWindowBringsInput) {
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window("Torvan test", 640, 480);
    app->set_window(&window);
    ASSERT_TRUE(app->init());
    ASSERT_NE(app->input(), nullptr);
    EXPECT_NE(global("Input"), nullptr);
    app.reset();
}

TEST_F(ApplicationInitTest, SettingsThatCannotBeWrittenStopTheStart) {
    wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back({"No modes", "none", {}});
        return true;
    });
    try {
        app->init();
        FAIL() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "Failed loading: \\data\\settings\\renderer_settings.xml\n");
    }
}

// The files every data folder needs: their absence says what to add.
TEST_F(ApplicationInitTest, AMissingRenderLayersFileSaysWhatToAdd) {
    std::filesystem::remove(folder.tree.path("data/settings/layers.xml"));
    try {
        app->init();
        FAIL() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[Application] The render layers file \\data\\settings\\layers.xml is missing: every data folder "
                  "needs one (see docs/render_layers.md and docs/data_folder.md)");
    }
}

// A required file or folder that a misspelt context setting names ends the
// start, naming the context's line, the value written and the path meant.
TEST_F(ApplicationInitTest, ARequiredFileMisspeltInTheContextIsNamedWhereItWasWritten) {
    struct Case {
        const char* context;  // on line 2 of the context file
        const char* said;
    };
    const Case cases[] = {
        {"<layer_config file='data/settings/layres.xml'/>",
         "The render layers file data/settings/layres.xml is missing: every data folder needs one (see "
         "docs/render_layers.md and docs/data_folder.md) (in \\context.xml(2): "
         "file=\"data/settings/layres.xml\") (did you mean data\\settings\\layers.xml?)"},
        {"<scene_config file='data/settings/scnees.xml'/>",
         "data/settings/scnees.xml: the file is missing or is no XML document (in \\context.xml(2): "
         "file=\"data/settings/scnees.xml\") (did you mean data\\settings\\scenes.xml?)"},
        {"<statsblock_templates file='data/sb_tempaltes'/>",
         "The stats-block template \"render_settings\" is missing: add a block named render_settings to an "
         "sb_*.xml file of the template folder (see docs/data_folder.md) (in \\context.xml(2): "
         "file=\"data/sb_tempaltes\") (did you mean data\\sb_templates?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        folder.tree.write("Context.XML", std::string("<context>\n") + c.context + "\n</context>");
        app.reset();
        app = std::make_unique<Application>();
        try {
            app->init();
            ADD_FAILURE() << "no error";
        } catch (const ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
        }
    }
}

TEST_F(ApplicationInitTest, ScenesSearchTheContextsTextureFolderFirst) {
    // The process's folder goes back for the tests after this one.
    struct KeptFolder {
        std::string saved = scene_handlers().texture_folder;
        ~KeptFolder() { scene_handlers().texture_folder = saved; }
    } kept;
    folder.tree.write("Context.XML", "<context><texture base='/Art/Textures'/></context>");
    ASSERT_TRUE(app->init());
    SceneManager& menu = *app->scenes().table().at(idstring("menu")).scene;
    menu.rebuild_texture_search_path();
    const std::vector<std::string>& folders = menu.texture_search_path()->directories();
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[0], "art\\textures\\");
    EXPECT_EQ(folders[1], "art\\textures\\menu\\");
}

// The body templates are the process's: the first start-up makes the
// database and loads the file the context names; a later application in
// the same process finds the same database and does not read the file
// again (a second read would name its templates twice and fail).
TEST_F(ApplicationInitTest, TheBodyTemplatesAreMadeOnceAndLoadedFromThePhysicsSettings) {
    folder.tree.write("data/settings/physics.xml",
                      "<physics><material name='oak' density='700'/><body_templates>"
                      "<template name='crate' material='oak' editable='true'/></body_templates></physics>");
    folder.tree.write(
        "Context.XML",
        "<context><physics settings='data/settings/physics.xml'/><script editor='true'/></context>");
    ASSERT_TRUE(app->init());
    BodyTemplateDatabase* const database = app->physics().body_templates();
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database, BodyTemplateDatabase::instance());
    const BodyTemplate* crate = database->find_template(idstring("crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->material, database->material_index("oak"));
    EXPECT_TRUE(crate->has(body_flags::keyframed)) << "an editable body moves in the editor";
    const std::size_t materials = database->materials().size();
    app.reset();
    EXPECT_EQ(BodyTemplateDatabase::instance(), database) << "it outlives the application";

    app = std::make_unique<Application>();
    ASSERT_TRUE(app->init());
    EXPECT_EQ(app->physics().body_templates(), database);
    EXPECT_EQ(database->materials().size(), materials) << "the file is not read twice";
    EXPECT_NE(database->find_template(idstring("crate")), nullptr);
}

// The shake file and the camera file that the context names are read once
// the global libraries are registered, into the process's library and
// database.
TEST_F(ApplicationInitTest, TheCameraShakesAndTheCamerasOfTheContext) {
    const test::TestCameraKind kind;
    struct Emptied {
        ~Emptied() {
            XMLParser empty;
            CameraShakeLibrary::instance().load(empty.root);
            static_cast<CameraDatabase*>(camera_database())->clear();
        }
    } emptied;
    folder.tree.write("data/settings/shakes.xml", "<shakes><shake name='jolt' cx='t'/></shakes>");
    folder.tree.write("data/settings/cameras.xml",
                      "<cameras><camera name='front' type='test'/><camera name='follow' type='target'>"
                      "<camera><controller type='distance' distance='300'/><controller type='bogus'/></camera>"
                      "</camera><camera name='walker' type='unit' camera_distance='250'/></cameras>");
    folder.tree.write("Context.XML",
                      "<context><camera_shakes file='data/settings/none.xml' shakes='data/settings/shakes.xml' "
                      "cameras='data/settings/cameras.xml'/></context>");
    ASSERT_TRUE(app->init());
    EXPECT_NE(CameraShakeLibrary::instance().find("jolt"), nullptr);
    EXPECT_EQ(camera_database()->description_kind(idstring("front")), test::test_camera_kind);
    // Both kinds of the cameras library load, an unknown controller type dropped.
    EXPECT_EQ(camera_database()->description_kind(idstring("follow")), TargetCamera::class_id);
    EXPECT_EQ(static_cast<TargetCameraInfo*>(camera_database()->description(idstring("follow")))->camera.entries.size(),
              1u);
    EXPECT_EQ(camera_database()->description_kind(idstring("walker")), UnitCamera::class_id);
    EXPECT_FLOAT_EQ(static_cast<UnitCameraInfo*>(camera_database()->description(idstring("walker")))->camera_distance,
                    250.0f);
}

// A settings file the start can go without, left empty or zero-filled (as a
// write cut short leaves it) or holding no XML, is said with the context's
// line and the file, and the start goes on as without the file.
TEST_F(ApplicationInitTest, AnOptionalSettingsFileThatDoesNotReadIsSaidAndSkipped) {
    struct Case {
        const char* context;  // the setting, on line 2 of the context file
        const char* said;     // what the warning says beyond the place
    };
    const Case cases[] = {
        {"<camera_shakes cameras='data/settings/blank.xml'/>", "no camera is read"},
        {"<camera_shakes shakes='data/settings/blank.xml'/>", "no shake is read"},
        {"<network settings='data/settings/blank.xml'/>", "no RPC messages exist"},
        {"<instance_struct_config file='data/settings/blank.xml'/>", "no instance struct is read"},
        {"<post_processor file='data/settings/blank.xml'/>", "the game draws without post-processing"},
    };
    struct Bytes {
        std::string text;
        const char* said;  // the file's error
    };
    for (const Bytes& bytes :
         {Bytes{"", " empty (0 bytes)"}, Bytes{std::string(64, '\0'), " holds only zero bytes (64)"},
          Bytes{"just words\n", "blank.xml (1): Expected <"}}) {
        folder.tree.write("data/settings/blank.xml", bytes.text);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.context) + bytes.said);
            folder.tree.write("Context.XML", std::string("<context>\n") + c.context + "\n</context>");
            const auto [started, said] = start_again();
            EXPECT_TRUE(started);
            EXPECT_NE(app->subsystems().get<BatcherSubsystem>().registry(), nullptr);
            EXPECT_NE(said.find("context.xml(2): "), std::string::npos) << said;
            EXPECT_NE(said.find("blank.xml"), std::string::npos) << said;
            EXPECT_NE(said.find(bytes.said), std::string::npos) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
    }
}

// A post-processing file that names no render layer is said with its line
// and the layer meant, and the game draws without it.
TEST_F(ApplicationInitTest, APostProcessorOfNoRenderLayerIsSaidAndLeftOut) {
    folder.tree.write("data/settings/post.xml", "<post_processor name='main' layer='solid'/>");
    folder.tree.write("Context.XML",
                      "<context>\n<post_processor file='data/settings/post.xml'/>\n</context>");
    const auto [started, said] = start_again();
    EXPECT_TRUE(started);
    EXPECT_NE(
        said.find("post.xml(1): layer=\"solid\" names no render layer (did you mean solids?); the game draws "
                  "without post-processing"),
        std::string::npos)
        << said;
}

TEST_F(ApplicationInitTest, WithoutPhysicsSettingsTheDatabaseIsThereAndOutOfTheEditor) {
    ASSERT_TRUE(app->init());
    ASSERT_NE(app->physics().body_templates(), nullptr);
    EXPECT_EQ(app->physics().body_templates(), BodyTemplateDatabase::instance());
    EXPECT_FALSE(app->physics().body_templates()->editor_mode());
}

TEST_F(ApplicationInitTest, TheAnimationSettingsDecideWhetherRotationsArePacked) {
    struct Case {
        const char* context;
        bool packs;
    };
    for (const Case& c :
         {Case{"<context><memory pretend_mb='1024'/></context>", false},
          Case{"<context><memory pretend_mb='512'/></context>", true},
          Case{"<context><animations compress='true'/><memory pretend_mb='4096'/></context>", true}}) {
        folder.tree.write("Context.XML", c.context);
        app.reset();
        app = std::make_unique<Application>();
        ASSERT_TRUE(app->init());
        EXPECT_EQ(animation::AnimationFileCache::instance().packs(false), c.packs) << c.context;
        EXPECT_FALSE(animation::AnimationFileCache::instance().packs(true)) << "high quality never packs";
    }
    animation::AnimationFileCache::instance().set_packing(false, 1 << 30);
}

// A broken file stops the start with the database's error, and the
// half-made application goes safely.
TEST_F(ApplicationInitTest, BrokenPhysicsSettingsStopTheStart) {
    folder.tree.write("data/settings/broken_physics.xml",
                      "<physics><body_templates><template name='twice'/><template name='twice'/>"
                      "</body_templates></physics>");
    folder.tree.write("Context.XML",
                      "<context><physics settings='data/settings/broken_physics.xml'/></context>");
    try {
        app->init();
        FAIL() << "no error";
    } catch (const ErrorWithCStack& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("[BodyTemplateDatabase] ", 0), 0u) << message;
        EXPECT_NE(message.find("Template twice is named twice"), std::string::npos) << message;
    }
    EXPECT_EQ(BodyTemplateDatabase::instance()->find_template(idstring("twice")), nullptr);
    app.reset();
    EXPECT_EQ(Application::instance(), nullptr);
}

// The batcher registry reads the instance structs the context names (by
// default "\data\settings\instance_structs.xml") and goes with the
// application; a file that does not parse is said with the context's line
// and the XML reader's error, and the start goes on without its structs.
TEST_F(ApplicationInitTest, TheInstanceStructsOfTheContext) {
    folder.tree.write("data/settings/instance_structs.xml",
                      "<structs><instance_struct name='crowd'><variable type='world_tm'/></instance_struct>"
                      "</structs>");
    ASSERT_TRUE(app->init());
    const atombatcher::BatcherRegistry* const batchers = app->subsystems().get<BatcherSubsystem>().registry();
    ASSERT_NE(batchers, nullptr);
    EXPECT_EQ(atombatcher::BatcherRegistry::instance(), batchers);
    EXPECT_NE(batchers->find_struct(idstring("crowd")), nullptr);
    app.reset();
    EXPECT_EQ(atombatcher::BatcherRegistry::instance(), nullptr);

    folder.tree.write("data/settings/broken_structs.xml",
                      "<structs>\n<instance_struct name='crowd'>\n</structs>");
    folder.tree.write("Context.XML",
                      "<context><instance_struct_config file='data/settings/broken_structs.xml'/></context>");
    app = std::make_unique<Application>();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(app->init());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("context.xml(1): file=\"data/settings/broken_structs.xml\" names a file that does not read: "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("broken_structs.xml (3)"), std::string::npos) << said;
    ASSERT_NE(atombatcher::BatcherRegistry::instance(), nullptr);
    EXPECT_EQ(atombatcher::BatcherRegistry::instance()->find_struct(idstring("crowd")), nullptr);
    app.reset();
    EXPECT_EQ(Application::instance(), nullptr);
}

TEST_F(ApplicationInitTest, AStartedApplicationRunsItsStartLevelAndGoes) {
    folder.tree.write("data/settings/scenes.xml", "<scenes><scene name='menu' type='scene'/></scenes>");
    ASSERT_TRUE(app->init());
    app->run();
    EXPECT_EQ(app->current_level, "main");
    EXPECT_EQ(app->level_script->call(idstring("seen")).to_string(), "4 main");
    app.reset();
    EXPECT_EQ(Application::instance(), nullptr);
}

TEST_F(ApplicationInitTest, GuiTriggerScriptsCompileInTheApplicationsRuntimeAndLevelsDropGuiTextures) {
    folder.tree.write("data/settings/scenes.xml", "<scenes><scene name='menu' type='scene'/></scenes>");
    folder.tree.write("data/gui/menu.xml", R"(<gui><movie name="menu"><trigger name="go" type="script"><![CDATA[
import Application;
run() { Application.quit(); }
]]></trigger></movie></gui>)");
    folder.tree.write("Context.XML", "<context><gui dir='data/gui'/></context>");
    MovieLibrary& library = MovieLibrary::instance();
    ASSERT_TRUE(app->init());
    const gui::MovieDefinition* menu = library.find(idstring("menu"));
    ASSERT_NE(menu, nullptr);
    const auto* go = dynamic_cast<const gui::TriggerDefinition*>(menu->find_definition(idstring("go")));
    ASSERT_TRUE(go != nullptr && go->program != nullptr);
    go->program->run();
    EXPECT_TRUE(app->quit_requested);
    app->quit_requested = false;

    library.get_texture(idstring("data/gui/back.tga"));
    app->run();  // loads the start level
    EXPECT_FALSE(library.has_texture(idstring("data/gui/back.tga")));
    EXPECT_EQ(library.find(idstring("menu")), menu);
    app.reset();
    EXPECT_EQ(library.movie_count(), 0u);
}

TEST_F(ApplicationInitTest, AGuiTriggerScriptThatDoesNotCompileLoadsWithoutScript) {
    folder.tree.write("data/gui/menu.xml",
                      R"(<gui><movie name="menu"><trigger name="broken" type="script">import Application; run( {</trigger></movie></gui>)");
    folder.tree.write("Context.XML", "<context><gui file='data/gui/menu.xml'/></context>");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app->init());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[GUI] Trigger script does not compile: "), std::string::npos) << errors;
    const gui::MovieDefinition* menu = MovieLibrary::instance().find(idstring("menu"));
    ASSERT_NE(menu, nullptr);
    const auto* broken = dynamic_cast<const gui::TriggerDefinition*>(menu->find_definition(idstring("broken")));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->program, nullptr);
    app.reset();
}

}  // namespace
}  // namespace kvr
