#include "script/string_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::num;
using test::str;

TEST(ClassString, ConvertsToNumbersAsScanfReadsThem) {
    const struct {
        const char* text;
        float number;
        bool good;
    } cases[] = {
        {"12.5abc", 12.5f, true}, {"abc", -1.0f, false}, {"", 0.0f, false},      {"  7", 7.0f, true},
        {"-.5", -0.5f, true},     {"+3", 3.0f, true},    {"1e3", 1000.0f, true}, {"1e", 1.0f, true},
        {"2.5E-1x", 0.25f, true}, {"0x10", 0.0f, true},  {"inf", -1.0f, false},  {"nan", -1.0f, false},
        {".", -1.0f, false},      {"-", -1.0f, false},   {" ", -1.0f, false},    {"5.", 5.0f, true},
        {"1,5", 1.0f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(c.text).to_number(), c.number) << c.text;
        EXPECT_EQ(str(c.text).get_member(idstring("good_number"), true).to_bool(), c.good) << c.text;
    }
    EXPECT_EQ(str("1e999").to_number(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(str("-1e-999").to_number(), 0.0f);
}

TEST(ClassString, TruthIsNonEmptyAndNotFalse) {
    const struct {
        const char* text;
        bool truth;
    } cases[] = {{"", false}, {"false", false}, {"False", true},
                 {"0", true}, {"true", true},   {"false ", true}};
    for (const auto& c : cases) EXPECT_EQ(str(c.text).to_bool(), c.truth) << c.text;
}

TEST(ClassString, TextsAndIdsAreMadeFromEachOther) {
    const idstring id("string-test-name");
    const ScriptValue from_id = ScriptValue::from_idstring(id);
    EXPECT_EQ(from_id.to_id(), id);
    EXPECT_EQ(from_id.to_string(), "string-test-name");
    EXPECT_EQ(str("string-test-name").to_id(), id);
    EXPECT_EQ(from_id.type_name(), "<string>");
    EXPECT_EQ(from_id.get_member(idstring("type_string"), true).to_string(), "<string>");
}

TEST(ClassString, SizeCountsSixteenBitUnits) {
    EXPECT_EQ(str("hello").get_member(idstring("size"), true).to_number(), 5.0f);
    EXPECT_EQ(str("h\xC3\xA9").get_member(idstring("size"), true).to_number(), 2.0f);
    EXPECT_EQ(str("\xF0\x9F\x98\x80").get_member(idstring("size"), true).to_number(),
              2.0f);  // a surrogate pair
    EXPECT_EQ(str(std::string("a\0b", 3)).get_member(idstring("size"), true).to_number(), 3.0f);
}

TEST(ClassString, OperatorsJoinRepeatAndOrderBytes) {
    EXPECT_EQ(str("ab").add(num(3)).to_string(), "ab3");
    EXPECT_EQ(str("ab").add(ScriptValue()).to_string(), "ab");
    EXPECT_EQ(str("ab").multiply(num(3)).to_string(), "ababab");
    EXPECT_EQ(str("ab").multiply(num(2.9f)).to_string(), "abab");
    EXPECT_EQ(str("ab").multiply(num(0)).to_string(), "");
    EXPECT_EQ(str("ab").multiply(num(-5)).to_string(), "");
    EXPECT_EQ(str("").multiply(num(2e9f)).to_string(), "");
    // Made by doubling: every count, not only powers of two.
    for (const char* text : {"a", "xyz"}) {
        std::string repeated;
        for (int times = 1; times <= 40; ++times) {
            repeated += text;
            EXPECT_EQ(str(text).multiply(num(static_cast<float>(times))).to_string(), repeated)
                << text << times;
        }
    }
    EXPECT_EQ(error_text([] { str("ab").multiply(num(1e9f)); }), "String too long");
    EXPECT_EQ(error_text([] { str("ab").multiply(num(std::nanf(""))); }),
              "Not a number where an integer is expected");

    EXPECT_TRUE(str("ab").less(str("abc")));
    EXPECT_FALSE(str("abc").less(str("ab")));
    EXPECT_TRUE(str("a").less(str("\xC3\xA9")));  // bytes compare unsigned
    EXPECT_FALSE(str("b").less(str("b")));

    const struct {
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {[] { str("a").subtract(num(1)); }, "Operator <string> - <number> does not exist!"},
        {[] { str("a").divide(str("b")); }, "Operator <string> / <string> does not exist!"},
        {[] { str("a").modulo(num(1)); }, "Operator <string> % <number> does not exist!"},
        {[] { str("a").assign(num(1)); }, "cant set this to a value (type: <string>)"},
        {[] { str("a").get_tag(); }, "<string> cannot have tag"},
        {[] {
             ArgumentList none;
             str("a").call_method(idstring("frob"), none);
         },
         "cannot find method frob in type <string>"},
        {[] { str("a").get_member(idstring("frob"), true); }, "cant find member: frob in type <string>"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.action), c.message);
}

TEST(ClassString, CallingAStringTakesUnitsFromAPosition) {
    const ScriptValue hello = str("h\xC3\xA9llo");
    const struct {
        ArgumentList arguments;
        const char* result;
    } cases[] = {
        {{num(1)}, "\xC3\xA9llo"},
        {{num(1), num(3)}, "\xC3\xA9ll"},
        {{num(2), num(99)}, "llo"},
        {{num(1), num(-1)}, "\xC3\xA9llo"},
        {{num(5)}, ""},
        {{}, "h\xC3\xA9llo"},
        {{num(1), num(2), num(3)}, "h\xC3\xA9llo"},
    };
    for (auto c : cases) EXPECT_EQ(hello.call(c.arguments).to_string(), c.result);

    for (float start : {6.0f, -1.0f, 1e20f}) {
        ArgumentList arguments{num(start)};
        EXPECT_EQ(error_text([&] { hello.call(arguments); }), "invalid string position") << start;
        EXPECT_THROW(hello.call(arguments), std::out_of_range);
    }
}

TEST(ClassString, ReleasedEntryIsResetAndReusedFirst) {
    auto& store = ClassString::instance().store();
    std::int32_t index = 0;
    {
        const ScriptValue value = str(std::string(100, 'x'));
        index = static_cast<std::int32_t>(value.payload());
    }
    EXPECT_EQ(store.free_head(), index);
    EXPECT_EQ(store.at(index).state, 2);
    EXPECT_TRUE(store.at(index).text.empty());
    EXPECT_EQ(store.at(index).text.capacity(), std::string().capacity());
    EXPECT_EQ(str("next").payload(), static_cast<std::uint32_t>(index));
}

}  // namespace
}  // namespace kvr::script
