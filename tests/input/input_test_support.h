// Shared pieces of the input tests: a controller whose buttons a test sets
// frame by frame, an input system over fake devices, a callable that
// records its calls, and short script-call helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_input_devices.h"
#include "input/input.h"
#include "input/input_controller.h"
#include "script/script_value.h"
#include "script/value_test_support.h"

namespace kvr::test {

using script::ArgumentList;
using script::ScriptValue;
using script::idstring;
using script::test::error_text;
using script::test::num;
using script::test::str;

// Buttons "b0", "b1", ... and axes "a0", ...
class TestController final : public InputController {
public:
    TestController(std::int32_t buttons, std::int32_t axes) {
        for (std::int32_t i = 0; i < buttons; ++i)
            set_control_name(button_names(), append_button(), idstring("b" + std::to_string(i)));
        for (std::int32_t i = 0; i < axes; ++i)
            set_control_name(axis_names(), append_axis(), idstring("a" + std::to_string(i)));
    }
    std::string type() const override { return "test"; }
    std::string name() const override { return "tester"; }

    // One frame following the device contract, with the given values.
    void frame(const std::vector<float>& values, const std::vector<Vector3>& axis_values = {}) {
        if (!enabled()) return;
        clear_button_events();
        for (std::size_t i = 0; i < values.size(); ++i) button_state(static_cast<std::int32_t>(i))->set_value(values[i]);
        for (std::size_t i = 0; i < axis_values.size(); ++i) axis_state(static_cast<std::int32_t>(i))->value = axis_values[i];
        collect_button_events();
        InputController::update();
    }
    using InputController::append_button;
};

// A callable that records each call's arguments as text; true, as script
// functions are.
class RecordingFunction final : public script::ScriptClass {
public:
    static RecordingFunction& instance() {
        static RecordingFunction* const object = new RecordingFunction;
        return *object;
    }
    bool to_bool(std::uint32_t) override { return true; }
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        std::string text = std::to_string(payload) + ":";
        for (const ScriptValue& argument : arguments)
            text += " " + (argument.is_void() ? std::string("void") : argument.to_string());
        calls.push_back(text);
        if (on_call) on_call(payload, arguments);
        return {};
    }
    std::string type_name(std::uint32_t) override { return "<function>"; }

    std::vector<std::string> calls;
    std::function<void(std::uint32_t, ArgumentList&)> on_call;
};

// A fresh recorder for one test.
struct Recorded {
    Recorded() {
        RecordingFunction::instance().calls.clear();
        RecordingFunction::instance().on_call = nullptr;
    }
    ~Recorded() { RecordingFunction::instance().on_call = nullptr; }
    ScriptValue function(std::uint32_t id) const { return RecordingFunction::instance().make_value(id); }
    std::vector<std::string>& calls() const { return RecordingFunction::instance().calls; }
};

inline ScriptValue call(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}

// An input system over fake devices; pads are added before it is made.
struct FakeInput {
    FakeInput() : owned(std::make_unique<FakeInputDevices>()), devices(*owned) {}
    Input& start(const InputSettings& settings = {}) {
        input = std::make_unique<Input>(std::move(owned), settings);
        return *input;
    }
    std::unique_ptr<FakeInputDevices> owned;
    FakeInputDevices& devices;
    std::unique_ptr<Input> input;
};

}  // namespace kvr::test
