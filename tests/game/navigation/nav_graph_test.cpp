// Navigation graphs: nodes, links and the editing members; slots, the
// position index and the grid stay in step through removal and compaction.
#include "game/navigation/nav_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/line_object_3d.h"
#include "script/libraries/timer_manager.h"
#include "support/started_up.h"

namespace kvr {
namespace {

const Vector3 p0{0, 0, 0};
const Vector3 p1{100, 0, 0};
const Vector3 p2{100, 100, 0};
const Vector3 p3{0, 100, 0};

// "0>1 0>2c": each node's links in order, with c, d, b for the flags.
std::string links_of(const NavGraph& graph) {
    std::string text;
    for (std::size_t i = 0; i < graph.nodes().size(); ++i) {
        const NavNode& node = graph.nodes()[i];
        if (node.kind == NavGraph::free_slot) continue;
        for (std::int32_t l = 0; l < node.link_count; ++l) {
            const NavLink& link = node.links[static_cast<std::size_t>(l)];
            if (!text.empty()) text += ' ';
            text += std::to_string(i) + '>' + std::to_string(link.target);
            if (link.flags & NavGraph::link_closed) text += 'c';
            if (link.flags & NavGraph::link_disabled) text += 'd';
            if (link.flags & NavGraph::link_blocked) text += 'b';
        }
    }
    return text;
}

// Every live node is filed exactly once in the index and the grid under its
// own position and index, and no free slot is.
void expect_filed(const NavGraph& graph) {
    std::size_t live = 0;
    for (std::size_t i = 0; i < graph.nodes().size(); ++i) {
        const NavNode& node = graph.nodes()[i];
        const auto index = static_cast<std::int32_t>(i);
        std::size_t in_index = 0;
        for (const auto& [position, value] : graph.position_index()) in_index += value == index;
        std::size_t in_grid = 0;
        for (const CellGrid::Cell& cell : graph.grid().cells()) {
            for (const CellGrid::Entry& entry : cell)
                in_grid += entry.value == index && entry.position == node.position;
        }
        const std::size_t expected = node.kind == NavGraph::free_slot ? 0 : 1;
        EXPECT_EQ(in_index, expected) << i;
        EXPECT_EQ(in_grid, expected) << i;
        live += expected;
    }
    EXPECT_EQ(graph.position_index().size(), live);
}

TEST(NavGraph, AddLinkMakesManualNodesLinkedBothWaysOnce) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.add_link(p0, p1);
    graph.add_link(p1, p0);
    ASSERT_EQ(graph.nodes().size(), 2u);
    EXPECT_EQ(graph.nodes()[0].kind, NavGraph::manual);
    EXPECT_EQ(links_of(graph), "0>1 1>0");
    EXPECT_EQ(graph.node_at(p1), 1);
    EXPECT_EQ(graph.node_at({100, 0, 0.001f}), -1);
    EXPECT_EQ(graph.bounds_min(), p0);
    EXPECT_EQ(graph.bounds_max(), p1);
    expect_filed(graph);
}

TEST(NavGraph, AFullNodeTakesNoMoreLinks) {
    NavGraph graph;
    for (int i = 0; i < NavNode::max_links; ++i) graph.add_link(p0, {0, static_cast<float>(i + 1), 0});
    ASSERT_EQ(graph.nodes()[0].link_count, 20);
    graph.add_link(p2, p0);  // c is made, but stays unlinked
    EXPECT_EQ(graph.nodes().size(), 22u);
    EXPECT_EQ(graph.nodes()[21].link_count, 0);
    EXPECT_EQ(graph.nodes()[0].link_count, 20);

    // A link to itself takes two places: with one left it is not made.
    graph.remove_link(p0, {0, 1, 0});
    graph.add_link(p0, p0);
    EXPECT_EQ(graph.nodes()[0].link_count, 19);
    graph.remove_link(p0, {0, 2, 0});
    graph.add_link(p0, p0);
    EXPECT_EQ(graph.nodes()[0].link_count, 20);
    EXPECT_EQ(graph.nodes()[0].links[19].target, 0);
}

TEST(NavGraph, RemovingLinksAndNodes) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.add_link(p0, p2);
    graph.add_link(p0, p3);
    graph.remove_link(p0, p1);  // a's last link moves into the gap
    EXPECT_EQ(links_of(graph), "0>3 0>2 2>0 3>0");
    graph.remove_link(p0, {5, 5, 5});
    graph.remove_node({5, 5, 5});
    EXPECT_EQ(links_of(graph), "0>3 0>2 2>0 3>0");

