#include "render/d3d9/adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/scoped_layer.h"

namespace kvr::wd3d {
namespace {

struct SourceGuard {
    ~SourceGuard() { set_display_source({}); }
};

TEST(Adapters, FromTheDisplaySourceInOrder) {
    SourceGuard guard;
    set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back({"Left", "x11", {{1920, 1080, 60}, {1280, 720, 75}}});
        displays.push_back({"Right", "x11", {}});
        return true;
    });
    const AdapterList adapters = enumerate_adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0], (AdapterInfo{"Left", "x11", {{1920.0f, 1080.0f, 60}, {1280.0f, 720.0f, 75}}}));
    EXPECT_EQ(adapters[1], (AdapterInfo{"Right", "x11", {}}));
}

TEST(Adapters, FixedListWithoutADisplay) {
    SourceGuard guard;
    set_display_source([](std::vector<platform::DisplayInfo>&) { return false; });
    const AdapterList adapters = enumerate_adapters();
    EXPECT_EQ(adapters, default_adapters());
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].description, "Torvan memory device");
    EXPECT_NE(std::find(adapters[0].modes.begin(), adapters[0].modes.end(), DisplayMode{800.0f, 600.0f, 60}),
              adapters[0].modes.end());
}

// Without a source of the test's own the displays come from the installed
// display layer (the window role's in the program, none in these tests).
TEST(Adapters, FromTheInstalledDisplayLayerWithoutASource) {
    struct Displays final : platform::DisplayLayer {
        bool enumerate_displays(std::vector<platform::DisplayInfo>& displays) override {
            displays.push_back({"Only", "fake", {{1024, 768, 60}}});
            return true;
        }
    } fake;
    {
        test::ScopedLayer<platform::DisplayLayer> layer(platform::install_display_layer, &fake);
        EXPECT_EQ(enumerate_adapters(), (AdapterList{{"Only", "fake", {{1024.0f, 768.0f, 60}}}}));
    }
    try {
        enumerate_adapters();
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "[Platform] No display layer installed");
    }
}

TEST(Adapters, SmallModesAndNoModes) {
    AdapterList adapters = {
        {"A", "d", {{640, 480, 60}, {800, 600, 60}, {1024, 500, 60}, {799, 900, 60}, {1280, 1024, 75}}},
        {"B", "d", {{320, 240, 60}}},
    };
    EXPECT_FALSE(no_display_modes(adapters));
    remove_small_display_modes(adapters, 800.0f, 600.0f);
    EXPECT_EQ(adapters[0].modes, (std::vector<DisplayMode>{{800, 600, 60}, {1280, 1024, 75}}));
    EXPECT_TRUE(adapters[1].modes.empty());
    remove_small_display_modes(adapters, 2000.0f, 600.0f);
    EXPECT_TRUE(no_display_modes(adapters));
    EXPECT_TRUE(no_display_modes({}));
}

}  // namespace
}  // namespace kvr::wd3d
