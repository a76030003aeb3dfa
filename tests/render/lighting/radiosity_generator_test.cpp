// The radiosity generator's records, renderers and reduction chain, effect
// roles and read-back, over the memory device.
#include "render/lighting/radiosity_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/lighting/texture_generator.h"
#include "render/model/model_test_support.h"
#include "script/script_error.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::idstring;

class RadiosityGeneratorTest : public ModelTest {
protected:
    // The sides of the chain's targets.
    std::vector<std::int32_t> chain() const {
        std::vector<std::int32_t> sides;
        for (const auto& target : generator.reduction_chain()) {
            EXPECT_EQ(target->format().code, format_a32b32g32r32f);
            EXPECT_TRUE(target->disable_clear);
            sides.push_back(target->format().width);
        }
        return sides;
    }
    UpdatableTexture* add(Model& model, std::int32_t uv_set = 0, const char* excluded = "") {
        return generator.add_lightmap_model(&model, 3, 0.0f, 0.5f, uv_set, 4, 2, false, false, false,
                                            idstring(excluded), idstring());
    }

    RadiosityGenerator generator{&device, false};
    Model box;
};

TEST_F(RadiosityGeneratorTest, RenderersSizeTheirTargetsAndTheReductionChain) {
    EXPECT_EQ(generator.renderer(), nullptr);
    EXPECT_EQ(generator.render_resolution(), 256);
    EXPECT_TRUE(chain().empty()) << "no renderer, no chain";
    struct Case {
        const char* renderer;
        std::int32_t resolution;
        std::int32_t target_side;
        std::vector<std::int32_t> chain;
    };
    const Case cases[] = {
        {"cubemap", 256, 256, {128, 64, 32, 16, 8, 4, 2}},
        {"hemicube", 256, 512, {256, 128, 64, 32, 16, 8, 4, 2}},
        {"hemisphere", 16, 16, {8, 4, 2}},
        {"cubemap", 3, 3, {}},
    };
    for (const Case& c : cases) {
        generator.set_renderer(idstring(c.renderer));
        generator.set_render_resolution(c.resolution);
        ASSERT_NE(generator.renderer(), nullptr) << c.renderer;
        const SimpleRenderTarget& color = *generator.renderer()->render_target();
        EXPECT_EQ(color.format(), (TextureFormat{format_a32b32g32r32f, c.target_side, c.target_side}))
            << c.renderer;
        EXPECT_EQ(generator.renderer()->depth_target->format().code, format_depth_stencil);
        EXPECT_EQ(chain(), c.chain) << c.renderer << " at " << c.resolution;
    }
    // An unknown name leaves none; the resolution stays.
    generator.set_renderer(idstring("radial"));
    EXPECT_EQ(generator.renderer(), nullptr);
    EXPECT_EQ(generator.render_resolution(), 3);
    EXPECT_EQ(generator.average_target().format(), (TextureFormat{format_a32b32g32r32f, 1, 1}));
}

TEST_F(RadiosityGeneratorTest, RecordsOwnTheirImagesUntilHardReset) {
    EXPECT_EQ(add(box, -1), nullptr);
    EXPECT_EQ(generator.num_models(), 0);

    UpdatableTexture* lightmap = add(box, 0, "a||b|");
    ASSERT_NE(lightmap, nullptr);
    const RadiosityGenerator::StaticModel& record = *generator.models()[0];
    EXPECT_EQ(record.excluded_models, (std::vector<idstring>{idstring("a"), idstring("b")}));
    EXPECT_EQ(record.lightmap_image->format, (TextureFormat{format_a32b32g32r32f, 4, 2}));
    EXPECT_EQ(record.gather_image, record.lightmap_image);
    lightmap->prepare();
    EXPECT_EQ(lightmap->format(), (TextureFormat{format_a8r8g8b8, 4, 2}));

    // The excident texture sends out the reflectance's share.
    const float light[4] = {2.0f, 4.0f, 8.0f, 1.0f};
    std::memcpy(record.lightmap_image->bytes.data(), light, sizeof light);
    std::vector<float> sent(4 * 4 * 2);
    ASSERT_TRUE(record.excident_producer.write_pixels(sent.data(), 0, record.lightmap_image->format));
    EXPECT_EQ(std::vector<float>(sent.begin(), sent.begin() + 5), (std::vector<float>{1, 2, 4, 0.5f, 0}));

    // Super-sampling develops at twice the size.
    generator.set_super_sample_mode(true);
    add(box);
    EXPECT_EQ(generator.models()[1]->developed_image->format, (TextureFormat{format_a8r8g8b8, 8, 4}));
    generator.add_underlay_model(&box, 1.0f, idstring());

    generator.hard_reset();
    EXPECT_EQ(generator.num_models(), 0);
    EXPECT_TRUE(generator.underlays().empty());
    EXPECT_EQ(generator.num_patches(), 0);
    EXPECT_EQ(generator.end_patch(), -1);
    EXPECT_EQ(generator.start_patch(), 0);
    EXPECT_EQ(generator.image_count(), 0u);
}

