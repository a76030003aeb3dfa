#include "render/surfaces/decals/decal_definitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/general_image_parser.h"
#include "render/surfaces/decals/decal_manager.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

class DecalFile : public ::testing::Test, private StartedUp<StartUpLibrary::scene> {
protected:
    ~DecalFile() override { DecalManager::instance().clear_definitions(); }

    DecalManager& load(const std::string& text) {
        EXPECT_TRUE(document.parse_memory(text));
        DecalManager::instance().load(document.root);
        return DecalManager::instance();
    }

    XMLParser document;
};

TEST_F(DecalFile, TypesReadLimitsTexturesAndVariations) {
    DecalManager& decals = load(
        "<decals alpha_start=\"0.5\">"
        "  <decal_type name=\"scorch\" limit=\"7\" size=\"10 10 10\" texture=\"scorch\" diffuse_texture=\"other\""
        "              opacity_texture=\"mask\" alpha_level=\"true\" alpha_threshold=\"0.25\" sustain=\"3\">"
        "    <variation size_max=\"30 20 10\"/>"
        "    <dt_variation alpha_start=\"2\" zbias=\"1\"/>"
        "  </decal_type>"
        "  <decal_type name=\"hole\" unit=\"smoke\"/>"
        "</decals>");
    const DecalType* scorch = decals.find_type(idstring("scorch"));
    ASSERT_NE(scorch, nullptr);
    EXPECT_EQ(scorch->variations.size(), 2u);  // the element itself is no variation
    EXPECT_EQ(scorch->owned_textures.size(), 2u);
    EXPECT_NE(scorch->producer->texture(0), nullptr);
    EXPECT_NE(scorch->producer->texture(3), nullptr);
    EXPECT_TRUE(scorch->variations[0].appearance.textured);
    EXPECT_NE(scorch->alpha_level_producer, nullptr);
    EXPECT_EQ(scorch->producer->atom().geometry.size(), 2u);
    EXPECT_FLOAT_EQ(decals.max_size(idstring("scorch")), 30.0f);

    const DecalVariation& first = scorch->variations[0];
    EXPECT_TRUE(first.alpha_level);
    EXPECT_FLOAT_EQ(first.alpha_start, 0.5f);  // the root's default reached the type
    EXPECT_FLOAT_EQ(first.alpha_threshold, 0.25f);
    EXPECT_FLOAT_EQ(first.alpha_fadein, 3.0f);  // the sustain, as the type sets alpha_level
    EXPECT_FLOAT_EQ(first.projector.zbias, 3.0f);
    EXPECT_FLOAT_EQ(scorch->variations[1].alpha_start, 2.0f);
    EXPECT_FLOAT_EQ(scorch->variations[1].projector.zbias, 4.0f);

    const DecalType* hole = decals.find_type(idstring("hole"));
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->variations.size(), 1u);
    EXPECT_FALSE(hole->variations[0].appearance.textured);
    EXPECT_EQ(hole->unit, idstring("smoke"));
    EXPECT_EQ(hole->alpha_level_producer, nullptr);
    EXPECT_LT(scorch->index, hole->index);
}

// A decal type's image that is not there draws as a checker board, said
// with the decal file's line that names it.
TEST_F(DecalFile, AMissingImageIsSaidWithTheLineThatNamesIt) {
    XMLFiles files;  // an empty data folder
    DecalManager& decals = load(
        "<decals>\n<decal_type name=\"scorch\" texture=\"scorhc\"/>\n"
        "<decal_type name=\"hole\" diffuse_texture=\"hoel\"/>\n</decals>");
    for (const char* type : {"scorch", "hole"}) {
        const DecalType* found = decals.find_type(idstring(type));
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->owned_images.size(), 1u);
        testing::internal::CaptureStderr();
        found->owned_images[0]->prepare();
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string expected =
            type == std::string("scorch")
                ? "for #internal_file(2): texture=\"scorhc\": it draws as a checker board"
                : "for #internal_file(3): diffuse_texture=\"hoel\": it draws as a checker board";
        EXPECT_NE(said.find(expected), std::string::npos) << said;
    }
}

// A decal file that cannot be read is said with its reason, not only
// through the decals that never come.
TEST_F(DecalFile, AFileThatCannotBeReadIsSaid) {
    XMLFiles files;
    files.data.write("zeros.xml", std::string(64, '\0'));
    files.data.write("text.xml", "decals: none\n");
    for (const char* file : {"zeros.xml", "text.xml"}) {
        testing::internal::CaptureStderr();
        DecalManager::instance().load_file(file);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("[DecalManager] ", 0), 0u) << said;
        EXPECT_NE(said.find(file), std::string::npos) << said;
        EXPECT_NE(said.find("; no decal type or rule is read from it\n"), std::string::npos) << said;
    }
}

TEST_F(DecalFile, LaterDefinitionsReplaceEarlierOnesButNotTheirSize) {
    DecalManager& decals = load(
        "<decals><decal_type name=\"a\" size=\"40 1 1\"/><decal_type name=\"a\" size=\"4 1 1\"/></decals>");
    ASSERT_NE(decals.find_type(idstring("a")), nullptr);
    EXPECT_FLOAT_EQ(decals.find_type(idstring("a"))->variations[0].projector.size.x, 4.0f);
    EXPECT_FLOAT_EQ(decals.max_size(idstring("a")), 40.0f);
    EXPECT_FLOAT_EQ(decals.max_size(idstring("unknown")), 0.0f);
}

