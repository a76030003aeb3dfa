// Path searches on a navigation graph of 100 x 100 nodes, 100 apart, each
// linked both ways to its eight neighbours, with a fixed random fifth of
// the nodes left out as obstacles; 64 fixed pairs of start and goal nodes
// across the largest part. An item is one search between two known end
// nodes with its route read back as positions. The search is unbounded
// here (the engine stops at 150 expansions), so that every route is found.
// The argument is the focus (the estimate's weight) x 10: 10 is plain A*,
// 14 the engine's default.
//
// Boost Graph, on the same nodes and links: an adjacency list with the
// links as weighted edges (the graph's own step cost) searched by
// astar_search with the same weighted estimate, stopped at the goal, and
// the route read back from the predecessor map. astar_search initialises
// its maps for every vertex on each search, as its documented use does;
// the graph's search stamps make that unnecessary.
//
// Detour, on a mesh of the same area: one square polygon of side 100 round
// each open node, joined to its four side neighbours, searched by findPath
// between the polygons of the same end points (found before timing). Its
// polygons link four ways where the graph links eight, so its routes are
// longer; it is the yardstick of a navigation-mesh search over the area.
//
// Run all in one process, interleaved, and compare the medians:
//   nav_path_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_settings.h"

namespace {

constexpr int side = 100;
constexpr float spacing = 100.0f;

// The graph's step cost: climbing counts double.
float cost_between(const kvr::Vector3& p, const kvr::Vector3& q) {
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    return std::sqrt(dx * dx + dy * dy) + 2.0f * std::fabs(p.z - q.z);
}

float length_of(const std::vector<kvr::Vector3>& path) {
    float total = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) total += cost_between(path[i - 1], path[i]);
    return total;
}

struct Fixture {
    kvr::NavGraph graph;
    std::vector<bool> open;
    // Graph node of each open cell, -1 for an obstacle.
    std::vector<std::int32_t> node_of;
    std::vector<std::pair<int, int>> queries;  // cells

    Fixture() : open(side * side), node_of(side * side, -1) {
        std::mt19937 random(60);
        for (auto&& cell : open) cell = random() % 5 != 0;
        for (int cell = 0; cell < side * side; ++cell) {
            if (!open[cell]) continue;
            node_of[cell] = graph.add_node(kvr::NavGraph::static_node,
                                           kvr::Vector3(static_cast<float>(cell % side) * spacing,
                                                        static_cast<float>(cell / side) * spacing, 0.0f));
        }
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                if (!open[j * side + i]) continue;
                // Right, up-left, up, up-right: every neighbour pair once.
                const int steps[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
                for (const auto& step : steps) {
                    const int ni = i + step[0];
                    const int nj = j + step[1];
                    if (ni < 0 || ni >= side || nj >= side || !open[nj * side + ni]) continue;
                    graph.connect(node_of[j * side + i], node_of[nj * side + ni]);
                }
            }
        }
        graph.max_search_nodes = 1 << 30;
        const std::vector<int> part = largest_part();
        while (queries.size() < 64) {
            const int from = part[random() % part.size()];
            const int to = part[random() % part.size()];
            if (std::abs(from % side - to % side) + std::abs(from / side - to / side) > side / 2)
                queries.emplace_back(from, to);
        }
    }

    // The open cells of the largest part linked together.
    std::vector<int> largest_part() const {
        std::vector<int> part_of(side * side, -1);
        std::vector<int> best;
        for (int seed = 0; seed < side * side; ++seed) {
            if (!open[seed] || part_of[seed] != -1) continue;
            std::vector<int> members{seed};
            part_of[seed] = seed;
            for (std::size_t at = 0; at < members.size(); ++at) {
                const kvr::NavNode& node = graph.nodes()[static_cast<std::size_t>(node_of[members[at]])];
                for (std::int32_t l = 0; l < node.link_count; ++l) {
                    const kvr::Vector3& p =
                        graph.nodes()[static_cast<std::size_t>(node.links[l].target)].position;
                    const int cell = static_cast<int>(p.y / spacing) * side + static_cast<int>(p.x / spacing);
                    if (part_of[cell] != -1) continue;
                    part_of[cell] = seed;
                    members.push_back(cell);
                }
            }
            if (members.size() > best.size()) best = std::move(members);
        }
        return best;
    }

    bool search(int from, int to, std::vector<kvr::Vector3>& path) {
        const std::int32_t start = node_of[from];
        const std::int32_t goal = node_of[to];
        static const std::vector<std::int32_t> none;
        if (!graph.find_path(start, goal, none)) return false;
        const std::size_t first = path.size();
        for (std::int32_t n = goal; n != -1; n = graph.nodes()[static_cast<std::size_t>(n)].parent)
            path.push_back(graph.nodes()[static_cast<std::size_t>(n)].position);
        std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
        return true;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
using Vertex = BoostGraph::vertex_descriptor;

struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(Vertex goal) : goal_(goal) {}
    void examine_vertex(Vertex v, const BoostGraph&) const {
        if (v == goal_) throw FoundGoal();
    }

private:
    Vertex goal_;
};

