// Navigation graphs over a collision world: walk tests, automatic linking
// and pruning, path search with its end points, and dynamic obstacles that
// paths bend round.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_settings.h"
#include "game/support/collision_world.h"
#include "physics/collectors.h"
#include "physics/physics_handlers.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::ScriptValue;

std::vector<Vector3> route_points(script::ScriptVector* vector) {
    std::vector<Vector3> points;
    if (vector == nullptr) return points;
    const ScriptValue held = ScriptValue::from_object(vector);
    for (const ScriptValue& value : vector->elements()) points.push_back(value.to_vector3());
    return points;
}

std::vector<Vector3> search(NavGraph& graph, script::ArgumentList arguments) {
    return route_points(graph.search(arguments));
}

const NavLink* link_between(const NavGraph& graph, const Vector3& a, const Vector3& b) {
    const std::int32_t ia = graph.node_at(a);
    const std::int32_t ib = graph.node_at(b);
    if (ia == -1 || ib == -1) return nullptr;
    return graph.nodes()[static_cast<std::size_t>(ia)].link_to(ib);
}

class NavGraphWorld : public test::CollisionWorld {
protected:
    // Ground whose top is at z = 0.
    NavGraphWorld() { box("ground", {0, 0, -10}, {3000, 3000, 10}); }

    NavGraph graph;
};

TEST_F(NavGraphWorld, BuildStaticLinksWalkablePairsAndDropsWhatTheSeedCannotReach) {
    box("wall", {300, 0, 150}, {10, 400, 150});
    box("step", {0, -300, 10}, {100, 100, 10});   // top at 20: within a step
    box("ledge", {0, 300, 20}, {100, 100, 20});   // top at 40: too high to climb
    const Vector3 seed{0, 0, 0};
    const Vector3 near{100, 0, 0};
    const Vector3 behind_wall{500, 0, 0};
    const Vector3 on_step{0, -250, 20};
    const Vector3 on_ledge{0, 250, 40};
    const Vector3 beyond_near{200, 0, 0};  // in the same direction as near, and farther
    for (const Vector3& p : {seed, near, behind_wall, on_step, on_ledge, beyond_near}) graph.add_static(p);

    graph.build_static({1, 1, 1});  // names no node: nothing happens
    EXPECT_EQ(graph.pending_static().size(), 6u);
    EXPECT_EQ(graph.nodes()[0].link_count, 0);

    graph.build_static(seed);
    EXPECT_TRUE(graph.pending_static().empty());
    ASSERT_NE(link_between(graph, seed, near), nullptr);
    EXPECT_EQ(link_between(graph, seed, near)->flags, 0);
    EXPECT_EQ(link_between(graph, near, seed)->flags, 0);
    ASSERT_NE(link_between(graph, seed, on_step), nullptr);
    EXPECT_EQ(link_between(graph, on_step, seed)->flags, 0);
    // The farther node in the same direction is redundant from the seed.
    EXPECT_EQ(link_between(graph, seed, beyond_near), nullptr);
    EXPECT_NE(link_between(graph, near, beyond_near), nullptr);
    // Behind the wall nothing links; the ledge is left only downwards, so
    // the seed cannot reach it: both are dropped.
    EXPECT_EQ(graph.node_at(behind_wall), -1);
    EXPECT_EQ(graph.node_at(on_ledge), -1);
    EXPECT_EQ(graph.free_slots().size(), 2u);
}

