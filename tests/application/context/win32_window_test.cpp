#include "application/context/win32_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "support/temp_dir.h"
#include "utility/system/error.h"
#include "utility/system/system_instance_lock.h"

namespace kvr {
namespace {

using platform::WindowEvent;
using platform::WindowKey;
using script::idstring;
using test::ScopedEnvironment;

// SDL's dummy driver: one display of 1024 x 768 whose refresh rate is unknown.
class Win32WindowTest : public ::testing::Test {
protected:
    ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window{"Torvan test", 640, 480};

    void post(WindowEvent event) {
        window.native_window().post(event);
        pump_messages();
    }
    void post_key(WindowKey key) { post({WindowEvent::Kind::key_down, 0, 0, key, {}}); }
    void post_text(const std::string& text) { post({WindowEvent::Kind::text, 0, 0, WindowKey::other, text}); }
    std::vector<std::string> key_names() {
        std::vector<std::string> names;
        for (const idstring name : window.key_events()) names.push_back(name.text());
        return names;
    }
};

TEST_F(Win32WindowTest, CentredOnTheDesktop) {
    EXPECT_EQ(window.x(), 192);
    EXPECT_EQ(window.y(), 144);
    EXPECT_EQ(window.client_width(), 640);
    EXPECT_EQ(window.client_height(), 480);
    EXPECT_TRUE(window.native_window().visible());
    EXPECT_FALSE(window.close_requested());

    window.set_client_size(800, 600);
    EXPECT_EQ(window.x(), 192);
    window.center_on_screen();
    EXPECT_EQ(window.x(), 112);
    EXPECT_EQ(window.y(), 84);
    window.set_client_size(1280, 600);
    window.center_on_screen();
    EXPECT_EQ(window.x(), 0);
    EXPECT_EQ(window.y(), 84);
    const Win32Window::Rect outer = window.window_rect(10, 20, 30, 40);
    EXPECT_EQ(outer.x, 10);
    EXPECT_EQ(outer.width, 30);

    Win32Window wide("Wide", 2000, 480);
    EXPECT_EQ(wide.x(), 0);
    EXPECT_EQ(wide.y(), 144);
}

TEST(CenterCoordinate, HalfTheRoomLeftOrNothing) {
    struct Case {
        std::int32_t desktop, size, start;
    };
    for (const Case& c : {Case{1024, 640, 192}, Case{768, 480, 144}, Case{1025, 640, 192}, Case{800, 800, 0},
                          Case{640, 1024, 0}, Case{0, 640, 0}}) {
        EXPECT_EQ(center_coordinate(c.desktop, c.size), c.start) << c.desktop << " " << c.size;
    }
}

TEST_F(Win32WindowTest, CloseHidesTheWindowOnce) {
    post({WindowEvent::Kind::close, 0, 0, WindowKey::other, {}});
    EXPECT_TRUE(window.close_requested());
    EXPECT_FALSE(window.native_window().visible());
    // A second close changes nothing further: the window shown again stays.
    window.show(true);
    post({WindowEvent::Kind::close, 0, 0, WindowKey::other, {}});
    EXPECT_TRUE(window.close_requested());
    EXPECT_TRUE(window.native_window().visible());
}

TEST_F(Win32WindowTest, TypedTextArrivesAsUtf8AndEditKeysByName) {
    post_text("\xC3\xA9");
    EXPECT_EQ(window.typed_text(), "\xC3\xA9");
    for (const WindowKey key : {WindowKey::backspace, WindowKey::left, WindowKey::up, WindowKey::right,
                                WindowKey::down, WindowKey::tab, WindowKey::enter, WindowKey::escape,
                                WindowKey::other}) {
        post_key(key);
    }
    EXPECT_EQ(key_names(),
              (std::vector<std::string>{"delete", "left", "up", "right", "down", "tab", "enter", "escape"}));
    EXPECT_EQ(window.typed_text(), "\xC3\xA9");

    // Longer than one of SDL's text events holds, cut between characters.
    window.typed_text().clear();
    const std::string long_text = "Stra\xC3\x9F" "e \xE2\x82\xAC 12345678901234567890 \xF0\x9F\x98\x80 end";
    post_text(long_text);
    EXPECT_EQ(window.typed_text(), long_text);
}

TEST_F(Win32WindowTest, TheWindowProcedureTable) {
    window.handle_event({WindowEvent::Kind::moved, 300, 200, WindowKey::other, {}});
    window.handle_event({WindowEvent::Kind::resized, 320, 240, WindowKey::other, {}});
    EXPECT_EQ(window.x(), 300);
    EXPECT_EQ(window.y(), 200);
    EXPECT_EQ(window.client_width(), 320);
    EXPECT_EQ(window.client_height(), 240);
    // Control characters in text are the editing keys; code 0xE9 is two bytes.
    window.handle_event({WindowEvent::Kind::text, 0, 0, WindowKey::other, "a\b\t\n\r\x1b\xC3\xA9"});
    EXPECT_EQ(window.typed_text(), "a\xC3\xA9");
    EXPECT_EQ(key_names(), (std::vector<std::string>{"delete", "tab", "enter", "enter", "escape"}));
}

TEST_F(Win32WindowTest, IconRefreshRateAndPaint) {
    // A BMP file of one blue pixel: file header, info header, one padded row.
    const unsigned char one_pixel[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                       40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                       4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       255, 0, 0, 0};
    EXPECT_TRUE(window.set_icon(one_pixel));
    const unsigned char not_an_image[] = {'B', 'M', 1, 2, 3};
    EXPECT_FALSE(window.set_icon(not_an_image));
    EXPECT_EQ(window.refresh_rate(), 60);
    window.focus();
    // Pumping with nothing waiting returns at once.
    pump_messages();
    EXPECT_FALSE(window.close_requested());
}

TEST(Win32WindowCreation, AWindowThatCannotBeMadeIsAnError) {
    ScopedEnvironment driver("SDL_VIDEODRIVER", "no_such_driver");
    try {
        Win32Window window("Torvan", 640, 480);
        ADD_FAILURE() << "made a window";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()).rfind("[Win32Window] Cannot create the window: ", 0), 0u)
            << error.what();
    }
}

TEST(SingleInstance, ASecondCopyWithTheSameTitleIsRefused) {
    test::TempDir folder;
    ScopedEnvironment instances("TORVAN_INSTANCE_DIR", folder.path().c_str());
    platform::InstanceLock first;
    platform::InstanceLock second;
    platform::InstanceLock other;
    EXPECT_TRUE(claim_single_instance(first, "Ironwake"));
    EXPECT_FALSE(claim_single_instance(second, "Ironwake"));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(claim_single_instance(other, "Ironwake 2 / test"));
    first.release();
    EXPECT_TRUE(claim_single_instance(second, "Ironwake"));

    // Without a runtime folder the user's private folder still tells (a
    // title of this run's own: other test programs share that folder).
    ScopedEnvironment no_folder("TORVAN_INSTANCE_DIR", nullptr);
    ScopedEnvironment no_runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string title = "Ironwake " + folder.path().filename().string();
    platform::InstanceLock fallback;
    platform::InstanceLock again;
    EXPECT_TRUE(claim_single_instance(fallback, title));
    EXPECT_TRUE(fallback.held());
    EXPECT_FALSE(claim_single_instance(again, title));
}

}  // namespace
}  // namespace kvr
