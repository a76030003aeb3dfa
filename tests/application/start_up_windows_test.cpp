#include "application/start_up_windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "application/context/win32_window.h"
#include "application/process_flags.h"
#include "support/scoped_environment.h"
#include "support/scoped_layer.h"
#include "utility/system/native_dialogs.h"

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
        // Its caller printed the message already.
        show_crash_dialog("Crash", "Crash in application version: v\n\nm\n\n", &window);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Already started: Another instance\n");
    }
}

// Boxes and error windows that record what they showed, once standard
// error held what was printed before them.
class RecordingBoxes final : public platform::DialogLayer {
public:
    std::unique_ptr<platform::NativeSplash> show_splash(std::span<const unsigned char>,
                                                        const std::string&) override {
        return nullptr;
    }
    bool show_message_box(const std::string& title, const std::string& text, platform::NativeWindow*,
                          bool (*)() noexcept) override {
        std::fflush(stderr);
        shown.push_back("box " + title + ": " + text);
        return true;
    }
    bool show_error_window(const std::string& title, const std::string& text, platform::NativeWindow*,
                           bool (*)() noexcept) override {
        std::fflush(stderr);
        shown.push_back("window " + title + ": " + text);
        return true;
    }
    std::vector<std::string> shown;
};

TEST_F(StartUpWindowsTest, AMessageIsPrintedBeforeItsBoxWaits) {
    RecordingBoxes boxes;
    const test::ScopedLayer<platform::DialogLayer> layer(&platform::install_dialog_layer, &boxes);
    ::testing::internal::CaptureStderr();
    show_message("Already started", "Another instance", nullptr);
    show_crash_dialog("Crash", "report", nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Already started: Another instance\n");
    EXPECT_EQ(boxes.shown,
              (std::vector<std::string>{"box Already started: Another instance", "window Crash: report"}));
}

// The crash report's every line feed gets a carriage return before it, also
// one that has one already; another error's text goes as it is.
TEST_F(StartUpWindowsTest, ErrorsShowInTheErrorWindow) {
    RecordingBoxes boxes;
    const test::ScopedLayer<platform::DialogLayer> layer(&platform::install_dialog_layer, &boxes);
    show_crash_dialog("Crash", "a\r\nb\n\nc\n", nullptr);
    show_error_box("Torvan", "no\nfolder", nullptr);
    EXPECT_EQ(boxes.shown,
              (std::vector<std::string>{"window Crash: a\r\r\nb\r\n\r\nc\r\n", "window Torvan: no\nfolder"}));
}

}  // namespace
}  // namespace kvr
