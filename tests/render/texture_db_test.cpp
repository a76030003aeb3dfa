#include "render/texture_db.h"

#include <gtest/gtest.h>

#include "render/render_test_support.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

class TextureDBTest : public ::testing::Test {
protected:
    TextureDBTest() {
        files.data.write("textures/characters/tdb_texture_set.xml",
                         "<texture_set name='characters'><texture name='soldier_d' category='character'/>"
                         "<texture name='soldier_n'/></texture_set>");
        files.data.write("textures/world/tdb_texture_set.xml", "<texture_set name='world'/>");
        files.data.write("textures/world/rocks/tdb_texture_set.xml",
                         "<texture_set name='rocks'><texture name='granite'/></texture_set>");
        files.data.write("textures/world/empty/readme.txt", "no set here");
        files.data.write("settings/static_texture_scope.xml",
                         "<texture_scope><texture_set name='characters'/></texture_scope>");
        files.data.write("levels/one/scope.xml",
                         "<texture_scope><texture_set name='rocks'/><texture_set name='world'/>"
                         "<texture_set name='rocks'/></texture_scope>");
    }

    test::XMLFiles files;
    TextureDB database;
};

TEST_F(TextureDBTest, SetsOfEveryFolder) {
    EXPECT_EQ(TextureDB::instance(), &database);
    database.load("\\textures\\");
    EXPECT_EQ(database.set_count(), 3u);
    const TextureSet* characters = database.find_set(idstring("characters"));
    ASSERT_NE(characters, nullptr);
    EXPECT_EQ(characters->folder, "textures\\characters\\");
    ASSERT_EQ(characters->textures.size(), 2u);
    EXPECT_EQ(characters->textures[0].name, idstring("soldier_d"));
    EXPECT_EQ(characters->textures[0].category, idstring("character"));
    EXPECT_TRUE(characters->textures[1].category.empty());
    ASSERT_NE(database.find_set(idstring("rocks")), nullptr);
    EXPECT_EQ(database.find_set(idstring("rocks"))->folder, "textures\\world\\rocks\\");
    EXPECT_EQ(database.find_set(idstring("empty")), nullptr);

    // The same sets again collide, and nothing is added.
    EXPECT_EQ(test::error_text([&] { database.load("textures/world"); }),
              "[TextureDB] Name collision for texture set world");
    EXPECT_EQ(database.set_count(), 3u);
}

TEST_F(TextureDBTest, CollisionInsideOneFolderTree) {
    files.data.write("textures/more/rocks/tdb_texture_set.xml", "<texture_set name='rocks'/>");
    EXPECT_EQ(test::error_text([&] { database.load("textures"); }),
              "[TextureDB] Name collision for texture set rocks");
    EXPECT_EQ(database.set_count(), 0u);
}

TEST_F(TextureDBTest, StaticAndDynamicScopes) {
    database.load("textures");
    database.load_static_scope("\\settings\\static_texture_scope.xml");
    EXPECT_TRUE(database.in_static_scope(idstring("characters")));
    database.add_to_dynamic_scope("levels/one/scope.xml");
    EXPECT_TRUE(database.in_dynamic_scope(idstring("rocks")));
    EXPECT_TRUE(database.in_dynamic_scope(idstring("world")));
    EXPECT_EQ(database.dynamic_scope().size(), 2u);

    // A set in both scopes is refused, and nothing of the file is taken.
    files.data.write("levels/two/scope.xml",
                     "<texture_scope><texture_set name='world'/><texture_set name='characters'/></texture_scope>");
    database.unload_dynamic_scope();
    EXPECT_TRUE(database.dynamic_scope().empty());
    EXPECT_EQ(test::error_text([&] { database.add_to_dynamic_scope("levels/two/scope.xml"); }),
              "[TextureDB] Set characters is both dynamically and statically scoped");
    EXPECT_FALSE(database.in_dynamic_scope(idstring("world")));
    database.add_to_dynamic_scope("levels/one/scope.xml");
    files.data.write("settings/late.xml", "<texture_scope><texture_set name='rocks'/></texture_scope>");
    EXPECT_EQ(test::error_text([&] { database.load_static_scope("settings/late.xml"); }),
              "[TextureDB] Set rocks is both dynamically and statically scoped");
    EXPECT_TRUE(database.in_static_scope(idstring("characters")));
    EXPECT_FALSE(database.in_static_scope(idstring("rocks")));
}

TEST_F(TextureDBTest, BadScopeAndSetFiles) {
    database.load("textures");
    files.data.write("scope.xml", "<texture_scope><texture_set name='rocks'/><texture_set name='sky'/></texture_scope>");
    EXPECT_EQ(test::error_text([&] { database.add_to_dynamic_scope("scope.xml"); }),
              "[TextureDB] Unknown texture set sky in scope.xml");
    EXPECT_FALSE(database.in_dynamic_scope(idstring("rocks")));
    EXPECT_EQ(test::error_text([&] { database.add_to_dynamic_scope("nothing.xml"); }),
              "[TextureDB] Cannot read nothing.xml");
    files.data.write("scope.xml", "<scope/>");
    EXPECT_EQ(test::error_text([&] { database.add_to_dynamic_scope("scope.xml"); }),
              "[TextureDB] scope.xml is not a texture scope file");
    files.data.write("other/tdb_texture_set.xml", "<texture_set>\n<texture name='a'/></texture_set>");
    EXPECT_EQ(test::error_text([&] { database.load("other"); }),
              "[TextureDB] other\\tdb_texture_set.xml(1): texture set without a name");
}

}  // namespace
}  // namespace kvr
