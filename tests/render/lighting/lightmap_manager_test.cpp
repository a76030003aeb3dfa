// The lightmap manager over the radiosity generator and the memory device:
// records and their shader parameters, allocation, and the files it saves
// and loads.
#include "render/lighting/lightmap_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "render/custom_sp.h"
#include "render/image_files.h"
#include "render/lighting/lightmap_files.h"
#include "render/lighting/radiosity_generator.h"
#include "render/model/model_test_support.h"
#include "render/search_path.h"
#include "render/vertex_streams.h"
#include "script/libraries/script_libraries.h"
#include "script/script_error.h"
#include "utility/files/file_name_index.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

ScriptValue number(float x) { return ScriptValue::from_number(x); }

// A model with one render group (no geometry: the manager only attaches
// parameter sources) at a place.
struct LitModel {
    LitModel(const char* name, Vector3 at) {
        IndexedRenderAtom atom;
        model.set_render_groups({atom}, {&material});
        model.set_name(idstring(name));
        model.set_local_position(at);
        model.apply_animation();
    }
    // What the model's shaders read.
    CustomSP& block() { return *model.shader_parameters(0).parameter_block(); }
    // The manager's sources on the model's group.
    std::size_t sources() {
        const auto& combiner = model.shader_parameters(0).combiner;
        if (!combiner) return 0;
        return static_cast<std::size_t>(
            std::count_if(combiner->sources().begin(), combiner->sources().end(), [](CustomSP* source) {
                return dynamic_cast<LightmapManager::Lightmap::CustomSP*>(source) != nullptr;
            }));
    }

    Material material;
    Model model;
};

class LightmapManagerTest : public ModelTest {
protected:
    // index, model, uv_set, width, height, reflectance, emission,
    // alpha_masked.
    static ArgumentList eight(float index, LitModel& lit, float uv_set = 0, float width = 4,
                              float height = 2) {
        return {number(index),  lit.model.make_value(), number(uv_set), number(width),
                number(height), number(0.8f),           number(0),      ScriptValue::from_bool(false)};
    }

    // Fills a record's developed lightmap with a pattern, so that a save
    // has something to write.
    static void paint(Texture& texture, std::uint8_t seed) {
        auto& developed = dynamic_cast<UpdatableTexture&>(texture);
        auto* image = const_cast<Image*>(developed.producer()->image());
        for (std::size_t i = 0; i < image->bytes.size(); ++i)
            image->bytes[i] = static_cast<std::uint8_t>(seed + i);
    }

    LightmapManagerTest() {
        for (const char* folder : {"empty", "maps", "first", "second"}) files.data.directory(folder);
    }

    XMLFiles files;
    RadiosityGenerator generator{&device, false};
    LightmapManager manager{generator};
    LitModel crate{"crate_a", {12.5f, -3.0f, 0.0f}};
    LitModel wall{"wall", {0.25f, 1e7f, -0.001f}};
};

TEST_F(LightmapManagerTest, RecordsServeTheirLightmapThroughTheModelsShaders) {
    ArgumentList full = eight(1, crate);
    full.insert(full.end(), {ScriptValue::from_bool(true), ScriptValue::from_string("a||b"),
                             ScriptValue::from_string("c")});
    manager.add_model(full);
    ASSERT_EQ(manager.lightmaps().size(), 1u);
    const LightmapManager::Lightmap& record = *manager.lightmaps()[0];
    EXPECT_TRUE(record.restricted);
    EXPECT_EQ(record.excluded_models, idstring("a||b"));
    EXPECT_EQ(record.model_name, idstring("crate_a"));
    EXPECT_EQ(record.name(), "1_crate_a");

    // Before allocation: null texture, zero scale and offset; other names
    // the defaults.
    CustomSP& block = crate.block();
    EXPECT_EQ(block.texture_value(idstring("lightmap_texture")), nullptr);
    EXPECT_EQ(block.vector_value(idstring("lightmap_scale")), Vector3());
    EXPECT_EQ(block.value_kind(idstring("lightmap_offset")), custom_kind::vector);

    ASSERT_TRUE(manager.allocate_lightmaps(false));
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(block.texture_value(idstring("lightmap_texture")), record.texture);
    EXPECT_EQ(block.vector_value(idstring("lightmap_scale")), Vector3(1, 1, 0));
    EXPECT_EQ(block.vector_value(idstring("lightmap_offset")), Vector3(0, 0, 0));

    // reset drops the texture and keeps the placement.
    manager.reset();
    EXPECT_EQ(block.texture_value(idstring("lightmap_texture")), nullptr);
    EXPECT_EQ(block.vector_value(idstring("lightmap_scale")), Vector3(1, 1, 0));
}

