// The script members of XML nodes and the node iterator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/library_helper.h"
#include "script/member_set.h"
#include "script/value_test_support.h"
#include "xml/xml_node.h"
#include "xml/xml_node_iterator.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;

using script::test::call;
using script::test::str;

class XMLNodeMembers : public ::testing::Test {
protected:
    XMLParser document;
    ScriptValue root;

    void SetUp() override {
        ASSERT_TRUE(document.parse_memory(
            "<r b='2' a='1'>one<x n='1'/>two<xdefine name='m' value='v'/><y n='2'/><x n='3'/></r>"));
        root = document.root.make_value();
    }
};

TEST_F(XMLNodeMembers, Signatures) {
    struct Case {
        const char* member;
        const char* type;
    };
    const Case cases[] = {
        {"name", "<XMLNode>.<member():string>"},
        {"has_parameter", "<XMLNode>.<member(string):object>"},
        {"parameter", "<XMLNode>.<member(string):string>"},
        {"parameter_map", "<XMLNode>.<member():ScriptMap>"},
        {"for_each", "<XMLNode>.<member(string, object)>"},
        {"child", "<XMLNode>.<member(number):XMLNode>"},
        {"num_children", "<XMLNode>.<member():number>"},
        {"children", "<XMLNode>.<member():ScriptVector>"},
        {"iterator", "<XMLNode>.<member():XMLNodeIterator>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root.get_member(script::idstring(c.member), true).type_name(), c.type) << c.member;
    }
    EXPECT_EQ(XMLNode::members().size(), std::size(cases));
    const ScriptValue iterator = call(root, "iterator");
    EXPECT_EQ(iterator.type_name(), "<XMLNodeIterator>");
    EXPECT_EQ(iterator.get_member(script::idstring("next"), true).type_name(),
              "<XMLNodeIterator>.<member():object>");
}

TEST_F(XMLNodeMembers, ReadTheTree) {
    EXPECT_EQ(call(root, "name").to_string(), "r");
    EXPECT_TRUE(call(root, "has_parameter", {str("a")}).to_bool());
    EXPECT_FALSE(call(root, "has_parameter", {str("c")}).to_bool());
    EXPECT_EQ(call(root, "parameter", {str("b")}).to_string(), "2");
    EXPECT_EQ(call(root, "parameter", {str("c")}).to_string(), "");
    EXPECT_EQ(call(root, "num_children").to_number(), 6.0f);
    EXPECT_EQ(call(call(root, "child", {ScriptValue::from_number(0.9f)}), "name").to_string(), "#text");
    EXPECT_EQ(call(call(root, "child", {ScriptValue::from_number(3)}), "name").to_string(), "xdefine");
    EXPECT_TRUE(call(root, "child", {ScriptValue::from_number(-1)}).is_void());
    EXPECT_TRUE(call(root, "child", {ScriptValue::from_number(6)}).is_void());

    const ScriptValue map = call(root, "parameter_map");
    ASSERT_NE(map.to_script_map(), nullptr);
    std::string pairs;
    for (const auto& [key, value] : map.to_script_map()->entries()) pairs += key.to_string() + value.to_string();
    EXPECT_EQ(pairs, "a1b2");
    EXPECT_EQ(call(call(root, "child", {ScriptValue::from_number(1)}), "parameter_map").to_script_map()->size(), 1);

    const ScriptValue children = call(root, "children");
    ASSERT_NE(children.to_script_vector(), nullptr);
    std::string names;
    for (const ScriptValue& child : children.to_script_vector()->elements())
        names += call(child, "name").to_string() + call(child, "parameter", {str("n")}).to_string();
    EXPECT_EQ(names, "x1y2x3");
}

// A native function value that records the names of what it is given.
class Recorder : public Class<Recorder> {
public:
    static constexpr std::uint32_t class_id = 0x7E3C0D11;
    static constexpr std::string_view script_name = "Recorder";
    static void register_members(script::MemberSet&) {}
    ScriptValue call(ArgumentList& arguments) override {
        seen += kvr::call(arguments.at(0), "name").to_string() + ";";
        return {};
    }
    std::string seen;
};

TEST_F(XMLNodeMembers, ForEachVisitsChildrenOfOneName) {
    struct Case {
        const char* name;
        const char* seen;
    };
    for (const Case& c : {Case{"x", "x;x;"}, Case{"#text", "#text;#text;"}, Case{"xdefine", "xdefine;"},
                          Case{"none", ""}}) {
        Recorder recorder;
        call(root, "for_each", {str(c.name), recorder.make_value()});
        EXPECT_EQ(recorder.seen, c.seen) << c.name;
    }
}

// A function value that lets go of a value when it is first called.
class Releaser : public Class<Releaser> {
public:
    static constexpr std::uint32_t class_id = 0x7E3C0D12;
    static constexpr std::string_view script_name = "Releaser";
    static void register_members(script::MemberSet&) {}
    explicit Releaser(ScriptValue& value) : value_(value) {}
    ScriptValue call(ArgumentList&) override {
        value_ = ScriptValue();
        ++calls;
        return {};
    }
    int calls = 0;

private:
    ScriptValue& value_;
};

TEST(XMLNodeForEach, ScriptsLettingGoOfTheDocumentMidWalk) {
    // A document made for scripts ends with its root's last value; a walk
    // over one of its nodes may be what lets go of it.
    auto document = std::make_unique<XMLParser>();
    ASSERT_TRUE(document->parse_memory("<r><n><x/><x/><x/></n></r>"));
    document->root.set_owned_document(document.get());
    ScriptValue root = document.release()->root.make_value();
    const ScriptValue node = call(root, "child", {ScriptValue::from_number(0)});
    Releaser releaser(root);
    call(node, "for_each", {str("x"), releaser.make_value()});
    EXPECT_EQ(releaser.calls, 1);
    script::safe_point();
    // Once it went, values of its nodes read as destroyed.
    EXPECT_THROW(call(node, "num_children"), script::TSError);
}

// A function value that clears a node, as the application's
// "reload_levels_xml" clears the levels document under a script's walk.
class Clearer : public Class<Clearer> {
public:
    static constexpr std::uint32_t class_id = 0x7E3C0D13;
    static constexpr std::string_view script_name = "Clearer";
    static void register_members(script::MemberSet&) {}
    explicit Clearer(XMLNode& node) : node_(node) {}
    ScriptValue call(ArgumentList&) override {
        node_.clear();
        ++calls;
        return {};
    }
    int calls = 0;

private:
    XMLNode& node_;
};

TEST(XMLNodeForEach, TheOwnerClearingTheTreeMidWalk) {
    // The node being walked goes with its parent's children: it ends at
    // once and its memory waits for the safe point, so the walk stops.
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<r><n><x/><x/><x/></n></r>"));
    const ScriptValue node = document.root.child(0)->make_value();
    Clearer clearer(document.root);
    call(node, "for_each", {str("x"), clearer.make_value()});
    EXPECT_EQ(clearer.calls, 1);
    EXPECT_EQ(document.root.num_children(), 0);
    EXPECT_THROW(call(node, "num_children"), script::TSError);
    script::safe_point();
}

TEST_F(XMLNodeMembers, IteratorWalksElementsAndEndsWithVoid) {
    const ScriptValue iterator = call(root, "iterator");
    std::string names;
    for (ScriptValue node = call(iterator, "next"); !node.is_void(); node = call(iterator, "next"))
        names += call(node, "parameter", {str("n")}).to_string();
    EXPECT_EQ(names, "123");
    EXPECT_TRUE(call(iterator, "next").is_void());

    XMLParser leaf;
    ASSERT_TRUE(leaf.parse_memory("<r>text only</r>"));
    EXPECT_TRUE(call(call(leaf.root.make_value(), "iterator"), "next").is_void());
}

TEST(XMLNodeIterator, AnswersVoidOnceItsNodeIsGone) {
    auto document = std::make_unique<XMLParser>();
    ASSERT_TRUE(document->parse_memory("<r><a/><b/></r>"));
    ScriptValue iterator = call(document->root.child(0)->make_value(), "iterator");
    ScriptValue outer = call(document->root.make_value(), "iterator");
    EXPECT_EQ(call(call(outer, "next"), "name").to_string(), "a");
    document.reset();
    EXPECT_TRUE(call(outer, "next").is_void());
    EXPECT_TRUE(call(iterator, "next").is_void());
    // The iterators belong to the scripts.
    const std::size_t live = InstanceList<XMLNodeIterator>::count();
    outer = ScriptValue();
    EXPECT_EQ(InstanceList<XMLNodeIterator>::count(), live - 1);
}

}  // namespace
}  // namespace kvr
