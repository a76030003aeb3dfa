#include "application/context/context_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "support/bundle_writer.h"
#include "utility/files/file_name_index.h"
#include "utility/files/reference_file_system.h"
#include "utility/system/error.h"
#include "utility/system/system_hardware.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using test::DataFolder;
using test::read_all;

class ContextSettingsTest : public ::testing::Test {
protected:
    // The targets of the references laid over "/data/", first mounted first.
    static std::vector<std::string> language_folders(ContextSettings& settings) {
        std::vector<std::string> targets;
        for (const VirtualFileSystem::Mount& mount : settings.virtual_file_system().mounts()) {
            if (auto* reference = dynamic_cast<VFSReferenceFileSystem*>(mount.file_system)) {
                EXPECT_EQ(mount.path, "data\\");
                targets.push_back(reference->prefix());
            }
        }
        return targets;
    }

    DataFolder data;
};

TEST_F(ContextSettingsTest, AnEmptyRootGivesTheDefaultsWithTheFoldersNormalised) {
    const auto settings = data.settings("<context/>");
    struct Case {
        const std::string& value;
        const char* expected;
    };
    const Case texts[] = {
        {settings->data_folder(), "data\\"},
        {settings->texture_folder(), "data\\textures\\"},
        {settings->effects_folder(), "data\\effects\\"},
        {settings->object_folder(), "data\\objects\\"},
        {settings->fonts_folder(), "data\\fonts\\"},
        {settings->shader_folder(), "data\\shader\\"},
        {settings->units_folder(), "data\\units\\"},
        {settings->statsblock_templates(), "data\\sb_templates\\"},
        // Not normalised.
        {settings->levels_folder(), "\\data\\levels\\"},
        {settings->unit_ext_factory(), "unit_ext\\factory"},
        {settings->main_script(), "main"},
        {settings->default_shader_config(), "default_shader_config.xml"},
        {settings->default_render_templates(), "default_render_templates.xml"},
        {settings->post_processor(), "\\data\\shader\\post_processor.xml"},
        {settings->fxbin(), "\\fxbin.bin"},
        {settings->static_texture_scope(), "\\data\\settings\\static_texture_scope.xml"},
        {settings->ai_factory(), "\\data\\ai\\factory"},
        {settings->layer_config(), "\\data\\settings\\layers.xml"},
        {settings->scene_config(), "\\data\\settings\\scenes.xml"},
        {settings->instance_struct_config(), "\\data\\settings\\instance_structs.xml"},
        {settings->renderer_config(), "\\data\\settings\\renderer_settings.xml"},
        {settings->default_language(), "english"},
        {settings->context_name(), "init_game"},
        {settings->sound_settings(), ""},
        {settings->network_settings(), ""},
        {settings->camera_shakes(), ""},
        {settings->cameras(), ""},
        {settings->animation_definitions(), ""},
        {settings->state_machines(), ""},
        {settings->gui(), ""},
        {settings->physics_settings(), ""},
        {settings->decals(), ""},
        {settings->global_materials(), ""},
    };
    for (const Case& c : texts) EXPECT_EQ(c.value, c.expected);
    EXPECT_EQ(settings->data_directory(), data.tree.root());

    EXPECT_EQ(settings->mode(), idstring("normal"));
    EXPECT_FALSE(settings->editor());
    EXPECT_EQ(settings->language(), idstring("english"));
    EXPECT_EQ(settings->physics_fps(), 30);
    EXPECT_EQ(settings->novodex_mode(), NovodexMode::hardware_or_disabled);
    EXPECT_EQ(settings->nls_lookup_size(), 64);
    EXPECT_EQ(settings->effect_light_pool_size(), 10);
    EXPECT_EQ(settings->force_video_mem(), 0);
    EXPECT_EQ(settings->memory_mb(), static_cast<std::int32_t>(platform::physical_memory_bytes() >> 20));
    EXPECT_EQ(settings->simulate_latency_min(), 0.0f);
    EXPECT_EQ(settings->simulate_packet_loss(), 0.0f);
    const bool trues[] = {settings->enforce_texture_sets(), settings->compile_mopps(), settings->compile_scripts(),
                          settings->compile_xml(),          settings->compile_texture_db(),
                          settings->default_to_fullscreen(), settings->disable_windows_key()};
    for (const bool value : trues) EXPECT_TRUE(value);
    const bool falses[] = {settings->override_allow_autoload(), settings->use_installer(),
                           settings->compress_animations(),     settings->make_logs(),
                           settings->calc_video_mem_adjust(),   settings->debug_build(),
                           settings->simulate_out_of_order()};
    for (const bool value : falses) EXPECT_FALSE(value);
    EXPECT_TRUE(xml_cache_writing_enabled());
    EXPECT_FALSE(settings->virtual_file_system().access_logging());
    EXPECT_EQ(&ContextSettings::instance(), settings.get());
}

