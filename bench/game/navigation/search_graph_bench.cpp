// Path searches on a search graph of 256 x 256 nodes, 100 apart, each linked
// both ways to its eight neighbours, with a fixed random fifth of the nodes
// left out as obstacles; 64 fixed pairs of start and goal across the
// largest part. An item is one search: nearest-node look-ups, the A*
// search with the straight-line heuristic and the path list.
//
// The same graph in Boost Graph for comparison: an adjacency list with the
// links as weighted edges (the straight-line lengths) searched by
// astar_search with the same heuristic, stopped at the goal, and the path
// read back from the predecessor map. astar_search initialises its maps for
// every vertex on each search, as its documented use does; the search
// graph's stamps make that unnecessary.
//
// Run both in one process, interleaved, and compare the medians:
//   search_graph_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "game/navigation/search_graph.h"

namespace {

constexpr int side = 256;
constexpr float spacing = 100.0f;

struct Fixture {
    kvr::SearchGraph graph;
    std::vector<std::pair<kvr::Vector3, kvr::Vector3>> queries;

    Fixture() {
        std::mt19937 random(53);
        std::vector<bool> open(side * side);
        for (auto&& cell : open) cell = random() % 5 != 0;
        const auto at = [](int i, int j) {
            return kvr::Vector3(static_cast<float>(i) * spacing, static_cast<float>(j) * spacing, 0.0f);
        };
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                if (!open[j * side + i]) continue;
                // Right, up-left, up, up-right: every neighbour pair once.
                const int steps[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
                for (const auto& step : steps) {
                    const int ni = i + step[0];
                    const int nj = j + step[1];
                    if (ni < 0 || ni >= side || nj >= side || !open[nj * side + ni]) continue;
                    graph.add_link(at(i, j), at(ni, nj), true);
                }
            }
        }
        graph.build();
        std::vector<kvr::Vector3> linked;
        for (const kvr::SearchGraph::Node& node : graph.nodes()) {
            if (node.link_count > 0) linked.push_back(node.position);
        }
        while (queries.size() < 64) {
            const kvr::Vector3 from = linked[random() % linked.size()];
            const kvr::Vector3 to = linked[random() % linked.size()];
            if (std::abs(from.x - to.x) + std::abs(from.y - to.y) > side * spacing / 2) queries.emplace_back(from, to);
        }
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

float length_of(const std::vector<kvr::Vector3>& path) {
    float total = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const kvr::Vector3 d = path[i] - path[i - 1];
        total += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return total;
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

class Distance : public boost::astar_heuristic<BoostGraph, float> {
public:
    Distance(const std::vector<kvr::Vector3>& positions, Vertex goal) : positions_(&positions), goal_(goal) {}
    float operator()(Vertex v) const {
        const kvr::Vector3 d = (*positions_)[v] - (*positions_)[goal_];
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

private:
    const std::vector<kvr::Vector3>* positions_;
    Vertex goal_;
};

struct BoostFixture {
    BoostGraph graph;
    std::vector<kvr::Vector3> positions;
    std::vector<std::pair<Vertex, Vertex>> queries;
    std::vector<Vertex> predecessors;
    std::vector<float> distances;

    BoostFixture() : graph(fixture().graph.nodes().size()) {
        const auto& nodes = fixture().graph.nodes();
        for (const kvr::SearchGraph::Node& node : nodes) positions.push_back(node.position);
        for (std::size_t v = 0; v < nodes.size(); ++v) {
            for (std::int32_t l = 0; l < nodes[v].link_count; ++l) {
                const auto n = static_cast<std::size_t>(nodes[v].links[static_cast<std::size_t>(l)]);
                const kvr::Vector3 d = positions[n] - positions[v];
                boost::add_edge(v, n, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), graph);
            }
        }
        for (const auto& [from, to] : fixture().queries) {
            queries.emplace_back(static_cast<Vertex>(fixture().graph.nearest_node(from)),
                                 static_cast<Vertex>(fixture().graph.nearest_node(to)));
        }
        predecessors.resize(nodes.size());
        distances.resize(nodes.size());
    }

    bool search(Vertex s, Vertex t, std::vector<kvr::Vector3>& path) {
        try {
            boost::astar_search(graph, s, Distance(positions, t),
                                boost::visitor(GoalVisitor(t))
                                    .predecessor_map(boost::make_iterator_property_map(
                                        predecessors.begin(), boost::get(boost::vertex_index, graph)))
                                    .distance_map(boost::make_iterator_property_map(
                                        distances.begin(), boost::get(boost::vertex_index, graph))));
        } catch (const FoundGoal&) {
            path.push_back(positions[s]);
            const std::size_t first = path.size();
            for (Vertex v = t; v != s; v = predecessors[v]) path.push_back(positions[v]);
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

// Both find paths of the same lengths before anything is timed.
void check_same_lengths() {
    static const bool checked = [] {
        std::vector<kvr::Vector3> ours;
        std::vector<kvr::Vector3> theirs;
        for (std::size_t q = 0; q < fixture().queries.size(); ++q) {
            ours.clear();
            theirs.clear();
            const auto& [from, to] = fixture().queries[q];
            const auto& [s, t] = boost_fixture().queries[q];
            const bool found = fixture().graph.find_path(from, to, {}, ours);
            if (found != boost_fixture().search(s, t, theirs) ||
                std::abs(length_of(ours) - length_of(theirs)) > 1.0f) {
                std::fprintf(stderr, "query %zu: the searches disagree (%g, %g)\n", q, length_of(ours),
                             length_of(theirs));
                std::abort();
            }
        }
        return true;
    }();
    (void)checked;
}

void torvan_search_graph(benchmark::State& state) {
    check_same_lengths();
    Fixture& made = fixture();
    std::vector<kvr::Vector3> path;
    const std::vector<kvr::Vector3> excluded;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& [from, to] = made.queries[q++ % made.queries.size()];
        path.clear();
        benchmark::DoNotOptimize(made.graph.find_path(from, to, excluded, path));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void boost_astar(benchmark::State& state) {
    check_same_lengths();
    BoostFixture& made = boost_fixture();
    std::vector<kvr::Vector3> path;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& [s, t] = made.queries[q++ % made.queries.size()];
        path.clear();
        benchmark::DoNotOptimize(made.search(s, t, path));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(torvan_search_graph);
BENCHMARK(boost_astar);

}  // namespace
