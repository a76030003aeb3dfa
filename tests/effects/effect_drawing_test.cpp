// Effects drawn by the drawing device (offscreen, Mesa's software
// rasteriser) and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effect_test_support.h"

namespace kvr::test {
namespace {

constexpr std::int32_t side = 64;

class EffectDrawingTest : public EffectTest {
protected:
    EffectDrawingTest() {
        parameters.set_resolution(side, side);
        parameters.set_windowed(true);
        device.set_drawing(true);
        device.set_immediate_mode(true);
    }
    ~EffectDrawingTest() override { system_.set_device(nullptr); }

    // The effects drawn on black; the frame's pixels (0x00RRGGBB).
    std::vector<std::uint32_t> frame() {
        EXPECT_TRUE(device.set_mode(parameters)) << device.drawing_error();
        device.set_viewport(0, 0, 1, 1);
        device.set_clear_color(0xff000000);
        device.clear(7);
        device.begin_scene();
        manager.render(&device);
        device.end_scene();
        std::vector<std::uint32_t> read(static_cast<std::size_t>(side) * side);
        EXPECT_TRUE(device.read_render_target(nullptr, read.data()));
        EXPECT_TRUE(device.present_frame());
        for (std::uint32_t& pixel : read) pixel &= 0x00ffffff;
        return read;
    }
    static std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y) {
        return pixels[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)];
    }

    wd3d::D3DRenderDeviceParameters parameters;
};

TEST_F(EffectDrawingTest, AParticleShowsAsAHaloWhileItIsActive) {
    // A screen-aligned quad of half the screen's size in its middle, red
    // by its colour controller, from a quarter of the effect's time on.
    load("<effect name='dot'><particle_effect time='2'><particle index='0' start='0.25'/>"
         "<visualizer type='halo'><data image='dot' billboard_type='screen_aligned' size='1' blend='normal'/>"
         "<color_controller v='255 0 0'/><assign_particle index='0'/></visualizer>"
         "</particle_effect></effect>");
    ASSERT_GT(spawn("dot"), 0);
    step(0.1f);
    const std::vector<std::uint32_t> before = frame();
    EXPECT_EQ(at(before, side / 2, side / 2), 0u) << "not yet active";
    step(0.5f);
    const std::vector<std::uint32_t> shown = frame();
    EXPECT_EQ(at(shown, side / 2, side / 2), 0xff0000u);
    EXPECT_EQ(at(shown, side / 4 + 2, side / 4 + 2), 0xff0000u);
    EXPECT_EQ(at(shown, 2, 2), 0u) << "outside the quad";
    EXPECT_EQ(at(shown, side / 4 - 2, side / 2), 0u);
}

}  // namespace
}  // namespace kvr::test