TEST_F(ContextSettingsTest, ReadsEveryElementAndNormalisesAsTold) {
    const auto settings = data.settings(R"(<context>
        <script base="/Data//Scripts/" exec="\\Scripts\\Main.TSF" language="German"
                enforce_texture_sets="false" override_allow_autoload="true"/>
        <unit_ext_factory file="Unit_Ext/Builder"/>
        <texture base="/Data/Tex"/>
        <object base="\\\\DATA\\Objects\\\\"/>
        <effects base="data/fx"/>
        <units base="data/u"/>
        <shaders base="Data\\Shaders"/>
        <default_shader_config file="/Shader/Config.xml"/>
        <default_render_templates file="Shader/Templates.XML"/>
        <sound fxbin="/Sound/FX.bin" settings="Sound/Settings.XML"/>
        <network settings="Net.xml" simulate_latency="0.2" simulate_latency_max="0.5"
                 simulate_packet_loss="0.1" simulate_out_of_order="true"/>
        <statsblock_templates file="/Data/SB"/>
        <animations def="Anim/Defs.xml" state_machine="/Anim/States.XML" compress="true"/>
        <default_language language="English"/>
        <post_processor file="/Data/Post.xml"/>
        <ai_factory file="AI/Factory"/>
        <installer use="true"/>
        <bundler make_logs="true"/>
        <camera file="Cam/Shakes.xml" cameras="Cam/Cameras.xml"/>
        <levels base="Data/Levels"/>
        <physics settings="Phys/Bodies.xml" fps="60" novodex="software"/>
        <decals file="FX/Decals.xml"/>
        <gui file="GUI/Menu.xml" dir="GUI/Movies"/>
        <layer_config file="Layers.xml"/>
        <scene_config file="Scenes.xml"/>
        <instance_struct_config file="Structs.xml"/>
        <nls_lookup size="128"/>
        <global_materials file="/Materials/Global.XML"/>
        <effect_light_pool size="4"/>
        <compile mopps="false" scripts="false" xml="false" texture_db="false"/>
        <memory pretend_mb="512"/>
        <keys disable_windows_key="false"/>
        <renderer_config file="Renderer.xml"/>
        <default_to_fullscreen value="false"/>
        <calc_video_mem_adjust value="true"/>
        <force_video_mem value="128"/>
        <unknown base="ignored"/>
        <nls_lookup size="96"/>
    </context>)");
    struct Case {
        const std::string& value;
        const char* expected;
    };
    const Case texts[] = {
        {settings->data_folder(), "data\\scripts\\"},
        {settings->main_script(), "scripts\\main.tsf"},
        {settings->unit_ext_factory(), "unit_ext\\builder"},
        {settings->texture_folder(), "data\\tex\\"},
        {settings->object_folder(), "data\\objects\\"},
        {settings->effects_folder(), "data\\fx\\"},
        {settings->units_folder(), "data\\u\\"},
        {settings->shader_folder(), "data\\shaders\\"},
        {settings->default_shader_config(), "shader\\config.xml"},
        {settings->default_render_templates(), "shader\\templates.xml"},
        {settings->fxbin(), "sound\\fx.bin"},
        {settings->sound_settings(), "Sound/Settings.XML"},
        {settings->network_settings(), "Net.xml"},
        {settings->statsblock_templates(), "data\\sb\\"},
        {settings->animation_definitions(), "Anim/Defs.xml"},
        {settings->state_machines(), "anim\\states.xml"},
        {settings->default_language(), "english"},
        {settings->post_processor(), "data\\post.xml"},
        {settings->ai_factory(), "ai\\factory"},
        {settings->camera_shakes(), "cam\\shakes.xml"},
        {settings->cameras(), "cam\\cameras.xml"},
        {settings->levels_folder(), "data\\levels\\"},
        {settings->physics_settings(), "phys\\bodies.xml"},
        {settings->decals(), "FX/Decals.xml"},
        {settings->gui(), "GUI/Movies"},
        {settings->layer_config(), "Layers.xml"},
        {settings->scene_config(), "Scenes.xml"},
        {settings->instance_struct_config(), "Structs.xml"},
        {settings->global_materials(), "materials\\global.xml"},
        {settings->renderer_config(), "Renderer.xml"},
    };
    for (const Case& c : texts) EXPECT_EQ(c.value, c.expected);

    EXPECT_EQ(settings->language(), idstring("German"));
    EXPECT_FALSE(settings->enforce_texture_sets());
    EXPECT_TRUE(settings->override_allow_autoload());
    EXPECT_FLOAT_EQ(settings->simulate_latency_min(), 0.2f);
    EXPECT_FLOAT_EQ(settings->simulate_latency_max(), 0.5f);
    EXPECT_FLOAT_EQ(settings->simulate_packet_loss(), 0.1f);
    EXPECT_TRUE(settings->simulate_out_of_order());
    EXPECT_TRUE(settings->compress_animations());
    EXPECT_TRUE(settings->use_installer());
    // The bundler's switch never lasts.
    EXPECT_FALSE(settings->make_logs());
    EXPECT_EQ(settings->physics_fps(), 60);
    EXPECT_EQ(settings->novodex_mode(), NovodexMode::software);
    EXPECT_EQ(settings->nls_lookup_size(), 96);
    EXPECT_EQ(settings->effect_light_pool_size(), 4);
    EXPECT_FALSE(settings->compile_mopps() || settings->compile_scripts() || settings->compile_xml() ||
                 settings->compile_texture_db());
    EXPECT_FALSE(xml_cache_writing_enabled());
    set_xml_cache_writing(false);
    EXPECT_EQ(settings->memory_mb(), 512);
    EXPECT_FALSE(settings->disable_windows_key());
    EXPECT_FALSE(settings->default_to_fullscreen());
    EXPECT_TRUE(settings->calc_video_mem_adjust());
    EXPECT_EQ(settings->force_video_mem(), 128);
}

