#include "application/start_up_windows.h"

#include <gtest/gtest.h>

#include "application/process_flags.h"
#include "application/context/win32_window.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

using test::ScopedEnvironment;

// SDL's dummy driver stands for a machine without a display.
class StartUpWindowsTest : public ::testing::Test {
protected:
    ~StartUpWindowsTest() override { unit_testing = false; }
    ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(StartUpWindowsTest, SplashStaysInertWithoutADisplay) {
    const SplashScreen splash;
    EXPECT_FALSE(splash.shown());
    // The image compiled into the program is one SDL reads.
    Win32Window window("Torvan test", 64, 64);
    EXPECT_TRUE(window.set_icon(splash_image()));
}

TEST_F(StartUpWindowsTest, MessagesGoToStandardErrorWhenNoBoxCanShow) {
    Win32Window window("Torvan test", 64, 64);
    for (const bool testing : {false, true}) {
        unit_testing = testing;
        ::testing::internal::CaptureStderr();
        show_message("Already started", "Another instance", nullptr);
        show_crash_dialog("Crash", "Crash in application version: v\n\nm\n\n", &window);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Already started: Another instance\nCrash: Crash in application version: v\n\nm\n\n\n");
    }
}

}  // namespace
}  // namespace kvr
