// The scene configuration file and its clear flags.
#include "scene/scene_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "support/data_tree.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using Pairs = SceneEntry::PostProcessorList;

TEST(SceneConfiguration, ClearFlags) {
    struct Case {
        const char* text;
        std::int32_t flags;
    };
    for (const Case& c : {Case{"surface|stencil", 5}, Case{"surface|unknown", 1}, Case{"depth", 2},
                          Case{"stencil|depth|surface", 7}, Case{"depth||depth", 2}, Case{"Surface", 0}, Case{"", 0}}) {
        EXPECT_EQ(parse_clear_flags(c.text), c.flags) << c.text;
    }
}

// The viewport kinds of the words, as their owner would give them: two
// kinds for "default", one for "faroptic", each once.
constexpr std::uint32_t world_kind = 10;
constexpr std::uint32_t scene_kind = 11;
constexpr std::uint32_t faroptic_kind = 20;

std::vector<std::uint32_t> viewport_kinds(const std::string& names) {
    std::vector<std::string> words;
    split_string(words, names, "|", false);
    const auto has = [&words](const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    std::vector<std::uint32_t> kinds;
    if (has("default")) kinds.insert(kinds.end(), {world_kind, scene_kind});
    if (has("faroptic")) kinds.push_back(faroptic_kind);
    return kinds;
}

class SceneConfigurationTest : public ::testing::Test {
protected:
    SceneConfigurationTest() {
        files.mount("/", &disk, false);
        scene_handlers().viewport_kinds = &viewport_kinds;
    }
    ~SceneConfigurationTest() override {
        set_xml_cache_writing(false);
        scene_handlers() = kept_handlers;
    }

    void read(const std::string& text) {
        data.write("scenes.xml", text);
        read_scene_configuration(scenes, "scenes.xml", nullptr, "\\data\\textures\\");
    }

    const SceneHandlers kept_handlers = scene_handlers();
    test::DataTree data;
    DiskFileSystem disk{data.root()};
    VirtualFileSystem files;
    SceneTable scenes;
};

TEST_F(SceneConfigurationTest, EntriesAsTheFileGivesThem) {
    testing::internal::CaptureStderr();
    read(R"(<scenes>
  <scene name="sky" type="underlay" pre_clear_flags="depth|stencil">
    <viewport name="default|faroptic">
      <post_processor name="bloom" active="true"/>
      <post_processor name="blur" active="false"/>
      <post_processor name="no_active"/>
    </viewport>
    <viewport name="faroptic|faroptic|other"><post_processor name="tint" active="yes"/></viewport>
  </scene>
  <scene name="menu" type="scene" pre_clear_flags="surface|bogus"/>
  <scene name="odd" type="overlay"/><scene name="slip" type="sceen"/>
  <scene name="typeless"/>
  <other name="x" type="scene"/>
  <world post_clear_flags="depth"><viewport name="default"><post_processor name="fog" active="true"/></viewport></world>
</scenes>)");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[XML] scenes.xml(8): active=\"yes\" is neither true nor false; it reads as false\n"
        "[Application::setup_scenes] scenes.xml(11): type=\"overlay\" is no scene type (scene, underlay); "
        "the "
        "scene \"odd\" is skipped\n"
        "[Application::setup_scenes] scenes.xml(11): type=\"sceen\" is no scene type (scene, underlay); the "
        "scene \"slip\" is skipped (did you mean scene?)\n"
        // A post processor without "active" is left out, and what no reader takes is said.
        "[Application::setup_scenes] scenes.xml(6): <post_processor> attribute \"name\" is not read\n"
        "[Application::setup_scenes] scenes.xml(13): <scenes> element <other> is not read\n");

    ASSERT_EQ(scenes.size(), 3u);
    const SceneEntry& sky = scenes.at(idstring("sky"));
    ASSERT_NE(dynamic_cast<Underlay*>(sky.scene), nullptr);
    EXPECT_EQ(sky.scene, sky.owned_scene.get());
    EXPECT_EQ(sky.scene->base_folder(), "\\data\\textures\\sky\\");
    EXPECT_EQ(sky.pre_clear, 6);
    EXPECT_EQ(sky.post_clear, 0);
    EXPECT_FALSE(sky.wireframe);
    const Pairs two{{idstring("bloom"), true}, {idstring("blur"), false}};
    EXPECT_EQ(sky.post_processors.at(world_kind), two);
    EXPECT_EQ(sky.post_processors.at(scene_kind), two);
    Pairs far = two;
    far.emplace_back(idstring("tint"), false);
    EXPECT_EQ(sky.post_processors.at(faroptic_kind), far);

    const SceneEntry& menu = scenes.at(idstring("menu"));
    EXPECT_EQ(dynamic_cast<Underlay*>(menu.scene), nullptr);
    EXPECT_EQ(menu.pre_clear, 1);
    EXPECT_EQ(menu.post_clear, 0);

    const SceneEntry& world = scenes.at(idstring("World"));
    EXPECT_EQ(world.scene, nullptr);
    EXPECT_EQ(world.owned_scene, nullptr);
    EXPECT_EQ(world.post_clear, 2);
    EXPECT_EQ(world.post_processors.size(), 2u);
}

TEST_F(SceneConfigurationTest, RefusedFilesChangeNothing) {
    read("<scenes><scene name='kept' type='scene'/></scenes>");
    ASSERT_EQ(scenes.size(), 2u);
    const SceneManager* kept = scenes.at(idstring("kept")).scene;

    struct Case {
        const char* text;
        const char* error;
    };
    // The prescribed text, then the file, the line and what is wrong.
    const std::string failed = "[Application::setup_scenes] Failed loading scene config file! scenes.xml";
    const std::string wrong_root = failed + " (1): the root element is <scene_list>, not <scenes>";
    const std::string broken =
        failed + ": scenes.xml (1): Unexpected end of file: <scene> of line 1 is not closed";
    for (const Case& c :
         {Case{"<scene_list/>", wrong_root.c_str()}, Case{"<scenes><scene", broken.c_str()},
          Case{"<scenes><scene name='new' type='scene'/><scene name='World' type='scene'/></scenes>",
               "[Application::setup_scenes] A scene may not be named \"World\""},
          Case{"<scenes><scene name='stage' type='scene'/>\n<scene name='stage' type='scene'/></scenes>",
               "[Application::setup_scenes] The scene \"stage\" is named twice (in scenes.xml(2): "
               "name=\"stage\")"}}) {
        SCOPED_TRACE(c.text);
        try {
            read(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ErrorWithCStack& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        EXPECT_EQ(scenes.size(), 2u);
        EXPECT_EQ(scenes.at(idstring("kept")).scene, kept);
    }
    EXPECT_THROW(read_scene_configuration(scenes, "missing.xml", nullptr, ""), ErrorWithCStack);
}

}  // namespace
}  // namespace kvr
