// Any bytes as a game played on a running headless engine: the engine
// starts once per process on the small level of fuzz/data/engine (copied to
// a scratch folder, since the level saves games), and every input loads
// its start level afresh and plays a sequence of operations.
//
// The input is read in steps of three bytes (code, a, b). Most codes queue
// an operation of the level script (main.tsf: spawn, delete, link, unlink,
// effects, physics effects, GUI workspaces, movies, objects, buttons, text
// fields, controllers, saving, loading, level changes, navigation
// obstacles, crawlers on other units' models, model locks over units),
// which its "update" runs in the next frame, where a game's
// script would run it. One code hands the following step to a call-out
// instead (a unit extension's update, save, load or spawn callback, a GUI
// trigger, a movie frame's callback, a GUI object's making inside a clone,
// a layout's rule, a table's cell or a trigger made for a slot), which
// runs it when that call-out comes. Others press and release keys and pad buttons, move the pad's
// stick, type text, and run a frame. An input runs at most max_steps steps
// and max_frames frames: some 50 ms of one core under the sanitizers, two
// fifths of it translating the level script's functions for the machine
// each load makes afresh, one fifth the rest of the level's load.
//
// Script errors raised by an operation (a member of something just
// destroyed, say) end the input as they would end the game; faults of
// memory and undefined behaviour are the sanitizers'. The engine stops when
// the process ends, so that what its end runs (the unit types' script
// classes' "destroy", which ask the unit database) is reached too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "application/application.h"
#include "application/context/context_settings.h"
#include "application/context/data_directory.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "input/input_devices.h"
#include "input/win32_keyboard.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_types.h"
#include "platform/rigid_body/kit_world.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/rendering_environment.h"
#include "scene/scene_subsystem.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace fuzz::engine {

namespace {

constexpr std::size_t max_steps = 64;
constexpr int max_frames = 24;
// Frames after the last step, so that what the last steps queued runs.
constexpr int closing_frames = 2;

// Codes below script_operations are the level script's operations.
constexpr std::uint8_t script_operations = 27;
enum Code : std::uint8_t {
    call_out = script_operations,  // a: which call-out; the next step is its operation
    frame,
    key,          // a: which key, b & 1: down
    pad_button,   // a: which button, b & 1: down
    pad_stick,    // b: x from -1 to 1
    typing,       // a: a letter; b & 1: "enter", b & 2: "delete"
    code_count
};

// Keys the emulated pad and the GUI read: its "a" and "b", "start", the
// arrows and the stick keys.
constexpr std::array<std::string_view, 11> fuzz_keys = {"insert", "delete", "enter", "left", "right", "up",
                                                        "down",   "w",      "a",     "s",     "d"};

// A keyboard, a mouse and one pad whose state the input sets.
struct DeviceState {
    kvr::platform::KeyboardState keys;
    kvr::platform::MouseState mouse;
    kvr::platform::JoystickState pad;

