// What a level load frees under GUI elements that scripts make while it
// clears the GUIs: a movie's unit element on another scene's GUI ends with
// its workspace, and its unit's extension makes a bitmap and a text on the
// World's GUI, which the load cleared already, before the load frees the
// movie library's textures and hands its fonts back.
#include <gtest/gtest.h>

#include <string>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "game/world/world.h"
#include "gui/elements/gui_bitmap.h"
#include "gui/elements/gui_text.h"
#include "gui/framework/font_maker_font.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_library.h"
#include "scene/model/scene_model_test_support.h"

namespace kvr {
namespace {

using script::idstring;

std::string post_scene() {
    test::ModelFile file;
    file.node("root");
    return file.bytes();
}

class GuiLevelLoadStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    GuiLevelLoadStartUp() {
        test::DataTree& tree = folder.tree;
        tree.write("Context.XML",
                   R"(<context><compile scripts='false' xml='false'/><gui dir="\data\gui"/></context>)");
        tree.write("data/settings/scenes.xml", "<scenes><world/><scene name='signpost' type='scene'/></scenes>");
        write_level("empty", "<level/>");
        for (const char* font : {"sans_a", "sans_b"}) {
            for (const char* extension : {".abc", ".tga"})
                tree.write(std::string("data/fonts/") + font + extension,
                           test::DataTree::read_file(std::string(TORVAN_TEST_DATA "/gui/fonts/test_sans") +
                                                     extension));
        }
        tree.write("data/scenes/post.torvan", post_scene());
        tree.write("data/objects/units/post/post.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\post.torvan" orientation_object="root"/><object name="root"/>
</dynamic_object>)");
        write_unit_types("post", R"(<units><unit name="post" type="prop">
  <model file="units\post\post.xml"/><script_class name="sign" class="sign"/></unit></units>)");
        tree.write("data/gui/movies.xml", R"(<gui><movie name="sign">
  <bitmap name="picture" texture="\data\gui\sign.tga" size="0.5 0.5"/>
  <text name="caption" font="sans_a" text="Hello" font_size="0.1"/>
  <frame><place object="picture"/><place object="caption"/></frame>
  <frame><pause/></frame>
</movie><movie name="holder">
  <unit name="post" unit="post" size="0.1 0.1"/>
  <frame><place object="post"/></frame>
  <frame><pause/></frame>
</movie><movie name="other">
  <text name="caption" font="sans_b" text="Bye" font_size="0.1"/>
  <frame><place object="caption"/></frame>
  <frame><pause/></frame>
</movie></gui>)");
        // The sign goes up as its unit goes, on the World's GUI.
        tree.write("data/unit_ext/factory.tsf", R"tsf(import World;
class Sign {
    destroy() {
        object movie := World.gui().create_screen_workspace(0, 0, 1, 1).play("sign");
        movie.get_object("picture");
        movie.get_object("caption");
    }
}
class SignClass {
    create_extension(extension, unit) { return Sign(); }
    init(node, description) {}
}
create_descriptor(name) { if (name = "sign") { return SignClass(); } return false; }
)tsf");
    }
};

// The unit element is on the scene "signpost", reset after the World (the
// scenes go in the order their names were first interned, the World's at
// start-up, this test's own name later): its unit's "destroy" runs once the
// World's GUI was cleared.
TEST_F(GuiLevelLoadStartUp, ElementsMadeWhileTheLoadClearsTheGuisKeepLiveResources) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, World, signpost;
object view, frames;
init() {
    frames := 0;
    World.load("/data/world/empty.xml");
    World.gui().create_screen_workspace(0, 0, 1, 1).play("sign");
    signpost.gui().create_screen_workspace(0, 0, 1, 1).play("holder").get_object("post").unit();
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 3) { Application.exec("next"); }
}
render() { Application.render("World", view); }
)tsf");
    // The next level fetches another font: the font cache keeps one idle.
    folder.tree.write("data/next.tsf", R"tsf(import Application, World;
object view, frames;
init() {
    frames := 0;
    World.gui().create_screen_workspace(0, 0, 1, 1).play("other");
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := World.create_camera();
}
update(t, s) {
    frames := frames + 1;
    if (frames = 5) { Application.quit(); }
}
render() { Application.render("World", view); }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    EXPECT_EQ(engine.script_stack_text(), "");

    auto* root = dynamic_cast<gui::Gui*>(World::instance()->gui());
    ASSERT_NE(root, nullptr);
    gui::Bitmap* bitmap = nullptr;
    gui::Text* text = nullptr;
    for (const auto& workspace : root->workspaces()) {
        gui::Movie* movie = workspace->movie();
        if (movie == nullptr || movie->definition().name != idstring("sign")) continue;
        for (gui::Object* object : movie->objects()) {
            if (auto* found = dynamic_cast<gui::Bitmap*>(object)) bitmap = found;
            if (auto* found = dynamic_cast<gui::Text*>(object)) text = found;
        }
    }
    ASSERT_TRUE(bitmap != nullptr && text != nullptr) << "the sign the unit's end put up";
    MovieLibrary& library = MovieLibrary::instance();
    const idstring sign("\\data\\gui\\sign.tga");
    ASSERT_TRUE(library.has_texture(sign)) << "taken again by the bitmap";
    EXPECT_EQ(bitmap->bitmap().texture(0), library.get_texture(sign));
    EXPECT_TRUE(FontCache::instance().contains(idstring("sans_a"))) << "held by the text";
}

}  // namespace
}  // namespace kvr