TEST_F(ContextSettingsTest, ModeAndEditorFollowEachOther) {
    struct Case {
        const char* attributes;
        const char* mode;
        bool editor;
    };
    const Case cases[] = {
        {"", "normal", false},
        {"editor='true'", "editor", true},
        {"editor='false'", "normal", false},
        {"mode='editor'", "editor", true},
        {"mode='normal' editor='true'", "normal", true},
        {"mode='editor' editor='false'", "editor", false},
        {"mode='lightmap_server'", "lightmap_server", false},
        // The game's own word stays; a slip of the engine's is said and left.
        {"mode='arcade'", "arcade", false},
        {"mode='edtior'", "normal", false},
        {"mode='lightmap_sever'", "normal", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        testing::internal::CaptureStderr();
        const auto settings = data.settings(std::string("<c><script ") + c.attributes + "/></c>");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings->mode(), idstring(c.mode));
        EXPECT_EQ(settings->editor(), c.editor);
        const bool slip = std::string(c.attributes).find("edtior") != std::string::npos ||
                          std::string(c.attributes).find("sever") != std::string::npos;
        EXPECT_EQ(said.find("is no mode the engine knows; the mode stays \"normal\" (did you mean ") !=
                      std::string::npos,
                  slip)
            << said;
    }
}

