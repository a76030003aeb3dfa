#include "physics/effects/novodex_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "physics/effects/effects_test_support.h"
#include "physics/effects/novodex_scenes.h"

namespace kvr {
namespace {

using Words = std::vector<std::string>;

TEST(NovodexInterface, TheModeAndTheHardwareDecideWhetherEffectPhysicsRuns) {
    struct Case {
        NovodexMode mode;
        bool hardware;
        bool enabled;
        bool hardware_active;
        bool keeps_sdk;
    };
    const Case cases[] = {
        {NovodexMode::disabled, false, false, false, true},
        {NovodexMode::disabled, true, false, false, true},
        {NovodexMode::hardware_or_software, false, true, false, true},
        {NovodexMode::hardware_or_software, true, true, true, true},
        {NovodexMode::hardware_or_disabled, false, false, false, false},
        {NovodexMode::hardware_or_disabled, true, true, true, true},
        {NovodexMode::software, false, true, false, true},
        {NovodexMode::software, true, true, false, true},
    };
    EXPECT_FALSE(novodex::is_enabled());
    EXPECT_FALSE(novodex::hardware_active());
    for (const Case& c : cases) {
        test::TestKit kit;
        kit.hardware = c.hardware;
        NovodexInterface novodex(c.mode);
        const std::string what = "mode " + std::to_string(static_cast<int>(c.mode)) + " hardware " +
                                 std::to_string(c.hardware);
        EXPECT_EQ(novodex::is_enabled(), c.enabled) << what;
        EXPECT_EQ(novodex::hardware_active(), c.hardware_active) << what;
        EXPECT_EQ(novodex.hardware_found(), c.hardware) << what;
        EXPECT_EQ(novodex.physics_sdk() != nullptr, c.keeps_sdk) << what;
        if (c.keeps_sdk) {
            EXPECT_EQ(novodex.physics_sdk()->parameter(effect_kit::parameter_min_separation_for_penalty), -0.05f);
            EXPECT_EQ(novodex.physics_sdk()->parameter(effect_kit::parameter_visualization_scale), 1.0f);
        } else {
            EXPECT_EQ(novodex.software_fx_scene(), nullptr) << what;
        }
    }
}

TEST(NovodexInterface, WithoutAnSdkScenesAndMeshesAreNone) {
    test::TestKit kit;
    kit.no_sdk = true;
    NovodexInterface novodex(NovodexMode::software);
    EXPECT_TRUE(novodex::is_enabled());
    EXPECT_EQ(novodex.software_fx_scene(), nullptr);
    EXPECT_EQ(novodex.hardware_fluid_scene(), nullptr);
    EXPECT_EQ(novodex.convex_for_key(ConvexKey{}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), nullptr);
    novodex.update(1.0f / 30.0f);
    novodex.restart();
    EXPECT_EQ(novodex.physics_sdk(), nullptr);
}

TEST(NovodexInterface, HardwareScenesAreSharedUntilTheLastUserReleasesThem) {
    test::TestKit kit;
    NovodexInterface novodex(NovodexMode::software);
    NovodexFXScene* first = novodex.hardware_fx_scene();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hardware());
    EXPECT_EQ(novodex.hardware_fx_scene(), first);
    EXPECT_EQ(novodex.hardware_fx_scene(), first);
    NovodexFluidScene* fluid = novodex.hardware_fluid_scene();
    EXPECT_EQ(novodex.hardware_fluid_scene(), fluid);
    NovodexFXScene* own = novodex.software_fx_scene();
    EXPECT_NE(own, first);
    EXPECT_FALSE(own->hardware());
    EXPECT_EQ(novodex.scenes().size(), 3u);

