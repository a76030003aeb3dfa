// Search graphs: light path-finding graphs that AI scripts build from links
// between positions, index once with build, and then query for the nearest
// node, the neighbours of a point, the nodes in a sphere and paths.
//
// build keeps only the largest part reachable through outgoing links (the
// first found on a tie): the other nodes lose their links and are left out
// of the spatial index, a grid of about three nodes a cell in which every
// cell also holds the nodes nearest to its four corners, so that a
// nearest-node lookup reads one cell. Queries before the first build see
// an empty graph; nodes added after a build are not indexed until the
// next one, which indexes every node of the largest part again.
//
// A node holds at most 12 outgoing links (later ones are dropped without
// notice). Paths are A* searches over the active links with straight-line
// distances, from the node nearest the start point to the node nearest the
// goal point, around excluded positions.
//
// The visit counter, the open list and the scratch lists are process-wide:
// main thread only, and not re-entrant.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "game/navigation/cell_grid.h"
#include "game/navigation/nav_graph.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class LineObject3D;

namespace script {
class ScriptVector;
}

class SearchGraph : public Class<SearchGraph> {
public:
    static constexpr std::uint32_t class_id = 0x9cdd5d38;
    static constexpr std::string_view script_name = "SearchGraph";
    static void register_members(script::MemberSet& set);  // search_graph_members.cpp

    static constexpr std::int32_t max_links = 12;

    struct Node {
        Vector3 position;
        // Node indices are 32-bit: 16-bit ones would wrap past 32767 nodes.
        std::array<std::int32_t, max_links> links{};
        std::int32_t link_count = 0;
        std::int32_t mark = -1;
        // The node a search reached it through (-1 at the start); during a
        // build, its component.
        std::int32_t parent = -1;
        float cost = 0.0f;
        float estimate = 0.0f;
        bool closed = false;
    };

    SearchGraph() = default;

    // Script members.
    void add_link(const Vector3& a, const Vector3& b, bool both);
    void build();
    // (start, goal, exclusions...): void with fewer than two arguments,
    // else the path's points (empty when there is none). An exclusion is a
    // position, or "sphere" followed by a centre and a radius (TSError
    // "Unexpected type in variant call." otherwise); other values are
    // skipped.
    script::ScriptVector* search(const script::ArgumentList& arguments);
    // Void for a graph with no indexed node.
    script::ScriptVector* neighbors(const Vector3& point);
    // (0, 0, 0) when there is none.
    Vector3 find_close(const Vector3& point);
    script::ScriptVector* find_sphere(const Vector3& centre, float radius);

    // Native.
    // The node of a position, made (unlinked) when there is none.
    std::int32_t node_at(const Vector3& position);
    // The indexed node nearest to a point (read from its one cell), or -1.
    std::int32_t nearest_node(const Vector3& point) const;
    // The indexed nodes closer than radius, in ascending index order.
    void nodes_in_sphere(const Vector3& centre, float radius, std::vector<std::int32_t>& out) const;
    // Start point, the nodes from the start's nearest to the goal's nearest,
    // goal point; false (path untouched) when there is no path.
    bool find_path(const Vector3& start, const Vector3& goal, const std::vector<Vector3>& excluded,
                   std::vector<Vector3>& path);
    void debug_draw(LineObject3D& lines, std::uint32_t argb) const;

    // Where search draws its path while the search library's "debug-graph"
    // flag is on; null otherwise.
    LineObject3D* debug_lines = nullptr;

    const std::vector<Node>& nodes() const { return nodes_; }
    const CellGrid& index() const { return index_; }
    bool indexed() const { return indexed_; }
    const Vector3& pending_min() const { return pending_min_; }
    const Vector3& pending_max() const { return pending_max_; }

private:
    bool astar(std::int32_t s, std::int32_t t, const std::vector<Vector3>& excluded);
    // The column (row) of a coordinate along x (y), truncated and clamped.
    std::int32_t column_of(float x) const;
    std::int32_t row_of(float y) const;
    void build_index(const std::vector<CellGrid::Entry>& records);
    CellGrid::Entry nearest_to_corner(std::int32_t i, std::int32_t j) const;
    void add_around_corner(std::int32_t i, std::int32_t j, const CellGrid::Entry& record);

    std::vector<Node> nodes_;
    std::map<Vector3, std::int32_t, PositionLess> node_of_position_;
    Vector3 pending_min_{NavGraph::largest_float, NavGraph::largest_float, NavGraph::largest_float};
    Vector3 pending_max_{-NavGraph::largest_float, -NavGraph::largest_float, -NavGraph::largest_float};
    CellGrid index_;
    bool indexed_ = false;
};

}  // namespace kvr
