// Bitmaps in movies: the texture a script hands over, by name from the
// movie library or as a script texture that shows its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/elements/gui_bitmap.h"
#include "gui/framework/movie_library.h"
#include "gui/gui_test_support.h"
#include "render/texture.h"
#include "render/texture_wrapper.h"

namespace kvr {
namespace {

using script::idstring;

// A script texture over a render target of its own.
class DrawnTexture final : public TextureWrapper {
public:
    Texture* wrapped_texture() const override { return target.get(); }
    std::unique_ptr<SimpleRenderTarget> target =
        std::make_unique<SimpleRenderTarget>(idstring("drawn"), format_a8r8g8b8, 4, 4);
};

class GuiBitmapTest : public test::GuiTest {};

TEST_F(GuiBitmapTest, AScriptTextureShowsItsOwnTextureWhileItLasts) {
    gui::Movie& movie = play(R"(<movie name="m"><bitmap name="b" texture="ui\a"/>
        <frame><place object="b"/></frame></movie>)",
                             "m");
    auto& bitmap = static_cast<gui::Bitmap&>(object(movie, "b"));
    Texture* const named = bitmap.bitmap().texture(0);
    ASSERT_NE(named, nullptr);

    auto drawn = std::make_unique<DrawnTexture>();
    bitmap.set_texture(script::ScriptValue::from_object(drawn.get()));
    EXPECT_EQ(bitmap.bitmap().texture(0), drawn->target.get());
    EXPECT_EQ(bitmap.texture_name(), idstring("drawn"));
    // Values of other kinds change nothing.
    bitmap.set_texture(script::ScriptValue::from_number(3.0f));
    bitmap.set_texture(script::ScriptValue());
    EXPECT_EQ(bitmap.bitmap().texture(0), drawn->target.get());
    frame();

    // Ended by its owner, it is drawn no more.
    drawn.reset();
    frame();
    EXPECT_EQ(bitmap.bitmap().texture(0), nullptr);

    // A name takes the library's texture again.
    bitmap.set_texture(script::ScriptValue::from_string("ui\\a"));
    EXPECT_EQ(bitmap.bitmap().texture(0), named);
}

// A level load frees the library's textures under the bitmaps that still
// show them (one a script made after its GUI was cleared): a bitmap takes
// its texture again by name before it draws, and a script texture is left
// as it is.
TEST_F(GuiBitmapTest, ATextureTheLibraryFreedIsTakenAgainByName) {
    gui::Movie& movie = play(R"(<movie name="m"><bitmap name="b" texture="ui\a"/><bitmap name="s"/>
        <frame><place object="b"/><place object="s"/></frame></movie>)",
                             "m");
    auto& bitmap = static_cast<gui::Bitmap&>(object(movie, "b"));
    auto& scripted = static_cast<gui::Bitmap&>(object(movie, "s"));
    auto drawn = std::make_unique<DrawnTexture>();
    scripted.set_texture(script::ScriptValue::from_object(drawn.get()));
    MovieLibrary& library = MovieLibrary::instance();
    ASSERT_TRUE(library.has_texture(idstring("ui\\a")));

    library.clear_level_resources();
    EXPECT_FALSE(library.has_texture(idstring("ui\\a")));
    frame();
    ASSERT_TRUE(library.has_texture(idstring("ui\\a"))) << "taken again by the bitmap as it draws";
    EXPECT_EQ(bitmap.bitmap().texture(0), library.get_texture(idstring("ui\\a")));
    EXPECT_EQ(bitmap.texture_name(), idstring("ui\\a"));
    EXPECT_EQ(scripted.bitmap().texture(0), drawn->target.get());
    EXPECT_FALSE(library.has_texture(idstring("drawn"))) << "a script texture is no library name";
}

}  // namespace
}  // namespace kvr
