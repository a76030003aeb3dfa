#include "render/material_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/general_image_parser.h"
#include "render/material.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/search_path.h"
#include "render/texture.h"
#include "utility/objects/persistent_object.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

constexpr const char* materials_text = R"(<materials>
  <material name="brick" render_template="DiffuseBump">
    <texture channel="diffuse_texture" file="brick_d"/>
    <texture channel="bump_normal_texture" file="brick_n"/>
  </material>
  <material name="wall" unique="true">
    <texture channel="diffuse_texture" file="brick_d"/>
    <texture channel="reflection_texture" file="sky" cube="true"/>
  </material>
  <note/>
</materials>)";

// A model as the manager sees it: materials by group.
class TestModel : public PersistentObject, public MaterialUser {
public:
    std::vector<Material*>& material_list() override { return materials; }
    void refresh_materials() override { ++refreshes; }
    std::vector<Material*> materials;
    int refreshes = 0;
};

TEST(MaterialManager, GlobalManagerLoadsAndClears) {
    MaterialManager& manager = MaterialManager::instance();
    EXPECT_EQ(&manager, &MaterialManager::instance());
    test::XMLFiles files;
    files.data.write("materials.xml", "<materials/>");
    files.data.write("broken.xml", "<materials>");
    EXPECT_FALSE(manager.load("missing.xml"));
    EXPECT_FALSE(manager.load("broken.xml"));
    EXPECT_TRUE(manager.load("materials.xml"));
    EXPECT_EQ(manager.loaded_files(), std::vector<std::string>{"materials.xml"});
    manager.clear();
    EXPECT_TRUE(manager.loaded_files().empty());
}

class MaterialManagerTest : public ::testing::Test {
protected:
    MaterialManagerTest() : system("test") {
        system.set_device(&device);
        files.data.write("data/materials.xml", materials_text);
        files.data.write("data/textures/brick_d.tga", tga_pixel());
        path.add_directory("\\Data\\Textures");
    }

    static std::string tga_pixel() {
        std::string h(18, '\0');
        h[2] = 2;
        h[12] = 1;
        h[14] = 1;
        h[16] = 32;
        h[17] = 8;  // eight alpha bits
        return h + "abcd";
    }

    test::XMLFiles files;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    SearchPath path;
};

TEST_F(MaterialManagerTest, MaterialsShareTheirTextures) {
    MaterialManager manager(&path, true);
    ASSERT_TRUE(manager.load("data/materials.xml"));
    Material* brick = manager.material(idstring("brick"));
    Material* wall = manager.material(idstring("wall"));
    ASSERT_NE(brick, nullptr);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(manager.material(idstring("note")), nullptr);
    EXPECT_EQ(brick->render_template, idstring("DiffuseBump"));
    EXPECT_FALSE(brick->unique);
    EXPECT_TRUE(wall->unique);
    EXPECT_EQ(brick->texture(Material::diffuse_texture), wall->texture(Material::diffuse_texture));
    auto* sky = dynamic_cast<CubicTexture*>(wall->texture(Material::reflection_texture));
    ASSERT_NE(sky, nullptr);
    const char* faces[] = {"sky_xp", "sky_xn", "sky_yp", "sky_yn", "sky_zp", "sky_zn"};
    for (int i = 0; i < CubicTexture::face_count; ++i) {
        auto* parser = dynamic_cast<GeneralImageParser*>(sky->face(i));
        ASSERT_NE(parser, nullptr);
        EXPECT_EQ(parser->file_name(), faces[i]);
        EXPECT_EQ(parser->search_path(), &path);
    }
}

TEST_F(MaterialManagerTest, ModelsGetTheMaterialsOfTheirNamesAndTheirTextures) {
    MaterialManager manager(&path, false);
    ASSERT_TRUE(manager.load("data/materials.xml"));
    Material placeholder(idstring("brick"));
    Material stranger(idstring("stranger"));
    TestModel model;
    model.materials = {&placeholder, nullptr, &stranger};
    PersistentObject other;
    manager.apply_to_models({&other, &model}, true);

    Material* brick = manager.material(idstring("brick"));
    EXPECT_EQ(model.materials, (std::vector<Material*>{brick, nullptr, &stranger}));
    EXPECT_EQ(model.refreshes, 1);
    EXPECT_EQ(manager.in_use().size(), 1u);
    // Both textures of brick went to the device; the found image gives its format.
    EXPECT_EQ(device.texture_count(), 2);
    const Texture* diffuse = brick->texture(Material::diffuse_texture);
    ASSERT_NE(device.texture_record(diffuse), nullptr);
    EXPECT_EQ(device.texture_record(diffuse)->format, (TextureFormat{format_a8r8g8b8, 1, 1}));
    // The normal map's image is missing: the checker board stands in.
    EXPECT_EQ(brick->texture(Material::bump_normal_texture)->format().width, CheckerTextureProducer::side);

    manager.release_textures();
    EXPECT_EQ(device.texture_count(), 0);
    manager.acquire_textures();
    EXPECT_EQ(device.texture_count(), 2);
    manager.clear();
    EXPECT_EQ(device.texture_count(), 0);
    EXPECT_EQ(manager.material_count(), 0u);
}

TEST_F(MaterialManagerTest, AFileThatDoesNotHoldTogetherAddsNothing) {
    MaterialManager manager;
    ASSERT_TRUE(manager.load("data/materials.xml"));
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"<material_list/>", "[MaterialManager] "},
        {"<materials><material name=\"x\"/><material/></materials>", "material without a name"},
        {"<materials><material name=\"x\"/><material name=\"x\"/></materials>", "bad.xml(1): material \"x\" is defined twice"},
        {"<materials><material name=\"x\">\n<texture channel=\"shine\" file=\"a\"/></material></materials>",
         "bad.xml(2): unknown texture channel \"shine\""},
        {"<materials><material name=\"x\"><texture channel=\"diffuse_texture\"/></material></materials>",
         "texture without a file"},
    };
    for (const auto& c : cases) {
        files.data.write("bad.xml", c.text);
        const std::string text = test::error_text([&] { manager.load("bad.xml"); });
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        EXPECT_EQ(manager.material_count(), 2u);
        EXPECT_EQ(manager.material(idstring("x")), nullptr);
    }
    // A later file's material of a known name takes over lookups.
    Material* first = manager.material(idstring("wall"));
    files.data.write("more.xml", "<materials><material name=\"wall\"/></materials>");
    ASSERT_TRUE(manager.load("more.xml"));
    EXPECT_NE(manager.material(idstring("wall")), first);
}

}  // namespace
}  // namespace kvr
