// Search graphs: links, the build that keeps the largest part, the corner
// index, nearest-node look-ups and A* paths over a map worked out by hand.
#include "game/navigation/search_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/libraries/script_vector.h"
#include "script/script_error.h"
#include "script/script_value.h"

namespace kvr {
namespace {

using script::ScriptValue;
using Points = std::vector<Vector3>;

// The vector's points; "void" for a null result. The value frees the vector.
std::string points_of(script::ScriptVector* result) {
    if (result == nullptr) return "void";
    const ScriptValue held = ScriptValue::from_object(result);
    std::string text;
    for (const ScriptValue& element : result->elements()) {
        const Vector3 p = element.to_vector3();
        text +=
            "(" + std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)) + ")";
    }
    return text;
}

ScriptValue v(const Vector3& p) { return ScriptValue::from_vector3(p); }

// A(0, 0)  B(100, 0)  C(200, 0)      links both ways: A-B, B-C, A-D, D-E,
// D(0, 100) E(100, 100) F(200, 100)   C-F, A-E; one way: F->E, A->X;
// X(-100, 0) has no way out.
class HandMap : public testing::Test {
protected:
    HandMap() {
        graph.add_link(A, B, true);
        graph.add_link(B, C, true);
        graph.add_link(A, D, true);
        graph.add_link(D, E, true);
        graph.add_link(C, F, true);
        graph.add_link(A, E, true);
        graph.add_link(F, E, false);
        graph.add_link(A, X, false);
        graph.build();
    }

    std::string search(script::ArgumentList arguments) { return points_of(graph.search(arguments)); }

    const Vector3 A{0, 0, 0}, B{100, 0, 0}, C{200, 0, 0}, D{0, 100, 0}, E{100, 100, 0}, F{200, 100, 0},
        X{-100, 0, 0};
    SearchGraph graph;
};

TEST_F(HandMap, ShortestPathsOfTheTable) {
    struct Case {
        Vector3 from, to;
        const char* path;
    };
    // Costs: A-B-C-F 300 (E->F is missing), F-E-D 200, D-A-B-C 300 (D-E-A
    // is longer), E-A-B-C 341, C-F-E 200 (C-B-A-E is 341).
    const Case table[] = {
        {A, F, "(0 0)(0 0)(100 0)(200 0)(200 100)(200 100)"},
        {F, D, "(200 100)(200 100)(100 100)(0 100)(0 100)"},
        {D, C, "(0 100)(0 100)(0 0)(100 0)(200 0)(200 0)"},
        {E, C, "(100 100)(100 100)(0 0)(100 0)(200 0)(200 0)"},
        {C, E, "(200 0)(200 0)(200 100)(100 100)(100 100)"},
        {B, B, "(100 0)(100 0)(100 0)"},
        {X, B, ""},                                                              // X reaches nothing
        {{1, 2, 0}, {190, 95, 0}, "(1 2)(0 0)(100 0)(200 0)(200 100)(190 95)"},  // nearest nodes
    };
    for (const Case& c : table) EXPECT_EQ(search({v(c.from), v(c.to)}), c.path);
}

TEST_F(HandMap, ExclusionsMakeDetours) {
    const std::string detour = "(200 0)(200 0)(100 0)(0 0)(100 100)(100 100)";
    EXPECT_EQ(search({v(C), v(E), v(F)}), detour);
    EXPECT_EQ(search({v(C), v(E), ScriptValue::from_string("sphere"), v({205, 95, 0}),
                      ScriptValue::from_number(10)}),
              detour);
    // Other values are skipped; the start and goal nodes are never excluded.
    EXPECT_EQ(search({v(C), v(E), ScriptValue::from_string("box"), ScriptValue::from_number(3), v(C), v(E)}),
              "(200 0)(200 0)(200 100)(100 100)(100 100)");
    EXPECT_EQ(search({v(C), v(E), v(F), v(A)}), "");
    EXPECT_EQ(search({v(C)}), "void");

    for (const script::ArgumentList& bad :
         {script::ArgumentList{v(C), v(E), ScriptValue::from_string("sphere")},
          {v(C), v(E), ScriptValue::from_string("sphere"), v(A), v(A)}}) {
        try {
            graph.search(bad);
            ADD_FAILURE();
        } catch (const script::TSError& error) {
            // The refusal, then what was wanted in place of what was given.
            EXPECT_TRUE(std::string(error.what()).starts_with("Unexpected type in variant call. A ")) << error.what();
        }
    }
}

TEST_F(HandMap, NearestNodesAndNeighbours) {
    EXPECT_EQ(graph.find_close({110, 80, 40}), E);
    EXPECT_EQ(graph.find_close({-1000, -1000, 0}), X);
    EXPECT_EQ(points_of(graph.neighbors({5, 5, 0})), "(100 0)(0 100)(100 100)(-100 0)");
    EXPECT_EQ(points_of(graph.neighbors({-90, 0, 0})), "");
    EXPECT_EQ(points_of(graph.find_sphere(A, 150.0f)), "(0 0)(100 0)(0 100)(100 100)(-100 0)");
    EXPECT_EQ(points_of(graph.find_sphere(A, 0.0f)), "");
    EXPECT_EQ(points_of(graph.find_sphere(A, 100.0f)), "(0 0)");  // strictly closer
}