    graph.remove_node(p0);
    EXPECT_EQ(links_of(graph), "");
    EXPECT_EQ(graph.nodes()[0].kind, NavGraph::free_slot);
    EXPECT_EQ(graph.free_slots(), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(graph.node_at(p0), -1);
    expect_filed(graph);

    // The last freed slot is reused first.
    graph.remove_node(p2);
    EXPECT_EQ(graph.add_node(NavGraph::manual, {7, 7, 7}), 2);
    EXPECT_EQ(graph.add_node(NavGraph::manual, {8, 8, 8}), 0);
    EXPECT_EQ(graph.add_node(NavGraph::manual, {9, 9, 9}), 4);
    expect_filed(graph);
}

// A node linked to itself (add_link of one position) takes two of its own
// places; removing it must still take the links back from its neighbours,
// which would otherwise name the freed slot and whatever is made in it.
TEST(NavGraph, RemovingANodeLinkedToItselfTakesEveryLinkBack) {
    NavGraph graph;
    graph.add_link(p0, p0);
    graph.add_link(p0, p1);
    graph.add_link(p0, p2);
    EXPECT_EQ(links_of(graph), "0>0 0>0 0>1 0>2 1>0 2>0");
    graph.remove_node(p0);
    EXPECT_EQ(links_of(graph), "");
    graph.add_link(p3, p3);  // into the freed slot 0
    EXPECT_EQ(links_of(graph), "0>0 0>0");
    expect_filed(graph);
}

TEST(NavGraph, OneWayLinks) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.set_one_way(p0, p1);
    EXPECT_EQ(links_of(graph), "0>1 1>0c");
    graph.set_one_way(p1, p0);
    EXPECT_EQ(links_of(graph), "0>1c 1>0");
    graph.set_one_way(p0, p2);  // no node at c: nothing, and no link is made
    graph.add_node(NavGraph::manual, p2);
    graph.set_one_way(p0, p2);
    EXPECT_EQ(links_of(graph), "0>1c 1>0");
}

TEST(NavGraph, NodeAtAnswersTheFirstOfEqualPositions) {
    NavGraph graph;
    graph.add_node(NavGraph::static_node, p1);
    graph.add_node(NavGraph::static_node, p0);
    graph.add_node(NavGraph::manual, p0);
    EXPECT_EQ(graph.node_at(p0), 1);
    graph.remove_node(p0);
    EXPECT_EQ(graph.node_at(p0), 2);
}

// A script's 0/0 is a position too: a node at NaN must not make the index
// answer other positions with it, nor lose their entries.
TEST(NavGraph, ANodeAtNaNLeavesTheOtherPositionsTheirOwnNodes) {
    const float nan = std::nanf("");
    NavGraph graph;
    graph.add_link({nan, 0, 0}, p0);
    graph.add_link(p1, p2);
    graph.add_link(p3, {0, nan, 0});
    ASSERT_EQ(graph.nodes().size(), 6u);
    EXPECT_EQ(graph.node_at(p1), 2);
    EXPECT_EQ(graph.node_at(p2), 3);
    EXPECT_EQ(graph.node_at(p3), 4);
    EXPECT_EQ(links_of(graph), "0>1 1>0 2>3 3>2 4>5 5>4");
    graph.remove_node(p0);
    graph.remove_node(p2);
    graph.clear_manual();
    EXPECT_TRUE(graph.nodes().empty());
    expect_filed(graph);
}

TEST(NavGraph, ClearStaticKeepsTheManualNodesRenumberedWithTheirLinks) {
    NavGraph graph;
    const std::int32_t s0 = graph.add_node(NavGraph::static_node, {0, 0, 50});
    const std::int32_t s1 = graph.add_node(NavGraph::static_node, {0, 50, 50});
    graph.connect(s0, s1);
    graph.add_link(p0, p1);  // manual 2, 3
    graph.add_link(p1, p2);  // manual 4
    graph.set_one_way(p1, p2);
    graph.connect(s1, 2);
    graph.disable_temporary(p0, p1, 5.0f);
    EXPECT_EQ(graph.pending_enable_count(), 1u);
    graph.clear_static();
    ASSERT_EQ(graph.nodes().size(), 3u);
    EXPECT_TRUE(graph.free_slots().empty());
    EXPECT_EQ(graph.pending_enable_count(), 0u);  // dropped; the bits stay
    // c (4) moved into slot 1, then b (3) into slot 0.
    EXPECT_EQ(graph.node_at(p0), 2);
    EXPECT_EQ(graph.node_at(p1), 0);
    EXPECT_EQ(graph.node_at(p2), 1);
    EXPECT_EQ(links_of(graph), "0>2d 0>1 1>0c 2>0d");
    expect_filed(graph);

    graph.clear_manual();
    EXPECT_TRUE(graph.nodes().empty());
    EXPECT_TRUE(graph.position_index().empty());
    EXPECT_EQ(graph.bounds_max(), (Vector3{100, 100, 50}));  // the bounds never shrink
}

