// Navigation graphs: nodes at world positions joined by directed links,
// which AI scripts build, edit, save and load.
//
// A node is an index into the node array; scripts name nodes by their exact
// positions (node_at answers the node filed first under a position). Links
// are made in pairs (connect) and each direction carries flag bits that
// switch it off: closed (one-way), disabled for a while (disable_temporary)
// or blocked by an obstacle. A link with any flag set is inactive for
// searches but still listed.
//
// Removing a node leaves its slot free (kind 0, in free_slots, neither in
// the position index nor in the grid, and no live node links to it) until
// add_node reuses it or compact moves the last live nodes into the gaps.
// Compaction renumbers nodes but keeps every relation; it runs in
// clear_manual, clear_static and before every save. It also drops the
// pending expiries of temporary disables, whose links then stay disabled.
//
// The file (nav_graph_file.cpp) is a flat little-endian record without a
// header but its version (2 when written): nodes with their links, the
// position index, the grid's stored form (cell_grid.h), the bounds and the
// stored settings. load_nav_graph reads the whole file before it changes
// anything: a short file throws the archive's std::range_error; a file
// whose counts or indices do not fit, whose index or grid does not file
// every node once, or that puts a node at NaN throws kvr::ErrorWithCStack
// "[NavGraph] <file>: ..." ("[CellGrid] ..." for a misshapen grid); either
// way the graph keeps what it held. The offset of a load moves the whole
// graph.
//
// No editing operation reports an error: positions that name no node, and
// full nodes (20 links), make them do nothing. The graph is owned by the
// search library; scripts hold it through LibraryHelper handles. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "game/navigation/cell_grid.h"
#include "physics/slot_mask.h"
#include "script/class.h"
#include "utility/math/math_types.h"

class Archive;

namespace kvr {

struct NavLink {
    std::int32_t target = 0;
    std::uint8_t flags = 0;
};

struct NavNode {
    static constexpr std::int32_t max_links = 20;

    std::uint8_t kind = 0;  // NavGraph::NodeKind
    Vector3 position;
    std::int8_t link_count = 0;
    std::array<NavLink, max_links> links{};
    std::uint8_t isolated = 0;
    std::int32_t search_stamp = 0;
    std::int32_t parent = -1;
    float cost = 0.0f;
    float estimate = 0.0f;
    std::uint8_t closed = 0;

    // The first link to the target, or null.
    NavLink* link_to(std::int32_t target);
    // Removes the first link to the target, moving the last link into its
    // place; false when there is none.
    bool remove_link_to(std::int32_t target);
};

// Exact lexicographic order: x, then y, then z.
struct PositionLess {
    bool operator()(const Vector3& a, const Vector3& b) const {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    }
};

class NavGraph : public Class<NavGraph> {
public:
    static constexpr std::uint32_t class_id = 0x582ab0ac;
    static constexpr std::string_view script_name = "NavGraph";
    static void register_members(script::MemberSet& set);  // nav_graph_members.cpp

    enum NodeKind : std::uint8_t { free_slot = 0, manual = 1, static_node = 2, dynamic = 3 };
    enum LinkFlag : std::uint8_t { link_closed = 1, link_disabled = 2, link_blocked = 4 };

    struct TemporaryDisable {
        std::int32_t from = 0;
        std::int32_t to = 0;
        float expiry = 0.0f;  // game time in seconds
    };

    // What the file holds besides nodes, index and grid.
    struct Settings {
        SlotMask slot_mask = SlotMask::all();
        SlotMask slam_slot_mask = SlotMask::all();
        std::uint32_t ray_type_include = 1;  // "body"
        std::uint32_t ray_type_exclude = 0;
        float slam_up = 0.0f;
        float slam_down = 0.0f;
        float autolink_distance = 1600.0f;
        float autolink_max_cosine = 0.8f;
        float ray_height_low = 50.0f;
        float ray_height_high = 180.0f;
        std::int32_t ray_count = 5;
        float sphere_cast_radius = 25.0f;
        float max_step_up = 30.0f;
        float max_drop = 100.0f;
        float step_length = 20.0f;
    };