class Estimate : public boost::astar_heuristic<BoostGraph, float> {
public:
    Estimate(const std::vector<kvr::Vector3>& positions, Vertex goal, float focus)
        : positions_(&positions), goal_(goal), focus_(focus) {}
    float operator()(Vertex v) const { return focus_ * cost_between((*positions_)[v], (*positions_)[goal_]); }

private:
    const std::vector<kvr::Vector3>* positions_;
    Vertex goal_;
    float focus_;
};

// Vertex v is graph node v.
struct BoostFixture {
    BoostGraph graph;
    std::vector<kvr::Vector3> positions;
    std::vector<Vertex> predecessors;
    std::vector<float> distances;

    BoostFixture() : graph(fixture().graph.nodes().size()) {
        const auto& nodes = fixture().graph.nodes();
        for (const kvr::NavNode& node : nodes) positions.push_back(node.position);
        for (std::size_t v = 0; v < nodes.size(); ++v) {
            for (std::int32_t l = 0; l < nodes[v].link_count; ++l) {
                const auto n = static_cast<std::size_t>(nodes[v].links[static_cast<std::size_t>(l)].target);
                boost::add_edge(v, n, cost_between(positions[v], positions[n]), graph);
            }
        }
        predecessors.resize(nodes.size());
        distances.resize(nodes.size());
    }

    bool search(int from, int to, float focus, std::vector<kvr::Vector3>& path) {
        const auto s = static_cast<Vertex>(fixture().node_of[from]);
        const auto t = static_cast<Vertex>(fixture().node_of[to]);
        try {
            boost::astar_search(graph, s, Estimate(positions, t, focus),
                                boost::visitor(GoalVisitor(t))
                                    .predecessor_map(boost::make_iterator_property_map(
                                        predecessors.begin(), boost::get(boost::vertex_index, graph)))
                                    .distance_map(boost::make_iterator_property_map(
                                        distances.begin(), boost::get(boost::vertex_index, graph))));
        } catch (const FoundGoal&) {
            const std::size_t first = path.size();
            for (Vertex v = t; v != s; v = predecessors[v]) path.push_back(positions[v]);
            path.push_back(positions[s]);
            std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
            return true;
        }
        return false;
    }
};

BoostFixture& boost_fixture() {
    static BoostFixture made;
    return made;
}

// The mesh in Detour's axes (y up): engine (x, y, z) is Detour (x, z, y).
struct DetourFixture {
    static constexpr int vertices_per_polygon = 4;
    static constexpr unsigned short none = 0xffff;

    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    dtQueryFilter filter;
    std::vector<std::pair<dtPolyRef, dtPolyRef>> ends;
    std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> points;
    std::vector<dtPolyRef> corridor = std::vector<dtPolyRef>(side * side);

