#include "xml/xml_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "utility/math/color.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"
#include "xml/xml_test_support.h"

namespace kvr {
namespace {

using script::idstring;
using test::dump;

XMLParser& parsed(XMLParser& document, std::string_view text) {
    EXPECT_TRUE(document.parse_memory(text)) << text;
    return document;
}

TEST(XMLNode, ReaderTable) {
    // The values that do not read say so; ReadersSayWhatTheyCannotRead
    // checks what.
    testing::internal::CaptureStderr();
    XMLParser document;
    const XMLNode& node = parsed(document,
                                 "<n t='true' T='True' one='1' i=' -42 ' big='99999999999' neg='-99999999999'"
                                 " hex='ff' hex0='0x1A' nohex='zz' f='2.5e1' nf='abc' v2a='3' v2b='3 4'"
                                 " v2c='x' v3='1 2' c='ff0000' c4='1 0.5 0 0' level='high' empty=''/>")
                              .root;
    bool flag = true;
    EXPECT_TRUE(node.read_bool(flag, "t"));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(node.read_bool(flag, "T"));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(node.read_bool(flag, "one"));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(node.read_bool(flag, "absent"));
    EXPECT_TRUE(flag);

    std::int32_t number = 7;
    EXPECT_TRUE(node.read_int(number, "i"));
    EXPECT_EQ(number, -42);
    EXPECT_FALSE(node.read_long(number, "big")) << "beyond 32 bits: refused, kept";
    EXPECT_FALSE(node.read_int(number, "neg"));
    EXPECT_EQ(number, -42);
    EXPECT_TRUE(node.read_int(number, "f"));
    EXPECT_EQ(number, 25);
    EXPECT_FALSE(node.read_int(number, "absent"));
    EXPECT_FALSE(node.read_int(number, "i", {0, 100})) << "below the field's range";
    EXPECT_EQ(number, 25);

    std::uint32_t hex = 5;
    EXPECT_TRUE(node.read_hex(hex, "hex"));
    EXPECT_EQ(hex, 0xFFu);
    EXPECT_TRUE(node.read_hex(hex, "hex0"));
    EXPECT_EQ(hex, 0x1Au);
    EXPECT_FALSE(node.read_hex(hex, "nohex"));
    EXPECT_EQ(hex, 0x1Au) << "no hexadecimal number: nothing stored";

    float value = 0;
    EXPECT_TRUE(node.read_float(value, "f"));
    EXPECT_EQ(value, 25.0f);
    EXPECT_FALSE(node.read_float(value, "nf"));
    EXPECT_EQ(value, 25.0f);

    float x = 0;
    float y = 0;
    EXPECT_TRUE(node.read_vector2(x, y, "v2a"));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 3.0f);
    EXPECT_TRUE(node.read_vector2(x, y, "v2b"));
    EXPECT_EQ(y, 4.0f);
    EXPECT_FALSE(node.read_vector2(x, y, "v2c"));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);

    Vector3 v{7, 8, 9};
    EXPECT_TRUE(node.read_vector3(v, "v3"));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 9.0f);

    std::uint32_t argb = 0;
    EXPECT_TRUE(node.get_color(argb, "c"));
    EXPECT_EQ(argb, 0xFFFF0000u);
    Color color;
    EXPECT_TRUE(node.read_color_attribute(color, "c4"));
    EXPECT_EQ(color, (Color{0.5f, 0.0f, 0.0f, 1.0f}));

    idstring id;
    EXPECT_TRUE(node.read_id(id, "level"));
    EXPECT_EQ(id, idstring("high"));
    EXPECT_EQ(node.parameter_id("level", "low"), idstring("high"));
    EXPECT_EQ(node.parameter_id("absent", "low"), idstring("low"));

    const char* const names[] = {"low", "high", ""};
    const int values[] = {1, 2, 0};
    int choice = -1;
    EXPECT_TRUE(node.read_choice(choice, "level", names, values));
    EXPECT_EQ(choice, 2);
    EXPECT_TRUE(node.read_choice(choice, "empty", names, values));
    EXPECT_EQ(choice, 0);
    choice = -1;
    EXPECT_FALSE(node.read_choice(choice, "t", names, values));
    EXPECT_EQ(choice, -1);
    const idstring ids[] = {"low", "high", idstring()};
    EXPECT_TRUE(node.read_enum(choice, "level", ids, values));
    EXPECT_EQ(choice, 2);
    choice = -1;
    EXPECT_FALSE(node.read_enum(choice, "empty", ids, values));
    EXPECT_EQ(choice, -1);

    std::string text = "kept";
    EXPECT_FALSE(node.read_string(text, "absent"));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(node.parameter("absent"), "");
    EXPECT_FALSE(node.has_parameter("never_seen_name_1234"));
    EXPECT_TRUE(node.has_parameter_id("hex"));
    testing::internal::GetCapturedStderr();
}

