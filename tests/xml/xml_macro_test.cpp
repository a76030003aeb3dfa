#include "xml/xml_macro.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "xml/xml_parser.h"
#include "xml/xml_test_support.h"

namespace kvr {
namespace {

using test::dump;
using test::parse_error;

std::string parsed_tree(std::string_view text) {
    XMLParser document;
    EXPECT_TRUE(document.parse_memory(text)) << text;
    return dump(document.root);
}

TEST(XMLMacro, ExpansionCases) {
    struct Case {
        std::string_view text;
        std::string_view tree;
    };
    const Case cases[] = {
        // Double-quoted values and character data expand; single-quoted values do not.
        {"<r><xdefine name='w' value='10'/><a d=\"@w\" s='@w' u=@w>@w</a></r>",
         "1 r @1\n  4 xdefine @1 name=[w] value=[10] macro=[@w]\n  1 a @1 d=[10] s=[@w] u=[@w]\n"
         "    2 #text @1 text=[10]\n"},
        // Parameters, a trailing comma, and a parameter whose name extends another's.
        {"<r><xdefine name='size(a, b)' value='$a x $b'/><xdefine name='p(a,ab)' value='$ab-$a'/>"
         "<x v=\"@size(3,4)\" t=\"@size(3,4,)\" q=\"@p(2, 1)\"/></r>",
         "1 r @1\n  4 xdefine @1 name=[size(a, b)] value=[$a x $b] macro=[@size]\n"
         "  4 xdefine @1 name=[p(a,ab)] value=[$ab-$a] macro=[@p]\n  1 x @1 v=[3 x 4] t=[3 x 4] q=[1-2]\n"},
        // @ww is never @w followed by w; an unknown name stays.
        {"<r><xdefine name='w' value='1'/><xdefine name='ww' value='2'/><x v=\"@ww @w @nothing a@b\"/></r>",
         "1 r @1\n  4 xdefine @1 name=[w] value=[1] macro=[@w]\n  4 xdefine @1 name=[ww] value=[2] "
         "macro=[@ww]\n"
         "  1 x @1 v=[2 1 @nothing a@b]\n"},
        // Scopes end with their element; a later definition hides an earlier one.
        {"<r><xdefine name='m' value='outer'/><a><xdefine name='m' value='inner'/><b v=\"@m\"/></a>"
         "<c v=\"@m\"/><d><xdefine name='local' value='1'/></d><e v=\"@local\"/></r>",
         "1 r @1\n  4 xdefine @1 name=[m] value=[outer] macro=[@m]\n  1 a @1\n"
         "    4 xdefine @1 name=[m] value=[inner] macro=[@m]\n    1 b @1 v=[inner]\n  1 c @1 v=[outer]\n"
         "  1 d @1\n    4 xdefine @1 name=[local] value=[1] macro=[@local]\n  1 e @1 v=[@local]\n"},
        // Expression macros print their value as "%f" does.
        {"<r><xdefine name='six' expression='2 * 3'/><xdefine name='sum(a,b)' expression='$a + $b'/>"
         "<x v=\"@six\" s=\"@sum(3, 4)\" p=\"@sum(pi, 0)\"/></r>",  // the data files' own pi
         "1 r @1\n  4 xdefine @1 name=[six] expression=[2 * 3] macro=[@six]\n"
         "  4 xdefine @1 name=[sum(a,b)] expression=[$a + $b] macro=[@sum]\n"
         "  1 x @1 v=[6.000000] s=[7.000000] p=[3.145926]\n"},
        // A macro's result is read again: entity references in it are replaced.
        {"<r><xdefine name='lt' value=\"&amp;lt;\"/><x v=\"@lt\"/></r>",
         "1 r @1\n  4 xdefine @1 name=[lt] value=[&lt;] macro=[@lt]\n  1 x @1 v=[<]\n"},
        // A result that completes an invocation with the text before it.
        {"<r><xdefine name='ab' value='b'/><x v=\"@a@ab\"/></r>",
         "1 r @1\n  4 xdefine @1 name=[ab] value=[b] macro=[@ab]\n  1 x @1 v=[b]\n"},
        // Definitions use the macros known when they are made.
        {"<r><xdefine name='a' value='1'/><xdefine name='b' value='@a@a'/><xdefine name='a' value='2'/>"
         "<x v=\"@b @a\"/></r>",
         "1 r @1\n  4 xdefine @1 name=[a] value=[1] macro=[@a]\n  4 xdefine @1 name=[b] value=[@a@a] "
         "macro=[@b]\n"
         "  4 xdefine @1 name=[a] value=[2] macro=[@a]\n  1 x @1 v=[11 2]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed_tree(c.text), c.tree) << c.text;
}

TEST(XMLMacro, MarkupBodiesBecomeElements) {
    XMLParser document;
    ASSERT_TRUE(
        document.parse_memory("<r><xdefine name='w' value='1'/>"
                              "<xdefine name='item(n)' ignored='x'>\n<item name=\"$n\" w=\"@w\"/>"
                              "</xdefine><list>@item(a) and @item(b)</list></r>"));
    EXPECT_EQ(document.root.child(1)->macro().body, "\n<item name=\"$n\" w=\"1\"/>");
    // Characters given back by a macro are not counted as lines again.
    EXPECT_EQ(
        dump(*document.root.child(2)),
        "1 list @2\n  1 item @2 name=[a] w=[1]\n  2 #text @2 text=[ and \n]\n  1 item @2 name=[b] w=[1]\n");
}

TEST(XMLMacro, Definitions) {
    XMLParser document;
    ASSERT_TRUE(
        document.parse_memory("<r><xdefine name=' pad '/><xdefine name='f(b, ,a, c'/>"
                              "<xdefine name='g)x(' value='v'/></r>"));
    const XMLMacro& pad = document.root.child(0)->macro();
    EXPECT_EQ(pad.signature, "@pad");
    EXPECT_TRUE(pad.parameters.empty());
    const XMLMacro& f = document.root.child(1)->macro();
    EXPECT_EQ(f.signature, "@f");
    EXPECT_EQ(f.parameters, (std::vector<std::string>{"$b", "$", "$a", "$c"}));
    EXPECT_EQ(f.order, (std::vector<std::int32_t>{3, 0, 2, 1}));
    const XMLMacro& g = document.root.child(2)->macro();
    EXPECT_EQ(g.signature, "@g)x");
    EXPECT_TRUE(g.parameters.empty());
}

TEST(XMLMacro, Errors) {
    const std::string_view define = "<r><xdefine name='size(a, b)' value='$a x $b'/>";
    EXPECT_EQ(parse_error(std::string(define) + "<x v=\"@size(3)\"/></r>"),
              "#internal_file (1): Wrong number of macro parameters to @size");
    EXPECT_EQ(parse_error(std::string(define) + "\n<x v=\"@size\"/></r>"),
              "#internal_file (2): Wrong number of macro parameters to @size");
    EXPECT_EQ(parse_error("<r><xdefine name='e' expression='2 * q'/><x v=\"@e\"/></r>"),
              "[Expression] #internal_file (1): Unknown identifier q");
}

TEST(XMLMacro, RunawayExpansionEndsInAnError) {
    // A macro whose text holds itself is named, as the cycle it is.
    const struct {
        std::string_view text;
        const char* macro;
    } cycles[] = {
        // The body is its own invocation.
        {"<r><xdefine name='m' value='@m'/><a v=\"@m\"/></r>", "@m"},
        {"<r><xdefine name='m(x)' value='$x @m($x)'/><a v=\"@m(1)\"/></r>", "@m"},
        // Two macros that produce each other: the second holds itself
        // through the first.
        {"<r><xdefine name='a' value='@b'/><xdefine name='b' value='@a'/><x v=\"@a\"/></r>", "@b"},
        // A body that leaves its own invocation after a growing prefix
        // (found by fuzzing; searching from the start each time took a
        // second).
        {"<r><xdefine name='a' value=<x@xd@a\"/>efine v=\"@a\"/></\xf2>", "@a"},
    };
    for (const auto& c : cycles) {
        EXPECT_EQ(parse_error(c.text), std::string("#internal_file (1): The macro ") + c.macro +
                                           " uses itself (its text holds " + c.macro +
                                           " again, directly or through the macros in it): a cycle, whose "
                                           "expansion never ends")
            << c.text;
    }

    // Doubling definitions grow beyond any real text.
    std::string doubling = "<r><xdefine name='m0' value='0123456789abcdef'/>";
    for (int i = 1; i <= 24; ++i) {
        doubling += "<xdefine name='m" + std::to_string(i) + "' value='@m" + std::to_string(i - 1) + "@m" +
                    std::to_string(i - 1) + "'/>";
    }
    doubling += "</r>";
    EXPECT_EQ(parse_error(doubling), "#internal_file (1): Macro expansion too long");
    // An argument holding its own parameter's name is inserted once.
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<r><xdefine name='f(a)' value='[$a]'/><x v=\"@f($a)\"/></r>"));
    EXPECT_EQ(document.root.child(1)->parameter("v"), "[$a]");
}

// The work that expansion may do grows with the file: a small file cannot
// keep the reader busy for long, a larger one may expand further.
TEST(XMLMacro, TheExpansionBudgetIsAMultipleOfTheFilesSize) {
    // Twelve doublings of 1 KB: 4 MB of text, more than a small file may make.
    std::string doubling = "<r><xdefine name='m0' value='" + std::string(1024, 'x') + "'/>";
    for (int i = 1; i <= 12; ++i) {
        doubling += "<xdefine name='m" + std::to_string(i) + "' value='@m" + std::to_string(i - 1) + "@m" +
                    std::to_string(i - 1) + "'/>";
    }
    EXPECT_EQ(parse_error(doubling + "</r>"), "#internal_file (1): Macro expansion too long");
    XMLParser document;
    EXPECT_TRUE(document.parse_memory(doubling + "<!--" + std::string(64 * 1024, '-') + "--></r>"));

    // Every "@" is a look-up: a text of them, read again and again, runs out
    // of budget too (each round below finds two macros and grows by one byte).
    const std::string rereads = "<r><xdefine name='a' value='@@p()a.'/><xdefine name='p(x)' value=''/><t v=\"" +
                                std::string(2000, '@') + "@a\"/></r>";
    EXPECT_EQ(parse_error(rereads), "#internal_file (1): Macro expansion too long");
}

// Look-up by name: the newest definition in scope wins, and a closed scope
// gives the older one back.
TEST(XMLMacro, ScopesHideAndRestoreByName) {
    std::string text = "<r>";
    for (int i = 0; i < 300; ++i) text += "<xdefine name='m" + std::to_string(i) + "' value='" + std::to_string(i) + "'/>";
    text += "<a><xdefine name='m7' value='inner'/><b v=\"@m7 @m299\"/></a><c v=\"@m7 @m0\"/></r>";
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(text));
    const XMLNode& a = *document.root.child(300);
    EXPECT_EQ(a.child(1)->parameter("v"), "inner 299");
    EXPECT_EQ(document.root.child(301)->parameter("v"), "7 0");
}

TEST(XMLMacro, DeepNestingEndsInAnError) {
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        for (int i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    XMLParser document;
    EXPECT_TRUE(document.parse_memory(nested(1000)));
    EXPECT_EQ(parse_error(nested(1001)), "#internal_file (1): Elements nest too deep");
    EXPECT_EQ(parse_error(nested(200000)), "#internal_file (1): Elements nest too deep");
}

}  // namespace
}  // namespace kvr
