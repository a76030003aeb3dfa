// Includes: where an href leads, what a path selects, and what an include
// puts into the including document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/system/error.h"
#include "xml/xml_file_support.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_test_support.h"

namespace kvr {
namespace {

using test::Rethrow;
using test::XMLFiles;

TEST(XMLInclude, HrefsResolveAgainstTheDocumentsDirectory) {
    struct Case {
        const char* href;
        const char* path;
    };
    const Case cases[] = {
        {"common.xml", "data\\units\\common.xml"},
        {"../common.xml", "data\\common.xml"},
        {"/common.xml", "common.xml"},
        {"\\Other\\X.xml", "other\\x.xml"},
        {"sub//Y.XML", "data\\units\\sub\\y.xml"},
        {"b.xml#xpointer(/Root/item)", "data\\units\\b.xml#xpointer(/Root/item)"},
        {"..", "data"},
        // Up from a top-level folder is the root, and no further.
        {"../../common.xml", "common.xml"},
        {"../../../../common.xml", "common.xml"},
    };
    XMLParser document;
    document.set_file_name("Data/Units/u_a.xml");
    for (const Case& c : cases) EXPECT_EQ(document.resolve_include_path(c.href), c.path) << c.href;
}

TEST(XMLInclude, PathsSelectElementsAndMacroDefinitions) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<r><a><b n='1'/><b n='2'/></a>text<a><b n='3'/><c/></a><xdefine name='m' value='1'/></r>"));
    struct Case {
        const char* path;
        const char* selected;
    };
    const Case cases[] = {
        {"/r/*", "a a xdefine"}, {"/r/a/b", "b1 b2 b3"}, {"/r/a", "a a"},       {"/r/a/", "a a"},
        {"/r/", "r"},            {"/r", "r"},            {"/r/*/c", "c"},       {"/x/*", ""},
        {"r/*", ""},             {"", ""},               {"/r/#text", ""},      {"/r/a/b/*", ""},
    };
    for (const Case& c : cases) {
        std::vector<const XMLNode*> selected;
        document.root.select_path(c.path, selected);
        std::string names;
        for (const XMLNode* node : selected) {
            names += (names.empty() ? "" : " ") + node->name() + node->parameter("n");
        }
        EXPECT_EQ(names, c.selected) << c.path;
    }
}

class XMLIncludeFiles : public ::testing::Test {
protected:
    XMLFiles tree;

    void SetUp() override {
        tree.data.write("b.xml",
                        "<root><item n='1'/>text<other/><item n='2'/><xdefine name='bm' value='from_b'/></root>");
        tree.data.write("sub/c.xml", "<c><xi:include href='../b.xml#xpointer(/root/other)'/><own/></c>");
    }