    using PositionIndex = std::multimap<Vector3, std::int32_t, PositionLess>;

    static constexpr float largest_float = 3.4028235e38f;
    static constexpr std::int32_t file_version = 2;

    // Empty, with the default grid and settings; the ray-type masks come
    // from the text "body" (physics/body_template_database.h) when the
    // database exists ("body" is always ray type 0).
    NavGraph();

    // Index operations.
    // The first node filed under exactly this position, or -1.
    std::int32_t node_at(const Vector3& position) const;
    std::int32_t add_node(std::uint8_t kind, const Vector3& position);
    void release_node(std::int32_t index);
    // Links a and b both ways unless a already links to b; the callers check
    // the 20-link capacity.
    void connect(std::int32_t a, std::int32_t b);
    // Opens a->b and closes b->a, where those links exist.
    void make_one_way(std::int32_t a, std::int32_t b);
    void swap_nodes(std::int32_t a, std::int32_t b);
    void compact();

    // Script members.
    void add_link(const Vector3& a, const Vector3& b);
    void remove_link(const Vector3& a, const Vector3& b);
    void remove_node(const Vector3& position);
    void set_one_way(const Vector3& a, const Vector3& b);
    void clear_manual();
    void clear_static();
    void disable_temporary(const Vector3& a, const Vector3& b, float seconds);
    // Through the virtual file system; save writes the file in one piece.
    void save(const std::string& name);
    // (name[, offset]); nothing without arguments. A file that cannot be
    // opened throws kvr::ErrorWithCStack "[NavGraph] Cannot open ...".
    void load(const script::ArgumentList& arguments);

    // The first step of each update: re-enables the links of the earliest
    // temporary disable once the game time has passed its expiry (at most
    // one a call).
    void expire_temporary_disables(float game_time);

    void save_nav_graph(Archive& archive);
    // The offset moves the whole graph: nodes, index, grid and bounds.
    void load_nav_graph(Archive& archive, const Vector3& offset);

    const std::vector<NavNode>& nodes() const { return nodes_; }
    const PositionIndex& position_index() const { return position_index_; }
    const CellGrid& grid() const { return grid_; }
    const std::vector<std::int32_t>& free_slots() const { return free_slots_; }
    std::size_t pending_enable_count() const { return pending_enables_.size(); }
    const Vector3& bounds_min() const { return bounds_min_; }
    const Vector3& bounds_max() const { return bounds_max_; }
    const std::vector<std::int32_t>& pending_static() const { return pending_static_; }
    std::int32_t search_counter() const { return search_counter_; }
    const Settings& settings() const { return settings_; }
    Settings& settings() { return settings_; }
    float walk_sphere_radius = 0.0f;
    std::int32_t max_search_nodes = 150;

private:
    struct LaterExpiry {
        bool operator()(const TemporaryDisable& a, const TemporaryDisable& b) const {
            return a.expiry > b.expiry;
        }
    };

    // Releases every node of the kind, then compacts.
    void clear_kind(std::uint8_t kind);
    // Renumbers one live record's index entry and grid value.
    void renumber(const Vector3& position, std::int32_t old_index, std::int32_t new_index);

    std::vector<NavNode> nodes_;
    PositionIndex position_index_;
    CellGrid grid_;
    std::vector<std::int32_t> free_slots_;
    std::priority_queue<TemporaryDisable, std::vector<TemporaryDisable>, LaterExpiry> pending_enables_;
    Vector3 bounds_min_{largest_float, largest_float, largest_float};
    Vector3 bounds_max_{-largest_float, -largest_float, -largest_float};
    std::vector<std::int32_t> pending_static_;
    std::int32_t search_counter_ = 0;
    Settings settings_;
};

}  // namespace kvr
