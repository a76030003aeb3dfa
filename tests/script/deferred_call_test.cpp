#include "script/deferred_call.h"

#include <gtest/gtest.h>

#include <string>

#include "script/binding_test_support.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::Gadget;
using test::num;
using test::str;

// A callable that records its calls as text; true, as script functions are.
class Recorder final : public ScriptClass {
public:
    static Recorder& instance() {
        static Recorder* const object = new Recorder;
        return *object;
    }
    bool to_bool(std::uint32_t) override { return true; }
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        log += std::to_string(payload) + "(";
        for (const ScriptValue& argument : arguments) log += argument.to_string() + ",";
        log += ")";
        if (on_call) on_call();
        return {};
    }
    std::string log;
    std::function<void()> on_call;
};

ScriptValue function(std::uint32_t id) { return Recorder::instance().make_value(id); }

TEST(DeferredCall, RunsInOrderAndDropsWhatCannotRun) {
    Recorder& recorder = Recorder::instance();
    recorder.log.clear();
    DeferredCallQueue queue;
    DeferredCall first(function(1));
    first.add_argument(num(7));
    first.add_argument(str("a"));
    queue.push(first);
    queue.push(DeferredCall(ScriptValue()));                    // void: not made
    queue.push(DeferredCall(ScriptValue::from_bool(false)));    // false: not made
    {
        // An argument whose object is gone by the time the queue runs.
        DeferredCall stale(function(2));
        auto gadget = std::make_unique<Gadget>();
        stale.add_argument(gadget->make_value());
        queue.push(stale);
    }
    // Calls pushed while the queue runs run in the same pass.
    recorder.on_call = [&] {
        recorder.on_call = nullptr;
        queue.push(DeferredCall(function(3)));
    };
    queue.run();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(recorder.log, "1(7,a,)3()");
}

TEST(DeferredCall, AnObjectValueCallsItsMemberByName) {
    Gadget gadget;
    DeferredCall call(ScriptValue(), gadget.make_value(), idstring("reset"));
    gadget.calls = 5;
    EXPECT_TRUE(call.run());
    EXPECT_EQ(gadget.calls, 0);
    DeferredCall missing(ScriptValue(), gadget.make_value(), idstring("no_such_member"));
    EXPECT_FALSE(missing.run());
}

TEST(DeferredCall, AFailingCallStaysInFrontToRunAgainFirstAndClearDropsThem) {
    Recorder& recorder = Recorder::instance();
    recorder.log.clear();
    recorder.on_call = [] { throw TSError("boom"); };
    DeferredCallQueue queue;
    queue.push(DeferredCall(function(1)));
    queue.push(DeferredCall(function(2)));
    EXPECT_THROW(queue.run(), TSError);
    EXPECT_EQ(queue.size(), 2u);
    recorder.on_call = nullptr;
    queue.run();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(recorder.log, "1()1()2()");

    // A call that clears its queue ends the calls behind it; what it pushes
    // afterwards runs in the same pass.
    recorder.log.clear();
    for (const std::uint32_t id : {1u, 2u}) queue.push(DeferredCall(function(id)));
    recorder.on_call = [&] {
        recorder.on_call = nullptr;
        queue.clear();
        queue.push(DeferredCall(function(3)));
    };
    queue.run();
    EXPECT_EQ(recorder.log, "1()3()");
    queue.push(DeferredCall(function(4)));
    queue.clear();
    queue.run();
    EXPECT_EQ(recorder.log, "1()3()");
}

}  // namespace
}  // namespace kvr::script