TEST_F(NavGraphWorld, AWalkTestFailsUpATooHighStepButPassesDownIt) {
    box("ledge", {0, 300, 20}, {100, 100, 20});
    const RaycastParameters plain = graph.make_ray_parameters(false);
    EXPECT_FALSE(graph.walk_test(plain, {0, 0, 0}, {0, 250, 40}));
    EXPECT_TRUE(graph.walk_test(plain, {0, 250, 40}, {0, 0, 0}));
    EXPECT_TRUE(graph.walk_test(plain, {0, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(graph.walk_test(plain, {0, 0, 0}, Vector3(0, 3400, 0))) << "no ground at the end";
    graph.set_walk_test_parameters(0, 30, 100, 0);
    EXPECT_FALSE(graph.walk_test(plain, {0, 0, 0}, {100, 0, 0})) << "a step length of 0 cannot be sampled";
    // Nor can rays by the billion at each pair of nodes.
    graph.set_walk_test_parameters(20, 30, 100, 0);
    graph.set_ray_height(50, 180, 2000000000);
    EXPECT_FALSE(graph.rays_clear(plain, {0, 0, 0}, {100, 0, 0}, true));
    graph.set_ray_height(50, 180, 5);
    EXPECT_TRUE(graph.rays_clear(plain, {0, 0, 0}, {100, 0, 0}, true));
}

// Only an open link no longer than the candidate makes it redundant; the
// answer is the largest cosine of those.
TEST_F(NavGraphWorld, RedundancyWeighsOnlyOpenLinksNoLongerThanTheCandidate) {
    const Vector3 a{0, 0, 0};
    const Vector3 ahead{200, 0, 0};
    graph.add_link(a, {0, 200, 0});  // across: cosine 0
    graph.add_link(a, ahead);
    const std::int32_t ia = graph.node_at(a);
    const std::int32_t shorter = graph.add_node(NavGraph::static_node, {100, 0, 0});
    const std::int32_t longer = graph.add_node(NavGraph::static_node, {300, 0, 0});
    const std::int32_t aside = graph.add_node(NavGraph::static_node, {300, 300, 0});
    EXPECT_FLOAT_EQ(graph.link_redundancy(ia, shorter), -1.0f) << "both links are longer";
    EXPECT_FLOAT_EQ(graph.link_redundancy(ia, longer), 1.0f);
    EXPECT_NEAR(graph.link_redundancy(ia, aside), std::sqrt(0.5f), 1e-6f) << "the larger of two";
    graph.set_one_way(ahead, a);  // closes a -> ahead
    EXPECT_FLOAT_EQ(graph.link_redundancy(ia, longer), 0.0f) << "a closed link is no way there";
    graph.remove_link(a, {0, 200, 0});
    EXPECT_FLOAT_EQ(graph.link_redundancy(ia, longer), -1.0f) << "no open link";
}

// A corner with no neighbour of its own counts as linked through a corner
// linked before it in order; only an obstacle with no way in at all has
// its corners isolated.
TEST_F(NavGraphWorld, ObstacleCornersLinkedOnlyRoundTheEdgeAreNoIslands) {
    box("crate", {50, 50, 50}, {10, 10, 50});
    const NavGraph::Quad quad{Vector3{0, 100, 0}, {100, 100, 0}, {100, 0, 0}, {0, 0, 0}};
    const auto isolated_corners = [&](bool neighbour) {
        NavGraph fresh;
        // Only corner 0 takes it: corners 1 and 3 have an edge in nearly its
        // direction, and the crate stands between it and corner 2.
        if (neighbour) fresh.add_node(NavGraph::manual, {-100, 200, 0});
        fresh.add_dynamic(ScriptValue(), quad[0], quad[1], quad[2], quad[3]);
        for (int step = 0; step < 7; ++step) fresh.update();
        std::string isolated;
        for (const NavNode& node : fresh.nodes()) {
            if (node.kind == NavGraph::dynamic) isolated += node.isolated != 0 ? '1' : '0';
        }
        return isolated;
    };
    EXPECT_EQ(isolated_corners(true), "0000");
    EXPECT_EQ(isolated_corners(false), "1111");
}

TEST_F(NavGraphWorld, AddStaticDropsNodesOntoTheGroundWhenSlamming) {
    graph.set_slam(100, 200);
    graph.add_static({10, 10, 50});
    graph.add_static({5000, 5000, 50});  // no ground: z - slam_down
    ASSERT_EQ(graph.nodes().size(), 2u);
    EXPECT_NEAR(graph.nodes()[0].position.z, 0.0f, 1.5f) << "on the ground, within the kit's contact margin";
    EXPECT_FLOAT_EQ(graph.nodes()[1].position.z, -150.0f);
}

// A 5 x 3 grid of static nodes 200 apart, linked over open ground.
// Units are stand-ins that scripts see as script objects, each at its
// stand-in's address, so that one made where a freed one was has the freed
// one's address, as units made one after another do.
class NavGraphRoutes : public NavGraphWorld {
protected:
    NavGraphRoutes() {
        for (int row = -1; row <= 1; ++row) {
            for (int column = 0; column < 5; ++column)
                graph.add_static({200.0f * static_cast<float>(column), 300.0f * static_cast<float>(row), 0});
        }
        graph.build_static({0, 0, 0});
        saved_handlers_ = physics_handlers();
        physics_handlers().to_unit = [](const ScriptValue& value) -> const Unit* {
            if (value.is_void()) return nullptr;
            if (const auto* stand_in = script::native_or_null<script::ScriptVector>(value))
                return reinterpret_cast<const Unit*>(stand_in);
            script::detail::throw_not_of_type("Unit", value);
        };
        set_unit_slot_lookup([](const Unit*) { return 0; });
    }
    ~NavGraphRoutes() override {
        set_unit_slot_lookup(nullptr);
        physics_handlers() = saved_handlers_;
    }

    // Whether a segment of the path passes through the quad's inside.
    static bool crosses(const std::vector<Vector3>& path, const NavGraph::Quad& quad) {
        const Vector3 centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
        NavGraph::Quad inside;
        for (std::size_t k = 0; k < 4; ++k) inside[k] = centre + (quad[k] - centre) * 0.95f;
        for (std::size_t i = 1; i < path.size(); ++i) {
            if (segment_crosses_quad(path[i - 1], path[i], inside)) return true;
        }
        return false;
    }

    const Vector3 from{-50, 0, 0};
    const Vector3 to{850, 0, 0};
    // Clockwise seen from above, round the middle of the grid.
    // The footprint keeps 40 round the crate's box.
    const NavGraph::Quad crate{Vector3{310, 140, 0}, {490, 140, 0}, {490, -140, 0}, {310, -140, 0}};
    PhysicsHandlers saved_handlers_;
};

TEST_F(NavGraphRoutes, PathsBendRoundADynamicObstacleOnceItsJobsEndAndStraightenWhenItGoes) {
    const std::vector<Vector3> straight = search(graph, {ScriptValue::from_vector3(from), ScriptValue::from_vector3(to)});
    ASSERT_GE(straight.size(), 4u);
    EXPECT_EQ(straight.front(), from);
    EXPECT_EQ(straight[1], Vector3(0, 0, 0));
    EXPECT_EQ(straight.back(), to);
    EXPECT_TRUE(crosses(straight, crate));

    box("crate", {400, 0, 50}, {50, 100, 50});
    graph.add_dynamic(ScriptValue(), crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 6; ++step) graph.update();
    EXPECT_EQ(graph.jobs().size(), 1u) << "an added obstacle takes seven steps";
    graph.update();
    EXPECT_TRUE(graph.jobs().empty());
    ASSERT_EQ(graph.obstacles().size(), 1u);
    const std::vector<Vector3> bent = search(graph, {ScriptValue::from_vector3(from), ScriptValue::from_vector3(to)});
    ASSERT_FALSE(bent.empty());
    EXPECT_FALSE(crosses(bent, crate));
    for (const std::int32_t corner : graph.obstacles().begin()->second.corner_nodes) {
        EXPECT_EQ(graph.nodes()[static_cast<std::size_t>(corner)].kind, NavGraph::dynamic);
        EXPECT_EQ(graph.nodes()[static_cast<std::size_t>(corner)].isolated, 0);
    }

    bodies.back()->set_in_world(false, false);  // the crate goes; casts through its place are clear
    graph.remove_dynamic(ScriptValue());
    graph.update();
    EXPECT_TRUE(graph.obstacles().empty());
    for (const NavNode& node : graph.nodes()) {
        if (node.kind == NavGraph::free_slot) continue;
        EXPECT_NE(node.kind, NavGraph::dynamic);
        for (std::int32_t l = 0; l < node.link_count; ++l)
            EXPECT_EQ(node.links[static_cast<std::size_t>(l)].flags & NavGraph::link_blocked, 0);
    }
    EXPECT_EQ(search(graph, {ScriptValue::from_vector3(from), ScriptValue::from_vector3(to)}), straight);
}

TEST_F(NavGraphRoutes, JobsRunInTheirOrderAtMostAsManyStepsAsThereWereJobs) {
    script::ScriptVector unit(false);
    const ScriptValue crate_unit = ScriptValue::from_object(&unit);
    graph.add_obstacle_job(crate_unit, crate);
    graph.add_obstacle_job(crate_unit, crate);  // a second obstacle of the same unit
    graph.remove_obstacle_job(crate_unit);
    // Three jobs: three steps an update; two once the first is done.
    for (int update = 0; update < 5; ++update) graph.update();
    EXPECT_EQ(graph.obstacles().size(), 1u);
    EXPECT_EQ(graph.jobs().size(), 2u);
    graph.update();
    EXPECT_TRUE(graph.jobs().empty());
    EXPECT_TRUE(graph.obstacles().empty()) << "one removal takes every obstacle of the unit";
}

TEST_F(NavGraphRoutes, CompactionRenumbersObstaclesJobsAndPendingStaticNodes) {
    // Each corner node of the obstacle, by position.
    const auto expect_corners_live = [this](const std::array<std::int32_t, 4>& corners) {
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_GE(corners[k], 0);
            ASSERT_LT(static_cast<std::size_t>(corners[k]), graph.nodes().size());
            const NavNode& corner = graph.nodes()[static_cast<std::size_t>(corners[k])];
            EXPECT_EQ(corner.kind, NavGraph::dynamic);
            EXPECT_EQ(corner.position, crate[k]);
        }
    };
    // Ten manual nodes far off, whose clearing leaves gaps below the rest.
    for (int i = 0; i < 5; ++i)
        graph.add_link({2500, 2000.0f + 100.0f * static_cast<float>(i), 0}, {2600, 2000.0f + 100.0f * static_cast<float>(i), 0});
    box("crate", {400, 0, 50}, {50, 100, 50});
    // A finished obstacle, and a second one whose job made its corners.
    graph.add_dynamic(ScriptValue(), crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 7; ++step) graph.update();
    script::ScriptVector other_unit(false);
    const ScriptValue other = ScriptValue::from_object(&other_unit);
    graph.add_obstacle_job(other, crate);
    for (int step = 0; step < 3; ++step) graph.update();
    ASSERT_EQ(graph.jobs().size(), 1u);
    // Static nodes waiting for their links behind all of them.
    graph.add_static({0, 600, 0});
    graph.add_static({200, 600, 0});

    // Compaction moves the corners and the pending nodes into the gaps.
    graph.clear_manual();
    ASSERT_TRUE(graph.free_slots().empty());
    expect_corners_live(graph.obstacles().begin()->second.corner_nodes);
    expect_corners_live(graph.jobs().front().corner_nodes);
    for (const std::int32_t nearby : graph.jobs().front().nearby)
        EXPECT_LT(static_cast<std::size_t>(nearby), graph.nodes().size());
    ASSERT_EQ(graph.pending_static().size(), 2u);
    EXPECT_EQ(graph.nodes()[static_cast<std::size_t>(graph.pending_static()[0])].position, Vector3(0, 600, 0));
    EXPECT_EQ(graph.nodes()[static_cast<std::size_t>(graph.pending_static()[1])].position, Vector3(200, 600, 0));

    // The job ends on its own corners; both obstacles go with their nodes.
    for (int step = 0; step < 4; ++step) graph.update();
    ASSERT_EQ(graph.obstacles().size(), 2u);
    for (const auto& [unit, record] : graph.obstacles()) expect_corners_live(record.corner_nodes);
    bodies.back()->set_in_world(false, false);
    graph.remove_dynamic(ScriptValue());
    graph.remove_obstacle_job(other);
    graph.update();
    EXPECT_TRUE(graph.obstacles().empty());
    for (const NavNode& node : graph.nodes()) EXPECT_NE(node.kind, NavGraph::dynamic);
    graph.build_static({0, 0, 0});
    EXPECT_NE(link_between(graph, {0, 300, 0}, {0, 600, 0}), nullptr) << "the pending nodes were linked";
}

TEST_F(NavGraphRoutes, ACornerNodeRemovedByAScriptLeavesTheObstacleRemovable) {
    box("crate", {400, 0, 50}, {50, 100, 50});
    graph.add_dynamic(ScriptValue(), crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 7; ++step) graph.update();
    graph.remove_node(crate[3]);
    graph.clear_manual();  // drops the corner's slot
    EXPECT_EQ(graph.obstacles().begin()->second.corner_nodes[3], -1);
    bodies.back()->set_in_world(false, false);
    graph.remove_dynamic(ScriptValue());
    graph.update();
    EXPECT_TRUE(graph.obstacles().empty());
    for (const NavNode& node : graph.nodes()) {
        EXPECT_NE(node.kind, NavGraph::dynamic);
        for (std::int32_t l = 0; l < node.link_count; ++l)
            EXPECT_EQ(node.links[static_cast<std::size_t>(l)].flags & NavGraph::link_blocked, 0)
                << "the footprint reopens its links without the removed corner";
    }
}

// A corner node that a script removed frees its slot; the corner another
// obstacle makes there is that obstacle's, and outlives the first one.
TEST_F(NavGraphRoutes, ACornerMadeInARemovedCornersSlotStaysWithItsOwnObstacle) {
    graph.add_dynamic(ScriptValue(), crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 7; ++step) graph.update();
    graph.remove_node(crate[3]);
    EXPECT_EQ(graph.obstacles().begin()->second.corner_nodes[3], -1);

    script::ScriptVector other_unit(false);
    const ScriptValue other = ScriptValue::from_object(&other_unit);
    const NavGraph::Quad shed{Vector3{710, 440, 0}, {890, 440, 0}, {890, 160, 0}, {710, 160, 0}};
    graph.add_dynamic(other, shed[0], shed[1], shed[2], shed[3]);
    for (int step = 0; step < 7; ++step) graph.update();
    graph.remove_dynamic(ScriptValue());
    graph.update();
    ASSERT_EQ(graph.obstacles().size(), 1u);
    const NavGraph::ObstacleRecord& left = graph.obstacles().begin()->second;
    for (std::size_t k = 0; k < 4; ++k) {
        const NavNode& corner = graph.nodes()[static_cast<std::size_t>(left.corner_nodes[k])];
        EXPECT_EQ(corner.kind, NavGraph::dynamic) << "corner " << k;
        EXPECT_EQ(corner.position, shed[k]) << "corner " << k;
    }
}

// A unit freed and another made at its address: the newcomer's removal
// leaves the freed unit's obstacle, which the freed unit's value still
// removes.
TEST_F(NavGraphRoutes, AUnitMadeWhereAFreedOneWasRemovesNoneOfItsObstacles) {
    std::optional<script::ScriptVector> unit(std::in_place, false);
    const ScriptValue freed = ScriptValue::from_object(&*unit);
    graph.add_dynamic(freed, crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 7; ++step) graph.update();
    ASSERT_EQ(graph.obstacles().size(), 1u);

    const void* const address = &*unit;
    unit.emplace(false);
    ASSERT_EQ(static_cast<const void*>(&*unit), address);
    graph.remove_dynamic(ScriptValue::from_object(&*unit));
    graph.update();
    EXPECT_EQ(graph.obstacles().size(), 1u) << "the newcomer has no obstacle";

    graph.remove_dynamic(freed);
    graph.update();
    EXPECT_TRUE(graph.obstacles().empty());
    for (const NavNode& node : graph.nodes()) {
        if (node.kind == NavGraph::free_slot) continue;
        EXPECT_NE(node.kind, NavGraph::dynamic);
        for (std::int32_t l = 0; l < node.link_count; ++l)
            EXPECT_EQ(node.links[static_cast<std::size_t>(l)].flags & NavGraph::link_blocked, 0);
    }
}

// An obstacle's corners link past its own unit's bodies, but not past those
// of a unit made where its unit was while its job ran.
TEST_F(NavGraphRoutes, AnObstacleLinksPastItsOwnUnitOnlyWhileItLives) {
    std::optional<script::ScriptVector> unit(std::in_place, false);
    // A post of the unit's on the edge from corner 0 to corner 1.
    box("post", {400, 140, 50}, {10, 10, 50}).set_unit(reinterpret_cast<const Unit*>(&*unit));

    const ScriptValue value = ScriptValue::from_object(&*unit);
    graph.add_dynamic(value, crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 7; ++step) graph.update();
    EXPECT_NE(link_between(graph, crate[0], crate[1]), nullptr) << "the unit's own post";
    graph.remove_dynamic(value);
    graph.update();
    ASSERT_TRUE(graph.obstacles().empty());

    graph.add_dynamic(value, crate[0], crate[1], crate[2], crate[3]);
    for (int step = 0; step < 2; ++step) graph.update();
    unit.emplace(false);  // the post is the newcomer's now
    for (int step = 0; step < 5; ++step) graph.update();
    ASSERT_EQ(graph.obstacles().size(), 1u);
    EXPECT_EQ(link_between(graph, crate[0], crate[1]), nullptr) << "another unit's post";
}

TEST_F(NavGraphRoutes, SearchChoosesUsableEndPointsAndHonoursExclusions) {
    using V = ScriptValue;
    const V a = V::from_vector3({0, 0, 0});
    const V b = V::from_vector3({800, 0, 0});
    EXPECT_TRUE(graph.search({a}) == nullptr);
    EXPECT_THROW(graph.search({a, b, V::from_string("sphere"), V::from_vector3({400, 0, 0})}), script::TSError);

    const std::vector<Vector3> route = search(graph, {a, b});
    ASSERT_GE(route.size(), 3u);
    EXPECT_EQ(route[0], route[1]) << "the end points are nodes themselves";
    EXPECT_EQ(route[route.size() - 2], route.back());
    EXPECT_EQ(search(graph, {a, b, a, b}), route) << "excluding the end nodes changes nothing";

    // Excluded nodes are never passed through.
    const std::vector<Vector3> detour = search(graph, {a, b, V::from_string("sphere"), V::from_vector3({400, 0, 0}),
                                                       V::from_number(250.0f)});
    ASSERT_FALSE(detour.empty());
    for (const Vector3& p : detour) EXPECT_GE((p - Vector3(400, 0, 0)).length(), 250.0f);

    // No usable node within 1600: nothing; find_close reaches 5000.
    EXPECT_TRUE(search(graph, {V::from_vector3({3000, 0, 0}), b}).empty());
    EXPECT_EQ(graph.find_close({3000, 0, 0}, true).to_vector3(), Vector3(800, 0, 0));
    EXPECT_TRUE(graph.find_close({9000, 0, 0}, true).is_void());
}

TEST_F(NavGraphWorld, ExcludingTheOnlyWayFailsAndTheFocusComesBack) {
    for (int i = 0; i < 6; ++i)
        graph.add_link({100.0f * static_cast<float>(i), 0, 0}, {100.0f * static_cast<float>(i + 1), 0, 0});
    using V = ScriptValue;
    const V a = V::from_vector3({0, 0, 0});
    const V b = V::from_vector3({600, 0, 0});
    EXPECT_EQ(search(graph, {a, b}).size(), 9u);
    EXPECT_TRUE(search(graph, {a, b, V::from_vector3({300, 0, 0})}).empty());
    EXPECT_FLOAT_EQ(search_settings().nav_focus, 1.4f) << "the greedier retry puts the focus back";
    graph.set_max_search_nodes(3);
    EXPECT_TRUE(search(graph, {a, b}).empty()) << "the bound holds for the retry too";
}

// A route of seven nodes takes seven nodes off the open list: a bound of
// seven finds it, one of six does not.
TEST_F(NavGraphWorld, TheSearchBoundCountsTheGoalsTurn) {
    for (int i = 0; i < 6; ++i)
        graph.add_link({100.0f * static_cast<float>(i), 0, 0}, {100.0f * static_cast<float>(i + 1), 0, 0});
    const script::ArgumentList ends{ScriptValue::from_vector3({0, 0, 0}),
                                    ScriptValue::from_vector3({600, 0, 0})};
    graph.set_max_search_nodes(7);
    EXPECT_EQ(search(graph, ends).size(), 9u);
    graph.set_max_search_nodes(6);
    EXPECT_TRUE(search(graph, ends).empty());
}

TEST_F(NavGraphWorld, ASphereExclusionTakesOutNodesFarFromTheGridsBox) {
    // Manual links only: the nodes lie outside the grid's box, in its one cell.
    const Vector3 a{1000, 0, 0};
    const Vector3 b{1400, 0, 0};
    const Vector3 straight_way[] = {{1100, 0, 0}, {1200, 0, 0}, {1300, 0, 0}};
    const Vector3 detour[] = {{1100, 200, 0}, {1200, 200, 0}, {1300, 200, 0}};
    for (const auto* way : {straight_way, detour}) {
        graph.add_link(a, way[0]);
        graph.add_link(way[0], way[1]);
        graph.add_link(way[1], way[2]);
        graph.add_link(way[2], b);
    }
    using V = ScriptValue;
    const std::vector<Vector3> route =
        search(graph, {V::from_vector3(a), V::from_vector3(b), V::from_string("sphere"),
                       V::from_vector3({1200, 50, 0}), V::from_number(60.0f)});
    ASSERT_FALSE(route.empty());
    for (const Vector3& p : route) EXPECT_NE(p, straight_way[1]) << "50 from the centre of a sphere of 60";
}

// The search weighs a climb double, and a node reached first through a
// worse parent takes the better one found later.
TEST_F(NavGraphWorld, RoutesTakeTheCheapestWayKnownWhenTheGoalComesUp) {
    struct Case {
        const char* what;
        std::vector<std::array<Vector3, 2>> links;
        Vector3 from, to;
        std::vector<Vector3> route;
    };
    const Vector3 hill{200, 0, 100}, flat{200, 250, 0};
    const Vector3 near{300, 0, 0}, side{300, 600, 0}, better{100, 500, 0}, far{2000, 0, 0};
    const Vector3 o{0, 0, 0}, b{400, 0, 0};
    const Case cases[] = {
        // Over the hill 800 (600 if height counted once); round it 640.
        {"a climb counts double",
         {{o, hill}, {hill, b}, {o, flat}, {flat, b}, {b, {500, 0, 0}}},
         o,
         b,
         {o, o, flat, b, b}},
        // near comes up first and reaches side at 900; better, later,
        // reaches it at 734.
        {"a later, cheaper parent",
         {{o, near}, {o, better}, {near, side}, {better, side}, {side, far}},
         o,
         far,
         {o, o, better, side, far, far}},
    };
    for (const Case& c : cases) {
        NavGraph fresh;
        for (const auto& [a, z] : c.links) fresh.add_link(a, z);
        EXPECT_EQ(search(fresh, {ScriptValue::from_vector3(c.from), ScriptValue::from_vector3(c.to)}),
                  c.route)
            << c.what;
    }
}

TEST_F(NavGraphWorld, SmallIslandsAreNoEndPoints) {
    graph.add_link({0, 0, 0}, {100, 0, 0});
    graph.add_link({100, 0, 0}, {200, 0, 0});
    graph.add_link({200, 0, 0}, {300, 0, 0});
    EXPECT_FALSE(graph.is_well_connected(0)) << "four nodes";
    EXPECT_TRUE(graph.find_close({0, 0, 0}, false).is_void());
    graph.add_link({300, 0, 0}, {400, 0, 0});
    EXPECT_TRUE(graph.is_well_connected(0));
    EXPECT_EQ(graph.find_close({0, 0, 0}, false).to_vector3(), Vector3(0, 0, 0));
}

TEST_F(NavGraphWorld, QueriesListNodesNearestFirst) {
    graph.add_link({0, 0, 0}, {300, 0, 0});
    graph.add_link({300, 0, 0}, {100, 0, 50});
    graph.set_one_way({0, 0, 0}, {300, 0, 0});
    const auto positions = [](script::ScriptVector* v) { return route_points(v); };
    EXPECT_EQ(positions(graph.find_sphere({0, 0, 0}, 301)),
              (std::vector<Vector3>{{0, 0, 0}, {100, 0, 50}, {300, 0, 0}}));
    EXPECT_EQ(positions(graph.find_cylinder({0, 0, 10}, 500, 100)), (std::vector<Vector3>{{100, 0, 50}}));
    EXPECT_EQ(positions(graph.neighbors({300, 0, 0})), (std::vector<Vector3>{{0, 0, 0}, {100, 0, 50}}))
        << "the closed direction is listed too";
    EXPECT_TRUE(positions(graph.neighbors({7, 7, 7})).empty());
    EXPECT_EQ(positions(graph.manual_nodes()).size(), 3u);
}

TEST(SegmentCrossesQuad, TouchesOnlyAClockwiseFootprintInXAndY) {
    const NavGraph::Quad clockwise{Vector3{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}};
    const NavGraph::Quad counter{Vector3{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    struct Case {
        Vector3 a;
        Vector3 b;
        bool crosses;
    };
    const Case cases[] = {
        {{-5, 5, 0}, {15, 5, 0}, true},    // straight through
        {{-5, 5, 900}, {15, 5, -900}, true},  // z takes no part
        {{-5, 15, 0}, {15, 15, 0}, false},  // passes above
        {{5, 5, 0}, {6, 6, 0}, true},       // inside
        {{-5, -5, 0}, {-1, -1, 0}, false},  // stops short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment_crosses_quad(c.a, c.b, clockwise), c.crosses) << c.a.x << "," << c.a.y;
        EXPECT_FALSE(segment_crosses_quad(c.a, c.b, counter));
    }
}

}  // namespace
}  // namespace kvr