TEST_F(RadiosityGeneratorTest, EachRecordsSourceServesItsRadiosityData) {
    add(box);
    RadiosityGenerator::StaticModel& record = *generator.models()[0];
    RadiosityGenerator::RadiosityCustomSP& source = record.shader_parameters;
    EXPECT_EQ(source.float_value(idstring("reflectance")), 0.5f);
    EXPECT_EQ(source.float_value(idstring("near_plane")), 0.0f) << "no renderer's camera yet";
    EXPECT_EQ(source.texture_value(idstring("excident_texture")), &record.excident_texture);
    EXPECT_EQ(source.texture_value(idstring("debug_lightmap_texture")), &record.debug_lightmap_texture);
    EXPECT_EQ(source.value_kind(idstring("patch_normal")), custom_kind::vector);
    EXPECT_EQ(source.value_kind(idstring("lightmap_texture")), custom_kind::not_provided);
    // The four shared values are every record's.
    RadiosityGenerator::RadiosityCustomSP::patch_normal = {0, 0, 1};
    EXPECT_EQ(source.vector_value(idstring("patch_normal")), Vector3(0, 0, 1));
    RadiosityGenerator::RadiosityCustomSP::patch_normal = {};
}

TEST_F(RadiosityGeneratorTest, RestrictedModelsAreNamedAndTheTemplatesStartAsTheirRoles) {
    box.set_name(idstring("box"));
    generator.add_lightmap_model(&box, 0, 0.0f, 0.8f, 0, 2, 2, false, false, true, idstring(), idstring());
    EXPECT_EQ(generator.restricted_models(), std::vector<idstring>{idstring("box")});
    EXPECT_EQ(generator.render_templates().size(), 6u);
    EXPECT_EQ(generator.render_templates().at(idstring("reciever")), idstring("reciever"));
    generator.set_render_template(idstring("emitter"), idstring("glow"));
    EXPECT_EQ(generator.render_templates().at(idstring("emitter")), idstring("glow"));
}

TEST_F(RadiosityGeneratorTest, ATextureGeneratorFileThatCannotBeReadIsAnError) {
    XMLFiles files;
    try {
        generator.load_texture_generator(idstring("missing_radiosity.xml"));
        ADD_FAILURE() << "a missing file was taken";
    } catch (const script::TSError& error) {
        EXPECT_NE(std::string(error.what()).find("[RadiosityGenerator]"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("missing_radiosity.xml"), std::string::npos) << error.what();
    }
}

TEST_F(RadiosityGeneratorTest, SetEffectReplacesTheRolesInstance) {
    XMLFiles files;
    files.data.write("radiosity.xml", R"(<post_processor>
  <effect name="accumulator"><render_target name="sum" format="A8R8G8B8" width="2" height="2"/></effect>
</post_processor>)");
    generator.load_texture_generator(idstring("radiosity.xml"));
    const idstring role("accumulator");
    tg::TextureEffectInstanceInterface* first = generator.set_effect(role, idstring("accumulator"));
    ASSERT_NE(first, nullptr);
    tg::TextureEffectInstanceInterface* second = generator.set_effect(role, idstring("accumulator"));
    EXPECT_EQ(generator.effect(role), second);
    EXPECT_EQ(generator.texture_generator().instances().size(), 1u) << "the first destroyed";
    EXPECT_EQ(generator.set_effect(role, idstring("missing")), nullptr);
    EXPECT_EQ(generator.texture_generator().instances().size(), 0u);
}

TEST_F(RadiosityGeneratorTest, ReadBackCopiesATexturesTexelsOfTheSameFormat) {
    UpdatableTexture* lightmap = add(box);
    const RadiosityGenerator::StaticModel& record = *generator.models()[0];
    for (std::size_t i = 0; i < record.developed_image->bytes.size(); ++i)
        record.developed_image->bytes[i] = static_cast<std::uint8_t>(i);
    Image copy = make_raw_image(format_a8r8g8b8, 4, 2);
    ASSERT_TRUE(generator.read_back(copy, *lightmap));
    EXPECT_EQ(copy.bytes, record.developed_image->bytes);
    Image wrong = make_raw_image(format_a32b32g32r32f, 4, 2);
    EXPECT_FALSE(generator.read_back(wrong, *lightmap));
}

}  // namespace
}  // namespace kvr::test
