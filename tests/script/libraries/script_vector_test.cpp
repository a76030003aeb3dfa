#include <gtest/gtest.h>

#include <memory>

#include "script/libraries/container_test_support.h"
#include "script/libraries/containers_library.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::function;
using test::iterated;
using test::joined;
using test::member;
using test::num;
using test::str;

// A script-owned vector of the values, as "Vector" makes it.
ScriptValue vector_of(ArgumentList values) {
    return ScriptValue::from_object(new ScriptVector(values, true));
}

ScriptValue numbers(std::initializer_list<float> xs) {
    ArgumentList values;
    for (float x : xs) values.push_back(num(x));
    return vector_of(values);
}

TEST(ScriptVector, MembersAnswerAndChangeContents) {
    test::check_member_cases(
        [] {
            return numbers({10, 20, 30});
        },
        {
            {"get", {num(1)}, "20", "10,20,30"},
            {"get", {num(2.9f)}, "30", "10,20,30"},  // truncated
            {"set", {num(0), str("x")}, "", "x,20,30"},
            {"size", {}, "3", "10,20,30"},
            {"resize", {num(5)}, "", "10,20,30,,"},
            {"resize", {num(1)}, "", "10"},
            {"resize", {num(0)}, "", ""},
            {"push_back", {num(40)}, "", "10,20,30,40"},
            {"empty", {}, "false", "10,20,30"},
            {"clear", {}, "", ""},
            {"contains", {num(20)}, "true", "10,20,30"},
            {"contains", {str("20")}, "false", "10,20,30"},  // other class, not equal
            {"delete", {num(20)}, "", "10,30"},
            {"delete", {num(99)}, "", "10,20,30"},
            {"delete_at", {num(0)}, "", "20,30"},
            {"delete_at", {num(2)}, "", "10,20"},
            {"set_range", {num(0), num(10)}, "", "0,1,2,3,4,5,6,7,8,9,10"},
            {"set_range", {num(0), num(1), num(0.3f)}, "", "0,0.30000001,0.60000002,0.90000004"},
            {"set_range", {num(0), num(1), num(0.25f)}, "", "0,0.25,0.5,0.75,1"},
            {"set_range", {num(5), num(1)}, "", ""},
            {"set_range", {num(2), num(2)}, "", "2"},
            {"set_range", {num(0), num(2), num(1)}, "", "0,1,2"},
        });
}

TEST(ScriptVector, DeleteRemovesEveryEqualElement) {
    const ScriptValue vector = numbers({1, 2, 1});
    call(vector, "delete", {num(1)});
    EXPECT_EQ(joined(vector), "2");
}

TEST(ScriptVector, IndicesOrderImportantAndCopy) {
    EXPECT_EQ(joined(call(numbers({7, 8, 9}), "indices")), "0,1,2");
    EXPECT_EQ(joined(call(numbers({}), "indices")), "");

    const ScriptValue vector = numbers({1});
    member(vector, "order_important").assign(ScriptValue::from_bool(true));
    EXPECT_FALSE(member(vector, "order_important").get_value().to_bool());

    // A copy is a new script-owned vector sharing the values; vectors with
    // equal contents are different values.
    const ScriptValue inner = numbers({5});
    const ScriptValue outer = vector_of({inner});
    const ScriptValue copy = call(outer, "copy");
    EXPECT_TRUE(copy.to_script_vector()->script_owned());
    EXPECT_TRUE(call(copy, "contains", {inner}).to_bool());
    EXPECT_FALSE(call(copy, "contains", {numbers({5})}).to_bool());
    call(copy, "push_back", {num(1)});
    EXPECT_EQ(call(outer, "size").to_number(), 1);
}

