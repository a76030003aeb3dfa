#include "render/material.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

Material with(std::initializer_list<int> channels, Texture* texture) {
    Material material(idstring("m"));
    for (const int channel : channels) material.textures[static_cast<std::size_t>(channel)] = texture;
    return material;
}

TEST(Material, ChannelsChooseTheTemplate) {
    SimpleRenderTarget t(idstring("t"), format_a8r8g8b8, 1, 1);
    using M = Material;
    const struct {
        std::initializer_list<int> channels;
        const char* name;
    } cases[] = {
        {{}, "Gouraud"},
        {{M::bump_normal_texture, M::reflection_texture, M::diffuse_texture}, "EnvironmentalReflectionBump"},
        {{M::bump_normal_texture, M::diffuse_texture}, "DiffuseBump"},
        {{M::bump_normal_texture}, "Gouraud"},
        {{M::distorsion_texture, M::self_illumination_texture, M::diffuse_texture}, "EMBMDistortedSelfIllumination"},
        {{M::distorsion_texture, M::diffuse_texture}, "Gouraud"},
        {{M::diffuse_texture, M::self_illumination_texture, M::reflection_texture}, "DiffuseSelfIllumination"},
        {{M::diffuse_texture, M::reflection_texture}, "DiffuseEnvironmentalReflection"},
        {{M::diffuse_texture, M::opacity_texture}, "Diffuse"},
        {{M::reflection_texture}, "Reflection"},
        {{M::specular_texture}, "Gouraud"},
    };
    for (const auto& c : cases) EXPECT_EQ(with(c.channels, &t).channel_template_name().text(), c.name);

    EXPECT_EQ(Material::channel_names()[4].text(), "bump_normal_texture");
    EXPECT_EQ(Material::channel_index(idstring("displacement_texture")), 13);
    EXPECT_EQ(Material::channel_index(idstring("diffuse")), -1);
}

class MaterialTemplates : public ::testing::Test {
protected:
    MaterialTemplates() : system("test") {
        files.data.write("t.xml", R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
            <template name="Diffuse"><technique name="default"><method/></technique></template>
            <template name="Glass"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("t.xml");
    }
    ~MaterialTemplates() override { RenderMethodLibrary::instance().unload_render_templates("t.xml"); }

    const RenderTemplate* named(const char* name) { return system.find_render_template(idstring(name)); }

    test::XMLFiles files;
    RenderSystem system;
    SimpleRenderTarget a{idstring("a"), format_a8r8g8b8, 1, 1};
    SimpleRenderTarget b{idstring("b"), format_a8r8g8b8, 1, 1};
};

TEST_F(MaterialTemplates, OwnTemplateThenChannelsThenGouraud) {
    Material own = with({Material::diffuse_texture}, &a);
    own.render_template = idstring("Glass");
    EXPECT_EQ(own.choose_render_template(), named("Glass"));
    own.render_template = idstring("Unknown");
    EXPECT_EQ(own.choose_render_template(), named("Diffuse"));
    // A chosen name the system does not know falls back to Gouraud.
    EXPECT_EQ(with({Material::reflection_texture}, &a).choose_render_template(), named("Gouraud"));
    EXPECT_NE(named("Gouraud"), nullptr);
}

TEST_F(MaterialTemplates, CompatibleMaterialsShareTemplateAndTextures) {
    const Material diffuse_a = with({Material::diffuse_texture}, &a);
    Material diffuse_b = with({Material::diffuse_texture}, &b);
    Material diffuse_a_opacity_b = with({Material::diffuse_texture}, &a);
    diffuse_a_opacity_b.textures[Material::opacity_texture] = &b;
    const Material plain = with({}, nullptr);

    EXPECT_TRUE(diffuse_a.is_compatible(diffuse_a_opacity_b));  // a channel empty on one side is ignored
    EXPECT_FALSE(diffuse_a.is_compatible(diffuse_b));
    EXPECT_FALSE(diffuse_a.is_compatible(plain));  // Diffuse against Gouraud
    diffuse_b.render_template = idstring("Glass");
    diffuse_b.textures[Material::diffuse_texture] = &a;
    EXPECT_FALSE(diffuse_a.is_compatible(diffuse_b));
}

}  // namespace
}  // namespace kvr
