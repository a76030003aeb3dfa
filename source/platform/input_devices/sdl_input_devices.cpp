// The input devices over SDL2 (input/input_devices.h).
//
// Keyboard and mouse come from SDL's events: an event watch sees every
// event as it enters SDL's queue, whoever later takes it off (the window
// pump), and keeps the keys down, the mouse buttons down and the motion and
// wheel summed since the last read. Reading does not pump: the frame pumps
// once, before the devices are read. Only events of the devices' window
// count. While that window is in the background the keyboard and the mouse
// cannot be read (as a foreground device) and forget what was held.
//
// Game controllers come from SDL's joystick and game-controller API, read
// as a state when asked. A device SDL knows as a game controller gets the
// layout of the pad the game was made for: left stick x/y, right stick
// rx/ry, the triggers z/rz, the direction pad as hat 0, and the buttons
// a, b, x, y, right and left shoulder, start, back, left and right stick,
// left and right trigger as 0 to 11. Other joysticks keep SDL's order: axes
// 0 to 5 as x, y, z, rx, ry, rz and 6, 7 as the sliders, hats 0 to 3,
// buttons 0 to 127. Axis values -32768..32767 become 0..65535. An unplugged
// device reads as gone; when SDL reports a device of the same identity
// attached again, the next read opens it.
//
// The system's accessibility short-cuts do not exist here: their settings
// are kept in memory. The Windows key cannot be kept from the desktop.
#include "input/input_devices.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "platform/input_devices/install_input_devices.h"
#include "platform/input_devices/key_codes.h"

namespace kvr::platform {

namespace {

constexpr std::int32_t wheel_unit = 120;

// What the event watch keeps for the devices of one window.
struct EventState {
    std::uint32_t window_id = 0;
    bool focused = true;
    KeyboardState keys;
    std::int32_t motion_x = 0;
    std::int32_t motion_y = 0;
    std::int32_t wheel = 0;
    std::array<std::uint8_t, 8> mouse_buttons{};

    bool ours(std::uint32_t id) const { return window_id == 0 || id == window_id || id == 0; }
    void forget_held() {
        keys = KeyboardState();
        mouse_buttons = {};
        motion_x = motion_y = wheel = 0;
    }
};

// SDL's buttons (1 left, 2 middle, 3 right, 4 and 5 the side buttons, then
// further ones) in the order of the mouse record: left, right, middle, ...
std::int32_t mouse_index_of(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return sdl_button >= 4 && sdl_button <= 8 ? sdl_button - 1 : -1;
    }
}

std::uint8_t sdl_button_of(std::int32_t index) {
    static constexpr std::uint8_t buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, 4, 5, 6, 7, 8};
    return index >= 0 && index < 8 ? buttons[index] : 0;
}

int SDLCALL watch_events(void* userdata, SDL_Event* event) {
    auto& state = *static_cast<EventState*>(userdata);
    switch (event->type) {
        case SDL_WINDOWEVENT:
            if (state.window_id == 0 || event->window.windowID == state.window_id) {
                if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) state.focused = true;
                if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    state.focused = false;
                    state.forget_held();
                }
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (state.ours(event->key.windowID)) {
                const std::uint8_t code = sdl::key_code_of(event->key.keysym.scancode);
                if (code != 0) state.keys.keys[code] = event->type == SDL_KEYDOWN ? 0x80 : 0x00;
            }
            break;
        case SDL_MOUSEMOTION:
            if (state.ours(event->motion.windowID)) {
                state.motion_x += event->motion.xrel;
                state.motion_y += event->motion.yrel;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (state.ours(event->button.windowID)) {
                const std::int32_t index = mouse_index_of(event->button.button);
                if (index >= 0)
                    state.mouse_buttons[static_cast<std::size_t>(index)] =
                        event->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0x00;
            }
            break;
        case SDL_MOUSEWHEEL:
            if (state.ours(event->wheel.windowID)) {
                const std::int32_t notches =
                    event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
                state.wheel += notches * wheel_unit;
            }
            break;
        default:
            break;
    }
    return 1;
}

// Acquiring: a foreground device can be acquired only while its window is
// in the foreground, and losing the foreground unacquires it.
class ForegroundDevice {
public:
    explicit ForegroundDevice(EventState& state) : state_(state) {}

    void set_level(std::uint32_t flags) { flags_ = flags; }
    bool try_acquire() {
        if ((flags_ & cooperative_background) == 0 && !state_.focused) return false;
        acquired_ = true;
        return true;
    }
    void release() { acquired_ = false; }
    // Whether the device may be read now; unacquires it when not.
    bool readable() {
        if (!state_.focused && (flags_ & cooperative_background) == 0) acquired_ = false;
        return acquired_;
    }
    std::uint32_t flags() const { return flags_; }
    EventState& state() { return state_; }

private:
    EventState& state_;
    std::uint32_t flags_ = cooperative_non_exclusive | cooperative_foreground;
    bool acquired_ = false;
};

