#include <gtest/gtest.h>

#include <memory>

#include "script/libraries/container_test_support.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::function;
using test::iterated;
using test::joined;
using test::num;

ScriptValue list_of(std::initializer_list<float> xs) {
    ArgumentList values;
    for (float x : xs) values.push_back(num(x));
    return ScriptValue::from_object(new ScriptList(values, true));
}

TEST(ScriptList, MembersAnswerAndChangeContents) {
    test::check_member_cases(
        [] {
            return list_of({1, 2, 3});
        },
        {
            {"insert", {num(0)}, "", "0,1,2,3"},
            {"push_front", {num(0)}, "", "0,1,2,3"},
            {"push_back", {num(4)}, "", "1,2,3,4"},
            {"pop_front", {}, "", "2,3"},
            {"pop_back", {}, "", "1,2"},
            {"front", {}, "1", "1,2,3"},
            {"back", {}, "3", "1,2,3"},
            {"contains", {num(2)}, "true", "1,2,3"},
            {"contains", {num(5)}, "false", "1,2,3"},
            {"empty", {}, "false", "1,2,3"},
            {"clear", {}, "", ""},
            {"size", {}, "3", "1,2,3"},
        });
}

TEST(ScriptList, EndsOfAnEmptyListAndInsertOrder) {
    const ScriptValue list = list_of({});
    call(list, "pop_front");
    call(list, "pop_back");
    EXPECT_TRUE(call(list, "front").is_void());
    EXPECT_TRUE(call(list, "back").is_void());
    EXPECT_TRUE(call(list, "empty").to_bool());
    call(list, "insert", {num(1)});
    call(list, "insert", {num(2)});
    EXPECT_EQ(joined(list), "2,1");
    const ScriptValue copy = call(list, "copy");
    call(copy, "pop_front");
    EXPECT_EQ(joined(list), "2,1");
    EXPECT_EQ(joined(copy), "1");
}

TEST(ScriptList, DeleteIfAndForEach) {
    const ScriptValue list = list_of({1, 2, 3});
    call(list, "delete_if",
         {function([](ArgumentList& a) { return ScriptValue::from_bool(a.at(0).to_number() != 2); })});
    EXPECT_EQ(joined(list), "2");

    const ScriptValue growing = list_of({1, 2});
    std::string seen;
    call(growing, "for_each", {function([&](ArgumentList& a) {
             seen += a.at(0).to_string();
             call(growing, "push_back", {num(5)});
             return ScriptValue();
         })});
    EXPECT_EQ(seen, "12");
    EXPECT_EQ(joined(growing), "1,2,5,5");
}

// The function removes nodes itself; the walk goes on from the node that
// followed, never from a freed one.
TEST(ScriptList, DeleteIfSurvivesRemovalsByItsFunction) {
    struct Case {
        const char* name;
        const char* change;  // member called on the visit of 2
        bool answer;
        const char* contents;
        const char* visited;
    };
    const Case cases[] = {
        {"pop the visited node", "pop_front", false, "3,4", "1,2,3,4"},
        {"pop the visited node, true", "pop_front", true, "4", "1,2,3,4"},
        {"pop the last node", "pop_back", true, "1", "1,2,3"},
        {"clear", "clear", true, "", "1,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptValue list = list_of({1, 2, 3, 4});
        std::string visited;
        call(list, "delete_if", {function([&](ArgumentList& a) {
                 const float x = a.at(0).to_number();
                 visited += (visited.empty() ? "" : ",") + a.at(0).to_string();
                 if (x == 2) {
                     // pop_front twice removes 1, then the visited 2.
                     const int times = std::string(c.change) == "pop_front" ? 2 : 1;
                     for (int i = 0; i < times; ++i) call(list, c.change);
                     return ScriptValue::from_bool(c.answer);
                 }
                 return ScriptValue::from_bool(c.answer && x == 3);
             })});
        EXPECT_EQ(joined(list), c.contents);
        EXPECT_EQ(visited, c.visited);
    }
}

TEST(ScriptList, IteratorPositions) {
    ScriptValue list = list_of({1, 2, 3});
    const ScriptValue iterator = call(list, "iterator");
    call(list, "push_front", {num(0)});  // before the position: not returned
    EXPECT_EQ(call(iterator, "next").to_string(), "1");
    call(list, "delete_if",
         {function([](ArgumentList& a) { return ScriptValue::from_bool(a.at(0).to_number() == 2); })});
    EXPECT_EQ(call(iterator, "next").to_string(), "3");  // moved off the removed node
    EXPECT_TRUE(call(iterator, "next").is_void());
    call(list, "push_back", {num(4)});
    EXPECT_TRUE(call(iterator, "next").is_void());  // the end stays the end

    const ScriptValue cleared = call(list, "iterator");
    call(list, "clear");
    EXPECT_TRUE(call(cleared, "next").is_void());

    const ScriptValue popped = call(list_of({1, 2}), "iterator");
    EXPECT_EQ(iterated(popped), "1,2");
    EXPECT_EQ(iterated(call(list_of({}), "iterator")), "");

    // Keeps its list alive; a native owner's destruction ends it.
    const ScriptValue kept = call(list_of({7, 8}), "iterator");
    list = ScriptValue();
    EXPECT_EQ(iterated(kept), "7,8");
    auto native = std::make_unique<ScriptList>(false);
    native->push_back(num(1));
    const ScriptValue orphan = call(ScriptValue::from_object(native.get()), "iterator");
    native.reset();
    EXPECT_TRUE(call(orphan, "next").is_void());
}

TEST(ScriptList, ClearFlaggedInstancesAndConversion) {
    const std::size_t before = InstanceList<ScriptList>::count();
    {
        const ScriptValue list = list_of({});
        call(list, "push_back", {list});
    }
    EXPECT_EQ(InstanceList<ScriptList>::count(), before + 1);
    ScriptList::clear_flagged_instances();
    EXPECT_EQ(InstanceList<ScriptList>::count(), before);
    EXPECT_EQ(error_text([] { num(1).to_script_list(); }),
              "Value is not of type <ScriptList> it is of type <number>");
}

}  // namespace
}  // namespace kvr::script
