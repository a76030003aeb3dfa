#include "xml/xml_file_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "utility/system/error.h"
#include "xml/xml_file_support.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

constexpr XMLFileReader reader("Widgets");
const script::idstring attribute_size("size");

// The message of the reader's error, or "" when nothing was thrown.
std::string failure(const std::function<void()>& read) {
    try {
        read();
    } catch (const ErrorWithCStack& error) {
        return error.what();
    }
    return "";
}

TEST(XMLFileReader, NamesAndNumbersFailWithTheComponentFileAndLine) {
    XMLParser parser;
    ASSERT_TRUE(
        parser.parse_memory("<widgets>\n<widget size='12'/>\n<widget name='a' size='1x'/>\n"
                            "<widget name='' size=''/>\n<widget nmae='b' size='-3'/></widgets>"));
    std::vector<const XMLNode*> widgets;
    for (auto it = parser.root.children_begin(XMLNode::element); it != parser.root.children_end(); ++it)
        widgets.push_back(*it);
    ASSERT_EQ(widgets.size(), 4u);
    EXPECT_EQ(reader.required_name(*widgets[1], "widget"), script::idstring("a"));
    EXPECT_EQ(reader.number(*widgets[0], attribute_size, 0, 12, 5, true), 12);
    EXPECT_EQ(reader.number(*widgets[3], script::idstring("depth"), 0, 9, 5, false), 5);

    const struct {
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {[&] { reader.required_name(*widgets[0], "widget"); },
         "[Widgets] #internal_file(2): widget without a name"},
        {[&] { reader.required_name(*widgets[2], "widget"); },
         "[Widgets] #internal_file(4): widget without a name"},
        // A misspelt name is said as written.
        {[&] { reader.required_name(*widgets[3], "widget"); },
         "[Widgets] #internal_file(5): widget without a name (nmae=\"b\": did you mean name?)"},
        {[&] { reader.number(*widgets[0], script::idstring("depth"), 0, 9, 0, true); },
         "[Widgets] #internal_file(2): depth is missing"},
        {[&] { reader.number(*widgets[0], attribute_size, 0, 11, 0, true); },
         "[Widgets] #internal_file(2): size \"12\" is not a number from 0 to 11"},
        {[&] { reader.number(*widgets[1], attribute_size, 0, 99, 0, true); },
         "[Widgets] #internal_file(3): size \"1x\" is not a number from 0 to 99"},
        {[&] { reader.number(*widgets[2], attribute_size, 0, 99, 0, false); },
         "[Widgets] #internal_file(4): size \"\" is not a number from 0 to 99"},
        {[&] { reader.number(*widgets[3], attribute_size, 0, 99, 0, true); },
         "[Widgets] #internal_file(5): size \"-3\" is not a number from 0 to 99"},
        {[&] { reader.expect_root(parser.root, script::idstring("gadgets"), "w.xml", "gadget"); },
         "[Widgets] w.xml is not a gadget file"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.read), c.message);
    EXPECT_EQ(
        failure([&] { reader.expect_root(parser.root, script::idstring("widgets"), "w.xml", "widget"); }),
        "");
}

TEST(XMLFileReader, LoadingAFileThatCannotBeRead) {
    test::XMLFiles files;
    files.data.write("widgets.xml", "<widgets/>");
    XMLParser parser;
    EXPECT_FALSE(XMLFileReader::try_load(parser, "missing.xml"));
    EXPECT_EQ(failure([&] { reader.load(parser, "missing.xml", "widget file "); }),
              "[Widgets] Cannot read widget file missing.xml");
    EXPECT_TRUE(XMLFileReader::try_load(parser, "widgets.xml"));
    EXPECT_EQ(failure([&] { reader.load(parser, "widgets.xml", "widget file "); }), "");
    // The parser's reason follows when it gives one.
    const test::Rethrow rethrow(true);
    files.data.write("broken.xml", "<widgets><widget></widgets>");
    EXPECT_FALSE(XMLFileReader::try_load(parser, "broken.xml"));
    EXPECT_EQ(
        failure([&] { reader.load(parser, "broken.xml", "widget file "); }),
        "[Widgets] Cannot read widget file broken.xml: broken.xml (1): Identifiers must match: </widgets> "
        "closes <widget>, which line 1 opened and nothing closed");
}

}  // namespace
}  // namespace kvr
