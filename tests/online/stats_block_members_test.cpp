// The script members of stats blocks: the properties of a locked layout and
// the nine methods, from native calls and from a compiled script.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "online/stats_block.h"
#include "script/language/compiler/compile_support.h"
#include "script/language/script_vm.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/member_conversion.h"
#include "script/member_factory.h"
#include "script/object_handle_table.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptMap;
using script::ScriptValue;
using script::idstring;
using script::test::error_text;
using script::test::num;
using script::test::str;

ScriptValue call(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}

// The template of the tests: hp (number), alive (boolean), callsign
// (string), gear (list), locked.
StatsBlock soldier() {
    StatsBlock block;
    block.set_name(idstring("soldier"));
    block.add_value(idstring("hp"), StatsBlock::kind_number);
    block.add_value(idstring("alive"), StatsBlock::kind_boolean);
    block.add_value(idstring("callsign"), StatsBlock::kind_string);
    block.add_value(idstring("gear"), StatsBlock::kind_list);
    block.register_members();
    block.set_number_at(0, 100.0f);
    block.set_bool_at(1, true);
    return block;
}

TEST(StatsBlockMembers, OnePropertyPerValueThenTheNineMethods) {
    const StatsBlock block = soldier();
    const script::MemberSet& members = block.layout().members;
    std::string names;
    for (std::size_t i = 0; i < members.size(); ++i) names += members.entry(i).id.text() + " ";
    EXPECT_EQ(names,
              "hp alive callsign gear assign compare make_new write_protected find_value get_value set_value "
              "get_values_as_map set_values_from_map ");
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(members.entry(static_cast<std::size_t>(i)).factory->member_id(), i);
    EXPECT_EQ(members.entry(4).factory->member_id(), -1);

    // An unlocked layout has no members; the copies of a locked one share them.
    StatsBlock open;
    open.add_value(idstring("hp"), StatsBlock::kind_number);
    EXPECT_FALSE(open.has_member(idstring("hp")));
    EXPECT_FALSE(open.has_member(idstring("get_value")));
    StatsBlock copy(block);
    EXPECT_EQ(&copy.member_set(), &block.layout().members);
}

TEST(StatsBlockMembers, Signatures) {
    StatsBlock block = soldier();
    const ScriptValue value = block.make_value();
    struct Case {
        const char* member;
        const char* type;
    };
    const Case cases[] = {
        {"hp", "<Statsblock:soldier>.<member>"},
        {"assign", "<Statsblock:soldier>.<member(object)>"},
        {"compare", "<Statsblock:soldier>.<member(object):object>"},
        {"make_new", "<Statsblock:soldier>.<member():StatsBlock>"},
        {"write_protected", "<Statsblock:soldier>.<member():object>"},
        {"find_value", "<Statsblock:soldier>.<member(object):number>"},
        {"get_value", "<Statsblock:soldier>.<member(number):object>"},
        {"set_value", "<Statsblock:soldier>.<member(number, object)>"},
        {"get_values_as_map", "<Statsblock:soldier>.<member():ScriptMap>"},
        {"set_values_from_map", "<Statsblock:soldier>.<member(ScriptMap)>"},
    };
    for (const Case& c : cases) EXPECT_EQ(value.get_member(idstring(c.member), true).type_name(), c.type) << c.member;
    EXPECT_EQ(error_text([&] { call(value, "get_value"); }),
              "To few arguments to: <Statsblock:soldier>.<member(number):object> "
              "(Statsblock:soldier.get_value takes 1 "
              "argument, 0 given)");
}