    DetourFixture() {
        const Fixture& made = fixture();
        // Corner (i, j) of the cells is vertex j * (side + 1) + i, at
        // (i - 0.5, j - 0.5) x spacing.
        std::vector<unsigned short> vertices;
        for (int j = 0; j <= side; ++j) {
            for (int i = 0; i <= side; ++i) {
                vertices.push_back(static_cast<unsigned short>(i));
                vertices.push_back(0);
                vertices.push_back(static_cast<unsigned short>(j));
            }
        }
        std::vector<int> polygon_of(side * side, -1);
        int count = 0;
        for (int cell = 0; cell < side * side; ++cell) {
            if (made.open[cell]) polygon_of[cell] = count++;
        }
        const auto neighbour = [&](int i, int j) {
            return i < 0 || j < 0 || i >= side || j >= side || polygon_of[j * side + i] == -1
                       ? none
                       : static_cast<unsigned short>(polygon_of[j * side + i]);
        };
        // Corners in Detour's order, each followed by the polygon across the
        // edge that leaves it.
        std::vector<unsigned short> polygons;
        for (int cell = 0; cell < side * side; ++cell) {
            if (!made.open[cell]) continue;
            const int i = cell % side;
            const int j = cell / side;
            const auto corner = [](int ci, int cj) {
                return static_cast<unsigned short>(cj * (side + 1) + ci);
            };
            polygons.insert(polygons.end(),
                            {corner(i, j), corner(i, j + 1), corner(i + 1, j + 1), corner(i + 1, j)});
            polygons.insert(polygons.end(), {neighbour(i - 1, j), neighbour(i, j + 1), neighbour(i + 1, j),
                                             neighbour(i, j - 1)});
        }
        std::vector<unsigned short> flags(static_cast<std::size_t>(count), 1);
        std::vector<unsigned char> areas(static_cast<std::size_t>(count), 0);

        dtNavMeshCreateParams params{};
        params.verts = vertices.data();
        params.vertCount = static_cast<int>(vertices.size() / 3);
        params.polys = polygons.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = count;
        params.nvp = vertices_per_polygon;
        params.walkableHeight = 180.0f;
        params.walkableRadius = 25.0f;
        params.walkableClimb = 30.0f;
        params.bmin[0] = -0.5f * spacing;
        params.bmin[1] = 0.0f;
        params.bmin[2] = -0.5f * spacing;
        params.bmax[0] = (side - 0.5f) * spacing;
        params.bmax[1] = 10.0f;
        params.bmax[2] = (side - 0.5f) * spacing;
        params.cs = spacing;
        params.ch = 1.0f;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size) ||
            dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)) ||
            dtStatusFailed(query->init(mesh, 65535))) {
            std::fprintf(stderr, "the Detour mesh could not be made\n");
            std::abort();
        }
        const float extents[3] = {0.25f * spacing, 10.0f, 0.25f * spacing};
        for (const auto& [from, to] : made.queries) {
            const std::array<float, 3> a{static_cast<float>(from % side) * spacing, 0.0f,
                                         static_cast<float>(from / side) * spacing};
            const std::array<float, 3> b{static_cast<float>(to % side) * spacing, 0.0f,
                                         static_cast<float>(to / side) * spacing};
            dtPolyRef start = 0;
            dtPolyRef goal = 0;
            query->findNearestPoly(a.data(), extents, &filter, &start, nullptr);
            query->findNearestPoly(b.data(), extents, &filter, &goal, nullptr);
            if (start == 0 || goal == 0) {
                std::fprintf(stderr, "an end point lies on no Detour polygon\n");
                std::abort();
            }
            ends.emplace_back(start, goal);
            points.emplace_back(a, b);
        }
    }

    ~DetourFixture() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    // The polygons of the route; 0 when none reaches the goal.
    int search(std::size_t q) {
        int count = 0;
        const dtStatus status =
            query->findPath(ends[q].first, ends[q].second, points[q].first.data(), points[q].second.data(),
                            &filter, corridor.data(), &count, static_cast<int>(corridor.size()));
        if (dtStatusFailed(status) || (status & DT_PARTIAL_RESULT) != 0) return 0;
        return count;
    }
};

DetourFixture& detour_fixture() {
    static DetourFixture made;
    return made;
}

// Every search finds its route before anything is timed; at focus 1 the
// graph and Boost find routes of the same length.
void check_routes(float focus) {
    std::vector<kvr::Vector3> ours;
    std::vector<kvr::Vector3> theirs;
    kvr::search_settings().nav_focus = focus;
    for (std::size_t q = 0; q < fixture().queries.size(); ++q) {
        ours.clear();
        theirs.clear();
        const auto& [from, to] = fixture().queries[q];
        const bool found = fixture().search(from, to, ours);
        const bool found_too = boost_fixture().search(from, to, focus, theirs);
        if (!found || !found_too || detour_fixture().search(q) == 0 ||
            (focus == 1.0f && std::abs(length_of(ours) - length_of(theirs)) > 1.0f)) {
            std::fprintf(stderr, "query %zu: the searches disagree (%d %d, %g, %g)\n", q, found, found_too,
                         static_cast<double>(length_of(ours)), static_cast<double>(length_of(theirs)));
            std::abort();
        }
    }
}

float focus_of(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 10.0f; }

void torvan_nav_graph(benchmark::State& state) {
    const float focus = focus_of(state);
    check_routes(focus);
    Fixture& made = fixture();
    kvr::search_settings().nav_focus = focus;
    std::vector<kvr::Vector3> path;
    double nodes = 0.0;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& [from, to] = made.queries[q++ % made.queries.size()];
        path.clear();
        benchmark::DoNotOptimize(made.search(from, to, path));
        nodes += static_cast<double>(path.size());
    }
    kvr::search_settings().nav_focus = 1.4f;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["route_nodes"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
}

void boost_astar(benchmark::State& state) {
    const float focus = focus_of(state);
    check_routes(focus);
    BoostFixture& made = boost_fixture();
    std::vector<kvr::Vector3> path;
    double nodes = 0.0;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& [from, to] = fixture().queries[q++ % fixture().queries.size()];
        path.clear();
        benchmark::DoNotOptimize(made.search(from, to, focus, path));
        nodes += static_cast<double>(path.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["route_nodes"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
}

void detour_find_path(benchmark::State& state) {
    check_routes(1.0f);
    DetourFixture& made = detour_fixture();
    double polygons = 0.0;
    std::size_t q = 0;
    for (auto _ : state) {
        const int count = made.search(q++ % made.ends.size());
        benchmark::DoNotOptimize(count);
        polygons += count;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["route_nodes"] = benchmark::Counter(polygons, benchmark::Counter::kAvgIterations);
}

BENCHMARK(torvan_nav_graph)->Arg(10)->Arg(14);
BENCHMARK(boost_astar)->Arg(10)->Arg(14);
BENCHMARK(detour_find_path);

}  // namespace