TEST_F(ContextSettingsTest, PhysicsModesAndRepeatedElements) {
    struct Case {
        const char* novodex;
        NovodexMode expected;
    };
    for (const Case& c : {Case{"disabled", NovodexMode::disabled},
                          Case{"hardware_or_software", NovodexMode::hardware_or_software},
                          Case{"hardware_or_disabled", NovodexMode::hardware_or_disabled},
                          Case{"software", NovodexMode::software},
                          // Unknown values change nothing: the earlier element's value stays.
                          Case{"Software", NovodexMode::disabled}, Case{"", NovodexMode::disabled}}) {
        SCOPED_TRACE(c.novodex);
        const auto settings = data.settings(std::string("<c><physics novodex='disabled'/><physics novodex='") +
                                            c.novodex + "'/></c>");
        EXPECT_EQ(settings->novodex_mode(), c.expected);
    }
    // The shakes attribute wins over file; dir wins over file.
    const auto settings =
        data.settings("<c><camera_shakes shakes='B' file='A'/><gui dir='D' file='F'/><network simulate_latency_min='0.1' "
                      "simulate_latency='0.3'/></c>");
    EXPECT_EQ(settings->camera_shakes(), "b");
    EXPECT_EQ(settings->gui(), "D");
    EXPECT_FLOAT_EQ(settings->simulate_latency_min(), 0.1f);
    EXPECT_FLOAT_EQ(settings->simulate_latency_max(), 0.3f);
}

// What reads a file or folder a setting names can say where the name came
// from: the file, the line, the attribute as written.
TEST_F(ContextSettingsTest, SettingsKnowWhereTheFileGaveThem) {
    const auto settings = data.settings(
        "<context>\n  <physics settings='\\data\\Physics.xml'/>\n  <gui file='F'\n       "
        "dir='D'/>\n</context>\n");
    const DataPlace physics = settings->origin(settings->physics_settings());
    EXPECT_EQ(physics.text(), "\\context.xml(2): settings=\"\\data\\Physics.xml\"");
    EXPECT_EQ(physics.value, "\\data\\Physics.xml");
    EXPECT_EQ(settings->origin(settings->gui()).text(), "\\context.xml(3): dir=\"D\"")
        << "the attribute that won";
    EXPECT_EQ(settings->origin(settings->units_folder()).text(), "") << "a default";
}

// Start-up makes every pooled light: a size past the bound is the bound.
TEST_F(ContextSettingsTest, ALightPoolSizeIsBounded) {
    struct Case {
        const char* size;
        std::int32_t expected;
        bool warned;
    };
    for (const Case& c : {Case{"2000000000", 1024, true}, Case{"-5", 0, true}, Case{"1024", 1024, false}}) {
        SCOPED_TRACE(c.size);
        testing::internal::CaptureStderr();
        const auto settings = data.settings(std::string("<c><effect_light_pool size='") + c.size + "'/></c>");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings->effect_light_pool_size(), c.expected);
        EXPECT_EQ(log.find("context.xml(1): size=") != std::string::npos, c.warned) << log;
    }
}

// An endless latency would keep every datagram queued for good.
TEST_F(ContextSettingsTest, NetworkSimulationNumbersAreFinite) {
    testing::internal::CaptureStderr();
    const auto settings = data.settings(
        "<c><network simulate_latency='0.2'/>\n<network simulate_latency_max='inf' "
        "simulate_latency_min='nan' simulate_packet_loss='-inf'/></c>");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(settings->simulate_latency_min(), 0.2f);
    EXPECT_FLOAT_EQ(settings->simulate_latency_max(), 0.2f);
    EXPECT_FLOAT_EQ(settings->simulate_packet_loss(), 0.0f);
    EXPECT_NE(log.find("context.xml(2): simulate_latency_max=\"inf\""), std::string::npos) << log;
}

