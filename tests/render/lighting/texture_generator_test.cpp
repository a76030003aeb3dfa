// The texture generator: what it reads, the instances it makes and how it
// draws them.
#include "render/lighting/texture_generator.h"

#include <gtest/gtest.h>

#include "online/stats_block.h"
#include "render/lighting/lighting_test_support.h"
#include "render/lighting/modifiers.h"
#include "script/script_value.h"

namespace kvr::test {
namespace {

using tg::RenderSettingCondition;
using Kind = RenderSettingCondition::Kind;

TEST(RenderSettings, PiecesBecomeNumberBooleanAndStringConditions) {
    const std::vector<RenderSettingCondition> got =
        tg::parse_render_settings("quality=2||bloom|mode=high|hdr=false|x=-1|=|a=b=c|view=2d");
    ASSERT_EQ(got.size(), 7u);
    const std::vector<std::pair<const char*, Kind>> expected = {
        {"quality", Kind::number}, {"bloom", Kind::boolean}, {"mode", Kind::string}, {"hdr", Kind::boolean},
        {"x", Kind::string},  // a minus sign starts no number
        {"a", Kind::boolean}, // more than two parts: a bare name
        {"view", Kind::string},  // not wholly a number
    };
    EXPECT_EQ(got[6].string_value.text(), "2d");
    EXPECT_FLOAT_EQ(got[0].number_value, 2.0f);
    EXPECT_TRUE(got[1].boolean_value);
    EXPECT_EQ(got[2].string_value.text(), "high");
    EXPECT_FALSE(got[3].boolean_value);
    // "=" alone has no part and is skipped.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].name.text(), expected[i].first) << i;
        EXPECT_EQ(got[i].kind, expected[i].second) << i;
    }
}

TEST(RenderTargetFormats, NamesToCodes) {
    for (const auto& [text, code] : std::vector<std::pair<const char*, std::int32_t>>{
             {"X8R8G8B8", 10}, {"A8R8G8B8", 11}, {"R32", 16}, {"SHADOWMAP", 26}, {"r32", 27}, {"", 27}})
        EXPECT_EQ(tg::render_target_format(text), code) << text;
}

using TextureGeneratorTest = LightingTest;

TEST_F(TextureGeneratorTest, ReadsFiltersEffectsAndTargetsSkippingWhatLacksItsParts) {
    auto generator = generator_of(R"(<post_processor>
  <filters>
    <filter name="blur"><sample x_offset="-1" y_offset="0" weight="0.5"/><sample x_offset="1" weight="0.5"/></filter>
    <filter name="blur"><render_template name="Blur4"/><sample x_offset="1" y_offset="0" weight="0.5"/></filter>
    <filter><sample x_offset="0" y_offset="0" weight="1"/></filter>
  </filters>
  <effect name="glow">
    <render_target name="fixed" width="64" height="32" src="back_buffer" w_scale="2" h_scale="2" format="R32"/>
    <render_target name="half" src="fixed" w_scale="0.5" h_scale="0.5" disable_clear="true"/>
    <render_target name="early" src="late" w_scale="1" h_scale="1"/>
    <render_target name="late" width="8" height="8"/>
    <render_target name="back_buffer" width="4" height="4"/>
    <render_target name="sizeless"/>
    <texture_filter src="fixed" dst="half"/>
    <texture_filter src="fixed" filter="blur" dst="half" render_settings="hdr"/>
    <combiner diffuse_texture="half" unknown="1"/>
    <no_such_pass/>
  </effect>
  <effect name="glow"><combiner/></effect>
  <effect><combiner/></effect>
</post_processor>)");
    const tg::FilterDefinition* blur = generator->filter(script::idstring("blur"));
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->render_template.text(), "Blur4");
    EXPECT_EQ(blur->samples.size(), 2u);  // the one without y_offset is left out

