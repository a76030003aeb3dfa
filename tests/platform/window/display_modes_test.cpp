#include "render/d3d9/display_modes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kvr::platform {
namespace {

// Chooses SDL's video driver for one test and puts the setting back.
class VideoDriver {
public:
    explicit VideoDriver(const char* name) {
        if (const char* old = std::getenv("SDL_VIDEODRIVER")) saved_ = old, had_ = true;
        setenv("SDL_VIDEODRIVER", name, 1);
    }
    ~VideoDriver() {
        if (had_) setenv("SDL_VIDEODRIVER", saved_.c_str(), 1);
        else unsetenv("SDL_VIDEODRIVER");
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST(DisplayModes, FromSDLsDummyDriver) {
    VideoDriver driver("dummy");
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
    VideoDriver driver("no_such_driver");
    std::vector<DisplayInfo> displays(1);
    EXPECT_FALSE(enumerate_displays(displays));
    EXPECT_EQ(displays.size(), 1u);
}

}  // namespace
}  // namespace kvr::platform