TEST(StatsBlockMembers, Methods) {
    StatsBlock block = soldier();
    const ScriptValue value = block.make_value();
    EXPECT_EQ(call(value, "find_value", {str("alive")}).to_number(), 1.0f);
    EXPECT_EQ(call(value, "find_value", {str("nothing")}).to_number(), -1.0f);
    EXPECT_EQ(call(value, "get_value", {num(1.9f)}).to_string(), "true");
    EXPECT_EQ(call(value, "get_value", {num(-0.5f)}).to_number(), 100.0f);
    EXPECT_TRUE(call(value, "get_value", {num(9)}).is_void());
    // Indices no value has, however the number would wrap or round; not a
    // number is a script error.
    for (const float index : {std::nanf(""), INFINITY, -INFINITY, 4294967296.0f, 4294967298.0f, -4294967296.0f,
                              std::numeric_limits<float>::max(), -1.0f}) {
        ScriptValue got;
        const std::string refused = error_text([&] { got = call(value, "get_value", {num(index)}); });
        EXPECT_EQ(refused, std::isnan(index) ? "Not a number where an integer is expected (Statsblock:soldier.get_value: "
                                               "argument 1, a number)"
                                             : "no error")
            << index;
        EXPECT_TRUE(got.is_void()) << index;
        error_text([&] { call(value, "set_value", {num(index), num(1)}); });
        EXPECT_EQ(block.get_number_at(0), 100.0f) << index;
        EXPECT_TRUE(block.get_bool_at(1)) << index;
    }
    call(value, "set_value", {num(2), str("bravo")});
    call(value, "set_value", {num(9), str("ignored")});
    EXPECT_EQ(block.get_string_at(2), "bravo");
    EXPECT_FALSE(call(value, "write_protected").to_bool());

    // compare and assign take blocks only.
    for (const char* member : {"compare", "assign"}) {
        const std::string where = std::string(" (Statsblock:soldier.") + member + ": argument 1, an object)";
        EXPECT_EQ(error_text([&] { call(value, member, {ScriptValue()}); }),
                  "Value is not of type <StatsBlock> it is of type <void>" + where);
        EXPECT_EQ(error_text([&] { call(value, member, {num(1)}); }),
                  "Value is not of type <StatsBlock> it is of type <number>" + where);
    }
    StatsBlock other = soldier();
    EXPECT_FALSE(call(value, "compare", {other.make_value()}).to_bool());  // the lists differ
    EXPECT_TRUE(call(value, "compare", {value}).to_bool());
    other.set_number_at(0, 5.0f);
    other.set_write_protected(true);
    call(other.make_value(), "assign", {value});  // assign ignores the protection
    EXPECT_EQ(other.get_number_at(0), 100.0f);
    call(other.make_value(), "set_value", {num(0), num(7)});
    EXPECT_EQ(other.get_number_at(0), 100.0f);

    // make_new: a copy that belongs to the scripts.
    const std::int32_t live = script::ObjectHandleTable::instance().live();
    ScriptValue made = call(other.make_value(), "make_new");
    StatsBlock* const copy = script::to_native<StatsBlock>(made);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->script_owned());
    EXPECT_TRUE(call(made, "write_protected").to_bool());
    EXPECT_EQ(copy->get_number_at(0), 100.0f);
    made = ScriptValue();  // deletes the copy
    EXPECT_EQ(script::ObjectHandleTable::instance().live(), live);

    // Maps.
    ScriptValue map = call(value, "get_values_as_map");
    ScriptMap* const entries = script::to_native<ScriptMap>(map);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->size(), 4);
    EXPECT_EQ(entries->get(str("callsign")).to_string(), "bravo");
    entries->insert(str("hp"), num(42));
    entries->insert(str("nothing"), num(1));
    StatsBlock target = soldier();
    call(target.make_value(), "set_values_from_map", {map});
    EXPECT_EQ(target.get_number_at(0), 42.0f);
    EXPECT_EQ(target.get_string_at(2), "bravo");
    call(target.make_value(), "set_values_from_map", {ScriptValue()});
    EXPECT_EQ(error_text([&] { call(target.make_value(), "set_values_from_map", {num(1)}); }),
              "Value is not of type <ScriptMap> it is of type <number> (Statsblock:soldier.set_values_from_map: argument 1, a ScriptMap)");
}