TEST_F(HandMap, TheIndexHasAboutThreeNodesACell) {
    // 7 nodes over 300 x 100: 2 x 1 cells.
    EXPECT_EQ(graph.index().nx(), 2);
    EXPECT_EQ(graph.index().ny(), 1);
    SearchGraph wide;
    for (int i = 0; i < 12; ++i) wide.add_link({static_cast<float>(i * 30), 0, 0}, {0, 100, 0}, true);
    wide.build();
    EXPECT_EQ(wide.index().nx(), 4);  // 13 nodes: 4 cells, added as columns while they are wider
    EXPECT_EQ(wide.index().ny(), 1);
}

TEST(SearchGraph, LinksAsAddedUpToTwelve) {
    SearchGraph graph;
    graph.add_link({0, 0, 0}, {0, 0, 0}, false);
    ASSERT_EQ(graph.nodes().size(), 1u);
    EXPECT_EQ(graph.nodes()[0].link_count, 1);
    EXPECT_EQ(graph.nodes()[0].links[0], 0);
    graph.add_link({0, 0, 0}, {1, 0, 0}, true);
    graph.add_link({0, 0, 0}, {1, 0, 0}, true);
    EXPECT_EQ(graph.nodes()[0].link_count, 3);
    EXPECT_EQ(graph.nodes()[1].link_count, 2);
    for (int i = 0; i < 12; ++i) graph.add_link({0, 0, 0}, {2, static_cast<float>(i), 0}, false);
    EXPECT_EQ(graph.nodes()[0].link_count, 12);
    EXPECT_EQ(graph.nodes().size(), 14u);
    EXPECT_EQ(graph.pending_max(), (Vector3{2, 11, 0}));
}

TEST(SearchGraph, ANodeAtNaNLeavesTheOtherPositionsTheirOwnNodes) {
    SearchGraph graph;
    graph.add_link({std::nanf(""), 0, 0}, {0, 0, 0}, true);
    graph.add_link({10, 0, 0}, {20, 0, 0}, true);
    graph.add_link({20, 0, 0}, {30, 0, 0}, true);
    ASSERT_EQ(graph.nodes().size(), 5u);
    EXPECT_EQ(graph.nodes()[3].link_count, 2);
    EXPECT_EQ(graph.nodes()[3].position, (Vector3{20, 0, 0}));
}

TEST(SearchGraph, BeforeAnyBuildItAnswersAsAnEmptyGraph) {
    SearchGraph graph;
    EXPECT_EQ(points_of(graph.neighbors({0, 0, 0})), "void");
    graph.add_link({10, 10, 0}, {20, 10, 0}, true);
    EXPECT_EQ(graph.find_close({10, 10, 0}), (Vector3{0, 0, 0}));
    EXPECT_EQ(points_of(graph.neighbors({10, 10, 0})), "void");
    EXPECT_EQ(points_of(graph.search({v({10, 10, 0}), v({20, 10, 0})})), "");
    EXPECT_EQ(points_of(graph.find_sphere({10, 10, 0}, 100.0f)), "");
}

TEST(SearchGraph, BuildKeepsTheLargestPart) {
    SearchGraph graph;
    graph.add_link({1000, 1000, 0}, {1100, 1000, 0}, true);  // 0, 1
    graph.add_link({0, 0, 0}, {100, 0, 0}, true);            // 2, 3
    graph.add_link({100, 0, 0}, {200, 0, 0}, true);          // 4
    graph.build();
    EXPECT_EQ(graph.nodes()[0].link_count, 0);
    EXPECT_EQ(graph.nodes()[1].link_count, 0);
    EXPECT_EQ(graph.nodes()[3].link_count, 2);
    // Searched from the nearest indexed node.
    EXPECT_EQ(points_of(graph.search({v({1000, 1000, 0}), v({0, 0, 0})})),
              "(1000 1000)(200 0)(100 0)(0 0)(0 0)");
    for (const CellGrid::Cell& cell : graph.index().cells()) {
        for (const CellGrid::Entry& entry : cell) EXPECT_GE(entry.value, 2);
    }

    // A later build indexes the largest part again, new nodes included.
    graph.add_link({200, 0, 0}, {300, 0, 0}, true);
    graph.build();
    EXPECT_EQ(graph.find_close({290, 0, 0}), (Vector3{300, 0, 0}));

    // On equal sizes the part found first wins.
    SearchGraph tie;
    tie.add_link({0, 0, 0}, {1, 0, 0}, true);
    tie.add_link({5, 5, 0}, {6, 5, 0}, true);
    tie.build();
    EXPECT_EQ(tie.nodes()[0].link_count, 1);
    EXPECT_EQ(tie.nodes()[2].link_count, 0);
}

TEST(SearchGraph, IsScriptVisible) {
    SearchGraph graph;
    EXPECT_EQ(graph.description(), "<SearchGraph>");
    EXPECT_EQ(static_cast<script::LibraryHelper&>(graph).class_id(), 0x9cdd5d38u);
}

}  // namespace
}  // namespace kvr
