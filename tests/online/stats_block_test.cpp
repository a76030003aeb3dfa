#include "online/stats_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/object_handle_table.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::ScriptList;
using script::ScriptMap;
using script::ScriptValue;
using script::ScriptVector;
using script::idstring;
using script::test::error_text;
using script::test::num;
using script::test::str;

// The texts of a container value's elements, joined by ",".
std::string elements(const ScriptValue& value) {
    std::string text;
    const auto add = [&](const ScriptValue& element) { text += (text.empty() ? "" : ",") + element.to_string(); };
    if (const ScriptList* list = script::to_native<ScriptList>(value)) {
        for (const ScriptValue& element : list->nodes()) add(element);
    }
    return text;
}

ScriptValue script_list(std::initializer_list<ScriptValue> values, bool script_owned) {
    return ScriptValue::from_object(new ScriptList(script::ArgumentList(values), script_owned));
}

// A block with one value of each kind, locked.
StatsBlock seven_kinds() {
    StatsBlock block;
    block.set_name(idstring("all"));
    block.add_value(idstring("n"), StatsBlock::kind_number);
    block.add_value(idstring("s"), StatsBlock::kind_string);
    block.add_value(idstring("b"), StatsBlock::kind_boolean);
    block.add_value(idstring("o"), StatsBlock::kind_object);
    block.add_value(idstring("l"), StatsBlock::kind_list);
    block.add_value(idstring("v"), StatsBlock::kind_vector);
    block.add_value(idstring("m"), StatsBlock::kind_map);
    block.register_members();
    return block;
}

