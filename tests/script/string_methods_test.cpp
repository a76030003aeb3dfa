#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/string_class.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::FakeFunctionClass;
using test::num;
using test::str;

// Calls a method through a method value, as a script's s.method(...) does.
std::string call(const std::string& text, const char* method, ArgumentList arguments) {
    const ScriptValue bound = str(text).get_member(idstring(method), true);
    return bound.call(arguments).to_string();
}

struct Case {
    const char* text;
    const char* method;
    std::vector<ScriptValue> arguments;
    std::string result;  // or the error text
};

TEST(StringMethods, ResultsAndErrors) {
    const std::string e_acute = "\xC3\xA9";
    const Case cases[] = {
        {"hello", "substring", {num(1), num(3)}, "ell"},
        {"hello", "substring", {num(1)}, "ello"},
        {"hello", "substring", {num(10)}, ""},
        {"hello", "substring", {num(2), num(-1)}, "llo"},
        {"h\xC3\xA9llo", "substring", {num(1), num(1)}, e_acute},
        {"hello", "substring", {}, "substring requires 1 or two arguments"},
        {"hello", "substring", {num(1), num(1), num(1)}, "substring requires 1 or two arguments"},
        {"hello", "substring", {num(-1)}, "invalid string position"},
        {"hello", "contains", {str("ell")}, "true"},
        {"hello", "contains", {str("")}, "true"},
        {"hello", "contains", {str("elo")}, "false"},
        {"hello", "contains", {}, "contains requires 1 argument"},
        {"h\xC3\xA9llo", "index", {str("l")}, "2"},
        {"hello", "index", {str("z")}, "-1"},
        {"hello", "index", {num(1)}, "-1"},
        {"hello", "beginswith", {str("he")}, "true"},
        {"he", "beginswith", {str("hello")}, "false"},
        {"hello", "endswith", {str("llo")}, "true"},
        {"lo", "endswith", {str("hello")}, "false"},
        {"hello", "endswith", {}, "endswith requires 1 argument"},
        {" \t\r\nab c\n ", "strip", {}, "ab c"},
        {" \t ", "strip", {}, ""},
        {"a9", "next", {}, "b0"},
        {"az", "next", {}, "ba"},
        {"Az", "next", {}, "Ba"},
        {"zz", "next", {}, "aaa"},
        {"ZZ", "next", {}, "AAA"},
        {"99", "next", {}, "000"},
        {"x-9", "next", {}, "x-00"},
        {"ab-", "next", {}, "ab-0"},
        {"", "next", {}, "0"},
        {"%5.2f|%-4d|%s", "format", {num(3.14159f), num(7), str("x")}, " 3.14|7   |x"},
        {"%d%%", "format", {num(50)}, "50%"},
        {"%f %.2f %.1f", "format", {num(3.14159f), num(2), num(-0.04f)}, "3 2.00 -0.0"},
        {"%i|%3s|%-3s|", "format", {num(-2.9f), str("a"), str("b")}, "-2|  a|b  |"},
        {"%d", "format", {num(3e9f)}, "2147483647"},
        {"%s", "format", {str("x"), str("ignored")}, "x"},
        {"%.3s", "format", {str("abcdef")}, "abcdef"},
        {"abc%5", "format", {}, "abc"},
        {"%d", "format", {}, "String formatting error."},
        {"%q", "format", {num(1)}, "String formatting error."},
        {"%5%", "format", {num(1)}, "String formatting error."},
        {"%-%", "format", {num(1)}, "String formatting error."},
        {"%.-d", "format", {num(1)}, "String formatting error."},
        {"%1.2.3f", "format", {num(1)}, "String formatting error."},
        {"%999999d", "format", {num(1)}, "String formatting error."},
        {"%d", "format", {num(std::nanf(""))}, "Not a number where an integer is expected"},
        {"a<b>c<d>", "replace", {str("<*>"), str("")}, "ac"},
        {"aXbXc", "replace", {str("X"), str("-")}, "a-b-c"},
        {"a<b", "replace", {str("<*>"), str("-")}, "a<b"},
        {"ab>cd>e", "replace", {str("*>"), str("-")}, "--e"},
        {"abc", "replace", {str("*"), str("-")}, "Empty pattern"},
        {"abc", "replace", {str(""), str("-")}, "Empty pattern"},
        {"abc", "replace", {str("b")}, "replace requires 2 arguments"},
        {"hello", "xor", {str("\x01")}, "idmmn"},
        {"hello", "xor", {str("")}, "xor requires a non-empty key"},
        {"hello", "xor", {}, "xor requires 1 argument"},
        {"A", "whiteout", {}, "\n\t\t\n"},
        {"\n\t\t\n", "whitein", {}, "A"},
        {"x\t\t\n", "whitein", {}, "@"},
        {"abc", "whitein", {}, "whitein requires a text whose length is a multiple of 4"},
        {"aZ\xC3\xA9!", "toupper", {}, "AZ\xC3\xA9!"},
        {"aZ\xC3\xA9!", "tolower", {}, "az\xC3\xA9!"},
        {"ab\xFF", "tohex", {}, "6162ff"},
        {"6162", "fromhex", {}, "ab"},
        {"4A4a", "fromhex", {}, "JJ"},
        {"616", "fromhex", {}, "a\x60"},
    };
    for (const Case& c : cases) {
        const std::string result =
            error_text([&] { throw std::runtime_error(call(c.text, c.method, c.arguments)); });
        EXPECT_EQ(result, c.result) << c.method << " on \"" << c.text << "\"";
    }
}

TEST(StringMethods, WhiteoutAndHexRoundTripEveryByte) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    const std::string white = call(bytes, "whiteout", {});
    EXPECT_EQ(white.size(), 1024u);
    EXPECT_EQ(white.find_first_not_of("\t\n\r "), std::string::npos);
    EXPECT_EQ(call(white, "whitein", {}), bytes);
    EXPECT_EQ(call(call(bytes, "tohex", {}), "fromhex", {}), bytes);
    EXPECT_EQ(call(std::string("a\0b", 3), "xor", {str("\x01")}), std::string("`\x01"
                                                                              "c",
                                                                              3));
}

TEST(StringMethods, ReplaceCallsACallableOncePerMatch) {
    FakeFunctionClass& function = FakeFunctionClass::instance();
    std::vector<std::string> seen;
    function.body = [&](ArgumentList& arguments) {
        seen.push_back(arguments.at(0).to_string());
        return num(static_cast<float>(seen.size()));
    };
    const ScriptValue callable = function.make_value(0);
    EXPECT_EQ(call("a<b>c<d>e", "replace", {str("<*>"), callable}), "a1c2e");
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "d"}));

    // A replacement that replaces again, as a script callback may.
    function.body = [&](ArgumentList& arguments) {
        return str(call(arguments.at(0).to_string(), "replace", {str("x"), str("y")}));
    };
    EXPECT_EQ(call("[xx][x]", "replace", {str("[*]"), callable}), "yyy");

    function.body = [](ArgumentList&) -> ScriptValue { throw TSError("callback failed"); };
    EXPECT_EQ(error_text([&] { call("<a>", "replace", {str("<*>"), callable}); }), "callback failed");
    function.body = nullptr;
}

TEST(StringMethods, CalledDirectlyThroughCallMethod) {
    ArgumentList arguments{num(2)};
    EXPECT_EQ(str("hello").call_method(idstring("substring"), arguments).to_string(), "llo");
    EXPECT_FALSE(str("hello").has_member(idstring("substring")));
}

}  // namespace
}  // namespace kvr::script
