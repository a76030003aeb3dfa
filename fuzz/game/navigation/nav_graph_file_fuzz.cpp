// Any bytes as a navigation-graph file, loaded into a graph that holds a
// few nodes already: the load either takes the file or raises the
// archive's or the graph's error and leaves the graph as it was. A file
// that loads saves again to bytes that load back to the same bytes, and
// the loaded graph takes the editing members and a save after them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "game/navigation/nav_graph.h"
#include "utility/files/Archive.h"
#include "utility/system/error.h"

namespace {

std::string saved(kvr::NavGraph& graph) {
    auto* const store = new kvr::MemoryDataStore;
    Archive out("saved", store, 0, 0, true);
    graph.save_nav_graph(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<std::size_t>(store->size()));
}

bool load(kvr::NavGraph& graph, const std::uint8_t* data, std::size_t size, const kvr::Vector3& offset) {
    Archive in("input", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size), false);
    try {
        graph.load_nav_graph(in, offset);
        return true;
    } catch (const std::range_error&) {
    } catch (const kvr::ErrorWithCStack&) {
    }
    return false;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "nav_graph_file: %s\n", what);
        std::abort();
    }
}

}  // namespace

namespace fuzz::nav_graph_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::NavGraph graph;
    graph.add_link({0, 0, 0}, {100, 0, 0});
    graph.add_link({100, 0, 0}, {100, 100, 0});
    graph.set_one_way({0, 0, 0}, {100, 0, 0});
    const std::string before = saved(graph);
    if (!load(graph, data, size, {0, 0, 0})) {
        check(saved(graph) == before, "a refused file changed the graph");
        return 0;
    }
    const std::string first = saved(graph);
    kvr::NavGraph again;
    check(load(again, reinterpret_cast<const std::uint8_t*>(first.data()), first.size(), {0, 0, 0}),
          "a saved graph does not load");
    check(saved(again) == first, "a saved graph does not load to the same bytes");

    // Edit the loaded graph the ways scripts do.
    const std::size_t count = graph.nodes().size();
    for (std::size_t i = 0; i < count && i < 8; ++i) {
        const kvr::Vector3 p = graph.nodes()[i].position;
        const kvr::Vector3 q = graph.nodes()[(i * 7 + 3) % count].position;
        switch (i % 4) {
            case 0:
                graph.add_link(p, q);
                break;
            case 1:
                graph.set_one_way(q, p);
                break;
            case 2:
                graph.disable_temporary(p, q, -1.0f);
                break;
            default:
                graph.remove_node(p);
                break;
        }
    }
    graph.add_link({1, 2, 3}, {1, 2, 3});
    graph.expire_temporary_disables(1e30f);
    graph.clear_static();
    saved(graph);
    graph.clear_manual();
    saved(graph);
    // What the index still names after the clearing is a live node there.
    for (const auto& [key, index] : graph.position_index()) {
        check(index >= 0 && static_cast<std::size_t>(index) < graph.nodes().size() &&
                  graph.nodes()[static_cast<std::size_t>(index)].kind != kvr::NavGraph::free_slot &&
                  graph.nodes()[static_cast<std::size_t>(index)].position == key,
              "an index entry outlived its node");
    }

    // With an offset, only the index keys move.
    kvr::NavGraph moved;
    check(load(moved, reinterpret_cast<const std::uint8_t*>(first.data()), first.size(), {10, 0, 0}),
          "a saved graph does not load with an offset");
    moved.remove_node(moved.nodes().empty() ? kvr::Vector3() : moved.nodes()[0].position);
    saved(moved);
    return 0;
}

}  // namespace fuzz::nav_graph_file
