#include "input/input.h"

#include <gtest/gtest.h>

#include <utility>

#include "input/input_libraries.h"
#include "input/virtual_controller.h"
#include "input/win32_keyboard.h"
#include "input_test_support.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/library_helper.h"
#include "script/language/compiler/run_support.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;
using test::call;
using test::error_text;
using test::FakeInput;
using test::num;
using test::Recorded;
using test::RecordingFunction;
using test::str;

constexpr std::int32_t space = 0x39;

TEST(Input, ControllerListAndVirtualControllers) {
    FakeInput fake;
    Input& input = fake.start();
    EXPECT_EQ(Input::instance(), &input);
    const ScriptValue library = input.make_value();
    EXPECT_EQ(call(library, "num_controllers").to_number(), 6.0f);
    EXPECT_EQ(call(library, "num_real_controllers").to_number(), 6.0f);
    EXPECT_EQ(input.real_count(), 6);

    const ScriptValue made = call(library, "create_virtual_controller", {str("mine")});
    EXPECT_EQ(call(library, "controller_index", {made}).to_number(), 6.0f);
    EXPECT_EQ(call(library, "num_real_controllers").to_number(), 7.0f);
    EXPECT_EQ(call(made, "name").to_string(), "mine");
    EXPECT_EQ(call(library, "controller_index", {ScriptValue()}).to_number(), -1.0f);
    EXPECT_TRUE(call(library, "controller", {num(7)}).is_void());
    EXPECT_TRUE(call(library, "get_controller", {num(-1)}).is_void());
    EXPECT_EQ(call(call(library, "get_controller", {num(4)}), "type").to_string(), "win32_keyboard");

    // The keyboard is no virtual controller: refused, and it stays.
    EXPECT_EQ(error_text([&] { call(library, "destroy_virtual_controller", {call(library, "keyboard")}); }),
              "Value is not of type <VirtualController> it is of type <InputController> (Input.destroy_virtual_controller: argument 1, a VirtualController)");
    EXPECT_EQ(input.controller(4), input.keyboard());

    call(library, "destroy_all_virtual_controllers");
    EXPECT_EQ(input.num_controllers(), 6);
    EXPECT_FALSE(made.to_bool());  // the script value sees it destroyed
    EXPECT_EQ(input.controller(0)->name(), Input::emulated_pad_name);
}

TEST(Input, DestroyingAVirtualControllerLeavesNothingPointingAtIt) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    VirtualController* first = input.create_virtual_controller("first");
    VirtualController* second = input.create_virtual_controller("second");
    first->add_button(idstring("fire"));
    second->connect_named(first, idstring("fire"), idstring("shoot"));
    // The emulated pad may read from script-made controllers too.
    static_cast<VirtualController*>(input.controller(0))->connect_named(first, idstring("fire"), idstring("a"));
    input.add_trigger(idstring("fire"), 7, recorded.function(1));
    EXPECT_EQ(input.global_trigger_entries(), 1u);
    input.destroy_virtual_controller(first);
    EXPECT_TRUE(second->connections().empty());
    EXPECT_EQ(input.global_trigger_entries(), 0u);
    EXPECT_EQ(input.controller_index(second), 6);
    input.update();

    // The level reset clears every trigger and drops the rest.
    input.controller(0)->add_trigger(0, recorded.function(2));
    input.reset();
    EXPECT_TRUE(input.controller(0)->triggers().empty());
    EXPECT_EQ(input.num_controllers(), 6);
    input.update();
}

