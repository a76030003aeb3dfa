#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "script/libraries/container_test_support.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::function;
using test::Gadget;
using test::joined;
using test::member;
using test::num;
using test::str;

ScriptValue map_of(ArgumentList pairs) { return ScriptValue::from_object(new ScriptMap(pairs, true)); }

// "key=value" per item until the iterator answers void.
std::string items(const ScriptValue& iterator) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        const ScriptValue item = call(iterator, "next");
        if (item.is_void()) break;
        if (!text.empty()) text += ',';
        text +=
            member(item, "key").get_value().to_string() + "=" + member(item, "value").get_value().to_string();
    }
    return text;
}

TEST(ScriptMap, MembersAnswerAndChangeContents) {
    test::check_member_cases(
        [] {
            return map_of({num(2), str("b"), num(1), str("a")});
        },
        {
            {"get", {num(2)}, "b", "1=a,2=b"},
            {"get", {num(3)}, "", "1=a,2=b"},  // no entry is added
            {"size", {}, "2", "1=a,2=b"},
            {"insert", {num(0), str("z")}, "", "0=z,1=a,2=b"},
            {"insert", {num(1), str("y")}, "", "1=y,2=b"},
            {"delete", {num(1)}, "", "2=b"},
            {"delete", {num(7)}, "", "1=a,2=b"},
            {"empty", {}, "false", "1=a,2=b"},
            {"clear", {}, "", ""},
            {"has", {num(2)}, "true", "1=a,2=b"},
            {"has", {str("2")}, "false", "1=a,2=b"},
        });
}

TEST(ScriptMap, CallingAMapIsGet) {
    const ScriptValue map = map_of({str("k"), num(5)});
    ArgumentList key{str("k"), num(99)};
    EXPECT_EQ(map.call(key).to_string(), "5");
    ArgumentList missing{str("q")};
    EXPECT_TRUE(map.call(missing).is_void());
    ArgumentList none;
    EXPECT_EQ(error_text([&] { map.call(none); }), "Calling a ScriptMap needs the key as its argument");
}

TEST(ScriptMap, InsertKeepsTheFirstKeyObject) {
    // 1 and 1.0 are one key; a string "1" is another.
    const ScriptValue map = map_of({});
    call(map, "insert", {num(1), str("first")});
    call(map, "insert", {num(1.0f), str("second")});
    call(map, "insert", {str("1"), str("text")});
    EXPECT_EQ(call(map, "size").to_number(), 2);
    EXPECT_EQ(call(map, "get", {num(1)}).to_string(), "second");
}

TEST(ScriptMap, ContainersAsKeysAreFoundByIdentity) {
    const ScriptValue a = ScriptValue::from_object(new ScriptVector(ArgumentList{num(1)}, true));
    const ScriptValue b = ScriptValue::from_object(new ScriptVector(ArgumentList{num(1)}, true));
    const ScriptValue map = map_of({a, str("a")});
    EXPECT_EQ(call(map, "get", {a}).to_string(), "a");
    EXPECT_TRUE(call(map, "get", {b}).is_void());
}

// Keys order by class first, then by their class's order; the order does
// not depend on the insertion order.
TEST(ScriptMap, OrderAcrossClasses) {
    const ArgumentList keys{
        num(3), str("b"), num(-1), ScriptValue::from_bool(true), str("a"), ScriptValue::from_bool(false),
        num(2)};
    std::string first;
    for (int rotation = 0; rotation < static_cast<int>(keys.size()); ++rotation) {
        const ScriptValue map = map_of({});
        for (std::size_t i = 0; i < keys.size(); ++i) {
            call(map, "insert", {keys[(i + static_cast<std::size_t>(rotation)) % keys.size()], num(0)});
        }
        std::string order;
        for (const auto& [key, value] : map.to_script_map()->entries()) order += key.to_string() + " ";
        if (rotation == 0) first = order;
        EXPECT_EQ(order, first);
    }
    // Within a class: ascending; the classes stay together.
    const auto at = [&](const char* key) { return first.find(std::string(key) + " "); };
    EXPECT_LT(at("-1"), at("2"));
    EXPECT_LT(at("2"), at("3"));
    EXPECT_LT(at("a"), at("b"));
    EXPECT_LT(at("false"), at("true"));
    EXPECT_EQ(at("3") < at("a"), at("-1") < at("b"));
}

TEST(ScriptMap, NaNKeysAreOneKeyAfterEveryNumber) {
    const float nan = std::nanf("");
    const ScriptValue map = map_of({});
    for (float x : {nan, 1.0f, -INFINITY, nan, 0.0f, INFINITY}) call(map, "insert", {num(x), num(x)});
    EXPECT_EQ(joined(map), "-inf=-inf,0=0,1=1,inf=inf,nan=nan");
    EXPECT_TRUE(call(map, "has", {num(nan)}).to_bool());
    call(map, "delete", {num(nan)});
    EXPECT_EQ(call(map, "size").to_number(), 4);
}

