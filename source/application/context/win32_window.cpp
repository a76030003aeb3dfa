#include "application/context/win32_window.h"

#include <chrono>
#include <cstddef>
#include <thread>

#include "script/interned_name.h"
#include "script/shared_names.h"
#include "utility/system/error.h"
#include "utility/system/system_instance_lock.h"
#include "utility/text/utf8.h"

using kvr::platform::WindowEvent;
using kvr::platform::WindowKey;
using kvr::script::idstring;
using kvr::script::interned;
using kvr::script::shared_names;

Win32Window::Win32Window(const std::string& title, std::int32_t client_width, std::int32_t client_height)
    : client_width_(client_width), client_height_(client_height) {
    std::int32_t desktop_width = 0;
    std::int32_t desktop_height = 0;
    if (kvr::platform::desktop_size(desktop_width, desktop_height)) {
        x_ = center_coordinate(desktop_width, client_width);
        y_ = center_coordinate(desktop_height, client_height);
    }
    std::string reason;
    native_ = kvr::platform::NativeWindow::create(
        title, x_, y_, client_width, client_height, [this](const WindowEvent& event) { handle_event(event); },
        reason);
    if (native_ == nullptr) throw kvr::ErrorWithCStack("[Win32Window] Cannot create the window: " + reason);
    native_->focus();
}

Win32Window::~Win32Window() = default;

bool Win32Window::set_icon(std::span<const unsigned char> bmp) { return native_->set_icon(bmp); }

void Win32Window::set_client_size(std::int32_t width, std::int32_t height) {
    client_width_ = width;
    client_height_ = height;
    native_->set_client_size(width, height);
    native_->move_to(x_, y_);
}

void Win32Window::center_on_screen() {
    std::int32_t desktop_width = 0;
    std::int32_t desktop_height = 0;
    if (!kvr::platform::desktop_size(desktop_width, desktop_height)) return;
    const Rect outer = window_rect(x_, y_, client_width_, client_height_);
    const kvr::platform::WindowBorders borders = native_->borders();
    x_ = center_coordinate(desktop_width, outer.width) + borders.left;
    y_ = center_coordinate(desktop_height, outer.height) + borders.top;
    native_->move_to(x_, y_);
}

void Win32Window::focus() { native_->focus(); }

void Win32Window::show(bool visible) { native_->show(visible); }

void Win32Window::apply_display_mode(bool fullscreen, std::int32_t width, std::int32_t height,
                                     std::int32_t refresh_rate) {
    if (fullscreen) {
        native_->set_fullscreen(true, width, height, refresh_rate);
        return;
    }
    native_->set_fullscreen(false, 0, 0, 0);
    set_client_size(width, height);
}

void Win32Window::set_gamma_ramp(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue) {
    native_->set_gamma_ramp(red, green, blue);
}

std::int32_t Win32Window::refresh_rate() const { return native_->refresh_rate(); }

Win32Window::Rect Win32Window::window_rect(std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height) const {
    const kvr::platform::WindowBorders borders = native_->borders();
    return {x - borders.left, y - borders.top, width + borders.left + borders.right,
            height + borders.top + borders.bottom};
}

void Win32Window::handle_event(const WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::moved:
            x_ = event.a;
            y_ = event.b;
            return;
        case WindowEvent::Kind::resized:
            client_width_ = event.a;
            client_height_ = event.b;
            return;
        case WindowEvent::Kind::close:
            if (close_requested_) return;
            native_->show(false);
            close_requested_ = true;
            return;
        case WindowEvent::Kind::key_down: {
            const auto& names = shared_names();
            switch (event.key) {
                case WindowKey::left: key_events_.push_back(names.left); return;
                case WindowKey::up: key_events_.push_back(names.up); return;
                case WindowKey::right: key_events_.push_back(names.right); return;
                case WindowKey::down: key_events_.push_back(names.down); return;
                case WindowKey::backspace: handle_character(8); return;
                case WindowKey::tab: handle_character(9); return;
                case WindowKey::enter: handle_character(13); return;
                case WindowKey::escape: handle_character(27); return;
                case WindowKey::other: return;
            }
            return;
        }
        case WindowEvent::Kind::text: {
            const char* position = event.text.data();
            const char* const end = position + event.text.size();
            while (position < end) {
                std::int32_t code_point = 0;
                position = kvr::decode_utf8(position, end, code_point);
                handle_character(code_point);
            }
            return;
        }
    }
}

// The editing characters become key names; every other character is text.
void Win32Window::handle_character(std::int32_t code_point) {
    switch (code_point) {
        case 8: key_events_.push_back(interned<"delete">()); return;
        case 9: key_events_.push_back(interned<"tab">()); return;
        case 10:
        case 13: key_events_.push_back(shared_names().enter); return;
        case 27: key_events_.push_back(interned<"escape">()); return;
        default: {
            char bytes[4];
            typed_text_.append(bytes, kvr::encode_utf8(code_point, bytes));
        }
    }
}

void pump_messages() { kvr::platform::pump_window_events(); }

namespace {

// The lock file of a title: the window class and the title, as a file name.
std::string instance_lock_name(const std::string& title) {
    constexpr std::size_t longest_title = 200;
    std::string name = "torvan_win32_";
    for (std::size_t i = 0; i < title.size() && i < longest_title; ++i) {
        const char c = title[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name + ".lock";
}

}  // namespace

bool claim_single_instance(kvr::platform::InstanceLock& lock, const std::string& title) {
    const std::string folder = kvr::platform::instance_lock_folder();
    if (folder.empty()) return true;
    // An instance that is ending holds the lock until its last thread is
    // gone: one started just after it waits a moment before it gives up.
    const std::string name = instance_lock_name(title);
    for (int attempt = 0;; ++attempt) {
        if (lock.acquire(folder, name) != kvr::platform::InstanceLockResult::held_elsewhere) return true;
        if (attempt == 40) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