TEST_F(LightmapManagerTest, BadCallsRegisterNothing) {
    ArgumentList no_model = eight(0, crate);
    no_model[1] = number(3);
    ArgumentList nine = eight(0, crate);
    nine.push_back(ScriptValue::from_bool(true));
    for (const ArgumentList& call : {no_model, ArgumentList{number(0)}}) manager.add_model(call);
    // Part of the optional group is said: it looks like a call that works.
    testing::internal::CaptureStderr();
    manager.add_model(nine);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[LightmapManager] add_model: restricted, excluded and included are given together or not at all, "
        "and 1 of them are given; nothing is registered\n");
    // Sizes a script could ask for by mistake: refused before anything is
    // kept or allocated.
    for (const float side : {2049.0f, 1e9f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        try {
            manager.add_model(eight(0, crate, 0, 4, side));
            ADD_FAILURE() << "a side of " << side << " was taken";
        } catch (const script::TSError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("[LightmapManager] add_model: the lightmap of crate_a is 4 x ", 0),
                      0u)
                << error.what();
        }
    }
    // A uv set past the last texture coordinates, or an index that is no
    // number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [index, uv_set, expected] :
         {std::tuple{0.0f, 8.0f,
                     "[LightmapManager] add_model: the uv set of crate_a is 8; it must be -1 to 7"},
          std::tuple{0.0f, nan,
                     "[LightmapManager] add_model: the uv set of crate_a is nan; it must be -1 to 7"},
          std::tuple{nan, 0.0f, "Not a number where an integer is expected"}}) {
        try {
            manager.add_model(eight(index, crate, uv_set));
            ADD_FAILURE() << "index " << index << ", uv set " << uv_set << " was taken";
        } catch (const script::TSError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
    // Light that is no finite number would spread through every lightmap
    // the model's light reaches.
    const float infinity = std::numeric_limits<float>::infinity();
    for (const auto& [reflectance, emission] : {std::pair{nan, 0.0f}, std::pair{0.8f, infinity}}) {
        ArgumentList call = eight(0, crate);
        call[5] = number(reflectance);
        call[6] = number(emission);
        EXPECT_THROW(manager.add_model(call), script::TSError) << reflectance << " " << emission;
    }
    EXPECT_THROW(manager.add_underlay_model({wall.model.make_value(), number(nan)}), script::TSError);
    manager.add_underlay_model({crate.model.make_value()});
    manager.add_underlay_model({number(1), number(2)});
    EXPECT_TRUE(manager.lightmaps().empty());
    EXPECT_TRUE(generator.underlays().empty());
    EXPECT_EQ(crate.sources(), 0u);

    manager.add_underlay_model({wall.model.make_value(), number(2.5f), ScriptValue::from_string("sky")});
    ASSERT_EQ(generator.underlays().size(), 1u);
    EXPECT_EQ(generator.underlays()[0]->emission, 2.5f);
    EXPECT_EQ(generator.underlays()[0]->template_name, idstring("sky"));
}

TEST_F(LightmapManagerTest, HardResetDetachesTheSourcesSoARegistrationAttachesOne) {
    manager.add_model(eight(0, crate));
    manager.add_model(eight(1, crate));
    EXPECT_EQ(crate.sources(), 2u);
    manager.hard_reset();
    EXPECT_EQ(crate.sources(), 0u);
    manager.add_model(eight(0, crate));
    EXPECT_EQ(crate.sources(), 1u);
}

TEST_F(LightmapManagerTest, AllocationStopsAtTheFirstRecordTheGeneratorDeclines) {
    EXPECT_TRUE(manager.allocate_lightmaps(false)) << "no records";
    LitModel third("third", {});
    manager.add_model(eight(0, crate));
    manager.add_model(eight(1, wall, -1));
    manager.add_model(eight(2, third));
    EXPECT_FALSE(manager.allocate_lightmaps(false));
    const auto& records = manager.lightmaps();
    ASSERT_NE(records[0]->texture, nullptr);
    EXPECT_EQ(records[0]->uv_scale.x, 1.0f);
    EXPECT_EQ(records[1]->texture, nullptr);
    EXPECT_EQ(records[2]->texture, nullptr);
    EXPECT_EQ(generator.num_models(), 1);
    // The developed lightmap: A8R8G8B8 of the record's size.
    records[0]->texture->prepare();
    EXPECT_EQ(records[0]->texture->format(), (TextureFormat{format_a8r8g8b8, 4, 2}));
}

TEST_F(LightmapManagerTest, SaveWritesImagesAndThePositionsFileByteForByte) {
    manager.save(idstring("empty"), 0);
    EXPECT_EQ(files.data.read("empty/lightmap_positions.xml"), "<lightmaps>\n</lightmaps>\n\r\n");

    LitModel unallocated("unallocated", {});
    manager.add_model(eight(1, crate));
    manager.add_model(eight(2, wall, 0, 2, 2));
    ASSERT_TRUE(manager.allocate_lightmaps(false));
    manager.add_model(eight(3, unallocated));
    paint(*manager.lightmaps()[0]->texture, 1);
    paint(*manager.lightmaps()[1]->texture, 100);

    manager.save(idstring("maps"), 0);
    EXPECT_EQ(files.data.read("maps/lightmap_positions.xml"),
              "<lightmaps>\n"
              "\t<lightmap name=\"1_crate_a\" position=\"12.5 -3 0\"/>\n"
              "\t<lightmap name=\"2_wall\" position=\"0.25 1e+07 -0.001\"/>\n"
              "</lightmaps>\n\r\n");
    EXPECT_FALSE(files.exists("maps/3_unallocated.tga"));
    EXPECT_EQ(FileNameIndex::instance().entries().count("1_crate_a"), 1u)
        << "the image index sees the new files";
    // 0 passes: the texels as read.
    const std::string tga = files.data.read("maps/1_crate_a.tga");
    const Image written =
        read_tga_image(reinterpret_cast<const std::uint8_t*>(tga.data()), tga.size(), "1_crate_a.tga");
    EXPECT_EQ(written.format, (TextureFormat{format_a8r8g8b8, 4, 2}));
    const Image* painted =
        dynamic_cast<UpdatableTexture&>(*manager.lightmaps()[0]->texture).producer()->image();
    EXPECT_EQ(written.bytes, painted->bytes);
}

TEST_F(LightmapManagerTest, LoadGivesEachRecordTheImageOfItsName) {
    manager.add_model(eight(1, crate));
    manager.add_model(eight(2, wall, 0, 2, 2));
    ASSERT_TRUE(manager.allocate_lightmaps(false));
    paint(*manager.lightmaps()[0]->texture, 7);
    manager.save(idstring("first"), 0);
    files.data.write("second/2_wall.tga", files.data.read("first/2_wall.tga"));

    manager.load(idstring("first"));
    const auto& records = manager.lightmaps();
    ASSERT_NE(records[0]->texture, nullptr);
    ASSERT_NE(records[1]->texture, nullptr);
    EXPECT_EQ(records[0]->uv_scale.x, 1.0f);
    EXPECT_EQ(records[0]->uv_offset.x, 0.0f);
    records[0]->texture->prepare();
    EXPECT_EQ(records[0]->texture->format(), (TextureFormat{format_a8r8g8b8, 4, 2}));
    EXPECT_EQ(manager.search_path()->directories(), std::vector<std::string>{"first\\"});

    // Another folder: only its images; the first load's textures are gone.
    manager.load(idstring("second"));
    EXPECT_EQ(records[0]->texture, nullptr);
    EXPECT_NE(records[1]->texture, nullptr);

    // append_load fills the missing record once its image exists, and
    // leaves the loaded one as it was.
    Texture* const kept = records[1]->texture;
    files.data.write("second/1_crate_a.tga", files.data.read("first/1_crate_a.tga"));
    manager.append_load(idstring("ignored"));
    EXPECT_NE(records[0]->texture, nullptr);
    EXPECT_EQ(records[1]->texture, kept);
}

TEST_F(LightmapManagerTest, TheGeneratorsResetTakesItsTexturesFromTheRecords) {
    // A baking script may reset the generator itself: the records must not
    // keep serving, or saving, the textures that went with it.
    manager.add_model(eight(1, crate));
    manager.add_model(eight(2, wall, 0, 2, 2));
    ASSERT_TRUE(manager.allocate_lightmaps(false));
    generator.hard_reset();
    for (const auto& record : manager.lightmaps()) EXPECT_EQ(record->texture, nullptr);
    EXPECT_EQ(crate.block().texture_value(idstring("lightmap_texture")), nullptr);
    manager.save(idstring("maps"), 1);
    EXPECT_FALSE(files.exists("maps/1_crate_a.tga"));
    EXPECT_EQ(files.data.read("maps/lightmap_positions.xml"), "<lightmaps>\n</lightmaps>\n\r\n");
}

TEST(LightmapDilation, EmptyTexelsTakeTheAverageOfTheirCoveredNeighbours) {
    // One byte a channel: 3 x 1 with two covered ends, then a second pass
    // over an image whose corner only a diagonal covers.
    struct Case {
        std::int32_t width, height, passes;
        std::vector<std::uint32_t> before, after;
    };
    constexpr std::int32_t many = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {3, 1, 1, {0x10203040, 0, 0x30405060}, {0x10203040, 0x20304050, 0x30405060}},
        {2, 2, 0, {0, 0, 0, 0x01010101}, {0, 0, 0, 0x01010101}},
        {2, 2, 1, {0, 0, 0, 0x04040404}, {0, 0x04040404, 0x04040404, 0x04040404}},
        {2, 2, 2, {0, 0, 0, 0x04040404}, {0x04040404, 0x04040404, 0x04040404, 0x04040404}},
        // A script's pass count is not work to do: a full image, one that
        // stays empty, and averages that round to empty end at once.
        {2, 2, many, {0, 0, 0, 0x04040404}, {0x04040404, 0x04040404, 0x04040404, 0x04040404}},
        {2, 1, many, {0, 0}, {0, 0}},
        {3, 1, many, {0x00000001, 0, 0x00000100}, {0x00000001, 0, 0x00000100}},
    };
    for (const Case& c : cases) {
        Image image = make_raw_image(format_a8r8g8b8, c.width, c.height);
        std::memcpy(image.bytes.data(), c.before.data(), image.bytes.size());
        dilate_image(image, c.passes);
        std::vector<std::uint32_t> after(c.after.size());
        std::memcpy(after.data(), image.bytes.data(), image.bytes.size());
        EXPECT_EQ(after, c.after) << c.width << "x" << c.height << ", " << c.passes << " passes";
    }
    // Floats average as floats.
    Image floats = make_raw_image(format_a32b32g32r32f, 2, 1);
    const float texel[4] = {0.5f, 1.5f, 2.0f, 1.0f};
    std::memcpy(floats.bytes.data() + 16, texel, sizeof texel);
    dilate_image(floats, 1);
    EXPECT_EQ(std::memcmp(floats.bytes.data(), texel, sizeof texel), 0);
}

}  // namespace
}  // namespace kvr::test
