// The script members of InputController, called as scripts call them.
#include <gtest/gtest.h>

#include "input/input_controller.h"
#include "input/virtual_controller.h"
#include "input/win32_mouse.h"
#include "input_test_support.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/member_set.h"

namespace kvr {
namespace {

using script::ScriptValue;
using test::call;
using test::error_text;
using test::num;
using test::Recorded;
using test::str;
using test::TestController;

TEST(InputControllerMembers, TheTableHoldsThirtyOneMembersInOrder) {
    const script::MemberSet& members = script::StaticMemberSet<InputController>::members();
    std::string names;
    for (std::size_t i = 0; i < members.size(); ++i) names += members.entry(i).id.text() + " ";
    EXPECT_EQ(names,
              "type name connected enabled set_enabled num_buttons num_axes button down pressed released axis "
              "button_name system_button_name button_index name_button has_button axis_name system_axis_name "
              "axis_index name_axis has_axis down_list pressed_list released_list add_trigger "
              "add_release_trigger remove_trigger clear_triggers xaxis yaxis ");
    // Derived tables start with the same 31.
    EXPECT_EQ(script::StaticMemberSet<VirtualController>::members().size(), 35u);
    EXPECT_EQ(script::StaticMemberSet<VirtualController>::members().entry(30).id.text(), "yaxis");
}

TEST(InputControllerMembers, ControlsByNameOrTruncatedIndexWithNeutralAnswers) {
    TestController controller(3, 2);
    controller.frame({0.0f, 0.0f, 0.75f}, {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}});
    const ScriptValue value = controller.make_value();
    struct Case {
        const char* member;
        ScriptValue control;
        std::string expected;
    };
    const Case cases[] = {
        {"button", str("b2"), "0.75"},     {"button", num(2.9f), "0.75"},    {"button", num(-0.5f), "0"},
        {"button", str("none"), "0"},      {"button", num(3), "0"},         {"down", str("b2"), "true"},
        {"pressed", num(2), "true"},       {"released", num(2), "false"},   {"down", num(-1), "false"},
        {"has_button", str("b1"), "true"}, {"has_button", str("x"), "false"}, {"has_button", num(3), "false"},
        {"has_axis", num(1), "true"},      {"has_axis", str("b1"), "false"},
    };
    testing::internal::CaptureStderr();  // "none" is said: AnUnknownNameIsSaidOnceWithTheNameMeant
    for (const Case& c : cases) {
        EXPECT_EQ(call(value, c.member, {c.control}).to_string(), c.expected) << c.member << " " << c.control.to_string();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(call(value, "axis", {str("a1")}).to_vector3().y, 5.0f);
    EXPECT_EQ(call(value, "axis", {num(9)}).to_vector3().z, 0.0f);
    EXPECT_EQ(call(value, "xaxis", {num(1)}).to_number(), 4.0f);
    EXPECT_EQ(call(value, "yaxis", {num(2)}).to_number(), 0.0f);
    EXPECT_EQ(error_text([&] { call(value, "button", {ScriptValue::from_bool(true)}); }),
              "Unexpected type in variant call. A number is wanted, not a boolean (in InputController.button)");
    EXPECT_EQ(call(value, "button_name", {num(7)}).to_string(), "");
    EXPECT_EQ(call(value, "button_index", {str("none")}).to_number(), -1.0f);
}

// A name that no control bears reads as released or zero for ever: said,
// once a name (scripts ask every frame), with the name meant.
TEST(InputControllerMembers, AnUnknownNameIsSaidOnceWithTheNameMeant) {
    TestController controller(3, 2);
    const ScriptValue value = controller.make_value();
    call(value, "name_button", {num(0), str("space")});
    call(value, "name_button", {num(1), str("esc")});
    const std::string at = "[Input] The controller \"tester\" has no ";
    struct Case {
        const char* member;
        const char* control;
        std::string said;
    };
    const Case cases[] = {
        {"down", "spacebar", at + "button named \"spacebar\"; it reads as up (did you mean space?)\n"},
        {"pressed", "spacebar", ""},
        {"down", "escape", at + "button named \"escape\"; it reads as up (did you mean esc?)\n"},
        {"axis", "a3", at + "axis named \"a3\"; it reads as zero (did you mean a0?)\n"},
        {"down", "jump", at + "button named \"jump\"; it reads as up\n"},
        {"has_button", "spacebar2", ""},
        {"down", "space", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        call(value, c.member, {str(c.control)});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.member << " " << c.control;
    }
    testing::internal::CaptureStderr();
    call(value, "add_trigger", {str("fire"), ScriptValue()});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              at + "button named \"fire\"; the trigger never fires\n");
}

TEST(InputControllerMembers, ANameBoundToAMissingControlIsAnErrorNotARead) {
    TestController controller(2, 1);
    const ScriptValue value = controller.make_value();
    call(value, "name_button", {num(40), str("far")});
    call(value, "name_axis", {num(5), str("wide")});
    EXPECT_EQ(error_text([&] { call(value, "button", {str("far")}); }),
              "[InputController] The name \"far\" is bound to button 40, which the controller does not have");
    EXPECT_NE(error_text([&] { call(value, "pressed", {str("far")}); }), "no error");
    EXPECT_NE(error_text([&] { call(value, "axis", {str("wide")}); }), "no error");
    EXPECT_EQ(call(value, "has_button", {str("far")}).to_bool(), false);
    EXPECT_EQ(error_text([&] { call(value, "system_axis_name", {num(0), num(3)}); }),
              "[InputController] Axis component 3 is not 0, 1 or 2 (in InputController.system_axis_name)");
}

TEST(InputControllerMembers, RenamingAndListingEvents) {
    TestController controller(4, 1);
    const ScriptValue value = controller.make_value();
    call(value, "name_axis", {num(0), str("stick")});
    EXPECT_EQ(call(value, "axis_index", {str("stick")}).to_number(), 0.0f);
    EXPECT_EQ(call(value, "button_index", {str("stick")}).to_number(), -1.0f);
    call(value, "name_button", {num(3), str("fire")});
    EXPECT_EQ(call(value, "button_index", {str("fire")}).to_number(), 3.0f);
    EXPECT_EQ(call(value, "button_name", {num(3)}).to_string(), "fire");

    controller.frame({1.0f, 0.0f, 1.0f, 1.0f});
    controller.frame({1.0f, 1.0f, 0.0f, 1.0f});
    auto texts = [&](const char* member) {
        const ScriptValue list = call(value, member);
        std::string text;
        for (int i = 0; i < script::to_native<script::ScriptVector>(list)->size(); ++i)
            text += script::to_native<script::ScriptVector>(list)->get(i).to_string() + " ";
        return text;
    };
    EXPECT_EQ(texts("down_list"), "0 1 3 ");
    EXPECT_EQ(texts("pressed_list"), "1 ");
    EXPECT_EQ(texts("released_list"), "2 ");
    // A new vector each call: changing it leaves the controller alone.
    const ScriptValue list = call(value, "down_list");
    script::to_native<script::ScriptVector>(list)->clear();
    EXPECT_EQ(texts("down_list"), "0 1 3 ");
}

TEST(InputControllerMembers, AddingTriggersFromScripts) {
    TestController controller(10, 0);
    Recorded recorded;
    const ScriptValue value = controller.make_value();
    EXPECT_EQ(error_text([&] { call(value, "add_trigger", {num(99), recorded.function(1)}); }),
              "Unexpected type in variant call. The controller \"tester\" has no button 99 (its buttons are 0 to 9) (in InputController.add_trigger)");
    testing::internal::CaptureStderr();  // said: AnUnknownNameIsSaidOnceWithTheNameMeant
    EXPECT_EQ(call(value, "add_trigger", {str("no such"), recorded.function(1)}).to_number(), 0.0f);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller.triggers()[0].button, -1);
    EXPECT_EQ(call(value, "add_release_trigger", {str("b4"), recorded.function(2)}).to_number(), 1.0f);
    EXPECT_FALSE(controller.triggers()[1].on_press);
    call(value, "remove_trigger", {num(1)});
    call(value, "remove_trigger", {num(1)});
    EXPECT_EQ(controller.triggers().size(), 1u);
    call(value, "clear_triggers");
    EXPECT_TRUE(controller.triggers().empty());
}

TEST(InputControllerMembers, ValuesConvertToControllers) {
    test::FakeInput fake;
    Input& input = fake.start();
    const ScriptValue mouse = ScriptValue::from_object(input.mouse());
    EXPECT_EQ(script::to_native<InputController>(mouse), input.mouse());
    EXPECT_EQ(script::to_native<InputController>(ScriptValue()), nullptr);
    EXPECT_EQ(error_text([] { script::to_native<InputController>(num(3)); }),
              "Value is not of type <InputController> it is of type <number>");
    EXPECT_EQ(mouse.type_name(), "<Win32Mouse>");
    EXPECT_EQ(ScriptValue::from_object(input.keyboard()).type_name(), "<InputController>");
}

}  // namespace
}  // namespace kvr