class SdlKeyboard final : public KeyboardDevice {
public:
    explicit SdlKeyboard(EventState& state) : device_(state) {}

    std::string instance_name() const override { return "Keyboard"; }
    void set_cooperative_level(std::uint32_t flags) override { device_.set_level(flags); }
    void acquire() override { device_.try_acquire(); }
    void unacquire() override { device_.release(); }
    bool has_object(std::int32_t offset) const override {
        return offset >= 0 && offset < 256 && sdl::scancode_of(offset) != SDL_SCANCODE_UNKNOWN;
    }
    std::string object_name(std::int32_t offset) const override {
        if (!has_object(offset)) return {};
        return SDL_GetScancodeName(sdl::scancode_of(offset));
    }
    DeviceRead read(KeyboardState& state) override {
        if (!device_.readable()) return DeviceRead::not_acquired;
        state = device_.state().keys;
        return DeviceRead::ok;
    }

private:
    ForegroundDevice device_;
};

class SdlMouse final : public MouseDevice {
public:
    explicit SdlMouse(EventState& state) : device_(state) {}
    ~SdlMouse() override { unacquire(); }

    std::string instance_name() const override { return "Mouse"; }
    void set_cooperative_level(std::uint32_t flags) override { device_.set_level(flags); }
    void acquire() override {
        if (!device_.try_acquire()) return;
        // Exclusive: the system's pointer is hidden and held in the window.
        if ((device_.flags() & cooperative_exclusive) != 0 && !grabbed_) {
            grabbed_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        }
        // Motion made before the device was acquired is not the game's.
        device_.state().motion_x = device_.state().motion_y = device_.state().wheel = 0;
    }
    void unacquire() override {
        device_.release();
        if (grabbed_) SDL_SetRelativeMouseMode(SDL_FALSE);
        grabbed_ = false;
    }
    bool has_object(std::int32_t offset) const override {
        return offset == 0 || offset == 4 || offset == 8 || (offset >= mouse_button_offset && offset < mouse_button_offset + 5);
    }
    std::string object_name(std::int32_t offset) const override {
        static constexpr const char* axes[] = {"X-axis", "Y-axis", "Wheel"};
        static constexpr const char* buttons[] = {"Left", "Right", "Middle", "Side 1", "Side 2"};
        if (!has_object(offset)) return {};
        if (offset < mouse_button_offset) return axes[offset / 4];
        return buttons[offset - mouse_button_offset];
    }
    DeviceRead read(MouseState& state) override {
        if (!device_.readable()) return DeviceRead::not_acquired;
        EventState& events = device_.state();
        state.x = events.motion_x;
        state.y = events.motion_y;
        state.z = events.wheel;
        state.buttons = events.mouse_buttons;
        events.motion_x = events.motion_y = events.wheel = 0;
        return DeviceRead::ok;
    }

private:
    ForegroundDevice device_;
    bool grabbed_ = false;
};

// The identities of the joysticks open in the process, so that a device
// coming back is not opened twice.
std::set<SDL_JoystickID>& open_joysticks() {
    static std::set<SDL_JoystickID> ids;
    return ids;
}

std::string guid_text(SDL_JoystickGUID guid) {
    char text[33];
    SDL_JoystickGetGUIDString(guid, text, sizeof(text));
    return text;
}

constexpr SDL_GameControllerButton pad_buttons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};
constexpr std::int32_t pad_button_count = 12;  // the ten above, then the two triggers

std::uint32_t hat_angle(std::uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return 0xFFFFFFFFu;
    }
}

std::int32_t stick(Sint16 value) { return static_cast<std::int32_t>(value) + 32768; }

class SdlGameController final : public GameControllerDevice {
public:
    explicit SdlGameController(const GameControllerInstance& instance)
        : name_(instance.name), guid_(instance.guid) {
        open_index(instance.index);
        if (joystick_ != nullptr) {
            pad_ = controller_ != nullptr;
            axes_ = SDL_JoystickNumAxes(joystick_);
            hats_ = SDL_JoystickNumHats(joystick_);
            buttons_ = SDL_JoystickNumButtons(joystick_);
        }
    }
    ~SdlGameController() override { close(); }

    std::string instance_name() const override { return name_; }
    void set_cooperative_level(std::uint32_t) override {}
    void acquire() override { acquired_ = joystick_ != nullptr; }
    void unacquire() override { acquired_ = false; }