// A trigger callback destroys its own controller: the controller ends at
// once (off the list, script values void) but its memory waits for the safe
// point, and the controllers listed after it still run their triggers in
// the same pass.
TEST(Input, ATriggerCallbackThatDestroysItsControllerEndsItAndSkipsNoOther) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    const ScriptValue library = input.make_value();
    VirtualController* first = input.create_virtual_controller("first");
    VirtualController* second = input.create_virtual_controller("second");
    for (VirtualController* each : {first, second}) {
        ASSERT_TRUE(each->connect_named(input.keyboard(), idstring("space"), idstring("fire")));
    }
    first->add_trigger(first->button_index(idstring("fire")), recorded.function(1));
    second->add_trigger(second->button_index(idstring("fire")), recorded.function(2));
    RecordingFunction::instance().on_call = [&](std::uint32_t id, script::ArgumentList& arguments) {
        if (id == 1) call(library, "destroy_virtual_controller", {arguments[3]});
    };
    const ScriptValue first_value = ScriptValue::from_object(first);
    fake.devices.press(space);
    input.update();
    input.run_triggers();

    // This frame held it across the call-out: it meets a retired object.
    EXPECT_TRUE(first->retired());
    EXPECT_FALSE(first_value.to_bool());
    EXPECT_EQ(input.controller_index(second), 6);
    ASSERT_EQ(recorded.calls().size(), 2u);
    EXPECT_EQ(recorded.calls()[1].substr(0, 2), "2:");
    script::safe_point();
}

TEST(Input, GlobalTriggers) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    const ScriptValue library = input.make_value();
    // 0: the four pad slots at once.
    EXPECT_EQ(call(library, "add_trigger", {str("a"), num(0), recorded.function(1)}).to_number(), 1.0f);
    EXPECT_EQ(input.global_trigger_entries(), 4u);
    EXPECT_EQ(input.controller(0)->triggers().size(), 1u);
    EXPECT_EQ(input.controller(1)->triggers()[0].button, -1);
    // n: the controller at n - 1; a name it lacks still gives an id.
    EXPECT_EQ(call(library, "add_trigger", {str("space"), num(5), recorded.function(2)}).to_number(), 2.0f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(library, "add_trigger", {str("nothing"), num(5), recorded.function(3)}).to_number(), 3.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Input] The controller \"Fake Keyboard\" has no button named \"nothing\"; the trigger never "
              "fires\n");
    // Numbers before the list, down to the lowest integer, name no controller.
    for (const float number : {99.0f, -1.0f, -3e9f})
        EXPECT_EQ(call(library, "add_trigger", {str("space"), num(number), recorded.function(4)}).to_number(),
                  -1.0f)
            << number;

    call(library, "disable_trigger", {num(1)});
    EXPECT_EQ(input.global_trigger_entries(), 2u);
    for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(input.controller(slot)->triggers().empty());
    call(library, "disable_trigger", {num(1)});
    EXPECT_EQ(input.global_trigger_entries(), 2u);

    // The callback gets the controller's own handle, not the global id.
    fake.devices.press(space);
    input.update();
    input.run_triggers();
    EXPECT_EQ(recorded.calls(), std::vector<std::string>{"2: 57 space 4 <InputController> 0"});
    input.reset();
    EXPECT_EQ(call(library, "add_trigger", {str("space"), num(5), recorded.function(5)}).to_number(), 4.0f);
}

// All controllers' trigger callbacks share one queue: a callback that fails
// stays in front with the calls behind it, and the next pass that has
// triggers to run calls them first.
TEST(Input, AFailingTriggerCallbackRunsAgainFirstAtTheNextPass) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    InputController& keyboard = *input.keyboard();
    bool fail = true;
    RecordingFunction::instance().on_call = [&](std::uint32_t id, script::ArgumentList&) {
        if (id == 1 && std::exchange(fail, false)) throw script::TSError("fails once");
    };
    keyboard.add_trigger(space, recorded.function(1));
    keyboard.add_trigger(space, recorded.function(2));
    keyboard.add_release_trigger(space, recorded.function(3));
    fake.devices.press(space);
    input.update();
    EXPECT_THROW(input.run_triggers(), script::TSError);
    fake.devices.press(space, false);
    input.update();
    input.run_triggers();
    std::vector<std::string> order;
    for (const std::string& text : recorded.calls()) order.push_back(text.substr(0, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "1", "2", "3"}));
}

