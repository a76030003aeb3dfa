#include "game/units/deferred_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/binding_test_support.h"
#include "script/script_error.h"
#include "support/started_up.h"

namespace kvr::test {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using script::test::Gadget;

// A callable that records its calls as "id(arguments)"; true, as script
// functions are.
class QueueRecorder final : public script::ScriptClass {
public:
    static QueueRecorder& instance() {
        static QueueRecorder* const object = new QueueRecorder;
        return *object;
    }
    bool to_bool(std::uint32_t) override { return true; }
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        log += std::to_string(payload) + "(";
        for (const ScriptValue& argument : arguments) log += argument.to_string() + ",";
        log += ")";
        if (const auto found = on_call.find(payload); found != on_call.end()) found->second();
        return {};
    }
    std::string log;
    std::map<std::uint32_t, std::function<void()>> on_call;
};

struct DeferredCallQueueTest : ::testing::Test, StartedUp<StartUpLibrary::game_units> {
    DeferredCallQueueTest() {
        recorder.log.clear();
        recorder.on_call.clear();
    }
    ~DeferredCallQueueTest() override { recorder.on_call.clear(); }

    static ScriptValue function(std::uint32_t id) { return QueueRecorder::instance().make_value(id); }
    void push(std::uint32_t id) { queue.push(DeferredCall(function(id))); }

    QueueRecorder& recorder = QueueRecorder::instance();
    DeferredCallQueue queue;
};

TEST_F(DeferredCallQueueTest, GrowsInItsStepsAndKeepsTheOrderAndTheRecordsOfAWrappedRing) {
    queue.run();
    EXPECT_EQ(queue.table_size(), 0u);

    // Six calls, the fifth of which fails: the front stops at slot 4.
    for (std::uint32_t id = 1; id <= 6; ++id) push(id);
    EXPECT_EQ(queue.table_size(), 8u);
    recorder.on_call[5] = [] { throw script::TSError("stop"); };
    EXPECT_THROW(queue.run(), script::TSError);
    recorder.on_call.clear();
    ASSERT_EQ(queue.size(), 2u);

    // Five more wrap round to the start of the table; the sixth grows it.
    for (std::uint32_t id = 7; id <= 11; ++id) push(id);
    EXPECT_EQ(queue.table_size(), 8u);
    std::vector<const DeferredCall*> records;
    for (std::uint32_t i = 0; i < queue.size(); ++i) records.push_back(&queue.at(i));
    push(12);
    EXPECT_EQ(queue.table_size(), 16u);
    for (std::uint32_t i = 0; i < records.size(); ++i) EXPECT_EQ(&queue.at(i), records[i]) << i;

    recorder.log.clear();
    queue.run();
    // The failed call is the front one and is made again first.
    EXPECT_EQ(recorder.log, "5()6()7()8()9()10()11()12()");
    EXPECT_TRUE(queue.empty());

    // Storage stays for reuse; 16 slots take 15 calls, the 16th grows by
    // half: 24, then 36.
    const std::uint32_t kept = queue.storage_count();
    for (std::uint32_t id = 0; id < 15; ++id) push(id);
    EXPECT_EQ(queue.table_size(), 16u);
    push(15);
    EXPECT_EQ(queue.table_size(), 24u);
    for (std::uint32_t id = 16; id < 24; ++id) push(id);
    EXPECT_EQ(queue.table_size(), 36u);
    EXPECT_GE(queue.storage_count(), kept);
    queue.clear();
    EXPECT_EQ(queue.table_size(), 0u);
    EXPECT_EQ(queue.storage_count(), 0u);
    push(99);
    queue.run();
    EXPECT_EQ(recorder.log, "5()6()7()8()9()10()11()12()99()");
}

TEST_F(DeferredCallQueueTest, CallsPushedOrClearedFromACallAndTheArgumentsAppended) {
    DeferredCall first(function(1));
    first.add_argument(ScriptValue::from_int(7))
        .add_argument(ScriptValue::from_string("text"))
        .add_argument(ScriptValue::from_string("name"))
        .add_argument(ScriptValue::from_vector3({1, 2, 3}))
        .add_argument(ScriptValue());
    queue.push(first);
    push(2);
    // A call pushed while the queue runs goes behind those already waiting.
    recorder.on_call[1] = [this] { push(3); };
    queue.run();
    EXPECT_EQ(recorder.log,
              "1(7,text,name," + ScriptValue::from_vector3({1, 2, 3}).to_string() + ",,)2()3()");

    // A call that clears its queue: the calls behind it go unmade, what it
    // pushes afterwards is made.
    recorder.log.clear();
    recorder.on_call[1] = [this] {
        queue.clear();
        push(4);
    };
    push(1);
    push(2);
    queue.run();
    EXPECT_EQ(recorder.log, "1()4()");
    EXPECT_TRUE(queue.empty());
}

// A call is removed only once it returned: one that raises leaves run() at
// once, stays in front with the calls behind it, and is made again first.
TEST_F(DeferredCallQueueTest, AFailingCallStaysInFrontAndRunsAgainFirst) {
    recorder.on_call[1] = [] { throw script::TSError("[Test] failed"); };
    push(1);
    push(2);
    EXPECT_THROW(queue.run(), script::TSError);
    EXPECT_EQ(recorder.log, "1()");
    ASSERT_EQ(queue.size(), 2u);

    recorder.on_call.clear();
    push(3);
    queue.run();
    EXPECT_EQ(recorder.log, "1()1()2()3()");
    EXPECT_TRUE(queue.empty());
}

TEST_F(DeferredCallQueueTest, CallsWhoseTargetOrArgumentsAreGoneAreDroppedSilently) {
    auto target = std::make_unique<Gadget>();
    auto argument = std::make_unique<Gadget>();
    Gadget kept;
    kept.calls = 5;
    queue.push(DeferredCall(target->make_value(), idstring("reset"), {}));  // object deleted below
    DeferredCall stale(function(1));
    stale.add_argument(ScriptValue::from_object(argument.get()));  // argument deleted below
    queue.push(stale);
    queue.push(DeferredCall(kept.make_value(), idstring("no_such_member"), {}));
    queue.push(DeferredCall(ScriptValue()));
    queue.push(DeferredCall(kept.make_value(), idstring("reset"), {}));
    push(2);
    target.reset();
    argument.reset();
    queue.run();
    EXPECT_EQ(recorder.log, "2()");
    EXPECT_EQ(kept.calls, 0);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace kvr::test