TEST(ScriptMap, DestroyedObjectKeysKeepTheirPlace) {
    std::vector<std::unique_ptr<Gadget>> gadgets;
    ArgumentList keys;
    for (int i = 0; i < 8; ++i) {
        gadgets.push_back(std::make_unique<Gadget>());
        keys.push_back(gadgets.back()->make_value());
    }
    const ScriptValue map = map_of({});
    for (std::size_t i = 0; i < keys.size(); ++i) call(map, "insert", {keys[i], num(static_cast<float>(i))});
    // Destroy every other object: the keys stay where they were.
    for (std::size_t i = 0; i < gadgets.size(); i += 2) gadgets[i].reset();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(call(map, "get", {keys[i]}).to_number(), static_cast<float>(i));
    }
    call(map, "insert", {keys[3], str("again")});
    EXPECT_EQ(call(map, "size").to_number(), 8);
    call(map, "delete", {keys[2]});
    EXPECT_FALSE(call(map, "has", {keys[2]}).to_bool());
    EXPECT_EQ(call(map, "size").to_number(), 7);
}

TEST(ScriptMap, IteratorItemsAreCopies) {
    const ScriptValue map = map_of({num(3), str("c"), num(1), str("a"), num(2), str("b")});
    const ScriptValue iterator = call(map, "iterator");
    const ScriptValue first = call(iterator, "next");
    call(map, "delete", {num(1)});
    EXPECT_EQ(member(first, "key").get_value().to_string(), "1");
    EXPECT_EQ(member(first, "value").get_value().to_string(), "a");
    member(first, "key").assign(num(9));
    member(first, "value").assign(num(9));
    EXPECT_EQ(member(first, "key").get_value().to_string(), "1");
    EXPECT_EQ(items(iterator), "2=b,3=c");
    EXPECT_TRUE(call(iterator, "next").is_void());
    EXPECT_EQ(items(call(map_of({}), "iterator")), "");
}

TEST(ScriptMap, IteratorPositionsSurviveRemovals) {
    ScriptValue map = map_of({num(1), num(1), num(2), num(2), num(3), num(3)});
    const ScriptValue iterator = call(map, "iterator");
    call(map, "delete", {num(1)});  // the entry it stands on: moves to 2
    EXPECT_EQ(items(iterator), "2=2,3=3");

    const ScriptValue cleared = call(map, "iterator");
    call(map, "clear");
    call(map, "insert", {num(0), num(0)});
    EXPECT_EQ(items(cleared), "");

    // Keeps its map alive; a native owner's destruction ends it.
    const ScriptValue kept = call(map_of({num(5), num(6)}), "iterator");
    map = ScriptValue();
    EXPECT_EQ(items(kept), "5=6");
    auto native = std::make_unique<ScriptMap>(false);
    native->insert(num(1), num(1));
    const ScriptValue orphan = call(ScriptValue::from_object(native.get()), "iterator");
    native.reset();
    EXPECT_TRUE(call(orphan, "next").is_void());
}

TEST(ScriptMap, DeleteIfAndForEachSurviveChangesByTheirFunction) {
    const ScriptValue map = map_of({num(1), str("a"), num(2), str("b"), num(3), str("c"), num(4), str("d")});
    std::string seen;
    call(map, "delete_if", {function([&](ArgumentList& a) {
             seen += a.at(0).to_string() + a.at(1).to_string() + " ";
             if (a.at(0).to_number() == 1) call(map, "delete", {num(2)});  // the next entry
             if (a.at(0).to_number() == 3) call(map, "delete", {num(3)});  // the visited entry
             return ScriptValue::from_bool(a.at(0).to_number() == 4);
         })});
    EXPECT_EQ(seen, "1a 3c 4d ");
    EXPECT_EQ(joined(map), "1=a");

    const ScriptValue cleared = map_of({num(1), num(1), num(2), num(2)});
    call(cleared, "delete_if", {function([&](ArgumentList&) {
             call(cleared, "clear");
             return ScriptValue::from_bool(true);
         })});
    EXPECT_EQ(joined(cleared), "");

    const ScriptValue snapshot = map_of({num(2), num(0), num(1), num(0)});
    seen.clear();
    call(snapshot, "for_each", {function([&](ArgumentList& a) {
             seen += a.at(0).to_string();
             call(snapshot, "insert", {num(0), num(0)});
             return ScriptValue();
         })});
    EXPECT_EQ(seen, "12");
    EXPECT_EQ(joined(snapshot), "0=0,1=0,2=0");
}

TEST(ScriptMap, ClearFlaggedInstancesBreaksMutualHolding) {
    const std::size_t before = InstanceList<ScriptMap>::count();
    {
        const ScriptValue a = map_of({});
        const ScriptValue b = map_of({str("a"), a});
        call(a, "insert", {str("b"), b});
    }
    EXPECT_EQ(InstanceList<ScriptMap>::count(), before + 2);
    ScriptMap::clear_flagged_instances();
    EXPECT_EQ(InstanceList<ScriptMap>::count(), before);
    EXPECT_EQ(error_text([] { num(1).to_script_map(); }),
              "Value is not of type <ScriptMap> it is of type <number>");
}

}  // namespace
}  // namespace kvr::script