TEST(NavGraph, SwapNodesRenumbersEveryReference) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.add_link(p1, p2);
    graph.add_link(p2, p0);
    graph.add_link(p0, p3);
    graph.swap_nodes(0, 2);
    EXPECT_EQ(graph.node_at(p0), 2);
    EXPECT_EQ(graph.node_at(p2), 0);
    EXPECT_EQ(links_of(graph), "0>1 0>2 1>2 1>0 2>1 2>0 2>3 3>2");
    expect_filed(graph);
}

// The last live node goes to the last listed free slot, over and over; a
// free slot at the end is dropped. A moved node is filed last among the
// nodes at its position.
TEST(NavGraph, CompactionMovesTheLastLiveNodesIntoTheListedGaps) {
    const Vector3 q{500, 500, 0};
    const Vector3 r{600, 500, 0};
    struct Case {
        const char* what;
        std::vector<Vector3> positions;  // added in order: indices 0, 1, ...
        std::vector<int> released;       // in order
        std::vector<Vector3> expected;   // positions by index afterwards
    } cases[] = {
        {"a node moves twice", {p0, p1, p2, p3}, {1, 2}, {p0, p3}},
        {"a free slot at the end is dropped", {p0, p1, p2, p3}, {3, 1}, {p0, p2}},
        {"the last listed gap first", {p0, p1, p2, p3, q, r}, {0, 2}, {q, p1, r, p3}},
    };
    for (const Case& c : cases) {
        NavGraph graph;
        for (const Vector3& position : c.positions) graph.add_node(NavGraph::manual, position);
        for (std::size_t i = 0; i + 1 < c.positions.size(); ++i)
            graph.add_link(c.positions[i], c.positions[i + 1]);
        for (const int index : c.released) graph.release_node(index);
        graph.compact();
        std::vector<Vector3> positions;
        for (const NavNode& node : graph.nodes()) positions.push_back(node.position);
        EXPECT_EQ(positions, c.expected) << c.what;
        EXPECT_TRUE(graph.free_slots().empty()) << c.what;
        expect_filed(graph);
        // Every surviving link joins the same positions as before.
        for (std::size_t i = 0; i < graph.nodes().size(); ++i) {
            const NavNode& node = graph.nodes()[i];
            for (std::int32_t l = 0; l < node.link_count; ++l) {
                const Vector3& other =
                    graph.nodes()[static_cast<std::size_t>(node.links[static_cast<std::size_t>(l)].target)]
                        .position;
                const auto at = [&](const Vector3& p) {
                    return std::find(c.positions.begin(), c.positions.end(), p) - c.positions.begin();
                };
                EXPECT_EQ(std::abs(at(node.position) - at(other)), 1) << c.what;
            }
        }
    }

    // Y is filed first at q; moving it files it after X.
    NavGraph graph;
    graph.add_node(NavGraph::manual, p0);
    graph.add_node(NavGraph::manual, p1);
    graph.add_node(NavGraph::manual, q);  // Y, 2
    graph.release_node(1);
    graph.add_node(NavGraph::manual, q);  // X, in the free slot 1
    graph.release_node(0);
    ASSERT_EQ(graph.node_at(q), 2);
    graph.compact();
    EXPECT_EQ(graph.nodes().size(), 2u);
    EXPECT_EQ(graph.node_at(q), 1);
    expect_filed(graph);
}

struct NavGraphTimed : test::StartedUp<StartUpLibrary::game_navigation>, testing::Test {
    TimerManager& timers = TimerManager::instance();
};

TEST_F(NavGraphTimed, TemporaryDisablesExpireOneAnUpdateEarliestFirst) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.add_link(p1, p2);
    graph.add_node(NavGraph::manual, p3);
    const float now = timers.game.time();
    graph.disable_temporary(p1, p2, 2.0f);
    graph.disable_temporary(p0, p1, 1.0f);
    graph.disable_temporary(p0, p3, 0.5f);          // not linked: queued all the same
    graph.disable_temporary(p0, {9, 9, 9}, 0.5f);  // no node: nothing
    EXPECT_EQ(graph.pending_enable_count(), 3u);
    EXPECT_EQ(links_of(graph), "0>1d 1>0d 1>2d 2>1d");

    graph.expire_temporary_disables(now + 0.5f);  // not strictly past
    EXPECT_EQ(graph.pending_enable_count(), 3u);
    graph.expire_temporary_disables(now + 5.0f);  // a-d, which changes nothing
    EXPECT_EQ(links_of(graph), "0>1d 1>0d 1>2d 2>1d");
    graph.expire_temporary_disables(now + 5.0f);
    EXPECT_EQ(links_of(graph), "0>1 1>0 1>2d 2>1d");
    graph.expire_temporary_disables(now + 5.0f);
    EXPECT_EQ(links_of(graph), "0>1 1>0 1>2 2>1");
    EXPECT_EQ(graph.pending_enable_count(), 0u);
    graph.expire_temporary_disables(now + 5.0f);
}

