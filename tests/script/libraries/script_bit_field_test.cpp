#include <gtest/gtest.h>

#include <memory>

#include "script/libraries/container_test_support.h"
#include "script/libraries/script_bit_field.h"

namespace kvr::script {
namespace {

using test::call;
using test::iterated;
using test::num;

ScriptValue field_of(ArgumentList indices) {
    return ScriptValue::from_object(new ScriptBitField(indices, true));
}

TEST(ScriptBitField, IndicesAreTakenModulo32) {
    struct Case {
        const char* name;
        ArgumentList made_from;
        const char* member;
        ArgumentList arguments;
        const char* result;
        const char* flags;  // the iterator's walk afterwards
    };
    const Case cases[] = {
        {"made from 0, 3, 35", {num(0), num(3), num(35)}, "size", {}, "4", "0,3"},
        {"made from 3, 3, 35", {num(3), num(3), num(35)}, "size", {}, "4", "3"},
        {"made from 2.9 and -1", {num(2.9f), num(-1)}, "size", {}, "4", "2,31"},
        {"empty", {}, "size", {}, "4", ""},
        {"state 33 reads flag 1", {num(1)}, "state", {num(33)}, "true", "1"},
        {"state of a clear flag", {num(1)}, "state", {num(2)}, "false", "1"},
        {"set_state -1 sets 31", {}, "set_state", {num(-1), ScriptValue::from_bool(true)}, "", "31"},
        {"set_state 64 clears 0", {num(0), num(5)}, "set_state", {num(64), num(0)}, "", "5"},
        // Past the 32-bit range the whole part still counts modulo 32.
        {"made from 3e9, -3e9, -2^31 - 256",
         {num(3e9f), num(-3e9f), num(-2147483904.0f)},
         "size",
         {},
         "4",
         "0"},
        {"state 3e9 reads flag 0", {num(0)}, "state", {num(3e9f)}, "true", "0"},
        {"set_state 6e9 sets 0", {}, "set_state", {num(6e9f), ScriptValue::from_bool(true)}, "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptValue field = field_of(c.made_from);
        EXPECT_EQ(call(field, c.member, c.arguments).to_string(), c.result);
        EXPECT_EQ(iterated(call(field, "iterator")), c.flags);
    }
}

TEST(ScriptBitField, IteratorReadsTheCurrentFlags) {
    const ScriptValue field = field_of({num(1)});
    const ScriptValue iterator = call(field, "iterator");
    EXPECT_EQ(call(iterator, "next").to_string(), "1");
    EXPECT_TRUE(call(iterator, "next").is_void());
    call(field, "set_state", {num(5), ScriptValue::from_bool(true)});
    call(field, "set_state", {num(0), ScriptValue::from_bool(true)});  // behind the position
    EXPECT_EQ(call(iterator, "next").to_string(), "5");
    EXPECT_TRUE(call(iterator, "next").is_void());

    // After flag 31 the iterator stays at the end.
    const ScriptValue top = call(field_of({num(31)}), "iterator");
    EXPECT_EQ(iterated(top), "31");
    EXPECT_TRUE(call(top, "next").is_void());
}

TEST(ScriptBitField, CopyAndOwnership) {
    ScriptValue field = field_of({num(2)});
    const ScriptValue copy = call(field, "copy");
    call(copy, "set_state", {num(3), ScriptValue::from_bool(true)});
    EXPECT_EQ(iterated(call(field, "iterator")), "2");
    EXPECT_EQ(iterated(call(copy, "iterator")), "2,3");

    // The iterator keeps its field; a native owner's destruction ends it.
    const ScriptValue kept = call(field, "iterator");
    field = ScriptValue();
    EXPECT_EQ(iterated(kept), "2");
    auto native = std::make_unique<ScriptBitField>(1u, false);
    const ScriptValue orphan = call(ScriptValue::from_object(native.get()), "iterator");
    native.reset();
    EXPECT_TRUE(call(orphan, "next").is_void());
    EXPECT_TRUE(ScriptBitField(0u, false).is_a(ScriptBitField::class_id));
}

}  // namespace
}  // namespace kvr::script
