#include "physics/slot_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "script/libraries/script_vector.h"
#include "script/script_value_walk.h"
#include "script/value_test_support.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;
using script::test::error_text;
using script::test::num;
using script::test::str;

ScriptValue vector_of(ArgumentList values) {
    return ScriptValue::from_object(new script::ScriptVector(values, true));
}

TEST(SlotMask, ScriptValuesBuildMasks) {
    struct Case {
        ArgumentList values;
        const char* printed;
    };
    const ScriptValue merged = script::from_slot_mask(SlotMask::parse("9 33", {}));
    const Case cases[] = {
        {{num(3), num(5)}, "[3 5]"},
        {{num(7.9f)}, "[7]"},
        {{num(-0.5f)}, "[0]"},
        {{vector_of({num(1), vector_of({num(2), num(40)})})}, "[1 2 40]"},
        {{merged, num(63)}, "[9 33 63]"},
        {{str("12")}, "[12]"},
    };
    for (const Case& c : cases) {
        ArgumentList values = c.values;
        EXPECT_EQ(SlotMask::from_script_values(values).to_string(), c.printed);
    }
    std::string all = "[0";
    for (int n = 1; n < 64; ++n) all += " " + std::to_string(n);
    EXPECT_EQ(SlotMask::from_script_values({}).to_string(), all + "]");
    EXPECT_EQ(SlotMask::from_script_values({}), SlotMask::all());
}

TEST(SlotMask, ScriptValuesOutsideTheSlotsAreErrors) {
    for (float n : {64.0f, -1.0f, 1e20f}) {
        ArgumentList values{num(n)};
        EXPECT_NE(error_text([&] { SlotMask::from_script_values(values); }).find("is not one of the slots 0 to 63"),
                  std::string::npos)
            << n;
    }
    ArgumentList nested{vector_of({num(1), num(100)})};
    EXPECT_EQ(error_text([&] { SlotMask::from_script_values(nested); }),
              "[SlotMask] Slot number 100 is not one of the slots 0 to 63");

    auto* looped = new script::ScriptVector(true);
    const ScriptValue handle = ScriptValue::from_object(looped);
    looped->push_back(num(2));
    looped->push_back(handle);
    ArgumentList values{handle};
    EXPECT_EQ(error_text([&] { SlotMask::from_script_values(values); }), "[SlotMask] A vector holds itself");
    looped->clear();
}

// Nesting is refused past 64 levels, with the script's error; a vector
// reached through two parents is read once, so 40 levels of sharing (2^40
// paths) are 40 visits.
TEST(SlotMask, NestedVectorsAreBoundedAndSharedOnesReadOnce) {
    const auto nested = [](int levels) {
        ScriptValue v = vector_of({num(5)});
        for (int i = 1; i < levels; ++i) v = vector_of({v});
        return v;
    };
    ArgumentList deepest{nested(script::ScriptValueWalk::default_max_depth)};
    EXPECT_EQ(SlotMask::from_script_values(deepest).to_string(), "[5]");
    ArgumentList too_deep{nested(script::ScriptValueWalk::default_max_depth + 1)};
    EXPECT_EQ(error_text([&] { SlotMask::from_script_values(too_deep); }),
              "[SlotMask] The values nest deeper than 64 levels");
    // Far past the limit: refused, not a stack overflow.
    ArgumentList far{nested(60000)};
    EXPECT_EQ(error_text([&] { SlotMask::from_script_values(far); }),
              "[SlotMask] The values nest deeper than 64 levels");
    EXPECT_EQ(error_text([&] { (void)script::from_slot_mask(SlotMask::none()).add(far[0]); }),
              "[SlotMask] The values nest deeper than 64 levels");

    ScriptValue shared = vector_of({num(7), num(40)});
    for (int i = 0; i < 40; ++i) shared = vector_of({shared, shared});
    ArgumentList sharing{shared};
    EXPECT_EQ(SlotMask::from_script_values(sharing).to_string(), "[7 40]");
    const ScriptValue all = script::from_slot_mask(SlotMask::all());
    EXPECT_EQ(script::to_slot_mask(all.subtract(shared)), SlotMask::parse("0 1 2 3 4 5 6 8 9 10 11 12 13 14 15 16 "
                                                                          "17 18 19 20 21 22 23 24 25 26 27 28 29 "
                                                                          "30 31 32 33 34 35 36 37 38 39 41 42 43 "
                                                                          "44 45 46 47 48 49 50 51 52 53 54 55 56 "
                                                                          "57 58 59 60 61 62 63",
                                                                          {}));
}

