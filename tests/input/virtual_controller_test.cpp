#include "input/virtual_controller.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "input_test_support.h"

namespace kvr {
namespace {

using script::ScriptValue;
using script::idstring;
using test::call;
using test::error_text;
using test::num;
using test::Recorded;
using test::str;
using test::TestController;
using Builder = VirtualController::ConnectionBuilder;

TEST(VirtualController, LinearConnectionsTakeTheLargestValueOrMagnitude) {
    TestController pad(3, 1);
    VirtualController virtual_pad("v");
    // Axis component (-1..1) onto a button (0..1): (in + 1) / 2.
    Builder(&pad, &virtual_pad).axis(idstring("a0"), 0).button(idstring("fire"));
    // Inverted source range: down below -0.4.
    Builder(&pad, &virtual_pad).axis(idstring("a0"), 1).range(1.0f, -1.0f).button(idstring("back"));
    struct Case {
        Vector3 stick;
        float fire;
        bool fire_down;
        bool back_down;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.5f, false, false},
        {{0.5f, -0.5f, 0.0f}, 0.75f, true, true},
        {{0.4f, -0.4f, 0.0f}, 0.7f, false, false},
        {{-1.0f, 1.0f, 0.0f}, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        pad.frame({0.0f, 0.0f, 0.0f}, {c.stick});
        virtual_pad.update();
        EXPECT_NEAR(virtual_pad.button_state_by_name(idstring("fire"))->value, c.fire, 1e-6f);
        EXPECT_EQ(virtual_pad.button_state_by_name(idstring("fire"))->down, c.fire_down);
        EXPECT_EQ(virtual_pad.button_state_by_name(idstring("back"))->down, c.back_down);
    }

    // Two buttons into one: the larger value, in either order.
    for (bool reversed : {false, true}) {
        TestController source(2, 0);
        VirtualController target("t");
        const char* first = reversed ? "b1" : "b0";
        const char* second = reversed ? "b0" : "b1";
        Builder(&source, &target).button(idstring(first)).button(idstring("out"));
        Builder(&source, &target).button(idstring(second)).button(idstring("out"));
        source.frame({0.3f, 0.9f});
        target.update();
        EXPECT_FLOAT_EQ(target.button_state(0)->value, 0.9f);
        EXPECT_TRUE(target.button_state(0)->down);
    }

    // Two into one axis component: the larger magnitude with its sign.
    TestController sticks(0, 2);
    VirtualController axis("axis");
    Builder(&sticks, &axis).axis(idstring("a0"), 0).axis(idstring("out"), 0);
    Builder(&sticks, &axis).axis(idstring("a1"), 0).axis(idstring("out"), 0);
    sticks.frame({}, {{-0.8f, 0, 0}, {0.5f, 0, 0}});
    axis.update();
    EXPECT_FLOAT_EQ(axis.axis_state(0)->value.x, -0.8f);
}

TEST(VirtualController, BuilderWidthsAndIncompleteRequests) {
    TestController source(2, 2);
    VirtualController target("t");
    EXPECT_TRUE(Builder(&source, &target).axis(idstring("a0")).axis(idstring("whole")).finish());
    EXPECT_EQ(target.connections().size(), 3u);
    EXPECT_FALSE(Builder(&source, &target).axis(idstring("a0")).button(idstring("x")).finish());
    EXPECT_FALSE(Builder(&source, &target).button(idstring("b0")).finish());
    // A third control and a range before the first are ignored.
    EXPECT_TRUE(Builder(&source, &target).range(5, 6).button(1).button(idstring("y")).button(0).finish());
    EXPECT_EQ(target.connections().back().source_min, 0.0f);
    EXPECT_EQ(target.connections().back().source.button, 1);
    EXPECT_EQ(target.connections().size(), 4u);

    // A source name the source does not bind contributes nothing.
    Builder(&source, &target).button(idstring("missing")).button(idstring("x"));
    source.frame({1.0f, 1.0f});
    target.update();
    EXPECT_EQ(target.button_state_by_name(idstring("x"))->value, 0.0f);
    EXPECT_EQ(target.button_state_by_name(idstring("y"))->value, 1.0f);
}

TEST(VirtualController, ConnectFromScripts) {
    TestController pad(2, 1);
    pad.set_control_name(pad.button_names(), 0, idstring("start"));
    pad.set_control_name(pad.axis_names(), 0, idstring("left_stick"));
    VirtualController target("t");
    const ScriptValue value = target.make_value();
    const ScriptValue source = pad.make_value();

    call(value, "connect", {source, str("start"), str("back")});
    EXPECT_EQ(target.button_index(idstring("back")), 0);
    call(value, "connect", {source, str("nothing"), str("other")});
    EXPECT_EQ(target.button_index(idstring("other")), -1);
    // Three arguments are always the named form.
    call(value, "connect", {source, str("button"), str("start")});
    EXPECT_EQ(target.connections().size(), 1u);

    call(value, "connect", {source, str("axis"), str("left_stick"), str("axis"), str("digital")});
    EXPECT_EQ(target.connections().size(), 4u);
    call(value, "connect", {source, str("axis"), str("left_stick"), num(1), str("button"), str("down")});
    ASSERT_EQ(target.connections().size(), 5u);
    EXPECT_EQ(target.connections().back().source.component, 1);
    call(value, "connect", {source, str("button"), num(1), str("range"), num(1), num(0), str("button"), str("up"),
                            str("range"), num(0), num(2)});
    const VirtualController::Connection& last = target.connections().back();
    EXPECT_EQ(last.source_min, 1.0f);
    EXPECT_EQ(last.target_max, 2.0f);

    call(value, "connect", {ScriptValue(), str("button"), num(0), str("button"), num(0)});
    EXPECT_EQ(target.connections().size(), 6u);
    EXPECT_EQ(error_text([&] { call(value, "connect", {num(1), str("a"), str("b"), str("c")}); }),
              "Value is not of type <InputController> it is of type <number> (in VirtualController.connect)");
    EXPECT_EQ(error_text([&] { call(value, "connect", {source, str("button"), ScriptValue::from_bool(true)}); }),
              "no error");  // three arguments: the named form
    EXPECT_EQ(error_text([&] {
                  call(value, "connect", {source, str("button"), ScriptValue::from_bool(true), str("button"), num(0)});
              }),
              "Unexpected type in variant call. A control is named by a text or a number (in VirtualController.connect)");
    // An index the controller does not have is refused when given.
    EXPECT_EQ(error_text([&] { call(value, "connect", {source, str("button"), num(7), str("button"), num(0)}); }),
              "[VirtualController] No button 7 on \"tester\" (in VirtualController.connect)");
    EXPECT_EQ(error_text([&] { call(value, "connect", {source, str("axis"), num(0), num(3), str("axis"), num(0)}); }),
              "[VirtualController] Axis component 3 is not 0, 1 or 2 (in VirtualController.connect)");
    // A request refused after both its controls were given connects nothing.
    EXPECT_EQ(error_text([&] {
                  call(value, "connect",
                       {source, str("button"), num(0), str("button"), str("x"), str("axis"),
                        ScriptValue::from_bool(true)});
              }),
              "Unexpected type in variant call. A control is named by a text or a number (in VirtualController.connect)");
    // A range that would map a value to an infinite one, or to no number.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(error_text([&] {
                  call(
                      value, "connect",
                      {source, str("button"), num(0), str("range"), num(1), num(1), str("button"), str("x")});
              }),
              "[VirtualController] A source range's ends must differ (in VirtualController.connect)");
    for (const float end : {inf, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(error_text([&] {
                      call(value, "connect",
                           {source, str("button"), num(0), str("button"), str("x"), str("range"), num(0),
                            num(end)});
                  }),
                  "[VirtualController] A range's ends must be finite numbers (in VirtualController.connect)")
            << end;
    }
    EXPECT_EQ(target.connections().size(), 6u);
    call(value, "clear_connections");
    EXPECT_TRUE(target.connections().empty());
    EXPECT_EQ(target.num_buttons(), 4);  // back, down, up, and x, named by the refused requests
}