// Numbers, strings and booleans take any script value by its conversion;
// only the containers refuse what is not theirs.
TEST(StatsBlockMembers, ScalarsConvertAndContainersRefuse) {
    StatsBlock block = soldier();
    const ScriptValue value = block.make_value();
    struct Converted {
        const char* member;
        ScriptValue written;
        const char* stored;  // as text
    };
    const Converted converted[] = {
        {"hp", str("7"), "7"},
        {"hp", ScriptValue::from_bool(true), "1"},
        {"alive", num(0), "false"},
        {"alive", num(1), "true"},
        {"callsign", num(3), "3"},
    };
    for (const Converted& c : converted) {
        SCOPED_TRACE(c.member);
        const std::int32_t index = block.find_value(idstring(c.member));
        value.get_member(idstring(c.member), true).assign(c.written);
        EXPECT_EQ(block.get_value(index).to_string(), c.stored);
        call(value, "set_value", {num(static_cast<float>(index)), c.written});
        EXPECT_EQ(block.get_value(index).to_string(), c.stored);
    }
    EXPECT_EQ(block.get_number_at(0), 1.0f);

    const ScriptValue list = ScriptValue::from_object(new script::ScriptList(ArgumentList{num(1)}, true));
    struct Refused {
        ScriptValue written;
        const char* error;
    };
    const Refused refused[] = {
        {num(3), "Value is not of type <ScriptList> it is of type <number>"},
        {ScriptValue(), "Value is not of type <ScriptList> it is of type <void>"},
    };
    const std::int32_t gear = block.find_value(idstring("gear"));
    for (const Refused& c : refused) {
        const ScriptValue before = block.get_value(gear);
        EXPECT_EQ(error_text([&] { value.get_member(idstring("gear"), true).assign(c.written); }), c.error);
        EXPECT_EQ(error_text([&] { call(value, "set_value", {num(static_cast<float>(gear)), c.written}); }),
                  c.error + std::string(" (in Statsblock:soldier.set_value)"));
        EXPECT_TRUE(block.get_value(gear).equals(before).to_bool());
    }
    value.get_member(idstring("gear"), true).assign(list);
    EXPECT_EQ(script::to_native<script::ScriptList>(block.get_value(3))->size(), 1);

    // A map with one wrong entry writes none of them.
    ScriptValue map = ScriptValue::from_object(
        new ScriptMap(ArgumentList{str("hp"), num(2), str("callsign"), num(5), str("gear"), num(2)}, true));
    EXPECT_EQ(error_text([&] { call(value, "set_values_from_map", {map}); }),
              "Value is not of type <ScriptList> it is of type <number> (in Statsblock:soldier.set_values_from_map)");
    EXPECT_EQ(block.get_number_at(0), 1.0f);
    EXPECT_EQ(block.get_string_at(2), "3");
    map = ScriptValue::from_object(new ScriptMap(ArgumentList{str("hp"), str("12.5"), str("callsign"), num(5)}, true));
    call(value, "set_values_from_map", {map});
    EXPECT_EQ(block.get_number_at(0), 12.5f);
    EXPECT_EQ(block.get_string_at(2), "5");
}

TEST(StatsBlockMembers, DestroyedBlocks) {
    ScriptValue value;
    ScriptValue hp;
    {
        StatsBlock block = soldier();
        value = block.make_value();
        hp = value.get_member(idstring("hp"), true);
        EXPECT_EQ(hp.get_value().to_number(), 100.0f);
    }
    EXPECT_EQ(error_text([&] { call(value, "make_new"); }),
              "cant find member: make_new in type <destroyed c++class>: the object was deleted");
    EXPECT_TRUE(hp.get_value().is_void());
    EXPECT_EQ(error_text([&] { hp.assign(num(1)); }), "Object already destroyed");
}

// A compiled script reads and writes the values of a block it is handed.
TEST(StatsBlockMembers, FromAScript) {
    const char* const source =
        "read(b) { return \"\" + b.hp + \" \" + b.alive + \" \" + b.find_value(\"alive\"); }\n"
        "write(b, v) { b.hp := v; return b.hp; }\n"
        "rename(b) { b.callsign := \"charlie\"; b.gear.push_back(5); return b.callsign + b.gear.size(); }\n"
        "unknown(b) { return b.armour; }\n"
        "copy(b) { object c := b.make_new(); c.hp := 1; return \"\" + b.compare(c) + c.hp + b.hp; }\n";
    script::test::Compilation compilation(source);
    ASSERT_TRUE(compilation.generated) << compilation.errors();
    script::CodeBytes code = compilation.generator.code();
    script::ScriptVM machine(nullptr);
    machine.start(code.data(), static_cast<std::uint32_t>(code.size()));

    StatsBlock block = soldier();
    const ScriptValue value = block.make_value();
    EXPECT_EQ(machine.call_function(idstring("read"), {value}).to_string(), "100 true 1");
    EXPECT_EQ(machine.call_function(idstring("write"), {value, num(55)}).to_number(), 55.0f);
    EXPECT_EQ(block.get_number_at(0), 55.0f);
    EXPECT_EQ(machine.call_function(idstring("rename"), {value}).to_string(), "charlie1");
    EXPECT_EQ(block.get_string_at(2), "charlie");
    EXPECT_EQ(machine.call_function(idstring("copy"), {value}).to_string(), "false155");

    EXPECT_EQ(machine.call_function(idstring("write"), {value, str("7")}).to_number(), 7.0f);
    EXPECT_EQ(block.get_number_at(0), 7.0f);
    EXPECT_EQ(error_text([&] { machine.call_function(idstring("unknown"), {value}); }),
              "cant find member: armour in type <Statsblock:soldier>");
}

}  // namespace
}  // namespace kvr