// The level reset forgets the calls a failing callback left queued: the old
// level's callbacks never run in the new one.
TEST(Input, TheLevelResetForgetsTheCallsAFailingCallbackLeft) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    RecordingFunction::instance().on_call = [&](std::uint32_t id, script::ArgumentList&) {
        if (id == 1) throw script::TSError("fails");
    };
    input.keyboard()->add_trigger(space, recorded.function(1));
    input.keyboard()->add_trigger(space, recorded.function(2));
    fake.devices.press(space);
    input.update();
    EXPECT_THROW(input.run_triggers(), script::TSError);
    input.reset();
    input.keyboard()->add_trigger(space, recorded.function(3));
    fake.devices.press(space, false);
    input.update();
    fake.devices.press(space);
    input.update();
    input.run_triggers();
    std::vector<std::string> order;
    for (const std::string& text : recorded.calls()) order.push_back(text.substr(0, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "3"}));
}

TEST(Input, TextAndOneEditKeyAFrame) {
    FakeInput fake;
    Input& input = fake.start();
    std::string typed = "h\xC3\xA9";
    std::vector<idstring> keys = {idstring("left"), idstring("enter")};
    input.take_window_input(typed, keys);
    EXPECT_EQ(input.text(), "h\xC3\xA9");
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(input.edit_key(), idstring("left"));
    input.take_window_input(typed, keys);
    EXPECT_EQ(input.text(), "");
    EXPECT_EQ(input.edit_key(), idstring("enter"));
    input.take_window_input(typed, keys);
    EXPECT_TRUE(input.edit_key().empty());
    EXPECT_EQ(call(input.make_value(), "edit_key").to_string(), "");
}

TEST(Input, AnyInputCountsButtonsNotMotion) {
    FakeInput fake;
    Input& input = fake.start();
    fake.devices.mouse_state.x = 5;
    input.update();
    EXPECT_FALSE(input.any_input());
    fake.devices.mouse_state.buttons[1] = 0x80;
    input.update();
    EXPECT_TRUE(input.any_input());
}

// The frame as the application runs it: triggers fired by the input update
// run before the scripts' per-frame function, which sees what they did.
TEST(Input, TriggersRunBeforeTheScriptsUpdate) {
    FakeInput fake;
    Input& input = fake.start();
    script::GlobalLibraries libraries;
    offer_input_libraries(libraries, input);
    ASSERT_EQ(libraries.find("Input"), &input);
    script::CombinedLibrary global;
    libraries.register_all(global);
    const char* const source =
        "import Input;\n"
        "object log;\n"
        "object keys;\n"
        "start() {\n"
        "  log := \"\";\n"
        "  keys := Input.keyboard();\n"
        "  keys.name_button(57, \"jump\");\n"
        "  return keys.button_index(\"jump\");\n"
        "}\n"
        "on_jump(button, name, index, controller, id) {\n"
        "  log := log + \" trigger \" + name + \"@\" + index;\n"
        "}\n"
        "update() {\n"
        "  log := log + \" update\";\n"
        "  for (i in keys.pressed_list()) { log := log + \" pressed \" + i; }\n"
        "  return log;\n"
        "}\n";
    script::test::CompiledProgram program(source, &global);
    ASSERT_EQ(program.errors(), "");
    EXPECT_EQ(program.run("start"), "57");
    const ScriptValue callback = program.machine().get_member(idstring("on_jump"));
    ASSERT_TRUE(callback.to_bool());
    call(input.make_value(), "add_trigger", {str("jump"), num(5), callback});

    fake.devices.press(space);
    input.update();
    input.run_triggers();
    EXPECT_EQ(program.run("update"), "\" trigger jump@4 update pressed 57\"");
}

}  // namespace
}  // namespace kvr