    void clear() {
        keys = {};
        mouse = {};
        pad = {};
    }
};

template <class Base>
class StateDevice : public Base {
public:
    StateDevice(std::string name, std::vector<std::int32_t> objects) : name_(std::move(name)), objects_(std::move(objects)) {}
    std::string instance_name() const override { return name_; }
    void set_cooperative_level(std::uint32_t) override {}
    void acquire() override {}
    void unacquire() override {}
    bool has_object(std::int32_t offset) const override {
        for (const std::int32_t object : objects_)
            if (object == offset) return true;
        return false;
    }
    std::string object_name(std::int32_t) const override { return {}; }

private:
    std::string name_;
    std::vector<std::int32_t> objects_;
};

class Keyboard final : public StateDevice<kvr::platform::KeyboardDevice> {
public:
    explicit Keyboard(const DeviceState& state) : StateDevice("Fuzz Keyboard", codes()), state_(state) {}
    kvr::platform::DeviceRead read(kvr::platform::KeyboardState& keys) override {
        keys = state_.keys;
        return kvr::platform::DeviceRead::ok;
    }

private:
    static std::vector<std::int32_t> codes() {
        std::vector<std::int32_t> all;
        for (const kvr::KeyName& key : kvr::key_names) all.push_back(key.code);
        return all;
    }
    const DeviceState& state_;
};

class Mouse final : public StateDevice<kvr::platform::MouseDevice> {
public:
    explicit Mouse(const DeviceState& state) : StateDevice("Fuzz Mouse", {0, 4, 8, 12, 13}), state_(state) {}
    kvr::platform::DeviceRead read(kvr::platform::MouseState& mouse) override {
        mouse = state_.mouse;
        return kvr::platform::DeviceRead::ok;
    }

private:
    const DeviceState& state_;
};

// x, y, one hat and four buttons.
class Pad final : public StateDevice<kvr::platform::GameControllerDevice> {
public:
    explicit Pad(const DeviceState& state)
        : StateDevice("Fuzz Pad", {0, 4, kvr::platform::joystick_pov_offset, kvr::platform::joystick_button_offset,
                                   kvr::platform::joystick_button_offset + 1, kvr::platform::joystick_button_offset + 2,
                                   kvr::platform::joystick_button_offset + 3}),
          state_(state) {}
    void poll() override {}
    kvr::platform::DeviceRead read(kvr::platform::JoystickState& pad) override {
        pad = state_.pad;
        return kvr::platform::DeviceRead::ok;
    }

private:
    const DeviceState& state_;
};

class Devices final : public kvr::platform::InputDevices {
public:
    explicit Devices(const DeviceState& state) : state_(state) {}
    std::unique_ptr<kvr::platform::KeyboardDevice> create_keyboard() override {
        return std::make_unique<Keyboard>(state_);
    }
    std::unique_ptr<kvr::platform::MouseDevice> create_mouse() override { return std::make_unique<Mouse>(state_); }
    std::vector<kvr::platform::GameControllerInstance> enumerate_game_controllers() override {
        return {{"Fuzz Pad", "fuzz", 0}};
    }
    std::unique_ptr<kvr::platform::GameControllerDevice> create_game_controller(
        const kvr::platform::GameControllerInstance&) override {
        return std::make_unique<Pad>(state_);
    }
    kvr::platform::AccessibilityKeys accessibility_keys() override { return {}; }
    void set_accessibility_keys(const kvr::platform::AccessibilityKeys&) override {}
    void post(const kvr::platform::DeviceEvent&) override {}

private:
    const DeviceState& state_;
};

class DeviceLayer final : public kvr::platform::InputDeviceLayer {
public:
    explicit DeviceLayer(const DeviceState& state) : state_(state) {}
    std::unique_ptr<kvr::platform::InputDevices> create(std::uint32_t, std::string&) override {
        return std::make_unique<Devices>(state_);
    }

private:
    const DeviceState& state_;
};

std::uint8_t key_code(std::string_view name) {
    for (const kvr::KeyName& key : kvr::key_names)
        if (key.name == name) return key.code;
    return 0;
}

// The running engine, made on the first input and kept to the end of the
// process, and its scratch copy of the level folder.
struct Engine {
    std::filesystem::path folder;
    DeviceState devices;
    DeviceLayer layer{devices};
    std::unique_ptr<Win32Window> window;
    std::unique_ptr<EngineApplication> engine;
    kvr::RenderingState saved;
};

void remove_scratch_folder();

Engine& running_engine() {
    static Engine* const made = [] {
        auto* state = new Engine;
        std::string pattern = (std::filesystem::temp_directory_path() / "torvan_engine_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "[EngineFuzz] Cannot make a scratch folder\n");
            std::abort();
        }
        state->folder = pattern;
        std::filesystem::copy(TORVAN_FUZZ_ENGINE_DATA, state->folder, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(state->folder / "data" / "saves");
        std::atexit(remove_scratch_folder);
        ::data_directory = state->folder.string();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        kvr::wd3d::set_display_source([](std::vector<kvr::platform::DisplayInfo>& displays) {
            displays.push_back({"Fuzz card", "fuzz", {{640, 480, 60}}});
            return true;
        });
        kvr::platform::install_input_device_layer(&state->layer);
        state->window = std::make_unique<Win32Window>("Torvan fuzz", 640, 480);
        state->engine = std::make_unique<EngineApplication>(*state->window);
        if (!state->engine->init()) {
            std::fprintf(stderr, "[EngineFuzz] The engine did not start\n");
            std::abort();
        }
        Application& app = state->engine->application();
        kvr::RenderingEnvironment& environment = *app.graphics().environment();
        state->saved = environment.save();
        environment.camera = app.scenes().camera();
        // Every frame the same step of game time, whatever the machine's load.
        kvr::TimerManager::instance().fixed_step = 1.0f / 30.0f;
        return state;
    }();
    return *made;
}

void remove_scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(running_engine().folder, ignored);
}

// Stops the engine as a game's end does. Registered after the first input:
// the objects that the engine's parts make on first use are made by then,
// so that the process's end destroys them after this runs.
void stop_engine() {
    Engine& engine = running_engine();
    engine.engine.reset();
    engine.window.reset();
}

// With TORVAN_ENGINE_FUZZ_TRACE set, each input ends with a line that
// sums up where it left the game (how far it ran, the bodies of the
// physics world), so that runs of the same inputs in other orders can be
// compared line by line.
void trace_end(std::size_t steps, int frames, bool running) {
    static const bool tracing = std::getenv("TORVAN_ENGINE_FUZZ_TRACE") != nullptr;
    if (!tracing) return;
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t bodies = 0;
    if (const kvr::PhysicsWorld* world = kvr::PhysicsWorld::current()) {
        for (const kvr::rigid_body::RigidBody* body : world->kit_world()->bodies()) {
            const kvr::rigid_body::Vector4 at = body->position();
            const float values[] = {at.x, at.y, at.z};
            unsigned char bytes[sizeof values];
            std::memcpy(bytes, values, sizeof values);
            for (const unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
            ++bodies;
        }
    }
    std::fprintf(stderr, "[EngineFuzz] end: steps %zu frames %d %s bodies %zu hash %016llx\n", steps, frames,
                 running ? "running" : "ended", bodies, static_cast<unsigned long long>(hash));
}

class Player {
public:
    explicit Player(Engine& engine) : engine_(engine), app_(engine.engine->application()) {}

    // False once the game has ended (a script error, a quit).
    bool step(std::uint8_t code, std::uint8_t a, std::uint8_t b, int where) {
        if (code < script_operations) return queue(code, a, b, where);
        DeviceState& devices = engine_.devices;
        switch (code) {
            case frame: return run_frame();
            case key: {
                const std::uint8_t at = key_code(fuzz_keys[a % fuzz_keys.size()]);
                devices.keys.keys[at] = (b & 1) != 0 ? 0x80 : 0;
                return true;
            }
            case pad_button: devices.pad.buttons[a % 4] = (b & 1) != 0 ? 0x80 : 0; return true;
            case pad_stick: devices.pad.x = (static_cast<std::int32_t>(b) - 128) * 256; return true;
            case typing:
                if (app_.window == nullptr) return true;
                app_.window->typed_text().push_back(static_cast<char>('a' + a % 26));
                if ((b & 1) != 0) app_.window->key_events().push_back(kvr::script::idstring("enter"));
                if ((b & 2) != 0) app_.window->key_events().push_back(kvr::script::idstring("delete"));
                return true;
            default: return true;
        }
    }

    int frames() const { return frames_; }

    bool run_frame() {
        if (frames_ >= max_frames) return false;
        ++frames_;
        ++app_.frame_counter;
        return guarded([&] { return !app_.update(engine_.saved); });
    }

private:
    bool queue(std::uint8_t code, std::uint8_t a, std::uint8_t b, int where) {
        kvr::script::ScriptRTE::LoadedScript* const level = app_.level_script;
        if (level == nullptr) return true;
        const kvr::script::ArgumentList arguments{
            kvr::script::ScriptValue::from_int(code), kvr::script::ScriptValue::from_int(a),
            kvr::script::ScriptValue::from_int(b), kvr::script::ScriptValue::from_int(where)};
        return guarded([&] {
            level->call_with(kvr::script::idstring("queue_op"), arguments);
            return true;
        });
    }

    template <class Body>
    static bool guarded(const Body& body) {
        try {
            return body();
        } catch (const kvr::script::VMError&) {
            return false;
        } catch (const std::exception&) {
            return false;
        }
    }

    Engine& engine_;
    Application& app_;
    int frames_ = 0;
};

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
    Engine& engine = running_engine();
    Application& app = engine.engine->application();
    engine.devices.clear();
    // What an ended input left asked for.
    app.quit_requested = false;
    app.pending_level.clear();
    if (app.window != nullptr) {
        app.window->typed_text().clear();
        app.window->key_events().clear();
    }
    // The clocks as a fresh start has them: a level change keeps them
    // running, and an input's end would depend on the inputs before it.
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    for (kvr::ChildTimer* timer : {&timers.game_animation, &timers.pausable, &timers.game}) {
        timers.ramp_multiplier(timer, 1.0f, 0.0f, &timers.wall);  // an ended ramp: dropped unapplied
        timer->set_multiplier(1.0f);
        timer->play();
    }
    app.set_pause(false);
    app.apply_pause_request();
    app.reset_timers();
    try {
        const std::string& start = app.context_settings->main_script();
        app.load_level(start, start);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[EngineFuzz] The start level did not load: %s\n", error.what());
        std::abort();
    }
    Player player(engine);
    std::size_t steps = 0;
    bool running = true;
    for (std::size_t at = 0; running && at + 3 <= size && steps < max_steps; at += 3, ++steps) {
        const std::uint8_t code = data[at] % code_count;
        if (code == call_out) {
            const std::uint8_t where = data[at + 1];
            at += 3;
            if (at + 3 > size) break;
            running = player.step(data[at] % script_operations, data[at + 1], data[at + 2], where);
        } else {
            running = player.step(code, data[at + 1], data[at + 2], -1);
        }
    }
    for (int i = 0; running && i < closing_frames; ++i) running = player.run_frame();
    trace_end(steps, player.frames(), running);
    static const bool stops_at_exit = std::atexit(stop_engine) == 0;
    static_cast<void>(stops_at_exit);
    return 0;
}

}  // namespace fuzz::engine