    bool has_object(std::int32_t offset) const override { return !object_name(offset).empty(); }
    std::string object_name(std::int32_t offset) const override {
        if (pad_) {
            static constexpr const char* axes[] = {"Left X", "Left Y", "Left trigger", "Right X", "Right Y", "Right trigger"};
            static constexpr const char* buttons[] = {"A", "B", "X", "Y", "Right shoulder", "Left shoulder",
                                                     "Start", "Back", "Left stick", "Right stick",
                                                     "Left trigger", "Right trigger"};
            if (offset >= 0 && offset < 24 && offset % 4 == 0) return axes[offset / 4];
            if (offset == joystick_pov_offset) return "Direction pad";
            const std::int32_t button = offset - joystick_button_offset;
            if (button >= 0 && button < pad_button_count) return buttons[button];
            return {};
        }
        if (offset >= 0 && offset < 32 && offset % 4 == 0) {
            const std::int32_t axis = offset / 4;
            return axis < axes_ ? "Axis " + std::to_string(axis) : std::string();
        }
        if (offset >= joystick_pov_offset && offset < joystick_button_offset && offset % 4 == 0) {
            const std::int32_t hat = (offset - joystick_pov_offset) / 4;
            return hat < hats_ ? "Hat " + std::to_string(hat) : std::string();
        }
        const std::int32_t button = offset - joystick_button_offset;
        if (button >= 0 && button < std::min(buttons_, 128)) return "Button " + std::to_string(button);
        return {};
    }

    void poll() override { SDL_JoystickUpdate(); }

    void rumble(float low, float high, std::uint32_t milliseconds) override {
        if (joystick_ == nullptr) return;
        const auto motor = [](float amount) {
            return static_cast<Uint16>(std::clamp(amount, 0.0f, 1.0f) * 65535.0f + 0.5f);
        };
        // SDL runs a rumble for at most 0xFFFF ms; a device without motors
        // answers -1, and nothing is to be done then.
        SDL_JoystickRumble(joystick_, motor(low), motor(high), std::min<std::uint32_t>(milliseconds, 0xFFFF));
    }

    DeviceRead read(JoystickState& state) override {
        if (joystick_ != nullptr && !SDL_JoystickGetAttached(joystick_)) close();
        if (joystick_ == nullptr && !reopen()) return DeviceRead::gone;
        if (!acquired_) return DeviceRead::not_acquired;
        state = JoystickState();
        if (pad_) {
            read_pad(state);
        } else {
            read_joystick(state);
        }
        return DeviceRead::ok;
    }

private:
    void open_index(std::int32_t index) {
        if (SDL_IsGameController(index)) {
            controller_ = SDL_GameControllerOpen(index);
            if (controller_ != nullptr) joystick_ = SDL_GameControllerGetJoystick(controller_);
        }
        if (joystick_ == nullptr) joystick_ = SDL_JoystickOpen(index);
        if (joystick_ != nullptr) open_joysticks().insert(SDL_JoystickInstanceID(joystick_));
    }

    void close() {
        if (joystick_ != nullptr) open_joysticks().erase(SDL_JoystickInstanceID(joystick_));
        if (controller_ != nullptr) {
            SDL_GameControllerClose(controller_);
        } else if (joystick_ != nullptr) {
            SDL_JoystickClose(joystick_);
        }
        controller_ = nullptr;
        joystick_ = nullptr;
    }

    // Opens an attached device of the same identity that no one has open.
    bool reopen() {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (guid_text(SDL_JoystickGetDeviceGUID(i)) != guid_) continue;
            if (open_joysticks().count(SDL_JoystickGetDeviceInstanceID(i)) != 0) continue;
            open_index(i);
            if (joystick_ == nullptr) continue;
            if (pad_ != (controller_ != nullptr)) {
                close();
                continue;
            }
            return true;
        }
        return false;
    }

    void read_pad(JoystickState& state) {
        state.x = stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX));
        state.y = stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
        state.z = 2 * SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        state.rx = stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX));
        state.ry = stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY));
        state.rz = 2 * SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        std::uint8_t hat = SDL_HAT_CENTERED;
        if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
        if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
        if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
        if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
        state.pov[0] = hat_angle(hat);
        std::size_t i = 0;
        for (const SDL_GameControllerButton button : pad_buttons)
            state.buttons[i++] = SDL_GameControllerGetButton(controller_, button) != 0 ? 0x80 : 0;
        // A trigger counts as held past half way.
        state.buttons[i++] = state.z > 32767 ? 0x80 : 0;
        state.buttons[i] = state.rz > 32767 ? 0x80 : 0;
    }

    void read_joystick(JoystickState& state) {
        std::int32_t* const axes[] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz,
                                      &state.slider[0], &state.slider[1]};
        for (int a = 0; a < std::min(axes_, 8); ++a) *axes[a] = stick(SDL_JoystickGetAxis(joystick_, a));
        for (int h = 0; h < std::min(hats_, 4); ++h)
            state.pov[static_cast<std::size_t>(h)] = hat_angle(SDL_JoystickGetHat(joystick_, h));
        for (int b = 0; b < std::min(buttons_, 128); ++b)
            state.buttons[static_cast<std::size_t>(b)] = SDL_JoystickGetButton(joystick_, b) != 0 ? 0x80 : 0;
    }

    std::string name_;
    std::string guid_;
    SDL_Joystick* joystick_ = nullptr;
    SDL_GameController* controller_ = nullptr;
    bool pad_ = false;
    bool acquired_ = false;
    int axes_ = 0;
    int hats_ = 0;
    int buttons_ = 0;
};