TEST(ScriptVector, OutOfRangeAndBadCountsRaiseAndChangeNothing) {
    struct Case {
        const char* name;
        ArgumentList arguments;
        const char* error;
    };
    const Case cases[] = {
        {"get", {num(-1)}, "ScriptVector.get: index -1 is outside the 3 elements"},
        {"get", {num(3)}, "ScriptVector.get: index 3 is outside the 3 elements"},
        {"set", {num(3), num(0)}, "ScriptVector.set: index 3 is outside the 3 elements"},
        {"delete_at", {num(-2)}, "ScriptVector.delete_at: index -2 is outside the 3 elements"},
        {"resize", {num(-1)}, "ScriptVector.resize: negative count -1"},
        // 2^31 - 1 values would take 16 GiB at once.
        {"resize",
         {num(2147483647.0f)},
         "ScriptVector.resize: count 2147483647 is above the limit of 67108864"},
        {"set_range", {num(0), num(5), num(0)}, "ScriptVector.set_range: the step must be above 0, not 0"},
        {"set_range", {num(5), num(0), num(-1)}, "ScriptVector.set_range: the step must be above 0, not -1"},
        // 2^25 + 1 rounds back to 2^25: the range would never end.
        {"set_range",
         {num(33554432.0f), num(33554440.0f)},
         "ScriptVector.set_range: the step no longer advances the value"},
        {"get",
         {},
         "To few arguments to: <ScriptVector>.<member(number):object> (ScriptVector.get takes 1 argument, 0 "
         "given)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptValue vector = numbers({10, 20, 30});
        EXPECT_EQ(error_text([&] { call(vector, c.name, c.arguments); }), c.error);
        EXPECT_EQ(joined(vector), "10,20,30");
    }
}

TEST(ScriptVector, DeleteIfRemovesInPlaceAndSurvivesChangesByItsFunction) {
    const auto odd = function([](ArgumentList& a) {
        return ScriptValue::from_bool(static_cast<int>(a.at(0).to_number()) % 2 != 0);
    });
    const ScriptValue vector = numbers({1, 2, 3, 4, 5});
    call(vector, "delete_if", {odd});
    EXPECT_EQ(joined(vector), "2,4");
    call(vector, "delete_if", {function([](ArgumentList&) { return ScriptValue::from_bool(true); })});
    EXPECT_EQ(joined(vector), "");

    // The function empties the vector: the walk stops.
    const ScriptValue cleared = numbers({1, 2, 3});
    call(cleared, "delete_if", {function([&](ArgumentList&) {
             call(cleared, "clear");
             return ScriptValue::from_bool(true);
         })});
    EXPECT_EQ(joined(cleared), "");

    // The function removes the element it was given and appends: positions
    // are read afresh, nothing outside the elements is touched.
    const ScriptValue shifting = numbers({1, 2, 3});
    int calls = 0;
    call(shifting, "delete_if", {function([&](ArgumentList&) {
             if (++calls < 3) {
                 call(shifting, "delete_at", {num(0)});
                 call(shifting, "push_back", {num(9)});
             }
             return ScriptValue::from_bool(false);
         })});
    EXPECT_EQ(joined(shifting), "3,9,9");

    // The function drops the last outside reference: the vector lives on
    // until delete_if is done.
    ScriptValue held = numbers({1, 2});
    ScriptVector* const raw = held.to_script_vector();
    raw->delete_if(function([&](ArgumentList&) {
        held = ScriptValue();
        return ScriptValue::from_bool(true);
    }));
    EXPECT_TRUE(held.is_void());
}

TEST(ScriptVector, DeleteIfErrorKeepsWhatWasRemoved) {
    const ScriptValue vector = numbers({1, 2, 3});
    const auto failing = function([](ArgumentList& a) -> ScriptValue {
        if (a.at(0).to_number() == 2) throw TSError("boom (in ScriptVector.delete_if)");
        return ScriptValue::from_bool(true);
    });
    EXPECT_EQ(error_text([&] { call(vector, "delete_if", {failing}); }), "boom (in ScriptVector.delete_if)");
    EXPECT_EQ(joined(vector), "2,3");
}

TEST(ScriptVector, ForEachVisitsASnapshot) {
    const ScriptValue vector = numbers({1, 2});
    std::string seen;
    call(vector, "for_each", {function([&](ArgumentList& a) {
             seen += a.at(0).to_string();
             call(vector, "push_back", {num(7)});
             call(vector, "set", {num(1), num(0)});
             return ScriptValue();
         })});
    EXPECT_EQ(seen, "12");
    EXPECT_EQ(joined(vector), "1,0,7,7");
}

TEST(ScriptVector, IteratorWalksByIndexAndKeepsItsVectorAlive) {
    const ScriptValue vector = numbers({10, 20});
    const ScriptValue iterator = call(vector, "iterator");
    EXPECT_EQ(iterated(iterator), "10,20");  // and void
    // The position moved past the third slot on the call that saw void.
    call(vector, "push_back", {num(30)});
    call(vector, "push_back", {num(40)});
    EXPECT_EQ(call(iterator, "next").to_string(), "40");

    // Void elements look like the end.
    call(vector, "resize", {num(6)});
    EXPECT_TRUE(call(iterator, "next").is_void());

    // The iterator holds the vector: dropping every other value keeps it.
    const std::size_t before = InstanceList<ScriptVector>::count();
    const ScriptValue fresh = call(numbers({1, 2}), "iterator");
    EXPECT_EQ(InstanceList<ScriptVector>::count(), before + 1);
    EXPECT_EQ(iterated(fresh), "1,2");
}

TEST(ScriptVector, NativeOwnedVectorDestroyedUnderValues) {
    auto owned = std::make_unique<ScriptVector>(false);
    owned->push_back(num(1));
    const ScriptValue value = ScriptValue::from_object(owned.get());
    const ScriptValue size = member(value, "size");
    const ScriptValue iterator = call(value, "iterator");
    owned.reset();
    EXPECT_EQ(error_text([&] {
                  ArgumentList none;
                  size.call(none);
              }),
              "Object already destroyed");
    EXPECT_TRUE(call(iterator, "next").is_void());
    EXPECT_EQ(
        error_text([&] { value.to_script_vector(); }),
        "Value is not of type <ScriptVector> it is of type <destroyed c++class>: the object was deleted");
}

TEST(ScriptVector, ScriptOwnedVectorsDieWithTheirLastValue) {
    const std::size_t before = InstanceList<ScriptVector>::count();
    {
        const ScriptValue vector = numbers({1});
        EXPECT_EQ(InstanceList<ScriptVector>::count(), before + 1);
    }
    EXPECT_EQ(InstanceList<ScriptVector>::count(), before);

    // Released by its scripts, a native-owned vector stays.
    ScriptVector native(false);
    { const ScriptValue value = ScriptValue::from_object(&native); }
    EXPECT_EQ(InstanceList<ScriptVector>::count(), before + 1);
}

// A list built of vectors, each holding the next: dropping its head frees
// every link without nesting a release per link on the stack, also through
// the vectors' iterators and map items.
TEST(ScriptVector, ALongChainGoesWithItsLastValue) {
    const std::size_t before = InstanceList<ScriptVector>::count();
    {
        ScriptValue chain;
        for (int i = 0; i < 100000; ++i) {
            chain = vector_of({chain, i % 3 == 1 ? call(chain, "iterator", {}) : num(1)});
            if (i % 5 == 0) chain = vector_of({ScriptValue::from_object(new ScriptMapItem(chain, num(2)))});
        }
        EXPECT_GE(InstanceList<ScriptVector>::count(), before + 100000);
    }
    EXPECT_EQ(InstanceList<ScriptVector>::count(), before);
}

TEST(ScriptVector, ClearFlaggedInstancesFreesCycles) {
    const std::size_t before = InstanceList<ScriptVector>::count();
    ScriptVector native(false);
    native.push_back(num(1));
    {
        // Holds itself, and a second vector that holds the first.
        const ScriptValue a = numbers({1});
        const ScriptValue b = vector_of({a});
        call(a, "push_back", {a});
        call(a, "push_back", {b});
    }
    EXPECT_EQ(InstanceList<ScriptVector>::count(), before + 3);
    ScriptVector::clear_flagged_instances();
    EXPECT_EQ(InstanceList<ScriptVector>::count(), before + 1);
    EXPECT_EQ(joined(native.elements()), "1");
}

TEST(ScriptVector, ArgumentConversionNamesTheClass) {
    EXPECT_EQ(ScriptValue().to_script_vector(), nullptr);
    EXPECT_EQ(error_text([] { num(1).to_script_vector(); }),
              "Value is not of type <ScriptVector> it is of type <number>");
    // Found through cast_to; is_a and class_id answer as for a class without an id.
    ScriptVector vector(false);
    EXPECT_FALSE(vector.is_a(ScriptVector::class_id));
    EXPECT_EQ(static_cast<LibraryHelper&>(vector).class_id(), 0u);
    EXPECT_EQ(vector.description(), "<ScriptVector>");
}

}  // namespace
}  // namespace kvr::script
