// The list attributes of movies: button names, bound to a controller on
// demand, and point lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "gui/framework/list_readers.h"
#include "input/virtual_controller.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;

TEST(ListReaders, PointLists) {
    struct Case {
        const char* element;
        bool present;
        std::vector<Vector2> points;
    };
    const Case cases[] = {
        {R"(<e grid="1 2 3"/>)", true, {{1, 2}, {3, 3}}},
        {R"(<e grid="1 2 x 5 6"/>)", false, {}},
        {R"(<e grid="1 2 3px"/>)", false, {}},
        {R"(<e grid="1 nan"/>)", false, {}},
        {R"(<e grid=""/>)", true, {}},
        {R"(<e/>)", false, {}},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        XMLParser parser;
        ASSERT_TRUE(parser.parse_memory(c.element));
        std::vector<Vector2> points;
        EXPECT_EQ(gui::read_point_list(parser.root, points, idstring("grid")), c.present) << c.element;
        ASSERT_EQ(points.size(), c.points.size()) << c.element;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.points[i].x) << c.element;
            EXPECT_EQ(points[i].y, c.points[i].y) << c.element;
        }
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("grid=\"1 2 3px\" is not a list of finite numbers; it is ignored"),
              std::string::npos)
        << warnings;
    // Reading twice appends.
    XMLParser parser;
    ASSERT_TRUE(parser.parse_memory(R"(<e grid="1 2"/>)"));
    std::vector<Vector2> points;
    gui::read_point_list(parser.root, points, idstring("grid"));
    gui::read_point_list(parser.root, points, idstring("grid"));
    EXPECT_EQ(points.size(), 2u);
}

TEST(ListReaders, ButtonNamesBindToTheirController) {
    VirtualController first("first"), second("second");
    first.add_button(idstring("ok"));
    first.add_button(idstring("cancel"));
    second.add_button(idstring("cancel"));
    XMLParser parser;
    ASSERT_TRUE(parser.parse_memory(R"(<e button="ok missing  cancel" none=""/>)"));
    gui::ButtonNameSet set({idstring("old")});
    set.bind(&first);
    ASSERT_TRUE(gui::read_id_list(parser.root, set, idstring("button")));
    EXPECT_EQ(set.names(), (std::vector<idstring>{idstring("ok"), idstring("missing"), idstring("cancel")}));
    EXPECT_EQ(set.bound(), nullptr);
    set.bits_for(&first);
    EXPECT_TRUE(set.has(0));
    EXPECT_TRUE(set.has(1));
    EXPECT_FALSE(set.has(2));
    // Another controller resolves the names anew.
    set.bits_for(&second);
    EXPECT_TRUE(set.has(0));
    EXPECT_FALSE(set.has(1));
    ASSERT_TRUE(gui::read_id_list(parser.root, set, idstring("none")));
    EXPECT_TRUE(set.names().empty());
    EXPECT_FALSE(gui::read_id_list(parser.root, set, idstring("absent")));
}

// A script may bind a name to a button the controller does not have: it is
// never pressed, and takes no room in the set.
TEST(ListReaders, ANameBoundPastTheButtonsSetsNothing) {
    VirtualController pad("pad");
    pad.add_button(idstring("ok"));
    pad.name_button(1 << 24, idstring("far"));
    gui::ButtonNameSet set({idstring("far"), idstring("ok")});
    EXPECT_EQ(set.bits_for(&pad), std::vector<std::uint32_t>{1u});
    EXPECT_FALSE(set.has(1 << 24));
}

TEST(ListReaders, AControllerMadeWhereAGoneOneWasIsResolvedAnew) {
    // Scripts destroy and make virtual controllers; a new one may take the
    // old one's memory, with its buttons in another order.
    alignas(VirtualController) std::byte place[sizeof(VirtualController)];
    auto* gone = new (place) VirtualController("gone");
    gone->add_button(idstring("cancel"));
    gone->add_button(idstring("ok"));
    gui::ButtonNameSet set({idstring("ok")});
    set.bits_for(gone);
    ASSERT_TRUE(set.has(1));
    gone->~VirtualController();

    auto* made = new (place) VirtualController("made");
    made->add_button(idstring("ok"));
    made->add_button(idstring("cancel"));
    set.bits_for(made);
    EXPECT_TRUE(set.has(0));
    EXPECT_FALSE(set.has(1));
    made->~VirtualController();
}

}  // namespace
}  // namespace kvr
