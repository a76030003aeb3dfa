#include <gtest/gtest.h>

#include "script/combined_library.h"
#include "script/language/compiler/compile_support.h"
#include "script/language/script_vm.h"
#include "script/libraries/container_test_support.h"
#include "script/libraries/containers_library.h"
#include "script/libraries/script_bit_field.h"
#include "script/libraries/script_utility.h"
#include "script/libraries/timed_callbacks.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::iterated;
using test::joined;
using test::num;
using test::str;

TEST(ContainersLibrary, MakersTakeAnyArguments) {
    ContainersLibrary library;
    const ScriptValue containers = library.make_value();
    struct Case {
        const char* name;
        ArgumentList arguments;
        const char* type;
        const char* contents;  // joined elements, or the bit field's set flags
    };
    const Case cases[] = {
        {"Vector", {}, "<ScriptVector>", ""},
        {"Vector", {num(1), str("a"), num(2)}, "<ScriptVector>", "1,a,2"},
        {"Range", {}, "<ScriptVector>", ""},
        {"Range", {num(1)}, "<ScriptVector>", ""},
        {"Range", {num(1), num(3)}, "<ScriptVector>", "1,2,3"},
        {"Range", {num(1), num(3), num(1)}, "<ScriptVector>", "1,2,3"},
        {"Range", {num(0), num(1), num(0.5f)}, "<ScriptVector>", "0,0.5,1"},
        {"Range", {num(1), num(3), num(1), num(9)}, "<ScriptVector>", ""},
        {"List", {}, "<ScriptList>", ""},
        {"List", {num(1), num(2)}, "<ScriptList>", "1,2"},
        {"Map", {}, "<ScriptMap>", ""},
        {"Map", {str("k"), num(1), str("k"), num(2)}, "<ScriptMap>", "k=2"},
        {"Bitfield", {}, "<ScriptBitField>", ""},
        {"Bitfield", {num(33)}, "<ScriptBitField>", "1"},
        {"Bitfield", {num(2.9f)}, "<ScriptBitField>", "2"},
        {"Bitfield", {num(-1)}, "<ScriptBitField>", "31"},
        {"callback_handler", {}, "<ScriptTCList>", ""},
        {"CallbackHandler", {num(5)}, "<ScriptTCList>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptValue made = call(containers, c.name, c.arguments);
        EXPECT_EQ(made.type_name(), c.type);
        if (std::string(c.type) == "<ScriptBitField>") {
            EXPECT_EQ(iterated(call(made, "iterator")), c.contents);
        } else if (std::string(c.type) == "<ScriptTCList>") {
            EXPECT_EQ(native_or_null<ScriptTCList>(made)->time(), 0.0f);
            EXPECT_TRUE(native_or_null<ScriptTCList>(made)->script_owned());
        } else {
            EXPECT_EQ(joined(made), c.contents);
        }
    }
    EXPECT_EQ(error_text([&] {
                  call(containers, "Range", {num(0), num(1), num(0)});
              }),
              "ScriptVector.set_range: the step must be above 0, not 0 (in ContainersLibrary.Range)");
    // A key without its value is a slip in the list, not a key of void.
    EXPECT_EQ(error_text([&] {
                  call(containers, "Map", {str("k"), num(1), str("odd")});
              }),
              "Map takes its arguments in pairs of key and value, 3 given: the key odd has no value");
    EXPECT_EQ(error_text([&] { call(containers, "Map", {num(1)}); }),
              "Map takes its arguments in pairs of key and value, 1 given: the key 1 has no value");
}

TEST(ContainersLibrary, MadeObjectsBelongToTheScripts) {
    ContainersLibrary library;
    const std::size_t vectors = InstanceList<ScriptVector>::count();
    {
        const ScriptValue vector = call(library.make_value(), "Vector", {num(1)});
        EXPECT_EQ(InstanceList<ScriptVector>::count(), vectors + 1);
        const ScriptValue handler = call(library.make_value(), "callback_handler");
        call(handler, "add", {vector, num(1)});
    }
    EXPECT_EQ(InstanceList<ScriptVector>::count(), vectors);
}

TEST(ContainersLibrary, BothGlobalNamesReachTheSameObject) {
    ContainersLibrary library;
    CombinedLibrary global;
    global.add_library("C_Containers", &library);
    global.add_library("Containers", &library);
    const ScriptValue by_one = global.get_member(idstring("C_Containers.Vector"));
    const ScriptValue by_other = global.get_member(idstring("Containers.Vector"));
    EXPECT_TRUE(by_one.equals(by_other).to_bool());
    EXPECT_EQ(by_one.type_name(), "<ContainersLibrary>.<member(...):ScriptVector>");
    EXPECT_EQ(global.library("C_Containers"), global.library("Containers"));
}

TEST(ScriptUtility, SplitString) {
    ScriptUtility utility;
    const ScriptValue value = utility.make_value();
    struct Case {
        const char* text;
        const char* separator;
        const char* pieces;  // joined by '|'
        std::size_t count;
    };
    const Case cases[] = {
        {"a,,b", ",", "a|b", 2}, {"abc", ",", "abc", 1}, {"", ",", "", 0}, {"xabyabz", "ab", "x|y|z", 3},
        {",a,", ",", "a", 1},    {"a,b", "", "a,b", 1},  // an empty separator splits nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.separator);
        const ScriptValue pieces = call(value, "split_string", {str(c.text), str(c.separator)});
        const ScriptVector* const vector = pieces.to_script_vector();
        ASSERT_NE(vector, nullptr);
        EXPECT_TRUE(vector->script_owned());
        EXPECT_EQ(vector->elements().size(), c.count);
        std::string text;
        for (const ScriptValue& piece : vector->elements())
            text += (text.empty() ? "" : "|") + piece.to_string();
        EXPECT_EQ(text, c.pieces);
    }
    EXPECT_EQ(error_text([&] { call(value, "split_string", {str("a")}); }),
              "To few arguments to: <ScriptUtility>.<member(string, string):ScriptVector> "
              "(ScriptUtility.split_string "
              "takes 2 arguments, 1 given)");
}

}  // namespace
}  // namespace kvr::script

namespace kvr::script {
namespace {

// A compiled script reaches the library through either global name and
// walks what it made with for.
TEST(ContainersLibrary, CompiledScriptUsesIt) {
    const char* const source =
        "import Containers; import C_Containers;\n"
        "sum() { object total := 0; for (x in Containers.Range(1, 4)) { total := total + x; } return total; "
        "}\n"
        "keys() { object text := \"\"; object m := C_Containers.Map(\"b\", 2, \"a\", 1);\n"
        "  for (k, v in m) { text := text + k + v; } return text; }\n";
    test::Compilation compilation(source);
    ASSERT_TRUE(compilation.generated) << compilation.errors();
    ContainersLibrary library;
    CombinedLibrary global;
    global.add_library("C_Containers", &library);
    global.add_library("Containers", &library);
    CodeBytes code = compilation.generator.code();
    ScriptVM machine(&global);
    machine.start(code.data(), static_cast<std::uint32_t>(code.size()));
    EXPECT_EQ(machine.call_function(idstring("sum"), {}).to_string(), "10");
    EXPECT_EQ(machine.call_function(idstring("keys"), {}).to_string(), "a1b2");
}

}  // namespace
}  // namespace kvr::script