    ASSERT_EQ(generator->effect_count(), 1u);
    const tg::EffectDefinition* glow = generator->effect(script::idstring("glow"));
    ASSERT_NE(glow, nullptr);
    ASSERT_EQ(glow->own_targets.size(), 4u);
    const TextureFormat& fixed = glow->own_targets[0]->format();
    EXPECT_EQ(fixed, (TextureFormat{16, 64, 32}));
    EXPECT_EQ(glow->own_targets[1]->format(), (TextureFormat{27, 32, 16}));
    EXPECT_TRUE(glow->own_targets[1]->disable_clear);
    EXPECT_EQ(glow->targets.count(script::idstring("early")), 0u);
    // Named like a device target: replaces it in this effect only.
    EXPECT_EQ(glow->targets.at(script::idstring("back_buffer")), glow->own_targets[3].get());
    EXPECT_EQ(glow->targets.at(script::idstring("depth_buffer")), device.depth_stencil_texture());
    // The filter pass without `filter` is dropped.
    ASSERT_EQ(glow->modifiers.size(), 2u);
    EXPECT_EQ(glow->modifiers[0]->conditions.size(), 1u);
    const auto* combiner = dynamic_cast<const tg::CombinerModifierParameters*>(glow->modifiers[1].get());
    ASSERT_NE(combiner, nullptr);
    ASSERT_EQ(combiner->bindings.size(), 1u);
    EXPECT_EQ(combiner->bindings[0].channel, 0);
}

TEST_F(TextureGeneratorTest, InstancesComeAndGoByHandle) {
    auto generator = generator_of(R"(<post_processor><effect name="tint"><combiner render_template="Tint"/></effect></post_processor>)");
    EXPECT_EQ(generator->create_effect_instance(script::idstring("missing"), nullptr), nullptr);
    tg::TextureEffectInstanceInterface* first = generator->create_effect_instance(script::idstring("tint"), nullptr);
    tg::TextureEffectInstanceInterface* second = generator->create_effect_instance(script::idstring("tint"), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(generator->instances().size(), 2u);
    auto other = generator_of(R"(<post_processor><effect name="tint"><combiner/></effect></post_processor>)");
    other->destroy_effect_instance(first);
    EXPECT_EQ(generator->instances().size(), 2u);
    generator->destroy_effect_instance(first);
    ASSERT_EQ(generator->instances().size(), 1u);
    EXPECT_EQ(generator->instances()[0]->script_interface(), second);
}

TEST_F(TextureGeneratorTest, DrawsVisiblePassesAndPutsTheDeviceBack) {
    auto generator = generator_of(R"(<post_processor><effect name="chain">
  <render_target name="a" width="16" height="16"/>
  <render_target name="b" width="16" height="16"/>
  <combiner render_template="Tint" dst="a"/>
  <combiner render_template="Tint" dst="b" skip_not_dirty="b"/>
  <combiner render_template="Tint" skip_not_dirty="a"/>
  <combiner render_template="Tint" visible="false"/>
  <combiner render_template="Tint" render_settings="bloom"/>
  <combiner render_template="NoSuchTemplate"/>
</effect></post_processor>)");
    tg::TextureEffectInstanceInterface* handle = generator->create_effect_instance(script::idstring("chain"), nullptr);
    const tg::EffectDefinition& chain = *generator->effect(script::idstring("chain"));
    SimpleRenderTarget* a = chain.own_targets[0].get();
    SimpleRenderTarget* b = chain.own_targets[1].get();
    SimpleRenderTarget scene_target(script::idstring("scene"), format_a8r8g8b8, 32, 32);
    environment.render_target = &scene_target;
    device.set_viewport(0.25f, 0.25f, 0.5f, 0.5f);

    b->drawn = false;
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    generator->render(&device, handles);
    // Into a, then (a drawn) into the scene's target; b was never drawn.
    const std::vector<const FrameEvent*> drawn = draws();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->target, a);
    EXPECT_EQ(drawn[1]->target, &scene_target);
    EXPECT_FALSE(device.immediate_mode());
    EXPECT_EQ(device.viewport_or_whole(), (std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f}));

    // Invisible: nothing at all.
    handle->visible = false;
    generator->render(&device, handles);
    EXPECT_EQ(draws().size(), 2u);

    // The render settings switch the last pass on.
    StatsBlock settings;
    settings.set_bool_at(settings.add_value(script::idstring("bloom"), StatsBlock::kind_boolean), true);
    environment.render_settings = &settings;
    handle->visible = true;
    generator->render(&device, handles);
    EXPECT_EQ(draws().size(), 2u + 3u);
    environment.render_settings = nullptr;
    environment.render_target = nullptr;
}

}  // namespace
}  // namespace kvr::test