TEST(SlotMask, ScriptClassPrintsCombinesAndCounts) {
    script::ClassSlotMask& cls = script::ClassSlotMask::instance();
    const std::int32_t live = cls.store().live();
    {
        ArgumentList three_five{num(3), num(5)};
        const ScriptValue mask = script::from_slot_mask(SlotMask::from_script_values(three_five));
        EXPECT_EQ(mask.type_name(), "<SlotMask>");
        EXPECT_EQ(mask.to_string(), "[3 5]");
        const ScriptValue fewer = mask.subtract(num(3));
        EXPECT_EQ(fewer.to_string(), "[5]");
        EXPECT_EQ(mask.to_string(), "[3 5]") << "operators make new values";
        const ScriptValue more = fewer.add(vector_of({num(60), mask}));
        EXPECT_EQ(more.to_string(), "[3 5 60]");
        const ScriptValue nothing = mask.subtract(script::from_slot_mask(SlotMask::all()));
        EXPECT_EQ(nothing.to_string(), "[]");
        EXPECT_EQ(nothing.to_number(), 0.0f);
        EXPECT_FALSE(nothing.to_bool());
        EXPECT_EQ(mask.to_number(), 1.0f);
        EXPECT_TRUE(mask.to_bool());
        EXPECT_EQ(script::to_slot_mask(more), SlotMask::parse("3 5 60", {}));
        EXPECT_EQ(error_text([&] { (void)mask.multiply(num(2)); }).find("Operator"), 0u);
        EXPECT_EQ(error_text([&] { script::to_slot_mask(num(1)); }),
                  "Value is not of type <SlotMask>, it is of type <number>");
    }
    EXPECT_EQ(cls.store().live(), live) << "every value released its entry";
    // Freed entries are reused before the store grows.
    const std::int32_t size = cls.store().size();
    for (int i = 0; i < 10; ++i) (void)script::from_slot_mask(SlotMask::none());
    EXPECT_EQ(cls.store().size(), std::max(size, live + 1));
}

TEST(SlotMask, ParseReadsSlotNumbersSeparatedByBlanks) {
    const SlotMask fallback{0x1234u, 0u};
    EXPECT_EQ(SlotMask::parse("", fallback), fallback);
    EXPECT_EQ(SlotMask::parse("   ", fallback), fallback);
    EXPECT_EQ(SlotMask::parse("0  63", fallback).to_string(), "[0 63]");
    EXPECT_EQ(error_text([] { SlotMask::parse(" 3 12abc ", {}); }),
              "[SlotMask] Slot number \"12abc\" is not wholly a number in \" 3 12abc \"");
    EXPECT_EQ(error_text([] { SlotMask::parse("x", {}); }),
              "[SlotMask] Slot number \"x\" is not a number in \"x\"");
    EXPECT_EQ(error_text([] { SlotMask::parse("2.5", {}); }),
              "[SlotMask] Slot number \"2.5\" is not a whole number in \"2.5\"");
    EXPECT_EQ(error_text([] { SlotMask::parse("1 64", {}); }),
              "[SlotMask] Slot number 64 is not one of the slots 0 to 63 in \"1 64\"");
    EXPECT_EQ(error_text([] { SlotMask::parse("-1", {}); }).find("[SlotMask] Slot number -1 "), 0u);
    EXPECT_THROW(SlotMask::parse("99999999999", {}), ErrorWithCStack);
}

}  // namespace
}  // namespace kvr