TEST(VirtualController, ACycleIsRefused) {
    TestController pad(1, 0);
    VirtualController a("a");
    VirtualController b("b");
    VirtualController c("c");
    EXPECT_TRUE(Builder(&pad, &a).button(0).button(idstring("x")).finish());
    EXPECT_TRUE(Builder(&a, &b).button(0).button(idstring("x")).finish());
    EXPECT_TRUE(Builder(&b, &c).button(0).button(idstring("x")).finish());
    Builder closing(&c, &a);
    EXPECT_FALSE(closing.button(0).button(idstring("y")).finish());
    EXPECT_TRUE(closing.refused_cycle());
    EXPECT_FALSE(a.connect_named(&a, idstring("x"), idstring("z")));
    EXPECT_EQ(a.connections().size(), 1u);
    EXPECT_EQ(error_text([&] { call(a.make_value(), "connect", {c.make_value(), str("x"), str("y")}); }),
              "[VirtualController] Connecting \"c\" to \"a\" would make the controller read from itself (in VirtualController.connect)");
    // Reading from a controller that does not read back is fine.
    EXPECT_TRUE(a.connect_named(&pad, idstring("b0"), idstring("w")));
}

// Controllers that read one another many times over: the cycle check
// visits each once (walking every path would take forever here).
TEST(VirtualController, TheCycleCheckVisitsEachControllerOnce) {
    TestController pad(2, 0);
    std::vector<std::unique_ptr<VirtualController>> chain;
    InputController* previous = &pad;
    for (int i = 0; i < 64; ++i) {
        chain.push_back(std::make_unique<VirtualController>("v" + std::to_string(i)));
        VirtualController& next = *chain.back();
        for (const char* name : {"x", "y", "z"})
            EXPECT_TRUE(Builder(previous, &next).button(0).button(idstring(name)).finish());
        previous = &next;
    }
    VirtualController& first = *chain.front();
    Builder closing(previous, &first);
    EXPECT_FALSE(closing.button(0).button(idstring("back")).finish());
    EXPECT_TRUE(closing.refused_cycle());
    EXPECT_FALSE(first.reads_from(chain.back().get()));
    EXPECT_TRUE(chain.back()->reads_from(&pad));
    EXPECT_FALSE(chain.back()->reads_from(chain.back().get()));
}

