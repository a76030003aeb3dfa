#include "render/texture_db.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/atlas_sub_texture.h"
#include "render/image_test_support.h"
#include "render/render_test_support.h"
#include "render/texture.h"
#include "render/texture_scope.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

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
    files.data.write(
        "scope.xml",
        "<texture_scope><texture_set name='rocks'/>\n<texture_set name='rock'/></texture_scope>");
    EXPECT_EQ(test::error_text([&] { database.add_to_dynamic_scope("scope.xml"); }),
              "[TextureDB] Unknown texture set rock (did you mean rocks?) (in scope.xml(2): name=\"rock\")");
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

// A set of lightmaps on one atlas page, with a texture of its own beside
// them, in a level's scope.
class TextureDBAtlasTest : public TextureDBTest {
protected:
    TextureDBAtlasTest() {
        files.data.write("textures/maps/tdb_texture_set.xml",
                         "<texture_set name='maps'><texture name='own'/>"
                         "<atlas name='page'><texture name='1_floor' uv_offset='0.5 0' uv_scale='0.5 0.25'/>"
                         "<texture name='2_wall' uv_scale='0.5' category='wall'/></atlas></texture_set>");
        const std::string image = test::tga_image(4, 4, [](int, int) { return 0xFF808080u; });
        files.data.write("textures/maps/page.tga", image);
        files.data.write("textures/maps/own.tga", image);
        files.data.write("levels/maps.xml", "<texture_scope><texture_set name='maps'/></texture_scope>");
        database.load("textures");
    }
};

