#include "script/script_value.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "script/member_class.h"
#include "script/value_store.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::num;
using test::SpyClass;
using test::str;

TEST(ScriptValue, DefaultValueIsVoid) {
    const ScriptValue value;
    EXPECT_TRUE(value.is_void());
    EXPECT_EQ(&value.script_class(), &ScriptClass::void_class());
    EXPECT_EQ(value.type_name(), "<void>");
    EXPECT_EQ(value.to_string(), "");
    EXPECT_FALSE(value.to_bool());
    EXPECT_EQ(value.to_number(), 0.0f);
    EXPECT_EQ(value.to_id(), idstring());
    EXPECT_EQ(value.get_member(idstring("type_string"), false).to_string(), "<void>");
    EXPECT_EQ(sizeof(ScriptValue), 8u);
}

TEST(ScriptValue, BaseOperationsFailWithTheirTexts) {
    const ScriptValue v;
    ArgumentList none;
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    };
    const Case cases[] = {
        {"assign", [&] { v.assign(num(1)); }, "cant set this to a value (type: <void>)"},
        {"call_method", [&] { v.call_method(idstring("frob"), none); },
         "cannot find method frob in type <void>"},
        {"call", [&] { v.call(none); }, "cant call this thing (type: <void>)"},
        {"get_tag", [&] { v.get_tag(); }, "<void> cannot have tag"},
        {"set_tag", [&] { v.set_tag(num(1)); }, "<void> cannot be tagged"},
        {"get_member", [&] { v.get_member(idstring("frob"), true); },
         "cant find member: frob in type <void>"},
        {"add", [&] { v.add(num(1)); }, "Operator <void> + <number> does not exist!"},
        {"subtract", [&] { v.subtract(num(1)); }, "Operator <void> - <number> does not exist!"},
        {"multiply", [&] { v.multiply(str("a")); }, "Operator <void> * <string> does not exist!"},
        {"divide", [&] { v.divide(v); }, "Operator <void> / <void> does not exist!"},
        {"modulo", [&] { v.modulo(num(1)); }, "Operator <void> % <number> does not exist!"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.action), c.message) << c.what;

    EXPECT_THROW(v.get_member(idstring("frob"), true), MemberNotFoundError);
    EXPECT_TRUE(v.get_member(idstring("frob"), false).is_void());
    EXPECT_FALSE(v.has_member(idstring("type_string")));
    EXPECT_EQ(v.cast_to(42), nullptr);
    EXPECT_TRUE(v.get_value().is_void());
}

TEST(ScriptValue, CopiesAssignmentsAndMovesCountReferences) {
    SpyClass& spy = SpyClass::instance();
    {
        ScriptValue a = spy.make_value(1);
        ScriptValue b = a;
        EXPECT_EQ(spy.counts[1], 2);
        const ScriptValue& same = b;
        b = same;  // self-assignment keeps the count
        EXPECT_EQ(spy.counts[1], 2);
        b = spy.make_value(2);
        EXPECT_EQ(spy.counts[1], 1);
        EXPECT_EQ(spy.counts[2], 1);
        ScriptValue c = std::move(a);
        EXPECT_TRUE(a.is_void());
        EXPECT_EQ(spy.counts[1], 1);
        c = std::move(b);
        EXPECT_EQ(spy.counts[1], 0);
        EXPECT_EQ(c.get_value().payload(), 2u);
    }
    EXPECT_TRUE(spy.balanced());
}

TEST(ScriptValue, OperationsThatThrowLeaveReferenceCountsBalanced) {
    SpyClass& spy = SpyClass::instance();
    const ScriptValue string_value = str("text");
    {
        const ScriptValue operand = spy.make_value(7);
        ArgumentList arguments{operand, operand};
        EXPECT_THROW(ScriptValue::from_bool(true).add(operand), TSError);
        EXPECT_THROW(ScriptValue().subtract(operand), TSError);
        EXPECT_THROW(operand.call(arguments), TSError);
        EXPECT_THROW(string_value.subtract(operand), TSError);
        EXPECT_THROW(str("%d %d %d").call_method(idstring("format"), arguments), TSError);
        ArgumentList bad_pattern{str("*"), operand};
        EXPECT_THROW(string_value.call_method(idstring("replace"), bad_pattern), TSError);
        EXPECT_THROW(ScriptValue::from_int64(1).divide(spy.make_value(0)), TSError);
        EXPECT_EQ(num(1).add(operand).to_number(), 8.0f);
        EXPECT_EQ(string_value.add(operand).to_string(), "textspy7");
        EXPECT_EQ(spy.counts[7], 4);
    }
    EXPECT_TRUE(spy.balanced());
}

