#include "utility/system/native_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/d3d9/display_modes.h"
#include "support/scoped_environment.h"

namespace kvr::platform {
namespace {

using test::ScopedEnvironment;

// What a machine without display and without a chosen driver gets (CI).
class Headless : public ::testing::Test {
protected:
    ScopedEnvironment driver{"SDL_VIDEODRIVER", nullptr};
    ScopedEnvironment display{"DISPLAY", nullptr};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(Headless, WindowsLiveInMemoryAndTheDisplayListHasNone) {
    std::vector<WindowEvent> events;
    std::string error;
    const std::unique_ptr<NativeWindow> window =
        NativeWindow::create("Headless", 10, 20, 320, 240, [&](const WindowEvent& e) { events.push_back(e); }, error);
    ASSERT_NE(window, nullptr) << error;
    std::int32_t width = 0;
    std::int32_t height = 0;
    EXPECT_TRUE(desktop_size(width, height));
    EXPECT_GT(width, 0);
    // The memory driver's one display is no display to choose modes from.
    std::vector<DisplayInfo> displays;
    EXPECT_FALSE(enumerate_displays(displays));

    window->post({WindowEvent::Kind::moved, 30, 40, WindowKey::other, {}});
    window->post({WindowEvent::Kind::key_down, 0, 0, WindowKey::escape, {}});
    pump_window_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, WindowEvent::Kind::moved);
    EXPECT_EQ(events[0].b, 40);
    EXPECT_EQ(events[1].key, WindowKey::escape);
}

TEST_F(Headless, EventsOfAWindowThatIsGoneAreDropped) {
    std::string error;
    int calls = 0;
    auto first = NativeWindow::create("First", 0, 0, 64, 64, [&](const WindowEvent&) { ++calls; }, error);
    auto second = NativeWindow::create("Second", 0, 0, 64, 64, [&](const WindowEvent&) { calls += 10; }, error);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->id(), second->id());
    first->post({WindowEvent::Kind::close, 0, 0, WindowKey::other, {}});
    second->post({WindowEvent::Kind::close, 0, 0, WindowKey::other, {}});
    first.reset();
    pump_window_events();
    EXPECT_EQ(calls, 10);
}

}  // namespace
}  // namespace kvr::platform
