// Device set-up: the controller list that the input system starts with,
// and the emulated pad in slot 0.
#include <memory>

#include "input/input.h"
#include "input/input_devices.h"
#include "input/virtual_controller.h"
#include "input/win32_game_controller.h"
#include "input/win32_keyboard.h"
#include "input/win32_mouse.h"

namespace kvr {

namespace {

using script::idstring;
using Builder = VirtualController::ConnectionBuilder;

struct AxisRow {
    const char* source;
    std::int32_t source_component;
    const char* target;
    std::int32_t target_component;
    float target_min;
    float target_max;
};

struct NamedRow {
    const char* source;
    const char* target;
};

constexpr AxisRow pad_axes[] = {
    {"direction", 0, "left", 0, -1.0f, 1.0f}, {"direction", 1, "left", 1, 1.0f, -1.0f},
    {"rotation", 0, "right", 0, -1.0f, 1.0f}, {"rotation", 1, "right", 1, 1.0f, -1.0f},
    {"pov 0", 0, "digital", 0, -1.0f, 1.0f},  {"pov 0", 1, "digital", 1, 1.0f, -1.0f},
};

constexpr NamedRow pad_buttons[] = {
    {"0", "a"},      {"1", "b"},     {"2", "x"},           {"3", "y"},
    {"4", "black"},  {"5", "white"}, {"10", "left_trigger"}, {"11", "right_trigger"},
    {"6", "start"},  {"7", "back"},  {"8", "left_stick"},  {"9", "right_stick"},
};

// Key rows: a key drives one component of a target axis.
constexpr AxisRow keyboard_axes[] = {
    {"w", 0, "left", 1, 0.0f, 1.0f},        {"s", 0, "left", 1, 0.0f, -1.0f},
    {"a", 0, "left", 0, 0.0f, -1.0f},       {"d", 0, "left", 0, 0.0f, 1.0f},
    {"num 8", 0, "right", 1, 0.0f, 1.0f},   {"num 5", 0, "right", 1, 0.0f, -1.0f},
    {"num 4", 0, "right", 0, 0.0f, -1.0f},  {"num 6", 0, "right", 0, 0.0f, 1.0f},
    {"up", 0, "digital", 1, 0.0f, 1.0f},    {"down", 0, "digital", 1, 0.0f, -1.0f},
    {"left", 0, "digital", 0, 0.0f, -1.0f}, {"right", 0, "digital", 0, 0.0f, 1.0f},
};

constexpr NamedRow keyboard_buttons[] = {
    {"insert", "a"},     {"delete", "b"},       {"home", "x"},       {"end", "y"},
    {"page up", "black"}, {"page down", "white"}, {"q", "left_trigger"}, {"e", "right_trigger"},
    {"enter", "start"},  {"backspace", "back"}, {"x", "left_stick"}, {"num 2", "right_stick"},
};

std::unique_ptr<VirtualController> emulated_pad(InputController& source, bool from_pad) {
    auto pad = std::make_unique<VirtualController>(Input::emulated_pad_name);
    if (from_pad) {
        for (const AxisRow& row : pad_axes) {
            Builder(&source, pad.get())
                .axis(idstring(row.source), row.source_component)
                .axis(idstring(row.target), row.target_component)
                .range(row.target_min, row.target_max);
        }
        for (const NamedRow& row : pad_buttons) pad->connect_named(&source, idstring(row.source), idstring(row.target));
    } else {
        for (const AxisRow& row : keyboard_axes) {
            Builder(&source, pad.get())
                .button(idstring(row.source))
                .axis(idstring(row.target), row.target_component)
                .range(row.target_min, row.target_max);
        }
        for (const NamedRow& row : keyboard_buttons) pad->connect_named(&source, idstring(row.source), idstring(row.target));
    }
    return pad;
}

}  // namespace

void Input::set_up_devices(const InputSettings& settings) {
    for (int slot = 0; slot < 4; ++slot) controllers_.push_back(std::make_unique<EmptyController>());
    auto keyboard = std::make_unique<Win32Keyboard>(*devices_, settings.disable_windows_key);
    auto mouse = std::make_unique<Win32Mouse>(*devices_);
    keyboard_ = keyboard.get();
    mouse_ = mouse.get();
    controllers_.push_back(std::move(keyboard));
    controllers_.push_back(std::move(mouse));
    for (const platform::GameControllerInstance& instance : devices_->enumerate_game_controllers())
        controllers_.push_back(std::make_unique<Win32GameController>(*devices_, instance));

    // Only the last controller found is compared, exactly.
    InputController& last = *controllers_.back();
    if (last.name() == emulated_pad_source) {
        controllers_[0] = emulated_pad(last, true);
    } else if (keyboard_ != nullptr) {
        controllers_[0] = emulated_pad(*keyboard_, false);
    }
}

InputController* Input::keyboard() const { return keyboard_; }
InputController* Input::mouse() const { return mouse_; }

}  // namespace kvr
