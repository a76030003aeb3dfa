// The card's device under two threads: its own clears, reads and presents,
// and another thread's (a movie playing on while the main thread works)
// pictures written whole into the back buffer and presented. Run under
// ThreadSanitizer too (a build of this file with the graphics layer alone).
// The window's case needs a display: ctest runs it on a virtual X server of
// its own (test platform_graphics_on_display).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/d3d9/graphics_layer.h"
#include "utility/system/native_window.h"

namespace kvr::platform {
namespace {

constexpr std::int32_t threads_side = 32;

TEST(GraphicsThreads, AnotherThreadsPicturesAndTheDevicesFramesDoNotMeet) {
    std::string error;
    const std::unique_ptr<GraphicsDevice> device = create_graphics_device(0, threads_side, threads_side, error);
    ASSERT_NE(device, nullptr) << error;
    const auto count = static_cast<std::size_t>(threads_side) * threads_side;
    std::vector<std::uint32_t> picture(count);
    std::atomic<bool> done{false};
    int shown = 0;
    std::thread other([&] {
        for (std::uint32_t n = 0; n < 40; ++n) {
            std::fill(picture.begin(), picture.end(), 0xFF000000u | n);
            if (device->write_back_buffer(picture.data(), threads_side, threads_side) && device->present()) ++shown;
        }
        done = true;
    });
    std::vector<std::uint32_t> read(count);
    for (int frame = 0; !done || frame < 5; ++frame) {
        device->clear({0, 0, threads_side, threads_side}, 1, 0xFF336699u);
        ASSERT_TRUE(device->read_back_buffer(read.data()));
        // This frame's clear, or one whole picture of the other thread.
        EXPECT_EQ(std::count(read.begin(), read.end(), read.front()), static_cast<std::ptrdiff_t>(count));
        EXPECT_TRUE(device->present());
    }
    other.join();
    EXPECT_EQ(shown, 40);

    // The last picture another thread wrote is what the device reads next;
    // one of another size is refused.
    std::fill(picture.begin(), picture.end(), 0xFF000063u);
    bool written = false;
    bool refused = false;
    std::thread last([&] {
        written = device->write_back_buffer(picture.data(), threads_side, threads_side);
        refused = !device->write_back_buffer(picture.data(), threads_side, threads_side / 2);
    });
    last.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(refused);
    ASSERT_TRUE(device->read_back_buffer(read.data()));
    EXPECT_EQ(read, picture);
    EXPECT_FALSE(device->write_back_buffer(picture.data(), threads_side + 1, threads_side));
}

// A movie's thread and the device's own present into one window at once:
// each present must keep to its turn (on X with Mesa's software GLX, two
// swaps of one window at the same time ended the process with an X error
// on MIT-SHM's put image, or crashed it).
TEST(GraphicsThreads, OnADisplayBothThreadsPresentIntoTheWindow) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    std::string error;
    const std::unique_ptr<NativeWindow> window = NativeWindow::create(
        "Presents", 0, 0, 320, 240, [](const WindowEvent&) {}, error);
    ASSERT_NE(window, nullptr) << error;
    const std::unique_ptr<GraphicsDevice> device = create_graphics_device(window->id(), 320, 240, error);
    ASSERT_NE(device, nullptr) << error;
    constexpr int presents = 300;
    std::vector<std::uint32_t> picture(320 * 240, 0xFF00FF00u);
    std::atomic<int> shown{0};
    std::thread other([&] {
        for (int n = 0; n < presents; ++n)
            if (device->write_back_buffer(picture.data(), 320, 240) && device->present()) ++shown;
    });
    for (int n = 0; n < presents; ++n) {
        device->clear({0, 0, 320, 240}, 1, 0xFF336699u);
        if (device->present()) ++shown;
    }
    other.join();
    EXPECT_EQ(shown, 2 * presents);
}

}  // namespace
}  // namespace kvr::platform