// A game timer set back (a reset) does not lengthen a disable: it lasts its
// seconds of running game time.
TEST_F(NavGraphTimed, TemporaryDisablesLastTheirSecondsAcrossATimerReset) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.add_link(p1, p2);
    timers.game.advance(10.0f);
    graph.disable_temporary(p0, p1, 2.0f);
    timers.game.advance(1.0f);
    graph.expire_temporary_disables(timers.game.time());
    timers.game.reset();
    // Queued right after the reset, before any update saw it.
    graph.disable_temporary(p1, p2, 0.5f);
    timers.game.advance(0.6f);
    graph.expire_temporary_disables(timers.game.time());
    EXPECT_EQ(links_of(graph), "0>1d 1>0d 1>2 2>1");
    timers.game.advance(0.5f);
    graph.expire_temporary_disables(timers.game.time());
    EXPECT_EQ(links_of(graph), "0>1 1>0 1>2 2>1");
}

// A script's 0/0 seconds keeps its link off, but not the disables queued
// behind it.
TEST_F(NavGraphTimed, ADisableOfNoNumberOfSecondsHoldsUpNoOther) {
    NavGraph graph;
    graph.add_link(p0, p1);
    graph.add_link(p1, p2);
    const float now = timers.game.time();
    graph.disable_temporary(p0, p1, std::nanf(""));
    graph.disable_temporary(p1, p2, 1.0f);
    for (int i = 0; i < 3; ++i) graph.expire_temporary_disables(now + 5.0f);
    EXPECT_EQ(links_of(graph), "0>1d 1>0d 1>2 2>1");
}

// The debug view draws each link once, from the node of the higher kind or
// else the lower index: in the node's colour when both ways are open, in
// half of it when one is, not at all when neither is.
TEST_F(NavGraphTimed, TheDebugViewDrawsEachPairOnceByHowOpenItIs) {
    NavGraph graph;
    for (int i = 0; i < 5; ++i)
        graph.add_link({100.0f * static_cast<float>(i), 0, 0}, {100.0f * static_cast<float>(i + 1), 0, 0});
    graph.add_link(p0, {0, 100, 0});
    graph.set_one_way(p0, {0, 100, 0});
    graph.add_link(p1, {100, 100, 0});
    graph.disable_temporary(p1, {100, 100, 0}, 100.0f);
    const std::int32_t placed = graph.add_node(NavGraph::static_node, {500, 100, 0});
    graph.connect(placed, graph.node_at({500, 0, 0}));

    constexpr std::uint32_t colour = 0xffffffff;
    // The link lines, raised above the spheres: "x-x" per line, and how
    // many in the full colour.
    const auto drawn = [&](std::uint8_t kind, int& full) {
        LineObject3D lines;
        graph.debug_draw(lines, {0, 0, 0}, kind, colour);
        std::vector<std::string> links;
        full = 0;
        for (std::int32_t b = 0; b < lines.batch_count(); ++b) {
            const std::vector<LineVertex>& v = lines.batch(b);
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                if (v[i].position.z < 45.0f) continue;
                links.push_back(std::to_string(static_cast<int>(v[i].position.x)) + '-' +
                                std::to_string(static_cast<int>(v[i + 1].position.x)));
                full += v[i].color == colour;
            }
        }
        std::sort(links.begin(), links.end());
        return links;
    };
    int full = 0;
    EXPECT_EQ(drawn(NavGraph::manual, full),
              (std::vector<std::string>{"0-0", "0-100", "100-200", "200-300", "300-400", "400-500"}));
    EXPECT_EQ(full, 5) << "the one-way link in half the colour";
    EXPECT_EQ(drawn(NavGraph::static_node, full), (std::vector<std::string>{"500-500"}));
    EXPECT_EQ(full, 1);
}

TEST_F(NavGraphTimed, ScriptsSeeTheEditingMembers) {
    NavGraph graph;
    EXPECT_EQ(graph.description(), "<NavGraph>");
    EXPECT_TRUE(graph.is_a(NavGraph::class_id));
    script::ArgumentList arguments{script::ScriptValue::from_vector3(p0),
                                   script::ScriptValue::from_vector3(p1)};
    graph.make_value().get_member(script::idstring("add_link"), true).call(arguments);
    EXPECT_EQ(links_of(graph), "0>1 1>0");
    arguments.pop_back();
    try {
        graph.make_value().get_member(script::idstring("add_link"), true).call(arguments);
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("To few arguments to: <NavGraph>", 0), 0u) << error.what();
    }
}

}  // namespace
}  // namespace kvr