TEST_F(TextureDBAtlasTest, RegionsOfAPageAreSubTexturesWithTheirPlacement) {
    const TextureSet* set = database.find_set(idstring("maps"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->textures.size(), 3u);
    EXPECT_EQ(set->textures[1].page, idstring("page"));
    EXPECT_FLOAT_EQ(set->textures[2].region.uv_scale.x, 0.5f) << "one number fills both";
    EXPECT_FLOAT_EQ(set->textures[2].region.uv_scale.y, 0.5f) << "one number fills both";
    EXPECT_EQ(database.find_texture(idstring("1_floor")), nullptr) << "not in a scope yet";

    database.add_to_dynamic_scope("levels/maps.xml");
    const std::shared_ptr<Texture> floor = database.find_texture(idstring("1_floor"));
    const auto* region = dynamic_cast<const AtlasSubTexture*>(floor.get());
    ASSERT_NE(region, nullptr);
    EXPECT_FLOAT_EQ(region->uv_offset().x, 0.5f);
    EXPECT_FLOAT_EQ(region->uv_offset().y, 0.0f);
    EXPECT_FLOAT_EQ(region->uv_scale().x, 0.5f);
    EXPECT_FLOAT_EQ(region->uv_scale().y, 0.25f);
    ASSERT_NE(region->page(), nullptr);
    EXPECT_EQ(region->page()->name, idstring("page"));
    const std::shared_ptr<Texture> wall = database.find_texture(idstring("2_wall"));
    const auto* other = dynamic_cast<const AtlasSubTexture*>(wall.get());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->page(), region->page()) << "one page for its regions";
    EXPECT_EQ(wall->category, idstring("wall"));
    EXPECT_EQ(database.find_texture(idstring("1_floor")), floor) << "made once";
    const std::shared_ptr<Texture> own = database.find_texture(idstring("own"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(dynamic_cast<const AtlasSubTexture*>(own.get()), nullptr);
    EXPECT_EQ(database.find_texture(idstring("page")), nullptr) << "a page is no texture of the set";

    // Leaving the scope, the database lets go; a holder keeps its texture
    // and the page under it.
    database.unload_dynamic_scope();
    EXPECT_EQ(database.find_texture(idstring("1_floor")), nullptr);
    EXPECT_EQ(region->page()->name, idstring("page"));
    database.add_to_dynamic_scope("levels/maps.xml");
    EXPECT_NE(database.find_texture(idstring("1_floor")), floor) << "made anew";
}

TEST_F(TextureDBAtlasTest, AScopeThatUsesTheDatabaseHoldsItsTextures) {
    database.add_to_dynamic_scope("levels/maps.xml");
    TextureScope scope(nullptr, true);
    Texture* floor = scope.create_texture(idstring("1_floor"));
    ASSERT_NE(dynamic_cast<AtlasSubTexture*>(floor), nullptr);
    EXPECT_EQ(scope.create_texture(idstring("1_floor")), floor);
    database.unload_dynamic_scope();
    EXPECT_EQ(floor->name, idstring("1_floor")) << "alive while the scope holds it";
    TextureScope without(nullptr, false);
    EXPECT_EQ(without.create_texture(idstring("2_wall")), nullptr) << "asks only its folders";
}

TEST(TextureSetFiles, ARegionOffItsPageIsRefused) {
    const struct {
        const char* attributes;
        bool refused;
    } cases[] = {
        {"uv_offset='0 0' uv_scale='1 1'", false},
        {"uv_offset='0.75 0' uv_scale='0.25 1'", false},
        {"uv_offset='0.75 0' uv_scale='0.5 1'", true},
        {"uv_offset='-0.5 0'", true},
        {"uv_scale='0 1'", true},
        // Not wholly finite numbers: said as they are read, and the default
        // (the whole page) is kept.
        {"uv_scale='nan 1'", false},
        {"uv_offset='1e39 0' uv_scale='0.5 0.5'", false},
        {"uv_scale='0.5x 1'", false},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(
            std::string("<texture_set name='s'>\n<atlas name='p'>\n<texture name='t' ") + c.attributes +
            "/></atlas></texture_set>"));
        const std::string error = test::error_text([&] { parse_texture_set(document.root, "set.xml"); });
        if (c.refused) {
            EXPECT_NE(error.find("(3): texture t does not lie on its page"), std::string::npos) << error;
            EXPECT_EQ(error.rfind("[TextureDB] ", 0), 0u) << error;
        } else {
            EXPECT_EQ(error, "no error");
        }
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    for (const char* said : {"(3): uv_scale=\"nan 1\" is not 1 to 2 finite numbers; it is ignored",
                             "(3): uv_offset=\"1e39 0\" is not 1 to 2 finite numbers; it is ignored",
                             "(3): uv_scale=\"0.5x 1\" is not 1 to 2 finite numbers; it is ignored"}) {
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    }
}

TEST_F(TextureDBAtlasTest, ATextureNamedTwiceIsSaidWithTheOneUsed) {
    XMLParser document;
    ASSERT_TRUE(
        document.parse_memory("<texture_set name='s'>\n<atlas name='p'><texture name='a'/>\n"
                              "<texture name='a'/></atlas>\n<texture name='a'/>\n<texture name='a'/>"
                              "</texture_set>"));
    testing::internal::CaptureStderr();
    parse_texture_set(document.root, "set.xml");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[TextureDB] #internal_file(3): <texture name=\"a\"> is named twice in the texture set; the first is "
        "kept\n"
        "[TextureDB] #internal_file(4): <texture name=\"a\"> is named twice in the texture set; it is used "
        "in "
        "place of the atlas region named so\n"
        "[TextureDB] #internal_file(5): <texture name=\"a\"> is named twice in the texture set; the first is "
        "kept\n");
}

TEST_F(TextureDBAtlasTest, APageWithoutItsImageGivesNothing) {
    files.data.write(
        "textures/lost/tdb_texture_set.xml",
        "<texture_set name='lost'><atlas name='gone'><texture name='3_roof'/></atlas></texture_set>");
    files.data.write("levels/lost.xml", "<texture_scope><texture_set name='lost'/></texture_scope>");
    database.load("textures/lost");
    database.add_to_dynamic_scope("levels/lost.xml");
    EXPECT_EQ(database.find_texture(idstring("3_roof")), nullptr);
}

}  // namespace
}  // namespace kvr