// The socket holds each datagram for its latency: a latency near FLT_MAX
// would hold every one for good while the send queue grows. Latencies lie
// within a minute, the loss within 0 to 100 percent; outside, the value is
// refused with its place and the one before stays.
TEST_F(ContextSettingsTest, NetworkSimulationNumbersAreBounded) {
    struct Case {
        const char* attribute;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"simulate_latency_max", "3.4e38", false}, {"simulate_latency_min", "3.4e38", false},
        {"simulate_latency", "3.4e38", false},     {"simulate_latency_max", "-1", false},
        {"simulate_latency_max", "60000", true},   {"simulate_latency_max", "60001", false},
        {"simulate_packet_loss", "100", true},     {"simulate_packet_loss", "101", false},
        {"simulate_packet_loss", "-5", false},     {"simulate_latency_min", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
        testing::internal::CaptureStderr();
        const auto settings = data.settings(std::string("<c><network simulate_latency='7' simulate_packet_loss='3'/>\n"
                                                        "<network ") +
                                            c.attribute + "='" + c.value + "'/></c>");
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string attribute = c.attribute;
        const float expected = std::strtof(c.value, nullptr);
        const float loss = settings->simulate_packet_loss();
        const float low = settings->simulate_latency_min();
        const float high = settings->simulate_latency_max();
        if (attribute == "simulate_packet_loss") {
            EXPECT_EQ(loss, c.taken ? expected : 3.0f);
        } else {
            const bool min_named = attribute != "simulate_latency_max";
            const bool max_named = attribute != "simulate_latency_min";
            EXPECT_EQ(low, c.taken && min_named ? expected : 7.0f);
            EXPECT_EQ(high, c.taken && max_named ? expected : 7.0f);
        }
        EXPECT_EQ(log.find("context.xml(2): " + attribute + "=") != std::string::npos, !c.taken) << log;
    }
}

// A step rate of none never steps, one past a thousand never ends a frame.
TEST_F(ContextSettingsTest, APhysicsRateOutOfRangeKeepsTheDefault) {
    for (const char* fps : {"0", "-60", "100000"}) {
        testing::internal::CaptureStderr();
        const auto settings = data.settings(std::string("<c><physics fps='") + fps + "'/></c>");
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            std::string("[XML] \\context.xml(1): fps=\"") + fps + "\" is outside 1 to 1000; it is ignored\n");
        EXPECT_EQ(settings->physics_fps(), 30) << fps;
    }
}

