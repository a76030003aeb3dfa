// A post-processing chain drawn on the card (offscreen, Mesa's software
// rasteriser) and read back through image readers: a clipper fills the
// left half of a target, a texture filter blurs it across into another.
#include <gtest/gtest.h>

#include "render/lighting/lighting_test_support.h"
#include "render/lighting/modifiers.h"

namespace kvr::test {
namespace {

class BlurChainTest : public LightingTest {
protected:
    BlurChainTest() {
        parameters.set_resolution(64, 64);
        parameters.set_windowed(true);
        device.set_drawing(true);
    }

    wd3d::D3DRenderDeviceParameters parameters;
};

TEST_F(BlurChainTest, TheFilterSpreadsAnEdgeAcrossItsTapsAndTheReadersSeeIt) {
    ASSERT_TRUE(device.set_mode(parameters)) << device.drawing_error();
    // Blur4 takes the mean of the four taps: the pixel twice, and its left
    // and right neighbours.
    auto generator = generator_of(R"(<post_processor>
  <filters><filter name="across"><render_template name="Blur4"/>
    <sample x_offset="-1" y_offset="0" weight="0.25"/><sample x_offset="1" y_offset="0" weight="0.25"/>
    <sample x_offset="0" y_offset="0" weight="0.25"/><sample x_offset="0" y_offset="0" weight="0.25"/>
  </filter></filters>
  <effect name="chain">
    <render_target name="half" width="8" height="8" format="A8R8G8B8"/>
    <render_target name="blurred" width="8" height="8" format="A8R8G8B8"/>
    <clipper dst="half" render_template="Tint"/>
    <texture_filter src="half" filter="across" dst="blurred"/>
    <image_reader src="half"/>
    <image_reader src="blurred"/>
  </effect>
</post_processor>)");
    auto* handle = generator->create_effect_instance(script::idstring("chain"), nullptr);
    // The polyline runs along the top of the left half and drops at the
    // middle: everything left of x = 0 is filled.
    tg::ClipperGeometry& clipper = pass<tg::ClipperModifier>(*generator, handle, 0).geometry;
    for (const Vector3& point : {Vector3{-1, 1, 0}, Vector3{0, 1, 0}, Vector3{0, -1, 0}, Vector3{1, -1, 0}})
        clipper.add_point(point);
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    device.set_clear_color(0);
    device.begin_scene();
    generator->render(&device, handles);
    device.end_scene();

    const auto& half = pass<tg::ImageReaderModifier>(*generator, handle, 2);
    const auto& blurred = pass<tg::ImageReaderModifier>(*generator, handle, 3);
    ASSERT_EQ(blurred.width(), 8);
    const float filled = half.get_pixel(1, 4).x;
    EXPECT_GT(filled, 0.1f);
    EXPECT_EQ(half.get_pixel(6, 4).x, 0.0f);
    const float texel = 1.5f / 255.0f;
    for (int y = 1; y < 7; ++y) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(half.get_pixel(3, y).x, filled, texel);
        EXPECT_NEAR(blurred.get_pixel(2, y).x, filled, texel);
        EXPECT_NEAR(blurred.get_pixel(3, y).x, 0.75f * filled, texel);
        EXPECT_NEAR(blurred.get_pixel(4, y).x, 0.25f * filled, texel);
        EXPECT_NEAR(blurred.get_pixel(5, y).x, 0.0f, texel);
    }
}

}  // namespace
}  // namespace kvr::test
