#include "effects/simple_halo_group.h"

#include <gtest/gtest.h>

#include <string>

#include "effect_test_support.h"

namespace kvr::test {
namespace {

using script::idstring;

class SimpleHaloTest : public EffectTest {
protected:
    // The quads of the one group after a world update at effect time t.
    const std::vector<BillboardQuad>& at(float t) {
        step(t - now_);
        now_ = t;
        draw();
        return quads();
    }
    float now_ = 0.0f;
};

TEST_F(SimpleHaloTest, AHaloWithoutKeysShowsFromItsStartUntilTheGroupsEnd) {
    load("<effect name='glow'><simple_halo_group image='Glow' gravity='0 0 -20'>"
         "<simple_halo start='1' time='2' position='1 0 0' velocity='0 10 0' color='255 0 0'/>"
         "<simple_halo time='0.5'/>"
         "</simple_halo_group></effect>");
    ASSERT_GT(spawn("glow", {100, 0, 0}), 0);
    ASSERT_EQ(at(0.25f).size(), 1u) << "only the second halo";
    ASSERT_EQ(at(0.75f).size(), 1u) << "the second past its own life, the first not yet started";
    const auto& shown = at(2.0f);
    ASSERT_EQ(shown.size(), 2u);
    // One second after its start: position + velocity + half the gravity, then the spawn point.
    EXPECT_EQ(shown[0].position, (Vector3{101, 10, -10}));
    EXPECT_EQ(shown[0].color, 0xffff0000u);
    EXPECT_EQ(shown[0].size.x, 50.0f);
    EXPECT_EQ(shown[0].size.y, 50.0f);
    at(3.1f);
    EXPECT_TRUE(manager.main_list().entries.empty());
}

TEST_F(SimpleHaloTest, KeyframesFadeAndResizeOverTheLife) {
    load("<effect name='fade'><simple_halo_group image='glow' blend='premultiplied' world_scale='2'>"
         "<simple_halo time='2' color='255 128 64'>"
         "<sh_keyframe time='0' opacity='1' size='10'/>"
         "<sh_keyframe time='0.5' opacity='1'/>"
         "<sh_keyframe time='0.5' opacity='0.2'/>"
         "<sh_keyframe time='1' opacity='0' width='30' height='50'/>"
         "</simple_halo></simple_halo_group></effect>"
         "<effect name='add'><simple_halo_group image='glow2'>"
         "<simple_halo time='2' color='255 128 64'><sh_keyframe time='0' opacity='1'/><sh_keyframe time='1' opacity='0'/>"
         "</simple_halo></simple_halo_group></effect>");
    spawn("fade");
    spawn("add");
    // The middle keys change nothing or come too late: opacity 1 to 0 over
    // the whole life, size from 20 x 20 to 60 x 100.
    step(1.0f);
    draw();
    const auto& groups = manager.billboard_groups();
    ASSERT_EQ(groups.size(), 2u);
    const BillboardQuad& premultiplied = groups[0]->quads.at(0);
    EXPECT_EQ(premultiplied.color, 0x7f7f4020u) << "alpha 127, red 127, green 64, blue 32";
    EXPECT_NEAR(premultiplied.size.x, 40.0f, 1e-3f);
    EXPECT_NEAR(premultiplied.size.y, 60.0f, 1e-3f);
    EXPECT_EQ(groups[1]->quads.at(0).color, 0x80ff8040u) << "add: the colour with alpha 128";
    EXPECT_EQ(groups[1]->quads.at(0).size.x, 50.0f);
    EXPECT_EQ(groups[0]->blend_source(), 1);
}

TEST_F(SimpleHaloTest, NormalTypesLockToTheNormalAndCarryIt) {
    load("<effect name='flat'><simple_halo_group image='glow' type='normal'>"
         "<simple_halo time='1' normal='0 0 5'/></simple_halo_group></effect>");
    spawn("flat");
    const auto& shown = at(0.5f);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].normal, (Vector3{0, 0, 1}));
    EXPECT_EQ(manager.billboard_groups()[0]->alignment(), 2);
}

TEST_F(SimpleHaloTest, AGroupNeedsAnImageAndAHaloWithATime) {
    write("e_test.xml",
          "<effect name='x'>\n<simple_halo_group><simple_halo time='1'/></simple_halo_group>"
          "<simple_halo_group image='glow'><simple_halo time='1'/></simple_halo_group></effect>");
    testing::internal::CaptureStderr();
    load();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[Effects] \\data\\effects\\e_test.xml(2): <simple_halo_group> has no image; it shows "
                        "nothing\n"),
              std::string::npos)
        << said;
    ASSERT_GT(spawn("x", {0, 0, 0}), 0) << "the rest of the effect stays";
    EXPECT_EQ(at(0.5f).size(), 1u) << "only the group with an image shows";
    EffectManager::instance()->kill_all_effects();
    load("<effect name='timeless'><simple_halo_group image='glow'><simple_halo/></simple_halo_group></effect>"
         "<effect name='zero'><simple_halo_group image='glow'><simple_halo time='0'/></simple_halo_group></effect>");
    EXPECT_EQ(manager.find_effect_id(idstring("timeless")), -1);
    EXPECT_EQ(manager.find_effect_id(idstring("zero")), -1);
}

}  // namespace
}  // namespace kvr::test
