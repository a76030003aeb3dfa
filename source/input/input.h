// The input system: the one object through which the program reaches the
// player's controllers, and the scripts' global library "Input".
//
// Input owns one ordered list of controllers; a controller's position is
// its index as scripts see it. Device set-up (device_setup.cpp) fills it at
// construction: 0 the emulated pad (a virtual controller over the last game
// controller when it is an "XBCD XBox Gamepad", else over the keyboard),
// 1 to 3 empty pad slots, 4 the keyboard, 5 the mouse, then one controller
// per game controller attached at that time. Virtual controllers that
// scripts make follow; the level reset destroys them again.
//
// The frame, as the application drives it:
//   take_window_input(window text, window edit keys)  the typed text and one edit key
//   update()                                          every controller reads or recomputes
//   any_input()                                       restarts the idle time when true
//   ...later, before the scripts' per-frame function, running or paused:
//   run_triggers()                                    the fired triggers' callbacks
// and reset() when a level is loaded.
//
// Ownership: the input system owns its controllers and the device layer
// (input_devices.h), which lives as long as it does. Global triggers point
// at listed controllers only; entries of a destroyed controller are dropped
// with it.
//
// Failures: create throws kvr::ErrorWithCStack "[Input] Cannot open the
// input devices: " + the system's reason. Script members throw TSError for
// values of the wrong kind (the conversions of member_conversion.h:
// "Value is not of type <InputController> it is of type ..." and the same
// for <VirtualController>). An index outside the list gives no controller;
// "add_trigger" with a controller number outside the list adds nothing and
// answers -1.
//
// Main thread only. A second live instance is a fatal error (Singleton).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input/input_controller.h"
#include "script/class.h"
#include "script/deferred_call.h"
#include "utility/objects/singleton.h"

namespace kvr::platform {
class InputDevices;
}  // namespace kvr::platform

namespace kvr {

class VirtualController;
class Win32Keyboard;
class Win32Mouse;

struct InputSettings {
    // The keyboard asks the system to keep the Windows key from the desktop.
    bool disable_windows_key = true;
};

class Input : public Singleton<Input>, public Class<Input> {
public:
    static constexpr std::uint32_t class_id = 0x324118A6;
    static constexpr std::string_view script_name = "Input";
    static void register_members(script::MemberSet& set);  // input_members.cpp

    static constexpr const char* emulated_pad_name = "Emulated Xbox Controller";
    static constexpr const char* emulated_pad_source = "XBCD XBox Gamepad";

    // The input system over the devices of the window whose system number
    // is window_id (NativeWindow::id). Throws as the header says.
    static std::unique_ptr<Input> create(std::uint32_t window_id, const InputSettings& settings);

    // Runs device set-up over the given devices (not null).
    Input(std::unique_ptr<platform::InputDevices> devices, const InputSettings& settings);
    ~Input() override;
    using Singleton<Input>::instance;

    // The frame (see the header's comment).
    // Moves the whole text into this frame's text (text is left empty) and
    // takes the first of the edit keys (removing it) as this frame's edit
    // key; the empty name when there is none.
    void take_window_input(std::string& text, std::vector<script::idstring>& edit_keys);
    void set_text(std::string text) { text_ = std::move(text); }
    void set_edit_key(script::idstring key) { edit_key_ = key; }
    void update();
    void run_triggers();
    void reset();

    // Script members.
    int num_controllers() const { return static_cast<int>(controllers_.size()); }
    InputController* controller(int index) const;
    int controller_index(const InputController* controller) const;
    InputController* keyboard() const;
    InputController* mouse() const;
    VirtualController* create_virtual_controller(const std::string& name);
    void destroy_virtual_controller(VirtualController* controller);
    void destroy_all_virtual_controllers();
    bool any_input() const;
    void stop_all_rumbles();
    const std::string& text() const { return text_; }
    script::idstring& edit_key() { return edit_key_; }
    int add_trigger(script::idstring name, int controller_number, const script::ScriptValue& callback);
    void disable_trigger(int id);

    std::int32_t real_count() const { return real_count_; }
    Win32Keyboard* keyboard_device() const { return keyboard_; }
    Win32Mouse* mouse_device() const { return mouse_; }
    platform::InputDevices& devices() { return *devices_; }
    std::size_t global_trigger_entries() const { return global_triggers_.size(); }
    // The one queue of every controller's trigger callbacks: a callback that
    // fails stays in front, with the calls behind it, and runs first at the
    // next trigger pass (the level reset forgets them).
    script::DeferredCallQueue& trigger_calls() { return trigger_calls_; }

private:
    struct GlobalTrigger {
        InputController* controller;
        std::int32_t handle;
    };

    void set_up_devices(const InputSettings& settings);  // device_setup.cpp
    // Ends the listed controller at the position, with its global trigger
    // entries, and frees it at the next safe point (script::dispose).
    void destroy_at(std::size_t position);

    // Declared first: the devices outlive the controllers that read them.
    std::unique_ptr<platform::InputDevices> devices_;
    std::vector<std::unique_ptr<InputController>> controllers_;
    std::int32_t real_count_ = 0;
    Win32Keyboard* keyboard_ = nullptr;
    Win32Mouse* mouse_ = nullptr;
    std::string text_;
    script::idstring edit_key_;
    std::multimap<std::int32_t, GlobalTrigger> global_triggers_;
    std::int32_t last_trigger_id_ = 0;
    script::DeferredCallQueue trigger_calls_;
};

}  // namespace kvr