    novodex.release_scene(first);
    novodex.release_scene(first);
    EXPECT_EQ(novodex.scenes().size(), 3u);
    novodex.release_scene(first);
    EXPECT_EQ(novodex.scenes().size(), 2u);
    // The emptied slot takes a new scene.
    NovodexFXScene* again = novodex.hardware_fx_scene();
    EXPECT_EQ(novodex.scenes().size(), 3u);
    for (NovodexMirrorScene* scene : {static_cast<NovodexMirrorScene*>(again), static_cast<NovodexMirrorScene*>(own),
                                      static_cast<NovodexMirrorScene*>(fluid), static_cast<NovodexMirrorScene*>(fluid)})
        novodex.release_scene(scene);
    EXPECT_TRUE(novodex.scenes().empty());
}

TEST(NovodexInterface, AFullHardwareSceneSendsNewUsersToTheOtherSlot) {
    test::TestKit kit;
    NovodexInterface novodex(NovodexMode::software);
    novodex.max_hardware_actors = 0;
    NovodexFXScene* first = novodex.hardware_fx_scene();
    effect_kit::ActorDesc desc;
    desc.shapes.resize(1);
    desc.shapes[0].radius = 1.0f;
    EXPECT_EQ(first->create_actor(desc), nullptr);
    EXPECT_TRUE(first->is_full());
    NovodexFXScene* second = novodex.hardware_fx_scene();
    EXPECT_NE(second, first);
    second->create_actor(desc);
    // Both full: the first slot's scene again.
    EXPECT_EQ(novodex.hardware_fx_scene(), first);
}

TEST(NovodexInterface, AFailedStepDisablesEffectPhysicsUntilTheLastSceneGoes) {
    test::TestKit kit;
    kit.hardware = true;
    NovodexInterface novodex(NovodexMode::hardware_or_software);
    NovodexFXScene* scene = novodex.software_fx_scene();
    novodex.update(0.02f);
    kit.fail_steps = true;
    novodex.finish_steps();
    EXPECT_FALSE(novodex::is_enabled());
    EXPECT_TRUE(novodex::hardware_active());
    EXPECT_EQ(novodex.software_fx_scene(), nullptr);
    EXPECT_EQ(novodex.hardware_fx_scene(), nullptr);

    kit.fail_steps = false;
    novodex.update(0.02f);
    EXPECT_FALSE(novodex::is_enabled()) << "a scene is still alive";
    novodex.restart();
    EXPECT_FALSE(novodex::is_enabled()) << "a restart waits for the scenes";
    EXPECT_EQ(scene->scene()->actor_count(), 0u) << "the scene's runtime is still there";
    novodex.release_scene(scene);
    novodex.update(0.02f);
    EXPECT_TRUE(novodex::is_enabled());
    EXPECT_NE(novodex.physics_sdk(), nullptr);
}

TEST(NovodexInterface, TheConsoleCommandSetsSwitchesLimitsAndLogs) {
    test::TestKit kit;
    NovodexInterface novodex(NovodexMode::software);
    EXPECT_EQ(std::string(NovodexInterface::console_help), "Control novodex subsystem.");

    novodex.console_command({"hw_actors", "300"});
    EXPECT_EQ(novodex.max_hardware_actors, 300);

    const char* names[] = {"mirror", "ic", "meshes", "convexes", "capsules", "boxes", "spheres", "hardware"};
    for (const char* name : names) {
        bool* flag = novodex.switches.find(name);
        ASSERT_NE(flag, nullptr) << name;
        novodex.console_command({"disable", name});
        EXPECT_TRUE(*flag) << name;
        novodex.console_command({"toggle", name});
        EXPECT_FALSE(*flag) << name;
        novodex.console_command({"toggle", name});
        novodex.console_command({"enable", name});
        EXPECT_FALSE(*flag) << name;
    }
    EXPECT_EQ(novodex.console_command({"toggle", "gravity"}), "[Novodex] Unknown subsystem: gravity");
    // No command, or one it does not know: the usage line.
    const std::string usage = novodex.console_command({});
    EXPECT_EQ(usage.rfind("[Novodex] Usage: novodex show|hide", 0), 0u) << usage;
    EXPECT_EQ(novodex.console_command({"jump"}), "[Novodex] Unknown command: jump\n" + usage);

    novodex.console_command({"bakelog", "true"});
    EXPECT_TRUE(NovodexInterface::bake_log);
    novodex.console_command({"bakelog"});
    EXPECT_FALSE(NovodexInterface::bake_log);

    novodex.add_visualisation_option(20, "shapes");
    novodex.console_command({"show", "shapes"});
    EXPECT_EQ(novodex.physics_sdk()->parameter(20), 1.0f);
    EXPECT_TRUE(novodex.debug_lines_shown());
    novodex.console_command({"hide", "shapes"});
    EXPECT_FALSE(novodex.debug_lines_shown());

    novodex.console_command({"restart"});
    EXPECT_FALSE(novodex::is_enabled());
    novodex.update(0.02f);
    EXPECT_TRUE(novodex::is_enabled());
}

// The limit is a whole number above 0, wholly: anything else is said and
// the limit stays.
TEST(NovodexInterface, TheHardwareActorLimitIsWhollyAPositiveWholeNumber) {
    test::TestKit kit;
    NovodexInterface novodex(NovodexMode::software);
    for (const char* word : {"7OO", "", "many", "-1", "0", "1e99", "99999999999", "2147483648", "nan", "inf",
                             "2.5", "7 7", "0x7OO"}) {
        EXPECT_EQ(novodex.console_command({"hw_actors", word}),
                  "[Novodex] hw_actors wants a whole number from 1 to 2147483647; \"" + std::string(word) +
                      "\" is not")
            << word;
        EXPECT_EQ(novodex.max_hardware_actors, 2000) << word;
    }
    EXPECT_EQ(novodex.console_command({"hw_actors"}),
              "[Novodex] hw_actors wants a whole number from 1 to 2147483647; \"\" is not");
    const struct {
        const char* word;
        std::int32_t limit;
    } taken[] = {{" 7", 7}, {"300 ", 300}, {"1e3", 1000}, {"2147483647", 2147483647}, {"1", 1}};
    for (const auto& t : taken) {
        EXPECT_EQ(novodex.console_command({"hw_actors", t.word}), "") << t.word;
        EXPECT_EQ(novodex.max_hardware_actors, t.limit) << t.word;
    }
}

// The console is open to remote clients: what it takes stays a number it
// can use, and a dump a file beside the game.
TEST(NovodexInterface, TheConsoleRefusesBadNumbersAndDumpPaths) {
    test::TestKit kit;
    NovodexInterface novodex(NovodexMode::software);
    const struct {
        Words words;
        const char* refused;
    } cases[] = {
        {{"test", "nan", "0", "0"}, "nan"},   {{"test", "0", "1e10", "0"}, "1e10"},
        {{"test", "0", "0", "1e38"}, "1e38"}, {{"test", "-inf", "0", "0"}, "-inf"},
        {{"test", "1x", "0", "0"}, "1x"},     {{"test", "1", "2"}, ""},
    };
    const auto step = [&novodex] {
        for (int i = 0; i < 3; ++i) {
            novodex.update(0.05f);
            novodex.finish_steps();
        }
    };
    for (const auto& c : cases) {
        EXPECT_EQ(novodex.console_command(c.words),
                  "[Novodex] test wants x, y and z, each a finite number from -1e7 to 1e7; \"" +
                      std::string(c.refused) + "\" is not");
        // No fluid was made there to step.
        step();
    }
    // A fluid where the command asks: it steps.
    EXPECT_EQ(novodex.console_command({"test", "100", "-2.5e3", "0x10"}), "");
    step();

    for (const char* name : {"../escape", "/tmp/anywhere", "sub/dir", "back\\slash", ".hidden", "a b"}) {
        EXPECT_EQ(novodex.console_command({"dump", name})
                      .rfind("[Novodex] Refused dump name \"" + std::string(name), 0),
                  0u)
            << name;
    }
    EXPECT_TRUE(kit.dumps.empty());
    EXPECT_EQ(novodex.console_command({"dump"}), "");
    EXPECT_EQ(novodex.console_command({"dump", "scene-2.v1", "text"}), "");
    EXPECT_EQ(kit.dumps, (Words{"dump.cdb", "scene-2.v1.cda"}));
}

}  // namespace
}  // namespace kvr