TEST(ScriptValue, EqualityComparesClassAndPayloadFirst) {
    SpyClass& spy = SpyClass::instance();
    const int before = spy.less_calls;
    EXPECT_TRUE(spy.make_value(3).equals(spy.make_value(3)).to_bool());
    EXPECT_EQ(spy.less_calls, before);
    EXPECT_FALSE(spy.make_value(3).equals(spy.make_value(4)).to_bool());
    EXPECT_FALSE(num(0).equals(ScriptValue::from_bool(false)).to_bool());
    EXPECT_FALSE(ScriptValue().equals(num(0)).to_bool());
    EXPECT_TRUE(num(2).equals(num(2)).to_bool());
    EXPECT_TRUE(str("abc").equals(str("abc")).to_bool());
    EXPECT_FALSE(str("abc").equals(str("abd")).to_bool());
    EXPECT_TRUE(spy.balanced());
}

TEST(ScriptValue, MemberReferenceLooksMembersUpByName) {
    const ScriptValue text = str("hello");
    const ScriptValue reference = text.get_member(idstring("member"), true);
    EXPECT_EQ(reference.type_name(), "<member>");
    EXPECT_EQ(reference.to_string(), "<member>");
    EXPECT_TRUE(reference.to_bool());
    EXPECT_EQ(reference.to_number(), 0.0f);

    ArgumentList size{str("size")};
    EXPECT_EQ(reference.call(size).to_number(), 5.0f);
    ArgumentList missing{str("no_such_member")};
    EXPECT_TRUE(reference.call(missing).is_void());
    ArgumentList none;
    EXPECT_THROW(reference.call(none), TSError);
}

TEST(ScriptClass, FixedIndexesStayWithTheirClasses) {
    // A class freed below every other leaves its slot to new classes, but
    // never a fixed slot, even before the fixed class is first made.
    std::uint32_t freed = 0;
    {
        const ScriptClass first;
        freed = first.index();
        EXPECT_GE(freed, detail::first_unfixed_class_index);
    }
    const ScriptClass second;
    EXPECT_EQ(second.index(), freed);
    EXPECT_EQ(ScriptValue::from_number(1).class_index(), detail::number_class_index);
    EXPECT_EQ(ScriptValue::from_bool(true).class_index(), detail::boolean_class_index);
    EXPECT_THROW(ScriptClass(ScriptClass::Counting::none, detail::number_class_index), std::logic_error);
}

TEST(ValueStore, FreedSlotsComeBackLastFreedFirst) {
    ValueStore<int> store;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(store.allocate(), i);
        store.add_ref(i);
    }
    EXPECT_EQ(store.release(4), 0);
    EXPECT_EQ(store.release(9), 0);
    EXPECT_EQ(store.release(2), 0);
    EXPECT_EQ(store.free_head(), 2);
    EXPECT_EQ(store.count(2), -9);
    EXPECT_EQ(store.count(9), -4);
    EXPECT_EQ(store.count(4), 1);  // the last free slot holds +1
    EXPECT_EQ(store.live(), 7);
    EXPECT_EQ(store.allocate(), 2);
    EXPECT_EQ(store.allocate(), 9);
    EXPECT_EQ(store.allocate(), 4);
    EXPECT_EQ(store.allocate(), 10);
    EXPECT_EQ(store.live(), 11);
}

TEST(ValueStore, ReleasedValueStaysReferencedUntilTheSlotIsReused) {
    SpyClass& spy = SpyClass::instance();
    ValueStore<ScriptValue> store;
    const std::int32_t slot = store.store(spy.make_value(11));
    store.add_ref(slot);
    store.release(slot);
    EXPECT_EQ(spy.counts[11], 1);
    EXPECT_EQ(store.store(num(1)), slot);
    EXPECT_EQ(spy.counts[11], 0);
}

}  // namespace
}  // namespace kvr::script