TEST(VirtualController, EnablingRecomputesAtOnceWithoutFiringTriggers) {
    Recorded recorded;
    TestController pad(1, 0);
    VirtualController target("t");
    Builder(&pad, &target).button(0).button(idstring("x"));
    target.add_trigger(0, recorded.function(1));
    target.set_enabled(false);
    pad.frame({1.0f});
    target.update();
    EXPECT_EQ(target.button_state(0)->value, 0.0f);
    target.set_enabled(true);
    EXPECT_TRUE(target.button_state(0)->down);
    EXPECT_EQ(target.pressed_buttons(), std::vector<std::int32_t>{0});
    target.run_triggers();
    target.update();
    target.run_triggers();
    EXPECT_TRUE(recorded.calls().empty());
}

TEST(VirtualController, ForgettingDropsConnectionsBothWays) {
    TestController pad(1, 0);
    TestController other(1, 0);
    VirtualController target("t");
    Builder(&pad, &target).button(0).button(idstring("x"));
    Builder(&other, &target).button(0).button(idstring("x"));
    Builder(&pad, &target).button(0).button(idstring("y"));
    target.forget_controller(&pad);
    ASSERT_EQ(target.connections().size(), 1u);
    EXPECT_EQ(target.connections()[0].source.controller, &other);
}

TEST(EmptyController, AnswersNothing) {
    EmptyController empty;
    const ScriptValue value = empty.make_value();
    EXPECT_EQ(call(value, "num_buttons").to_number(), 0.0f);
    EXPECT_EQ(call(value, "num_axes").to_number(), 0.0f);
    testing::internal::CaptureStderr();  // a name it lacks is said
    EXPECT_EQ(call(value, "button", {str("a")}).to_number(), 0.0f);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(call(value, "button", {num(0)}).to_number(), 0.0f);
    EXPECT_TRUE(call(value, "connected").to_bool());
    EXPECT_EQ(call(value, "name").to_string(), "no name");
    EXPECT_EQ(call(value, "type").to_string(), "empty");
    empty.update();
    EXPECT_FALSE(empty.any_button_down());
}

}  // namespace
}  // namespace kvr