// A value a reader refuses leaves the field as it was, and is said once,
// with the file and line and what was wrong with it.
TEST(XMLNode, ReadersSayWhatTheyCannotRead) {
    test::XMLFiles files;
    files.data.write("physics.xml",
                     "<physics>\n  <material density='heavy' mass='7 kg' ok='true' no='false' yes='yes' "
                     "i='x1' speed='7OO'\n"
                     "            far='nan' huge='1e39' alpha='1.5' count='2.5' size='800x600' lives='-1'"
                     " v3long='1 2 3 4' v3bad='1 2x 3'\n"
                     "            v2='far' v2big='-1e40' v3='up' v3ok='1 2' level='medium' empty=''\n"
                     "            mask='ff00gg' id='1FFFFFFFF' tint='1 nan 0' glow='255 12x 0' rim='ff00gg' "
                     "hue='1 2 3 4 5'/>\n"
                     "</physics>\n");
    XMLParser document;
    ASSERT_TRUE(document.load_file("physics.xml"));
    ASSERT_NE(document.root.children_begin(XMLNode::element), document.root.children_end());
    const XMLNode& node = **document.root.children_begin(XMLNode::element);
    ASSERT_EQ(node.name(), "material");
    float number = 5;
    std::int32_t whole = 5;
    bool flag = true;
    float x = 1;
    float y = 1;
    Vector3 v{1, 1, 1};
    int choice = -1;
    const char* const names[] = {"low", "high", ""};
    const int values[] = {1, 2, 0};
    const idstring ids[] = {"low", "high", idstring()};
    std::uint32_t bits = 5;
    Color color{0.25f, 0.5f, 0.75f, 1.0f};
    std::uint32_t argb = 7;
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string said;  // empty: nothing
    };
    const std::string at = "[XML] physics.xml(2): ";
    const Case cases[] = {
        {"a number with a unit", [&] { node.read_float(number, "mass"); },
         at + "mass=\"7 kg\" is not wholly a number; it is ignored\n"},
        {"a word for a number", [&] { node.read_float(number, "density"); },
         at + "density=\"heavy\" is not a number; it is ignored\n"},
        {"a number with letters in it", [&] { node.read_float(number, "speed"); },
         at + "speed=\"7OO\" is not wholly a number; it is ignored\n"},
        {"not finite", [&] { node.read_float(number, "far"); },
         at + "far=\"nan\" is not a finite number; it is ignored\n"},
        {"beyond a float", [&] { node.read_float(number, "huge"); },
         at + "huge=\"1e39\" is not a finite number; it is ignored\n"},
        {"outside the field's range",
         [&] {
             node.read_float(number, "alpha", {0.0f, 1.0f});
         },
         at + "alpha=\"1.5\" is outside 0 to 1; it is ignored\n"},
        {"a word for a whole number", [&] { node.read_int(whole, "i"); },
         at + "i=\"x1\" is not a number; it is ignored\n"},
        {"a fraction for a whole number", [&] { node.read_int(whole, "count"); },
         at + "count=\"2.5\" is not a whole number; it is ignored\n"},
        {"two numbers for one", [&] { node.read_int(whole, "size"); },
         at + "size=\"800x600\" is not wholly a number; it is ignored\n"},
        {"below the field's range",
         [&] {
             node.read_int(whole, "lives", {0, 99});
         },
         at + "lives=\"-1\" is outside 0 to 99; it is ignored\n"},
        {"true", [&] { node.read_bool(flag, "ok"); }, ""},
        {"false", [&] { node.read_bool(flag, "no"); }, ""},
        {"another boolean", [&] { node.read_bool(flag, "yes"); },
         at + "yes=\"yes\" is neither true nor false; it reads as false\n"},
        {"no vector of two", [&] { node.read_vector2(x, y, "v2"); },
         at + "v2=\"far\" is not 1 to 2 finite numbers; it is ignored\n"},
        {"a vector beyond a float's range", [&] { node.read_vector2(x, y, "v2big"); },
         at + "v2big=\"-1e40\" is not 1 to 2 finite numbers; it is ignored\n"},
        {"no vector of three", [&] { node.read_vector3(v, "v3"); },
         at + "v3=\"up\" is not 1 to 3 finite numbers; it is ignored\n"},
        {"a vector of four", [&] { node.read_vector3(v, "v3long"); },
         at + "v3long=\"1 2 3 4\" is not 1 to 3 finite numbers; it is ignored\n"},
        {"a vector with letters", [&] { node.read_vector3(v, "v3bad"); },
         at + "v3bad=\"1 2x 3\" is not 1 to 3 finite numbers; it is ignored\n"},
        {"part of a vector", [&] { node.read_vector3(v, "v3ok"); }, ""},
        {"a word outside the choices", [&] { node.read_choice(choice, "level", names, values); },
         at + "level=\"medium\" is none of low, high; it is ignored\n"},
        {"the empty choice", [&] { node.read_choice(choice, "empty", names, values); }, ""},
        {"a word outside the enumeration", [&] { node.read_enum(choice, "level", ids, values); },
         at + "level=\"medium\" is none of low, high; it is ignored\n"},
        {"absent", [&] { node.read_float(number, "absent"); }, ""},
        {"hexadecimal digits and letters", [&] { node.read_hex(bits, "mask"); },
         at + "mask=\"ff00gg\" is not a hexadecimal number of 32 bits; it is ignored\n"},
        {"hexadecimal beyond 32 bits", [&] { node.read_hex(bits, "id"); },
         at + "id=\"1FFFFFFFF\" is not a hexadecimal number of 32 bits; it is ignored\n"},
        {"a colour not finite", [&] { node.read_color_attribute(color, "tint"); },
         at + "tint=\"1 nan 0\" is not a colour (hexadecimal digits, or 1 to 4 finite numbers); it is "
              "ignored\n"},
        {"a colour with letters", [&] { node.read_color_attribute(color, "glow"); },
         at + "glow=\"255 12x 0\" is not a colour (hexadecimal digits, or 1 to 4 finite numbers); it is "
              "ignored\n"},
        {"a colour of five numbers", [&] { node.read_color_attribute(color, "hue"); },
         at + "hue=\"1 2 3 4 5\" is not a colour (hexadecimal digits, or 1 to 4 finite numbers); it is "
              "ignored\n"},
        {"hexadecimal colour with letters", [&] { node.get_color(argb, "rim"); },
         at + "rim=\"ff00gg\" is not a colour (hexadecimal digits, or 1 to 4 finite numbers); it is "
              "ignored\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.read();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.what;
    }
    EXPECT_EQ(number, 5.0f) << "every refused number leaves the field";
    EXPECT_EQ(whole, 5);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(v, (Vector3{1, 2, 1}));
    EXPECT_FALSE(flag);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(bits, 5u);
    EXPECT_EQ(color, (Color{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(argb, 7u);
}

TEST(XMLNode, NamesChildrenAndIteration) {
    XMLParser document;
    const XMLNode& root = parsed(document, "<r>text<a/><xdefine name='m' value='1'/>more<b/></r>").root;
    EXPECT_EQ(root.num_children(), 5);
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_EQ(root.child(5), nullptr);
    EXPECT_EQ(root.child(0)->name(), "#text");
    EXPECT_EQ(root.child(2)->name(), "xdefine");
    EXPECT_EQ(root.child(2)->kind(), XMLNode::macro_definition);

    auto names = [&](std::int32_t mask) {
        std::string out;
        for (auto it = root.children_begin(mask); it != root.children_end(); ++it) out += it->name() + " ";
        return out;
    };
    EXPECT_EQ(names(1), "a b ");
    EXPECT_EQ(names(2), "#text #text ");
    EXPECT_EQ(names(3), "#text a #text b ");
    EXPECT_EQ(names(4), "xdefine ");
    EXPECT_EQ(names(5), "a xdefine b ");
    EXPECT_EQ(root.collect_text(), "textmore");
    EXPECT_EQ(root.location_text(), "#internal_file(1)");
}

TEST(XMLNode, CopiesOwnTheirTreeAndSetParents) {
    XMLParser document;
    XMLNode& root = parsed(document, "<r a='1'><b><c/></b><xdefine name='m' value='1'/></r>").root;
    const XMLNode copy(root);
    EXPECT_EQ(dump(copy), "1 r @1 a=[1]\n  1 b @1\n    1 c @1\n  4 xdefine @1 name=[m] value=[1]\n");
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.child(0)->parent(), &copy);
    EXPECT_EQ(copy.child(0)->child(0)->parent(), copy.child(0));
    EXPECT_EQ(copy.child(1)->kind(), XMLNode::macro_definition);
    EXPECT_TRUE(copy.child(1)->macro().empty()) << "a copied definition carries no macro";
    EXPECT_EQ(root.child(0)->parent(), nullptr) << "parsed nodes have no parent";

    // Assigning a node its own descendant.
    XMLNode holder(root);
    holder = *holder.child(0);
    EXPECT_EQ(dump(holder), "1 b @1\n  1 c @1\n");

    XMLNode target;
    target.set_read_only(true);
    target.add_child_copy(root);
    EXPECT_EQ(target.child(0)->parent(), &target);
    EXPECT_TRUE(target.child(0)->child(0)->child(0)->read_only());
    XMLNode writable;
    writable.add_child_copy(*target.child(0));
    EXPECT_FALSE(writable.child(0)->child(0)->read_only());
}

TEST(XMLNode, ReadOnlyRefusesChanges) {
    XMLParser document;
    XMLNode& root = parsed(document, "<r a='1'><b/></r>").root;
    root.set_read_only(true);
    root.clear();
    root.set_name("other");
    EXPECT_EQ(dump(root), "1 r @1 a=[1]\n  1 b @1\n");
    root.set_read_only(false);
    root.clear();
    EXPECT_EQ(root.kind(), XMLNode::none);
    EXPECT_EQ(root.num_children(), 0);
    EXPECT_EQ(root.line(), 1) << "line and source stay";
    EXPECT_EQ(root.source(), "#internal_file");

    // The parser does not set parameters on a read-only root.
    XMLParser locked;
    locked.root.set_read_only(true);
    ASSERT_TRUE(locked.parse_memory("<r a='1'/>"));
    EXPECT_TRUE(locked.root.parameters().empty());
}

TEST(XMLNode, ScriptIdentity) {
    XMLNode node;
    EXPECT_EQ(node.description(), "<XMLNode>");
    EXPECT_NE(node.cast_to(XMLNode::class_id), nullptr);
    EXPECT_EQ(node.cast_to(0x1234), nullptr);
    EXPECT_FALSE(node.is_a(XMLNode::class_id));
    EXPECT_EQ(static_cast<script::LibraryHelper&>(node).class_id(), 0u);
}

TEST(XMLNode, DocumentOwnedByItsRootEndsWithTheLastScriptValue) {
    auto* document = new XMLParser;
    ASSERT_TRUE(document->parse_memory("<r><a/></r>"));
    document->root.set_owned_document(document);
    {
        script::ScriptValue value = document->root.make_value();
    }  // the last value goes: the document is deleted (the sanitizer checks)
}

}  // namespace
}  // namespace kvr
