// Animatable sets with their aliases and alignment bone, and blend sets.
#include "animation/animatable_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "support/started_up.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

const kvr::XMLNode& document_element(kvr::XMLParser& parser, const std::string& text) {
    EXPECT_TRUE(parser.parse_memory(text));
    return parser.root;
}

struct SetTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    SetTest() {
        kvr::XMLParser parser;
        set.read(document_element(parser, R"(<animatable_set name="human">
              <bone name="root" root="true" alignment="true"/>
              <bone name="pelvis" alias="hips centre"/>
              <bone name="thigh_l" alias="legs left"/>
              <bone name="thigh_r" alias="legs  right" alignment="true"/>
              <joint name="head"/>
              <bone name="pelvis"/>
            </animatable_set>)"));
    }
    // A blend set of the set read from text.
    std::unique_ptr<BlendSet> blend(const std::string& text) {
        kvr::XMLParser parser;
        auto made = std::make_unique<BlendSet>(set);
        made->read(document_element(parser, text));
        return made;
    }

    AnimatableSet set;
};

TEST_F(SetTest, BonesAliasesAndAlignment) {
    EXPECT_EQ(set.name(), idstring("human"));
    ASSERT_EQ(set.bone_count(), 6) << "a child of any name is a bone";
    EXPECT_TRUE(set.bones()[0].root);
    EXPECT_FALSE(set.bones()[1].root);
    EXPECT_EQ(set.bones()[4].name, idstring("head"));
    EXPECT_EQ(set.alignment_index(), 3) << "the later alignment bone wins";
    EXPECT_EQ(set.index_of("pelvis"), 5) << "the later bone of a name wins";
    EXPECT_EQ(set.index_of("thigh_l"), 2);
    EXPECT_EQ(set.index_of("hips"), -1) << "aliases are not bone names";
    EXPECT_EQ(set.alias_indices("legs"), (std::vector<int>{2, 3}));
    EXPECT_EQ(set.alias_indices("centre"), (std::vector<int>{1}));
    EXPECT_EQ(set.alias_indices("pelvis"), (std::vector<int>{1, 5})) << "own names are aliases too";
    EXPECT_TRUE(set.alias_indices("tail").empty());
    EXPECT_EQ(set.alias_index("legs"), 2);
    EXPECT_EQ(set.alias_index("tail"), -1);

    AnimatableSet plain;
    EXPECT_EQ(plain.alignment_index(), -1);
    EXPECT_EQ(plain.bone_count(), 0);
}

// A bone named again is said where written (the name finds the later one).
TEST_F(SetTest, ABoneNamedAgainIsSaid) {
    kvr::XMLParser parser;
    AnimatableSet twice;
    testing::internal::CaptureStderr();
    twice.read(document_element(parser,
                                "<animatable_set name='arm'>\n<bone name='hand'/>\n<bone name='hand'/>\n"
                                "</animatable_set>"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[AnimationDatabase] #internal_file(3): name=\"hand\" names a bone that the animatable set "
              "\"arm\" has "
              "already; the name finds this one\n");
    EXPECT_EQ(twice.index_of("hand"), 1);
}

TEST_F(SetTest, BlendSetsWeighBones) {
    const auto upper = blend(R"(<blend_set name="upper">
          <blend alias="legs"/>
          <blend name="thigh_r" alias="centre" weight="0.25"/>
          <blend name="nobody" alias="tail" weight="9"/>
          <other name="root"/>
        </blend_set>)");
    EXPECT_EQ(upper->name(), idstring("upper"));
    EXPECT_EQ(upper->weights(), (std::vector<float>{0.0f, 0.25f, 1.0f, 0.25f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(upper->weight(99), 0.0f);
    EXPECT_FLOAT_EQ(upper->weight(-1), 0.0f);

    BlendSet* filed =
        &set.file_blend_set(blend(R"(<blend_set name="upper"><blend alias="legs"/></blend_set>)"));
    BlendSet* earlier = filed;
    filed = &set.file_blend_set(blend(R"(<blend_set name="upper"><blend name="root"/></blend_set>)"));
    EXPECT_EQ(set.blend_set("upper"), filed) << "the later takes the name over";
    EXPECT_EQ(earlier->weights()[2], 1.0f) << "the earlier stays alive";
    EXPECT_EQ(set.blend_set("lower"), nullptr);
}

}  // namespace
}  // namespace animation