TEST(StatsBlock, EachKind) {
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* initial_type;  // type name of the initial value
        const char* initial;       // its text
        std::function<ScriptValue()> make;  // a value of the kind to store
        const char* stored;                 // what reading gives afterwards
        bool copy_compares_equal;           // a copy of the block holds an equal value
    };
    const Case cases[] = {
        {"n", StatsBlock::kind_number, "<number>", "0", [] { return num(2.5f); }, "2.5", true},
        {"s", StatsBlock::kind_string, "<string>", "", [] { return str("alpha"); }, "alpha", true},
        {"b", StatsBlock::kind_boolean, "<boolean>", "false", [] { return ScriptValue::from_bool(true); }, "true",
         true},
        {"o", StatsBlock::kind_object, "<void>", "", [] { return str("kept"); }, "kept", true},
        {"l", StatsBlock::kind_list, "<ScriptList>", "", [] { return script_list({num(1), num(2)}, true); },
         "1,2", false},
        {"v", StatsBlock::kind_vector, "<ScriptVector>", "",
         [] { return ScriptValue::from_object(new ScriptVector({num(3)}, true)); }, "", false},
        {"m", StatsBlock::kind_map, "<ScriptMap>", "",
         [] { return ScriptValue::from_object(new ScriptMap({str("k"), num(4)}, true)); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsBlock block;
        block.add_value(idstring("first"), StatsBlock::kind_number);
        const std::int32_t index = block.add_value(idstring(c.name), c.kind);
        ASSERT_EQ(index, 1);
        block.register_members();

        // Default.
        EXPECT_EQ(block.value_type_at(index), c.kind);
        EXPECT_EQ(block.name_at(index), idstring(c.name));
        EXPECT_EQ(block.get_value(index).type_name(), c.initial_type);
        if (c.kind <= StatsBlock::kind_object) {
            EXPECT_EQ(block.get_value(index).to_string(), c.initial);
        }
        EXPECT_EQ(block.find_value(idstring(c.name)), index);
        EXPECT_EQ(block.find_value_of_kind(idstring(c.name), c.kind), index);
        EXPECT_EQ(block.find_value_of_kind(idstring(c.name), (c.kind + 1) % 7), -1);
        EXPECT_EQ(block.value_data_at(index) != nullptr, c.kind <= StatsBlock::kind_boolean);

        // Set, get by index and by name.
        block.set_value(index, c.make());
        const ScriptValue read = block.get_value(index);
        if (c.kind == StatsBlock::kind_list) {
            EXPECT_EQ(elements(read), c.stored);
            EXPECT_FALSE(script::to_native<ScriptList>(read)->script_owned());
        } else if (c.kind == StatsBlock::kind_vector) {
            EXPECT_EQ(script::to_native<ScriptVector>(read)->elements().size(), 1u);
            EXPECT_FALSE(script::to_native<ScriptVector>(read)->script_owned());
        } else if (c.kind == StatsBlock::kind_map) {
            EXPECT_EQ(script::to_native<ScriptMap>(read)->get(str("k")).to_number(), 4.0f);
            EXPECT_FALSE(script::to_native<ScriptMap>(read)->script_owned());
        } else {
            EXPECT_EQ(read.to_string(), c.stored);
            EXPECT_EQ(block.get_string_at(index), c.stored);
        }
        EXPECT_EQ(block.get_value(block.find_value(idstring(c.name))).type_name(), read.type_name());

        // Copy and compare.
        const StatsBlock copy(block);
        EXPECT_EQ(copy.value_count(), 2);
        EXPECT_EQ(&copy.layout(), &block.layout());
        EXPECT_EQ(block.layout().use_count, 2);
        EXPECT_EQ(copy.compare(block), c.copy_compares_equal);
        EXPECT_TRUE(block.compare(block));
        if (c.kind >= StatsBlock::kind_list) {
            // The copy holds a container of its own with the same elements.
            EXPECT_NE(copy.get_value(index).payload(), read.payload());
            EXPECT_EQ(copy.get_value(index).type_name(), c.initial_type);
            if (c.kind == StatsBlock::kind_list) {
                EXPECT_EQ(elements(copy.get_value(index)), "1,2");
            }
        } else {
            EXPECT_EQ(copy.get_value(index).to_string(), c.stored);
            StatsBlock changed(block);
            changed.set_value(index, c.kind == StatsBlock::kind_boolean ? ScriptValue::from_bool(false) : num(9));
            EXPECT_FALSE(changed.compare(block));
        }
    }
}

TEST(StatsBlock, SettersConvertThroughScriptValues) {
    StatsBlock block = seven_kinds();
    block.set_number_at(1, 3.0f);
    EXPECT_EQ(block.get_string_at(1), "3");
    block.set_string_at(2, "x");
    EXPECT_TRUE(block.get_bool_at(2));
    block.set_string_at(0, "12.5");
    EXPECT_EQ(block.get_number_at(0), 12.5f);
    block.set_value(0, str("7"));
    EXPECT_EQ(block.get_number(idstring("n")), 7.0f);
    block.set_int_at(0, 4);
    block.assign_string_at(1, "text");
    block.set_text_at(2, nullptr);
    EXPECT_EQ(*block.find_number(idstring("n")), 4.0f);
    EXPECT_EQ(*block.find_string(idstring("s")), "text");
    EXPECT_FALSE(*block.find_bool(idstring("b")));
    block.assign_bool_at(2, true);
    EXPECT_TRUE(block.get_bool(idstring("b")));
    block.set_number_at(3, 5.0f);  // an object keeps the number value itself
    EXPECT_EQ(block.get_value(3).type_name(), "<number>");
    EXPECT_EQ(block.get_number_at(3), 5.0f);

    // Typed lookups refuse the other kinds.
    EXPECT_EQ(block.find_number(idstring("s")), nullptr);
    EXPECT_EQ(block.find_bool(idstring("n")), nullptr);
    EXPECT_EQ(block.find_string(idstring("missing")), nullptr);
    EXPECT_EQ(block.get_number(idstring("s")), -1.0f);
    EXPECT_FALSE(block.get_bool(idstring("n")));
    EXPECT_EQ(block.get_string(idstring("b")), "");
}

TEST(StatsBlock, ContainersRefuseOtherValues) {
    StatsBlock block = seven_kinds();
    block.set_value(4, script_list({num(1)}, false));
    EXPECT_EQ(error_text([&] { block.set_value(4, num(2)); }),
              "Value is not of type <ScriptList> it is of type <number>");
    EXPECT_EQ(error_text([&] { block.set_value(5, str("x")); }),
              "Value is not of type <ScriptVector> it is of type <string>");
    EXPECT_EQ(error_text([&] { block.set_value(6, script_list({}, true)); }),
              "Value is not of type <ScriptMap> it is of type <ScriptList>");
    block.set_value(4, ScriptValue());
    EXPECT_EQ(elements(block.get_value(4)), "1");

    // The block keeps a copy: the script's list changes and goes alone.
    ScriptValue mine = script_list({num(5)}, true);
    block.set_value(4, mine);
    script::to_native<ScriptList>(mine)->push_back(num(6));
    mine = ScriptValue();
    EXPECT_EQ(elements(block.get_value(4)), "5");

    // Its own list assigned to itself survives; a script's reference to a
    // list sees it destroyed once the block is gone.
    ScriptValue own = block.get_value(4);
    block.set_value(4, own);
    EXPECT_EQ(elements(block.get_value(4)), "5");
    own = block.get_value(4);
    {
        StatsBlock gone(block);
        own = gone.get_value(4);
    }
    EXPECT_FALSE(own.to_bool());
}

TEST(StatsBlock, EmptyBlockAndInvalidIndices) {
    StatsBlock empty;
    EXPECT_EQ(empty.value_count(), 0);
    EXPECT_EQ(empty.find_value(idstring("x")), -1);
    EXPECT_EQ(empty.name_at(0), idstring("error"));
    EXPECT_EQ(empty.value_type_at(0), 8);
    std::unique_ptr<ScriptMap> map(empty.get_values_as_map());
    EXPECT_EQ(map->size(), 0);
    EXPECT_TRUE(map->script_owned());
    EXPECT_TRUE(empty.compare(StatsBlock()));
    EXPECT_EQ(empty.add_value(idstring("x"), 7), -1);
    EXPECT_EQ(empty.add_value(idstring("x"), -1), -1);

    StatsBlock block = seven_kinds();
    for (std::int32_t index : {-1, 7}) {
        EXPECT_EQ(block.get_number_at(index), -1.0f);
        EXPECT_FALSE(block.get_bool_at(index));
        EXPECT_EQ(block.get_string_at(index), "");
        EXPECT_TRUE(block.get_value(index).is_void());
        EXPECT_EQ(block.value_data_at(index), nullptr);
        EXPECT_EQ(block.value_type_at(index), 8);
        block.set_number_at(index, 1.0f);
        block.set_int_at(index, 1);
        block.set_bool_at(index, true);
        block.set_string_at(index, "x");
        block.set_text_at(index, "x");
        block.assign_number_at(index, 1.0f);
        block.assign_bool_at(index, true);
        block.assign_string_at(index, "x");
        block.set_value(index, num(1));
        block.set_value_from_script(index, num(1));
    }
    EXPECT_EQ(block.value_count(), 7);
    EXPECT_EQ(block.get_number_at(0), 0.0f);
    EXPECT_EQ(block.get_string_at(1), "");
    EXPECT_FALSE(block.get_bool_at(2));
}

TEST(StatsBlock, WriteProtection) {
    StatsBlock block = seven_kinds();
    block.set_write_protected(true);
    block.set_value(0, num(1));
    block.set_value_from_script(0, num(1));
    EXPECT_EQ(block.get_number_at(0), 0.0f);
    block.set_number_at(0, 2.0f);
    EXPECT_EQ(block.get_number_at(0), 2.0f);

    StatsBlock source = seven_kinds();
    source.set_number_at(0, 3.0f);
    block.assign(source);
    EXPECT_EQ(block.get_number_at(0), 3.0f);

    const StatsBlock copy(block);
    EXPECT_TRUE(copy.write_protected());
    std::unique_ptr<StatsBlock> made(block.make_new());
    EXPECT_TRUE(made->write_protected());
    EXPECT_FALSE(made->script_owned());
    EXPECT_EQ(&made->layout(), &block.layout());
}

TEST(StatsBlock, FindValueUsesTheMemberTableFromSixValues) {
    StatsBlock block;
    for (const char* name : {"a", "b", "c", "d", "e"}) block.add_value(idstring(name), StatsBlock::kind_number);
    EXPECT_EQ(block.find_value(idstring("e")), 4);  // five: scanned
    block.add_value(idstring("f"), StatsBlock::kind_number);
    EXPECT_EQ(block.find_value(idstring("a")), -1);  // six, not locked
    EXPECT_TRUE(block.layout().members.size() == 0);
    block.register_members();
    EXPECT_TRUE(block.locked());
    EXPECT_EQ(block.find_value(idstring("a")), 0);
    EXPECT_EQ(block.find_value(idstring("f")), 5);
    EXPECT_EQ(block.find_value(idstring("compare")), -1);  // a method
    EXPECT_EQ(block.find_value(idstring("zz")), -1);

    EXPECT_EQ(block.add_value(idstring("g"), StatsBlock::kind_number), -1);
    StatsBlock copy(block);
    EXPECT_EQ(copy.add_value(idstring("g"), StatsBlock::kind_number), -1);
    EXPECT_EQ(copy.value_count(), 6);
    EXPECT_EQ(copy.find_value(idstring("c")), 2);
    block.register_members();  // nothing more
    EXPECT_EQ(block.layout().members.size(), 6u + 9u);
}

TEST(StatsBlock, AssignStopsAtTheFirstDifference) {
    const auto make = [](const char* third) {
        StatsBlock block;
        block.add_value(idstring("x"), StatsBlock::kind_number);
        block.add_value(idstring("y"), StatsBlock::kind_string);
        block.add_value(idstring(third), StatsBlock::kind_number);
        block.add_value(idstring("w"), StatsBlock::kind_number);
        return block;
    };
    StatsBlock target = make("z");
    StatsBlock source = make("other");
    for (std::int32_t i : {0, 2, 3}) source.set_number_at(i, 5.0f);
    source.set_string_at(1, "s");
    target.assign(source);
    EXPECT_EQ(target.get_number_at(0), 5.0f);
    EXPECT_EQ(target.get_string_at(1), "s");
    EXPECT_EQ(target.get_number_at(2), 0.0f);
    EXPECT_EQ(target.get_number_at(3), 0.0f);
    EXPECT_FALSE(target.compare(source));

    // Different counts: nothing.
    StatsBlock shorter;
    shorter.add_value(idstring("x"), StatsBlock::kind_number);
    shorter.set_number_at(0, 8.0f);
    target.assign(shorter);
    EXPECT_EQ(target.get_number_at(0), 5.0f);
    EXPECT_FALSE(target.compare(shorter));
}

TEST(StatsBlock, CopyFromTakesTheOtherLayout) {
    StatsBlock first;
    first.set_name(idstring("first"));
    first.add_value(idstring("hp"), StatsBlock::kind_number);
    first.register_members();
    StatsBlock second;
    second.set_name(idstring("second"));
    second.add_value(idstring("ammo"), StatsBlock::kind_number);
    second.add_value(idstring("clip"), StatsBlock::kind_string);
    second.register_members();
    second.set_number_at(0, 30.0f);
    second.set_write_protected(true);

    StatsBlock block(first);
    block.set_script_owned(true);
    EXPECT_EQ(first.layout().use_count, 2);
    block.copy_from(second);
    EXPECT_EQ(first.layout().use_count, 1);
    EXPECT_EQ(second.layout().use_count, 2);
    EXPECT_EQ(block.name(), idstring("second"));
    EXPECT_EQ(block.find_value(idstring("ammo")), 0);
    EXPECT_EQ(block.find_value(idstring("hp")), -1);
    EXPECT_EQ(block.get_number_at(0), 30.0f);
    EXPECT_TRUE(block.write_protected());
    EXPECT_TRUE(block.script_owned());
    EXPECT_TRUE(block.has_member(idstring("clip")));
    EXPECT_FALSE(block.has_member(idstring("hp")));
    block.copy_from(block);
    EXPECT_EQ(block.value_count(), 2);
    block.set_script_owned(false);
}

TEST(StatsBlock, MapsOfValues) {
    StatsBlock block = seven_kinds();
    block.set_number_at(0, 1.0f);
    block.set_string_at(1, "one");
    ScriptValue map = ScriptValue::from_object(block.get_values_as_map());
    ScriptMap* entries = script::to_native<ScriptMap>(map);
    ASSERT_EQ(entries->size(), 7);
    EXPECT_EQ(entries->get(str("n")).to_number(), 1.0f);
    EXPECT_EQ(entries->get(str("s")).to_string(), "one");
    EXPECT_EQ(entries->get(str("l")).payload(), block.get_value(4).payload());  // the block's own list

    StatsBlock other = seven_kinds();
    entries->insert(str("unknown"), num(3));
    other.set_values_from_map(*entries);
    EXPECT_EQ(other.get_number_at(0), 1.0f);
    EXPECT_EQ(other.get_string_at(1), "one");

    // The block's own map as the source, naming itself: the write replaces
    // the map being read.
    ScriptMap* const own = script::to_native<ScriptMap>(other.get_value(6));
    own->insert(str("m"), other.get_value(6));
    other.set_values_from_map(*own);
    EXPECT_NE(script::to_native<ScriptMap>(other.get_value(6)), own);
    EXPECT_EQ(script::to_native<ScriptMap>(other.get_value(6))->size(), 1);
}

TEST(StatsBlock, ObjectModel) {
    StatsBlock block;
    block.set_name(idstring("soldier"));
    EXPECT_EQ(block.type_id(), 0x185328d0u);
    EXPECT_TRUE(block.is_kind_of(0x185328d0));
    EXPECT_TRUE(block.is_kind_of(0x2eb43c77));
    EXPECT_TRUE(block.is_kind_of(0x63be3013));
    EXPECT_FALSE(block.is_kind_of(0x178220ef));
    EXPECT_TRUE(block.is_a(0x2eb43c77));
    EXPECT_EQ(block.cast_to(0x185328d0), static_cast<script::ScriptInterface*>(&block));
    EXPECT_EQ(block.cast_to(0x2eb43c77), nullptr);
    EXPECT_EQ(block.clone(), nullptr);
    EXPECT_EQ(block.description(), "<Statsblock:soldier>");
    EXPECT_EQ(StatsBlock().description(), "<Statsblock:>");

    const ScriptValue value = block.make_value();
    EXPECT_EQ(script::to_native<StatsBlock>(value), &block);
    EXPECT_EQ(value.type_name(), "<Statsblock:soldier>");
}

TEST(StatsBlock, ScriptOwnedBlocksGoWithTheirLastValue) {
    auto* const block = new StatsBlock;
    block->set_script_owned(true);
    ScriptValue value = block->make_value();
    const std::int32_t handle = block->handle();
    ScriptValue second = value;
    value = ScriptValue();
    EXPECT_EQ(script::ObjectHandleTable::instance().object(handle), block);
    second = ScriptValue();  // deletes the block (the sanitizer build sees a leak otherwise)

    StatsBlock kept;
    ScriptValue kept_value = kept.make_value();
    kept_value = ScriptValue();
    EXPECT_EQ(kept.handle(), -1);

    // Deleted by native code while an object value holds its only script
    // reference: dropping that value must not delete it a second time.
    auto* const holds_itself = new StatsBlock;
    holds_itself->set_script_owned(true);
    holds_itself->add_value(idstring("self"), StatsBlock::kind_object);
    holds_itself->set_value(0, holds_itself->make_value());
    delete holds_itself;
}

// A member value outlives its block and the block's layout.
TEST(StatsBlock, MemberValuesOutliveTheLayout) {
    ScriptValue method;
    ScriptValue property;
    {
        StatsBlock block;
        block.set_name(idstring("gone"));
        block.add_value(idstring("hp"), StatsBlock::kind_number);
        block.register_members();
        method = block.make_value().get_member(idstring("make_new"), true);
        property = block.make_value().get_member(idstring("hp"), true);
    }
    script::ArgumentList none;
    EXPECT_EQ(error_text([&] { method.call(none); }), "Object already destroyed");
    EXPECT_TRUE(property.get_value().is_void());
    EXPECT_EQ(error_text([&] { property.assign(num(1)); }), "Object already destroyed");
    EXPECT_EQ(method.type_name(), "<destroyed c++ class>.<member():StatsBlock>");
    method = ScriptValue();
    property = ScriptValue();
}

}  // namespace
}  // namespace kvr
