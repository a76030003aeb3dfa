#include "platform/window/error_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/window/mono_font.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utility/system/native_dialogs.h"
#include "utility/system/native_window.h"

namespace kvr::platform {
namespace {

using test::ScopedEnvironment;

// Without a display the window is not made, and the caller tells the user
// another way.
TEST(ErrorWindow, WithoutADisplayNothingShows) {
    const ScopedEnvironment driver{"SDL_VIDEODRIVER", nullptr};
    const ScopedEnvironment display{"DISPLAY", nullptr};
    const ScopedEnvironment wayland{"WAYLAND_DISPLAY", nullptr};
    EXPECT_FALSE(show_error_window("Crash", "report", nullptr));
}

TEST(ErrorWindow, NoMonospaceFontIsReported) {
    const ScopedEnvironment config{"FONTCONFIG_FILE", TORVAN_TEST_DATA "/fonts/no_fonts.conf"};
    std::string error;
    EXPECT_EQ(MonoFont::load(12, error), nullptr);
    EXPECT_NE(error.find("No fixed-width font found"), std::string::npos) << error;
}

// Fontconfig may name an X11 bitmap font (fonts/bitmap/README.md): it is
// fixed-width, and its refusal says what it lacks.
TEST(ErrorWindow, ABitmapFontIsRefusedForItsLackOfOutlines) {
    const test::TempDir dir;
    const std::string conf =
        dir.write("fonts.conf", "<fontconfig><dir>" TORVAN_TEST_DATA "/fonts/bitmap</dir><cachedir>" +
                                    dir.file("cache") + "</cachedir></fontconfig>");
    const ScopedEnvironment config{"FONTCONFIG_FILE", conf.c_str()};
    std::string error;
    EXPECT_EQ(MonoFont::load(12, error), nullptr);
    EXPECT_EQ(error,
              "No fixed-width font found (fontconfig names " TORVAN_TEST_DATA
              "/fonts/bitmap/clR4x6.pcf.gz, a bitmap font: the text needs one with outlines, such as a "
              "TrueType, OpenType or Type 1 font)");
}

// Under a virtual X server (ctest's platform_window_on_display): a user
// clicks in the text, types, selects it all, copies it and clicks at the
// owner, and the window stays; it goes with a click on OK, its close button
// or the end of the application.
TEST(ErrorWindow, OnADisplayEndsByOkCloseOrQuitOnly) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    std::string error;
    ASSERT_NE(MonoFont::load(error_window_font_height, error), nullptr) << error;
    int owner_events = 0;
    const std::unique_ptr<NativeWindow> owner = NativeWindow::create(
        "Owner", 900, 0, 64, 64, [&](const WindowEvent&) { ++owner_events; }, error);
    ASSERT_NE(owner, nullptr) << error;
    const WindowRect ok = error_window_button;
    struct Case {
        ErrorWindowAction action;
        std::int32_t x;
        std::int32_t y;
    };
    const Case cases[] = {
        {ErrorWindowAction::click, ok.x + ok.width / 2, ok.y + ok.height / 2},
        {ErrorWindowAction::close, 0, 0},
        {ErrorWindowAction::quit, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        bool appeared = false;
        bool stayed = false;
        std::thread user([&] {
            appeared = test::wait_until([] { return error_window_shows(); });
            if (!appeared) return;
            const std::int32_t marks = error_window_marks();
            act_on_error_window(ErrorWindowAction::click, 20, 20);
            act_on_error_window(ErrorWindowAction::click, ok.x - 5, ok.y + 5);
            act_on_error_window(ErrorWindowAction::type);
            act_on_error_window(ErrorWindowAction::select_all);
            act_on_error_window(ErrorWindowAction::copy);
            owner->post({WindowEvent::Kind::close, 0, 0, WindowKey::other, {}});
            // Every event above handled (the mark after them), or the window gone.
            act_on_error_window(ErrorWindowAction::mark);
            test::wait_until([&] { return error_window_marks() > marks || !error_window_shows(); });
            stayed = error_window_shows();
            act_on_error_window(c.action, c.x, c.y);
        });
        const bool shown = show_error_window("Error window test", "line one\r\n\tline two", owner.get());
        user.join();
        EXPECT_TRUE(shown);
        ASSERT_TRUE(appeared) << "no error window within " << test::wait_deadline.count() << " s";
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(error_window_shows());
        EXPECT_EQ(clipboard_text(), "line one\n        line two");
    }
    // What reached the owner meanwhile was dropped.
    pump_window_events();
    EXPECT_EQ(owner_events, 0);
}

}  // namespace
}  // namespace kvr::platform
