#include "render/d3d9/display_modes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_environment.h"

namespace kvr::platform {
namespace {

TEST(DisplayModes, FromSDLsDummyDriver) {
    test::ScopedEnvironment driver("SDL_VIDEODRIVER", "dummy");
    std::vector<DisplayInfo> displays;
    ASSERT_TRUE(enumerate_displays(displays));
    ASSERT_GE(displays.size(), 1u);
    EXPECT_EQ(displays[0].driver, "dummy");
    EXPECT_FALSE(displays[0].name.empty());
    ASSERT_FALSE(displays[0].modes.empty());
    for (std::size_t i = 0; i < displays[0].modes.size(); ++i) {
        const DisplayModeInfo& mode = displays[0].modes[i];
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.refresh_rate, 0);
        for (std::size_t j = 0; j < i; ++j) {
            const DisplayModeInfo& other = displays[0].modes[j];
            EXPECT_FALSE(other.width == mode.width && other.height == mode.height &&
                         other.refresh_rate == mode.refresh_rate);
        }
    }
}

TEST(DisplayModes, NoDisplayWithoutAVideoDriver) {
    test::ScopedEnvironment driver("SDL_VIDEODRIVER", "no_such_driver");
    std::vector<DisplayInfo> displays(1);
    EXPECT_FALSE(enumerate_displays(displays));
    EXPECT_EQ(displays.size(), 1u);
}

}  // namespace
}  // namespace kvr::platform