    // The document's children as "name[n]" words.
    static std::string names(const XMLNode& node) {
        std::string out;
        for (const XMLNode* child : node.children()) {
            out += (out.empty() ? "" : " ") + child->name();
            if (child->has_parameter("n")) out += "[" + child->parameter("n") + "]";
            if (child->has_parameter("v")) out += "=" + child->parameter("v");
        }
        return out;
    }
    static std::string included(const XMLParser& document) {
        std::string out;
        for (const std::string& path : document.included_files()) out += (out.empty() ? "" : " ") + path;
        return out;
    }
};

TEST_F(XMLIncludeFiles, IncludesPutCopiesInPlace) {
    struct Case {
        const char* name;
        const char* include;
        const char* children;
        const char* included;
    };
    const Case cases[] = {
        {"whole root", "<xi:include href='b.xml'/>", "first item[1] other item[2] last=from_b", "b.xml"},
        {"xinclude prefix", "<xinclude:include href='B.XML'/>", "first item[1] other item[2] last=from_b", "b.xml"},
        {"fragment", "<xi:include href='b.xml#xpointer( /root/item )'/>", "first item[1] item[2] last=@bm",
         "b.xml"},
        {"other root name", "<xi:include href='b.xml#xpointer(/wrong/item)'/>", "first last=@bm", "b.xml"},
        {"parse text", "<xi:include href='b.xml' parse='text'/>", "first last=@bm", ""},
        {"missing file", "<xi:include href='none.xml'/>", "first last=@bm", ""},
        {"twice", "<xi:include href='b.xml#xpointer(/root/other)'/><xi:include href='b.xml#xpointer(/root/other)'/>",
         "first other other last=@bm", "b.xml"},
        {"nested, relative", "<xi:include href='sub/c.xml'/>", "first other own last=@bm", "b.xml sub\\c.xml"},
    };
    for (const Case& c : cases) {
        tree.data.write("a.xml", std::string("<a><first/>") + c.include + "<last v=\"@bm\"/></a>");
        XMLParser document;
        ASSERT_TRUE(document.load_file("a.xml")) << c.name;
        EXPECT_EQ(names(document.root), c.children) << c.name;
        EXPECT_EQ(included(document), c.included) << c.name;
        for (const XMLNode* child : document.root.children()) EXPECT_EQ(child->parent(), nullptr) << c.name;
    }
}

TEST_F(XMLIncludeFiles, MacrosKnownAtTheIncludeApplyInsideIt) {
    tree.data.write("uses.xml", "<u><item v=\"@outer\"/></u>");
    tree.data.write("a.xml", "<a><xdefine name='outer' value='known'/><xi:include href='uses.xml'/></a>");
    XMLParser document;
    ASSERT_TRUE(document.load_file("a.xml"));
    EXPECT_EQ(names(document.root), "xdefine item=known");
}

TEST_F(XMLIncludeFiles, CyclesAndShortXPointersAreParseErrors) {
    struct Case {
        const char* a;
        const char* error;
    };
    tree.data.write("loop.xml", "<l><xi:include href='a.xml'/></l>");
    const Case cases[] = {
        {"<a>\n<xi:include href='loop.xml'/></a>", "loop.xml (1): Include cycle: a.xml -> loop.xml -> a.xml"},
        {"<a>\n<xi:include href='a.xml'/></a>", "a.xml (2): Include cycle: a.xml -> a.xml"},
        {"<a>\n<xi:include href='b.xml#xpointer'/></a>", "a.xml (2): Malformed xpointer xpointer"},
        {"<a>\n<xi:include href='b.xml#xpointer('/></a>", "a.xml (2): Malformed xpointer xpointer("},
    };
    for (const Case& c : cases) {
        tree.data.write("a.xml", c.a);
        XMLParser document;
        try {
            document.load_file("a.xml");
            ADD_FAILURE() << c.a;
        } catch (const ErrorWithCStack& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // Quietly, the cycle's inner document fails and contributes nothing.
    const Rethrow off(false);
    tree.data.write("a.xml", "<a><first/><xi:include href='loop.xml'/></a>");
    XMLParser document;
    ASSERT_TRUE(document.load_file("a.xml"));
    EXPECT_EQ(names(document.root), "first");
}

TEST_F(XMLIncludeFiles, AnIncludeTreeDoesNoMoreThanItsFilesAllow) {
    // Eleven files, each including the next four times: a million elements.
    for (int k = 0; k < 10; ++k) {
        std::string text = "<r>\n";
        for (int i = 0; i < 4; ++i) text += "<xi:include href='" + std::to_string(k + 1) + ".xml'/>";
        tree.data.write(std::to_string(k) + ".xml", text + "</r>");
    }
    tree.data.write("10.xml", "<r><e/></r>");
    XMLParser document;
    try {
        document.load_file("0.xml");
        ADD_FAILURE() << "loaded";
    } catch (const ErrorWithCStack& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(".xml (2): Includes expand beyond "), std::string::npos) << message;
    }

    // Reading one file many times is work within the limit, and the bytes
    // read count each time.
    std::string many = "<a>";
    for (int i = 0; i < 100; ++i) many += "<xi:include href='b.xml'/>";
    tree.data.write("a.xml", many + "</a>");
    XMLParser again;
    ASSERT_TRUE(again.load_file("a.xml"));
    EXPECT_EQ(again.root.num_children(), 300);
    EXPECT_EQ(again.input_bytes(), many.size() + 4 + 100 * tree.data.read("b.xml").size());

    // A large file of the smallest elements, taken in twice, is no expansion.
    std::string small = "<s>";
    for (int i = 0; i < 20000; ++i) small += "<a/>";
    tree.data.write("small.xml", small + "</s>");
    tree.data.write("a.xml", "<a><xi:include href='small.xml'/><xi:include href='small.xml'/></a>");
    XMLParser twice;
    ASSERT_TRUE(twice.load_file("a.xml"));
    EXPECT_EQ(twice.root.num_children(), 40000);
}

}  // namespace
}  // namespace kvr