// A setting that names no file or folder is said once at its place, with
// the path meant; one at its default, or naming what is there, is not.
TEST_F(ContextSettingsTest, ASettingThatNamesNothingIsSaidOnceWithThePathMeant) {
    data.tree.write("data/anims/reacher.xml", "<anim_def/>");
    data.tree.write("data/levels/orbit/level.xml", "<level/>");
    const auto settings = data.settings(
        "<context>\n  <animations def='\\data\\anims\\reachr.xml' state_machine='\\data\\anims'/>\n"
        "  <levels base='\\data\\level\\'/>\n  <decals file='\\data\\anims\\reacher.xml'/>\n</context>");
    struct Case {
        const std::string& setting;
        bool folder;
        std::string said;
    };
    const Case cases[] = {
        {settings->animation_definitions(), false,
         "[Animation] \\context.xml(2): def=\"\\data\\anims\\reachr.xml\" names nothing; none is read (did "
         "you mean "
         "\\data\\anims\\reacher.xml?)\n"},
        {settings->state_machines(), true, ""},
        {settings->levels_folder(), true,
         "[Animation] \\context.xml(3): base=\"\\data\\level\\\" names nothing; none is read (did you mean "
         "\\data\\levels?)\n"},
        {settings->decals(), false, ""},
        {settings->cameras(), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        testing::internal::CaptureStderr();
        const bool said =
            settings->names_nothing(c.setting, "Animation", "names nothing; none is read", c.folder);
        EXPECT_EQ(said, !c.said.empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        testing::internal::CaptureStderr();
        EXPECT_EQ(settings->names_nothing(c.setting, "Animation", "again", c.folder), !c.said.empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
    }
}

TEST_F(ContextSettingsTest, AMissingOrBrokenContextFileEndsStartUpWithNothingMounted) {
    struct Case {
        const char* name;
        const char* bytes;  // null: no file
    };
    for (const Case& c : {Case{"missing", nullptr}, Case{"empty", ""}, Case{"broken", "<context><script></context>"}}) {
        SCOPED_TRACE(c.name);
        test::DataTree tree;
        ::data_directory = tree.root();
        if (c.bytes != nullptr) tree.write("context.xml", c.bytes);
        try {
            ContextSettings settings("\\context.xml");
            ADD_FAILURE() << "no error";
        } catch (const ErrorWithCStack& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Could not load context.xml", 0), 0u) << error.what();
        }
        EXPECT_FALSE(VirtualFileSystem::exists());
        EXPECT_EQ(ContextSettings::Singleton::instance(), nullptr);
    }
}

TEST_F(ContextSettingsTest, OneLanguageFolderOrTwo) {
    data.tree.write("Local/English/Menu.XML", "english menu");
    data.tree.write("Local/English/Units/Tank.xml", "english tank");
    data.tree.write("Local/German/Menu.xml", "german menu");
    struct Case {
        const char* context;
        const char* platform_language;
        std::vector<std::string> folders;
        const char* menu;
    };
    const Case cases[] = {
        {"<c/>", "English", {"local\\english\\"}, "english menu"},
        {"<c><default_language language='ENGLISH'/></c>", "English", {"local\\english\\"}, "english menu"},
        {"<c/>", "German", {"local\\english\\", "local\\german\\"}, "german menu"},
        {"<c><script language='german'/></c>", "English", {"local\\english\\", "local\\german\\"}, "german menu"},
        // The context file's language is taken as written.
        {"<c><script language='English'/></c>", "English", {"local\\english\\", "local\\english\\"},
         "english menu"},
        {"<c><default_language language='German'/></c>", "German", {"local\\german\\"}, "german menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.context) + " " + c.platform_language);
        const auto settings = data.settings(c.context, c.platform_language);
        EXPECT_EQ(language_folders(*settings), c.folders);
        EXPECT_EQ(read_all(VirtualFileSystem::open_file("/Data/MENU.xml", "r")), c.menu);
    }
    const auto settings = data.settings("<c><script language='german'/></c>");
    // What the current language lacks comes from the default one.
    EXPECT_EQ(read_all(VirtualFileSystem::open_file("\\data\\units\\tank.xml", "r")), "english tank");
    EXPECT_EQ(settings->language(), idstring("german"));
}

TEST_F(ContextSettingsTest, BundlesFollowTheContext) {
    auto bundle = [](const char* name, std::uint64_t offset, const char* bytes) {
        std::string made =
            test::BundleWriter().directory("data").file(name, offset, std::strlen(bytes)).end().finish();
        test::place(made, offset, bytes);
        return made;
    };
    data.tree.write("Bundles/Init_Game.bundle", bundle("boot.xml", 200, "booted"));
    data.tree.write("Bundles/Level1.bundle", bundle("level.xml", 200, "level one"));
    data.tree.write("Data/Loose.xml", "loose");
    const auto settings = data.settings("<c/>");
    EXPECT_EQ(settings->context_name(), "init_game");
    EXPECT_EQ(read_all(VirtualFileSystem::open_file("data/boot.xml", "r")), "booted");
    EXPECT_EQ(read_all(VirtualFileSystem::open_file("data/loose.xml", "r")), "loose");

    settings->set_context("Levels\\Level1.xml", true);
    EXPECT_EQ(settings->context_name(), "Levels\\Level1");
    EXPECT_EQ(settings->virtual_file_system().bundle_name(), "level1");
    EXPECT_EQ(settings->bundle_file_system().bundle_name(), "level1");
    EXPECT_EQ(read_all(VirtualFileSystem::open_file("data/level.xml", "r")), "level one");
    EXPECT_FALSE(VirtualFileSystem::instance().exists("data/boot.xml"));
    EXPECT_EQ(read_all(VirtualFileSystem::open_file("data/loose.xml", "r")), "loose");
}

TEST_F(ContextSettingsTest, DestructionUnmountsAndFreesItsFileSystems) {
    {
        const auto settings = data.settings("<c/>");
        EXPECT_EQ(settings->virtual_file_system().mounts().size(), 3u);
        EXPECT_EQ(settings->virtual_file_system().mounts()[0].file_system, &settings->disk_file_system());
        EXPECT_EQ(settings->virtual_file_system().mounts()[1].file_system, &settings->bundle_file_system());
    }
    EXPECT_FALSE(VirtualFileSystem::exists());
    // A second run in the same process starts from scratch.
    const auto again = data.settings("<c><texture base='t'/></c>");
    EXPECT_EQ(again->texture_folder(), "t\\");
}

TEST(ContextSettingsDeathTest, OneInstanceAtATime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DataFolder data;
    const auto first = data.settings("<c/>");
    EXPECT_DEATH(ContextSettings second("\\context.xml"), "second instance");
}

}  // namespace
}  // namespace kvr
