// The engine's start-up: every library's registration once, in order, and
// every persistent class that archives hold made by the object factory.
#include "application/start_up.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "application/application.h"
#include "application/game_viewports.h"
#include "physics/havok_base_system.h"
#include "platform/rigid_body/kit_base.h"
#include "scene/object_database.h"
#include "scene/scene_handlers.h"
#include "script/member_set.h"
#include "script/object_factory.h"
#include "script/subsystems.h"
#include "support/record_bytes.h"

namespace kvr {
namespace {

std::string readable(const char* type_name) {
    int status = 0;
    char* text = abi::__cxa_demangle(type_name, nullptr, nullptr, &status);
    std::string name = status == 0 ? text : type_name;
    std::free(text);
    return name;
}

TEST(StartUp, MakesEveryTableOnceInTheOrderOfTheLibraries) {
    const Registry& registry = start_up();
    const std::size_t count = registry.entries().size();
    std::vector<std::string> names;
    std::set<const script::MemberSet*> distinct;
    for (const Registry::Entry& entry : registry.entries()) {
        if (entry.members == nullptr) continue;
        names.emplace_back(entry.name);
        EXPECT_TRUE(distinct.insert(&entry.members()).second) << entry.name << ": each class has a table of its own";
    }
    const auto position = [&names](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // Lower libraries first: script libraries, XML, the application's
    // context, render core, scene, input, sound, the application.
    const char* const order[] = {"Timer", "ScriptFile", "SystemInfo", "Material", "Camera",
                                 "Input", "Device",     "Application"};
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(position(order[i - 1]), position(order[i])) << order[i - 1] << " before " << order[i];

    // Starting again registers nothing twice; the objects find the tables
    // that start-up made.
    start_up();
    EXPECT_EQ(registry.entries().size(), count);
    const auto table_of = [&registry](std::string_view name) -> const script::MemberSet* {
        for (const Registry::Entry& entry : registry.entries()) {
            if (entry.name == name) return &entry.members();
        }
        return nullptr;
    };
    Application application;
    EXPECT_EQ(&application.member_set(), table_of("Application"));
    EXPECT_EQ(application.member_set().size(), 92u);
    SceneViewPort viewport(0, 0, 1, 1);
    EXPECT_EQ(&viewport.member_set(), table_of("SceneViewPort"));
}

// Every class that the level, save-game and mover code hands to scripts has
// its member table from start-up on, before any level loads.
TEST(StartUp, TheLevelSaveAndMoverClassesAnswerTheirMembersBeforeALevel) {
    const Registry& registry = start_up();
    const auto table_of = [&registry](std::string_view name) -> const script::MemberSet* {
        for (const Registry::Entry& entry : registry.entries()) {
            if (entry.name == name && entry.members != nullptr) return &entry.members();
        }
        return nullptr;
    };
    for (const char* name :
         {"Light", "Camera", "RenderableObject3D", "SceneManager", "Underlay", "World", "Material", "Model",
          "Application", "Physic", "Body", "Phantom", "Gui", "Sound", "SoundSource3D", "SoundDevice",
          "EffectSurfaceParameters", "EffectSurface", "CameraShakeMixer", "Director", "MassUnitManagerInterface",
          "ApplicationViewPort", "WorldViewPort", "FaropticViewPort", "SceneViewPort", "NovodexInterface", "Mover",
          "LightmapManager", "CustomSPAnimator", "WaterSurface", "UnitManager", "Localizer", "Save", "KeyedScriptData",
          "UnitData", "UnitDatabase", "Network", "DefaultHavokMover", "MeshCrawlerMover", "DecalSurface",
          "CustomShaderParameterSource", "VehicleInterface"}) {
        EXPECT_NE(table_of(name), nullptr) << name;
    }
    for (const char* name : {"TextureWrapper", "DecalSurfaceBase", "UnitReference"}) {
        const script::MemberSet* empty = table_of(name);
        ASSERT_NE(empty, nullptr) << name;
        EXPECT_EQ(empty->size(), 0u) << name;
    }
}

TEST(StartUp, TheApplicationTellsScenesWhetherTheGameIsPaused) {
    start_up();
    const auto& game_paused = scene_handlers().game_paused;
    ASSERT_TRUE(game_paused);
    EXPECT_FALSE(game_paused());  // no application
    Application application;
    EXPECT_FALSE(game_paused());
    application.paused = true;
    EXPECT_TRUE(game_paused());
}

// The start-up stages follow the application's initialisation step by step
// (context, texture database, stats templates, ..., the ready event), but
// for the script runtime, which starts right after the context so that it
// outlives everything that holds script values. Each registered subsystem
// names stages and phases of the engine's orders.
TEST(StartUp, TheStagesAndPhasesRunInTheInitialisationsAndTheFramesOrder) {
    const std::vector<std::string_view> start{
        "context",          "scripts",          "texture_database", "stats_templates",  "system_info",
        "display",          "device",           "display_mode",     "video_textures",   "unit_database",
        "animation_data",   "mass_units",       "world",            "global_settings",  "layer_setup",
        "global_library",   "levels_document",  "callback_lists",   "camera",           "video_player",
        "texture_sets",     "batcher_registry", "texturizer",       "input",            "search",
        "layers",           "scenes",           "sound",            "letterbox",        "global_template",
        "network",          "matchmaking",      "body_templates",   "scene_models",     "saved_games",
        "lightmaps",        "global_libraries", "unit_definitions", "effect_physics",   "effects",
        "clear_colour",     "levels",           "camera_data",      "decals",           "gui_movies",
        "ready"};
    const std::vector<std::string_view> frame{
        "file_reads", "window_messages", "quit",        "pause",          "level_loads",     "saved_game",
        "clocks",     "occlusion",       "device",      "input",          "idle",            "debug_drawing",
        "search",     "video_pause",     "triggers",    "deflection",     "level_update",    "callbacks",
        "world",      "scenes",          "video_textures", "sound_debug", "effect_physics",  "level_render",
        "present",    "sound",           "matchmaking", "network",        "deferred_release", "remote_commands"};
    const EngineOrder order = engine_order();
    const auto names = [](auto steps) {
        std::vector<std::string_view> named;
        for (const auto step : steps) named.push_back(name_of(step));
        return named;
    };
    EXPECT_EQ(names(order.start), start);
    EXPECT_EQ(names(order.frame), frame);
    EXPECT_EQ(order.unload.front(), Phase::unload_materials);
    EXPECT_EQ(order.loaded.back(), Phase::loaded_device);

    // Every subsystem starts or steps somewhere, and the subsystems met so
    // far cover the stages from the context to the GUI's movies.
    const Registry& registry = start_up();
    std::set<Stage> started;
    for (const Registry::SubsystemEntry& entry : registry.subsystems()) {
        EXPECT_FALSE(entry.stages.empty() && entry.phases.empty());
        started.insert(entry.stages.begin(), entry.stages.end());
    }
    for (const Stage stage : {Stage::context, Stage::scripts, Stage::device, Stage::world, Stage::scenes,
                              Stage::sound, Stage::network, Stage::global_libraries, Stage::unit_definitions,
                              Stage::gui_movies, Stage::ready})
        EXPECT_EQ(started.count(stage), 1u) << name_of(stage);
}

// The scene configuration's viewport words are the application's viewport
// kinds: "default" the world and scene views, "faroptic" the far optic.
TEST(StartUp, TheApplicationNamesTheViewportKindsOfTheSceneConfiguration) {
    start_up();
    const auto& kinds = scene_handlers().viewport_kinds;
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds("faroptic|default|faroptic"),
              (std::vector<std::uint32_t>{WorldViewPort::class_id, SceneViewPort::class_id,
                                          FaropticViewPort::class_id}));
    EXPECT_TRUE(kinds("other").empty());
}

// Start-up gives the application the physics kit: its base system runs
// while an application lives. In a process of its own, where nothing ran
// the start-up before the application: the application runs it before its
// platform settings start the kit.
TEST(StartUp, AnApplicationRunsThePhysicsKitWhileItLives) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool started = false;
            {
                const Application application;
                // Started and silenced: the kit's own handler would stop
                // the game at its first error report.
                started = rigid_body::is_started() &&
                          dynamic_cast<hkCustomError*>(rigid_body::error_handler()) != nullptr &&
                          dynamic_cast<hkCustomStreambufFactory*>(rigid_body::streambuf_factory()) != nullptr;
            }
            std::exit(started && !rigid_body::is_started() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Every persistent class compiled into the engine that archives hold, one
// object of each, saved and loaded again through the object factory that
// start-up made (no render system): a class that nobody registered fails
// to load.
TEST(StartUp, LoadsAnArchiveOfEveryArchivedClass) {
    start_up();
    const ObjectFactory& factory = ObjectFactory::instance();

    ObjectDatabase saved;
    std::set<std::uint32_t> ids;
    for (const PersistentClass& entry : persistent_class_census()) {
        if (entry.create == nullptr) continue;
        EXPECT_TRUE(factory.has_factory(entry.class_id))
            << readable(entry.type_name) << " is held by archives but registered by no library";
        if (!ids.insert(entry.class_id).second) continue;
        saved.add(entry.create());
    }
    EXPECT_GE(ids.size(), 25u) << "the scene, animation and model classes at least";
    Archive out = test::growable_archive("every_class.torvan");
    saved.save_content(out);

    ObjectDatabase loaded;
    Archive in = test::archive_over(test::bytes_of(out), "every_class.torvan");
    loaded.load_content(in);
    ASSERT_EQ(loaded.size(), saved.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded.objects()[i]->type_id(), saved.objects()[i]->type_id());
    }
}

}  // namespace
}  // namespace kvr