class SdlInputDevices final : public InputDevices {
public:
    SdlInputDevices(std::uint32_t window_id, std::uint32_t subsystems) : subsystems_(subsystems) {
        state_.window_id = window_id;
        SDL_AddEventWatch(&watch_events, &state_);
    }
    ~SdlInputDevices() override {
        SDL_DelEventWatch(&watch_events, &state_);
        SDL_QuitSubSystem(subsystems_);
    }

    std::unique_ptr<KeyboardDevice> create_keyboard() override { return std::make_unique<SdlKeyboard>(state_); }
    std::unique_ptr<MouseDevice> create_mouse() override { return std::make_unique<SdlMouse>(state_); }

    std::vector<GameControllerInstance> enumerate_game_controllers() override {
        std::vector<GameControllerInstance> found;
        // The game controller flag alone stands for the joystick support it
        // starts too.
        if ((subsystems_ & SDL_INIT_GAMECONTROLLER) == 0) return found;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_IsGameController(i) ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i);
            found.push_back({name != nullptr ? name : "", guid_text(SDL_JoystickGetDeviceGUID(i)), i});
        }
        return found;
    }
    std::unique_ptr<GameControllerDevice> create_game_controller(const GameControllerInstance& instance) override {
        return std::make_unique<SdlGameController>(instance);
    }

    AccessibilityKeys accessibility_keys() override { return accessibility_; }
    void set_accessibility_keys(const AccessibilityKeys& keys) override { accessibility_ = keys; }

    void post(const DeviceEvent& event) override {
        SDL_Event sdl_event{};
        switch (event.kind) {
            case DeviceEvent::Kind::key_down:
            case DeviceEvent::Kind::key_up:
                sdl_event.type = event.kind == DeviceEvent::Kind::key_down ? SDL_KEYDOWN : SDL_KEYUP;
                sdl_event.key.windowID = state_.window_id;
                sdl_event.key.state = event.kind == DeviceEvent::Kind::key_down ? SDL_PRESSED : SDL_RELEASED;
                sdl_event.key.keysym.scancode = sdl::scancode_of(event.code);
                sdl_event.key.keysym.sym = SDL_GetKeyFromScancode(sdl_event.key.keysym.scancode);
                break;
            case DeviceEvent::Kind::mouse_motion:
                sdl_event.type = SDL_MOUSEMOTION;
                sdl_event.motion.windowID = state_.window_id;
                sdl_event.motion.xrel = event.x;
                sdl_event.motion.yrel = event.y;
                break;
            case DeviceEvent::Kind::mouse_down:
            case DeviceEvent::Kind::mouse_up:
                sdl_event.type = event.kind == DeviceEvent::Kind::mouse_down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                sdl_event.button.windowID = state_.window_id;
                sdl_event.button.button = sdl_button_of(event.code);
                sdl_event.button.state = event.kind == DeviceEvent::Kind::mouse_down ? SDL_PRESSED : SDL_RELEASED;
                break;
            case DeviceEvent::Kind::mouse_wheel:
                sdl_event.type = SDL_MOUSEWHEEL;
                sdl_event.wheel.windowID = state_.window_id;
                sdl_event.wheel.y = event.y;
                sdl_event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
                break;
        }
        SDL_PushEvent(&sdl_event);
    }

private:
    EventState state_;
    std::uint32_t subsystems_;
    AccessibilityKeys accessibility_;
};

class SdlInputDeviceLayer final : public InputDeviceLayer {
public:
    std::unique_ptr<InputDevices> create(std::uint32_t window_id, std::string& error) override {
        // Without joystick support (no device access) keyboard and mouse still work.
        std::uint32_t subsystems = SDL_INIT_GAMECONTROLLER;
        if (SDL_InitSubSystem(subsystems) != 0) {
            subsystems = SDL_INIT_EVENTS;
            if (SDL_InitSubSystem(subsystems) != 0) {
                error = SDL_GetError();
                return nullptr;
            }
        }
        return std::make_unique<SdlInputDevices>(window_id, subsystems);
    }
};

}  // namespace

void install_input_devices() {
    static SdlInputDeviceLayer layer;
    install_input_device_layer(&layer);
}

}  // namespace kvr::platform