TEST_F(DecalFile, AVariationWithoutAPositiveSizeIsLeftOutWithAWarningWhereItStands) {
    testing::internal::CaptureStderr();
    DecalManager& decals = load(
        "<decals>\n"
        "<decal_type name=\"mark\" size=\"10 10 10\">\n"
        "  <variation size=\"0 10 10\"/>\n"
        "  <variation size_max=\"20 10 10\"/>\n"
        "  <variation size_min=\"10 -1 10\"/>\n"
        "  <variation size=\"10 nan 10\"/>\n"
        "</decal_type>\n"
        "<decal_type name=\"flat\" size=\"5 5 5\"><variation size=\"5 5 0\"/></decal_type>\n"
        "<decal_type name=\"dot\" size=\"0 0 0\" unit=\"spark\"/>\n"
        "</decals>");
    const std::string warning = " has a size that is not positive; it is left out\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Decals] #internal_file(3): A variation of the decal type \"mark\"" + warning +
                  "[Decals] #internal_file(5): A variation of the decal type \"mark\"" + warning +
                  "[XML] #internal_file(6): size=\"10 nan 10\" is not 1 to 3 finite numbers; it is ignored\n"
                  "[Decals] #internal_file(8): A variation of the decal type \"flat\"" +
                  warning +
                  "[Decals] #internal_file(9): The decal type \"dot\" has a size that is not positive; its "
                  "decals cover nothing\n");
    const DecalType* mark = decals.find_type(idstring("mark"));
    ASSERT_NE(mark, nullptr);
    // The variation whose size is refused keeps the type's.
    ASSERT_EQ(mark->variations.size(), 2u);
    EXPECT_FLOAT_EQ(mark->variations[0].projector.size_max.x, 20.0f);
    EXPECT_FLOAT_EQ(mark->variations[1].projector.size.y, 10.0f);
    EXPECT_FLOAT_EQ(decals.max_size(idstring("mark")), 20.0f);
    // With none left, the type's own element is its variation.
    const DecalType* flat = decals.find_type(idstring("flat"));
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->variations.size(), 1u);
    EXPECT_FLOAT_EQ(flat->variations[0].projector.size.z, 5.0f);
    // A type of its own element alone is kept (its unit still comes), but
    // not without a word.
    const DecalType* dot = decals.find_type(idstring("dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->variations.size(), 1u);
}

// A rule's decal type is looked up only when a decal is placed: one that
// names none is said at once, where it is written, for a rule on the effect
// and for one below it.
TEST_F(DecalFile, ARuleWhoseDecalTypeNamesNoneIsSaidWhereItIsWritten) {
    testing::internal::CaptureStderr();
    load(
        "<decals>\n"
        "<decal_type name=\"scorch\" size=\"10 10 10\"/>\n"
        "<material name=\"wood\">\n"
        "  <effect name=\"blast\" decal_type=\"scorhc\"/>\n"
        "  <effect name=\"step\"><rule decal_type=\"footprint\"/><rule decal_type=\"scorch\"/></effect>\n"
        "</material>\n"
        "</decals>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[DecalManager] #internal_file(4): decal_type=\"scorhc\" names no decal type; the rule places "
        "nothing "
        "(did you mean scorch?)\n"
        "[DecalManager] #internal_file(5): decal_type=\"footprint\" names no decal type; the rule places "
        "nothing\n");
}

TEST_F(DecalFile, RulesFilterByIncidenceAndNormal) {
    DecalManager& decals = load(
        "<decals>"
        "  <material name=\"stone\">"
        "    <effect name=\"bullet\" decal_type=\"any\">"
        "      <r decal_type=\"floor\" only_on=\"floor\"/>"
        "      <r decal_type=\"wall\" only_on=\"walls\" normal_max_z=\"0.2\"/>"
        "      <r decal_type=\"grazing\" max_angle=\"30\" redirect=\"ricochet\"/>"
        "    </effect>"
        "  </material>"
        "</decals>");
    DecalMaterial* stone = decals.find_material(idstring("stone"));
    ASSERT_NE(stone, nullptr);
    const auto names = [&](const Vector3& direction, const Vector3& normal) {
        std::string out;
        for (const DecalRule& rule : stone->matching_rules(idstring("bullet"), direction, normal)) {
            out += rule.decal_type.text() + " ";
        }
        return out;
    };
    const Vector3 down{0, 0, -1};
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Vector3 direction;
        Vector3 normal;
        const char* expected;
    };
    const Case cases[] = {
        {"floor head-on", down, {0, 0, 1}, "any floor "},
        {"wall head-on", {1, 0, 0}, {-1, 0, 0}, "any wall "},
        {"wall tilted past 0.2", {1, 0, 0}, Vector3{-1, 0, 0.3f}.normalized(), "any "},
        {"grazing floor", Vector3{1, 0, -0.2f}.normalized(), {0, 0, 1}, "any floor grazing "},
        {"45 degrees on a slope", {0, 0, -1}, {s, 0, s}, "any floor "},
        {"zero normal: no filter", down, {0, 0, 0}, "any floor wall grazing "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(c.direction, c.normal), c.expected);
    }
    EXPECT_TRUE(stone->matching_rules(idstring("rocket"), down, {0, 0, 1}).empty());
}

}  // namespace
}  // namespace kvr::test
