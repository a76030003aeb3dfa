#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "script/libraries/container_test_support.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::function;
using test::num;

// The list clock at each call, read back from the scaled second argument.
struct Firings {
    std::vector<float> clocks;
    ScriptValue recorder() {
        return function([this](ArgumentList& a) {
            clocks.push_back(a.at(1).to_number() * 4800.0f);
            return ScriptValue();
        });
    }
    std::string text() const {
        std::ostringstream out;
        for (std::size_t i = 0; i < clocks.size(); ++i) out << (i ? "," : "") << clocks[i];
        return out.str();
    }
};

TEST(TimedCallbacks, CountsAndIntervals) {
    struct Case {
        const char* name;
        ArgumentList add_after_function;  // interval and count
        float step;
        int updates;
        const char* fired_at;
        std::size_t left;  // callbacks still in the list at the end
    };
    const Case cases[] = {
        {"count 1 fires once", {num(1), num(1)}, 0.5f, 6, "1", 0},
        {"count -1 repeats", {num(1), num(-1)}, 0.5f, 6, "1,2,3", 1},
        {"count left out repeats", {num(1)}, 0.5f, 6, "1,2,3", 1},
        {"count 2", {num(1), num(2)}, 0.5f, 6, "1,2", 0},
        {"count 0, not yet due: never fires", {num(1), num(0)}, 0.5f, 6, "", 0},
        {"count 0, due at once: fires once", {num(0.5f), num(0)}, 0.5f, 6, "0.5", 0},
        {"interval 0 fires every update", {num(0)}, 0.5f, 3, "0.5,1,1.5", 1},
        {"interval 0 with steps of 0", {num(0)}, 0.0f, 3, "0,0,0", 1},
        {"steps of 0.4: every firing restarts the interval", {num(1)}, 0.4f, 10, "1.2,2.4,3.6", 1},
        {"steps of 1.5 with interval 2: no catching up", {num(2)}, 1.5f, 4, "3,6", 1},
        {"not due at 1.9", {num(2)}, 1.9f, 1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptTCList list(false);
        Firings firings;
        ArgumentList arguments{firings.recorder()};
        arguments.insert(arguments.end(), c.add_after_function.begin(), c.add_after_function.end());
        const ScriptValue callback = call(list.make_value(), "add", arguments);
        for (int i = 0; i < c.updates; ++i) list.update(c.step);
        EXPECT_EQ(firings.text(), c.fired_at);
        EXPECT_EQ(list.callbacks().size(), c.left);
        EXPECT_TRUE(list.removed().empty());
        // A deleted callback's values see a destroyed object.
        EXPECT_EQ(callback.type_name(), c.left ? "<ScriptTimedCallback>" : "<destroyed c++class>");
    }
}

// An interval below 0 would be due at every update: the call is refused,
// said, and adds nothing. (The binding refuses NaN and infinity itself.)
TEST(TimedCallbacks, AnIntervalBelowZeroIsRefused) {
    const struct {
        float interval;
        const char* said;
    } cases[] = {
        {-1.0f, "[Timer] add: the interval -1 is not a time of 0 seconds or more; no callback is added\n"},
        {-0.25f,
         "[Timer] add: the interval -0.25 is not a time of 0 seconds or more; no callback is added\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ScriptTCList list(false);
        Firings firings;
        testing::internal::CaptureStderr();
        const ScriptValue callback = call(list.make_value(), "add", {firings.recorder(), num(c.interval)});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_FALSE(callback.to_bool());
        list.update(1);
        EXPECT_TRUE(list.callbacks().empty());
        EXPECT_EQ(firings.text(), "");
    }
}

// A step that would carry the clock past the largest time is refused and
// said: an infinite clock would hand its callbacks infinity less infinity,
// NaN, as the time since their last firing.
TEST(TimedCallbacks, AStepPastTheLargestTimeIsRefused) {
    constexpr float largest = std::numeric_limits<float>::max();
    ScriptTCList list(false);
    const ScriptValue value = list.make_value();
    std::vector<float> since_last;
    call(value, "add",
         {function([&](ArgumentList& a) {
              since_last.push_back(a.at(2).to_number());
              return ScriptValue();
          }),
          num(0)});
    call(value, "update", {num(largest)});
    testing::internal::CaptureStderr();
    call(value, "update", {num(largest)});
    call(value, "update", {num(largest)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Timer] update: the step 3.40282347e+038 takes the clock past the largest time; the clock "
              "stays at 3.40282347e+038\n");
    EXPECT_EQ(list.time(), largest);
    ASSERT_EQ(since_last.size(), 1u);
    EXPECT_EQ(since_last[0], largest * ScriptTimedCallback::time_scale);
    // A step back within the range still runs.
    call(value, "update", {num(-largest)});
    EXPECT_EQ(list.time(), 0.0f);
}

// A function named by a text (`add("tick", 1)` for `add(tick, 1)`) calls
// nothing: said at the call, and nothing is kept or called, in the callback
// list as in the containers that call a function for their elements.
TEST(TimedCallbacks, AFunctionGivenAsATextIsSaidAndNotKept) {
    ScriptTCList list(false);
    ScriptVector vector(ArgumentList{num(1), num(2)}, false);
    ScriptList items(false);
    items.push_back(num(3));
    ScriptMap map(false);
    map.insert(test::str("k"), num(4));
    const std::string said = "[Script] ";
    const struct {
        ScriptValue owner;
        const char* member;
        ArgumentList arguments;
        std::string warning;
    } cases[] = {
        {list.make_value(),
         "add",
         {test::str("tick"), num(1)},
         said + "add: the function is given as the text \"tick\", which calls nothing (name the function "
                "without "
                "quotes); no callback is added\n"},
        {vector.make_value(),
         "for_each",
         {test::str("show")},
         said +
             "for_each: the function is given as the text \"show\", which calls nothing (name the function "
             "without quotes); nothing is called\n"},
        {items.make_value(),
         "delete_if",
         {test::str("gone")},
         said +
             "delete_if: the function is given as the text \"gone\", which calls nothing (name the function "
             "without quotes); nothing is removed\n"},
        {map.make_value(),
         "delete_if",
         {test::str("gone")},
         said +
             "delete_if: the function is given as the text \"gone\", which calls nothing (name the function "
             "without quotes); nothing is removed\n"},
        // A number or void was kept, and the update that called it ended
        // the run, far from the line that gave it.
        {list.make_value(),
         "add",
         {num(1), num(1)},
         "[Script] add: the function is given as the number 1, which calls nothing; no callback is added\n"},
        {list.make_value(),
         "add",
         {ScriptValue(), num(1)},
         "[Timer] add: no function is given (void); no callback is added\n"},
        // An object that answers no call (a vector) would end the update
        // that calls it.
        {list.make_value(),
         "add",
         {vector.make_value(), num(1)},
         "[Script] add: the function is given as an object <ScriptVector>, which calls nothing; no callback "
         "is "
         "added\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        testing::internal::CaptureStderr();
        const ScriptValue answer = call(c.owner, c.member, c.arguments);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_TRUE(answer.is_void());
    }
    EXPECT_TRUE(list.callbacks().empty());
    // A map answers a call (its value of the key): it is kept.
    EXPECT_FALSE(call(list.make_value(), "add", {map.make_value(), num(1)}).is_void());
    EXPECT_EQ(list.callbacks().size(), 1u);
    EXPECT_EQ(vector.size(), 2);
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(map.size(), 1);
}

TEST(TimedCallbacks, ArgumentsAreTheCallbackAndScaledTimes) {
    ScriptTCList list(false);
    std::vector<ArgumentList> calls;
    const ScriptValue callback = call(list.make_value(), "add",
                                      {function([&](ArgumentList& a) {
                                           calls.push_back(a);
                                           return num(123);
                                       }),
                                       num(0)});
    list.update(4800);
    list.update(2400);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].at(0).equals(callback).to_bool());
    EXPECT_EQ(calls[0].at(1).to_number(), 1.0f);
    EXPECT_EQ(calls[0].at(2).to_number(), 1.0f);
    EXPECT_EQ(calls[1].at(1).to_number(), 7200 * ScriptTimedCallback::time_scale);
    EXPECT_EQ(calls[1].at(2).to_number(), 2400 * ScriptTimedCallback::time_scale);
    // The clock itself is not scaled.
    EXPECT_EQ(list.time(), 7200.0f);
}

TEST(TimedCallbacks, ResetAndCopy) {
    ScriptTCList list(false);
    Firings firings;
    const ScriptValue value = list.make_value();
    const ScriptValue first = call(value, "add", {firings.recorder(), num(2)});
    list.update(3);  // fires at 3
    call(value, "reset");
    EXPECT_EQ(list.time(), 0.0f);
    list.update(1);
    list.update(1);  // fires again when the clock reaches 2
    EXPECT_EQ(firings.text(), "3,2");

    const ScriptValue second = call(value, "add", {firings.recorder(), num(5)});
    const ScriptValue copy = call(value, "copy");
    ScriptTCList* const copied = native_or_null<ScriptTCList>(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->script_owned());
    EXPECT_EQ(copied->time(), 2.0f);
    ASSERT_EQ(copied->callbacks().size(), 2u);
    // New objects that call the same functions.
    for (ScriptTimedCallback* callback : copied->callbacks()) {
        EXPECT_FALSE(list.callbacks().contains(callback));
        int same = 0;
        for (ScriptTimedCallback* original : list.callbacks()) {
            same += original->function().equals(callback->function()).to_bool() ? 1 : 0;
        }
        EXPECT_EQ(same, 1);
    }
    // Removing the first list's callback from the copy does nothing.
    call(copy, "remove", {first});
    EXPECT_EQ(copied->callbacks().size(), 2u);
    EXPECT_EQ(list.callbacks().size(), 2u);
    // Clear keeps the clock.
    call(copy, "clear");
    EXPECT_TRUE(copied->callbacks().empty());
    EXPECT_EQ(copied->time(), 2.0f);
    call(value, "clear");
    EXPECT_EQ(first.type_name(), "<destroyed c++class>");
}

TEST(TimedCallbacks, ErrorLeavesTheUpdateAtOnce) {
    ScriptTCList list(false);
    const ScriptValue value = list.make_value();
    int later_calls = 0;
    ScriptTimedCallback* thrower = nullptr;
    const auto body = function([&](ArgumentList& a) -> ScriptValue {
        if (a.at(0).to_script_timed_callback() == thrower) throw TSError("boom");
        ++later_calls;
        return {};
    });
    const ScriptValue one = call(value, "add", {body, num(1), num(3)});
    const ScriptValue two = call(value, "add", {body, num(1), num(3)});
    const ScriptValue gone = call(value, "add", {body, num(100)});
    call(value, "remove", {gone});
    // The one visited first throws.
    thrower = *list.callbacks().begin();
    EXPECT_EQ(error_text([&] { list.update(1); }), "boom");
    EXPECT_EQ(list.time(), 1.0f);
    EXPECT_EQ(thrower->count(), 2);
    EXPECT_EQ(thrower->last_time(), 0.0f);
    EXPECT_EQ(later_calls, 0);
    EXPECT_EQ(list.removed().size(), 1u);
    // Still due at the next update.
    thrower = nullptr;
    list.update(0);
    EXPECT_EQ(later_calls, 2);
    EXPECT_TRUE(list.removed().empty());
    EXPECT_EQ(gone.type_name(), "<destroyed c++class>");
}

TEST(TimedCallbacks, RemoveAddAndClearFromInsideAnUpdate) {
    ScriptTCList list(false);
    const ScriptValue value = list.make_value();
    std::vector<std::string> log;
    ScriptValue first;
    ScriptValue second;
    ScriptValue added;
    // Whichever runs first removes the other, then itself, and adds one.
    const auto body = function([&](ArgumentList& a) {
        const bool is_first = a.at(0).equals(first).to_bool();
        log.push_back(is_first ? "first" : "second");
        if (log.size() == 1) {
            call(value, "remove", {is_first ? second : first});
            call(value, "remove", {a.at(0)});
            call(value, "remove", {ScriptValue()});
            added = call(value, "add",
                         {function([&](ArgumentList&) {
                              log.push_back("added");
                              return ScriptValue();
                          }),
                          num(0)});
        }
        return ScriptValue();
    });
    first = call(value, "add", {body, num(0)});
    second = call(value, "add", {body, num(0)});
    list.update(1);
    // Both had their turn; both are gone at the end; the added one waits.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(first.type_name(), "<destroyed c++class>");
    EXPECT_EQ(second.type_name(), "<destroyed c++class>");
    EXPECT_EQ(native_or_null<ScriptTimedCallback>(added)->last_time(), 1.0f);
    list.update(0);
    EXPECT_EQ(log.back(), "added");

    EXPECT_EQ(error_text([&] { call(value, "remove", {num(1)}); }),
              "Value is not of type <ScriptTimedCallback> it is of type <number> (ScriptTCList.remove: "
              "argument 1, a ScriptTimedCallback)");
    EXPECT_EQ(error_text([&] { call(value, "remove", {first}); }),
              "Value is not of type <ScriptTimedCallback> it is of type <destroyed c++class>: the object was "
              "deleted (ScriptTCList.remove: argument 1, a ScriptTimedCallback)");
}

TEST(TimedCallbacks, ClearInsideAnUpdateDefersTheDeletions) {
    ScriptTCList list(false);
    const ScriptValue value = list.make_value();
    int calls = 0;
    const auto clearing = function([&](ArgumentList&) {
        ++calls;
        call(value, "clear");
        return ScriptValue();
    });
    for (int i = 0; i < 4; ++i) call(value, "add", {clearing, num(0)});
    list.update(1);
    // The first one cleared the list: the others got no turn.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(list.callbacks().empty());
    EXPECT_EQ(list.time(), 1.0f);
    list.update(1);
    EXPECT_EQ(calls, 1);
}

TEST(TimedCallbacks, ListReleasedInsideItsOwnUpdate) {
    ScriptValue holder = ScriptValue::from_object(new ScriptTCList(true));
    ScriptTCList* const list = native_or_null<ScriptTCList>(holder);
    int calls = 0;
    const auto dropping = function([&](ArgumentList&) {
        ++calls;
        holder = ScriptValue();
        return ScriptValue();
    });
    ScriptValue callbacks[3];
    for (ScriptValue& callback : callbacks) callback = call(holder, "add", {dropping, num(0)});
    list->update(1);  // deletes itself at the end
    EXPECT_EQ(calls, 3);
    for (const ScriptValue& callback : callbacks) EXPECT_EQ(callback.type_name(), "<destroyed c++class>");
}

TEST(TimedCallbacks, NestedUpdateOfTheSameList) {
    ScriptTCList list(false);
    const ScriptValue value = list.make_value();
    int calls = 0;
    ScriptValue once;
    once = call(value, "add",
                {function([&](ArgumentList&) {
                     if (++calls == 1) {
                         call(value, "remove", {once});
                         list.update(0);  // ends inside the outer update: deletes nothing
                     }
                     return ScriptValue();
                 }),
                 num(0)});
    list.update(1);
    EXPECT_EQ(once.type_name(), "<destroyed c++class>");
}

}  // namespace
}  // namespace kvr::script
