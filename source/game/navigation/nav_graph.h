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
// Compaction renumbers nodes but keeps every relation (the obstacles'
// corner nodes, queued obstacle jobs and pending static nodes follow their
// nodes); it runs in clear_manual, clear_static and before every save. It also drops the
// pending expiries of temporary disables, whose links then stay disabled.
//
// The file (nav_graph_file.cpp) is a flat little-endian record without a
// header but its version (2 when written): nodes with their links, the
// position index, the grid's stored form (cell_grid.h), the bounds and the
// stored settings. load_nav_graph reads the whole file before it changes
// anything: a short file throws the archive's std::range_error; a file
// whose counts or indices do not fit, whose links do not come in pairs
// (a link without its reverse, two links to one node), whose index or
// grid does not file every node once under its own position, that puts a
// node, the bounds or a float setting at no finite number, or whose offset
// moves a node beyond the floats throws kvr::ErrorWithCStack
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
#include <deque>
#include <limits>
#include <map>
#include <queue>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/navigation/cell_grid.h"
#include "physics/raycast.h"
#include "physics/slot_mask.h"
#include "script/class.h"
#include "utility/math/math_types.h"

class Archive;

namespace kvr {

class LineObject3D;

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
    const NavLink* link_to(std::int32_t target) const;
    // Removes the first link to the target, moving the last link into its
    // place; false when there is none.
    bool remove_link_to(std::int32_t target);
};

// Exact lexicographic order: x, then y, then z. NaN, which a script's 0/0
// makes, comes after every number and equals itself: with the plain
// less-than it would equal every key, and the maps would answer any
// position with the node at NaN.
struct PositionLess {
    static bool less(float a, float b) { return a < b || (b != b && a == a); }
    bool operator()(const Vector3& a, const Vector3& b) const {
        if (less(a.x, b.x) || less(b.x, a.x)) return less(a.x, b.x);
        if (less(a.y, b.y) || less(b.y, a.y)) return less(a.y, b.y);
        return less(a.z, b.z);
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

    // A footprint's corners, clockwise seen from above.
    using Quad = std::array<Vector3, 4>;

    // Obstacles are kept under their unit's script value (void for the null
    // unit), ordered by its handle: the value holds the handle, so a unit
    // made later at a freed one's address never matches the freed one, and
    // a script's value of a freed unit still names that unit's obstacles.
    struct UnitOrder {
        bool operator()(const script::ScriptValue& a, const script::ScriptValue& b) const {
            return std::pair(a.class_index(), a.payload()) < std::pair(b.class_index(), b.payload());
        }
    };

    // Queued obstacle work: an add job takes seven steps (phases 1 to 7),
    // a remove job one.
    struct ObstacleJob {
        enum Kind : std::uint8_t { add = 0, remove = 1 };
        std::uint8_t kind = add;
        // The obstacle's own casts ignore the unit while it lives.
        script::ScriptValue unit;
        Quad corners{};
        std::int32_t phase = 0;
        std::vector<std::int32_t> nearby;
        std::array<std::int32_t, 4> corner_nodes{-1, -1, -1, -1};
        std::array<std::uint8_t, 4> corner_linked{};
        Vector3 centre;
        float radius = 0.0f;
    };

    struct ObstacleRecord {
        Vector3 centre;
        float radius = 0.0f;
        // -1 for a corner node that went (a script removed it, or a build
        // pruned it).
        std::array<std::int32_t, 4> corner_nodes{};
        // Where the corner nodes stood: the footprint whose links the
        // removal reopens, also when a corner node went.
        Quad corners{};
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

    // Walk tests and automatic linking (nav_graph_linking.cpp).
    void add_static(const Vector3& position);
    void build_static(const Vector3& seed);
    void set_ray_height(float low, float high, std::int32_t count);
    void set_sphere_cast_radius(float radius) { settings_.sphere_cast_radius = radius; }
    void set_slam(float up, float down);
    void set_autolink(float distance, float max_cosine);
    void set_walk_test_parameters(float step, float rise, float drop, float radius);
    // Without a body-template database the masks stay.
    void set_ray_type(const std::string& text);
    void set_slot_mask(const script::ArgumentList& values);
    void set_slam_slot_mask(const script::ArgumentList& values);

    RaycastParameters make_ray_parameters(bool sphere) const;
    // One cast at ray_height_low above both points; true when nothing is hit.
    bool ray_clear(RaycastParameters parameters, const Vector3& a, const Vector3& b) const;
    bool ray_clear_both_ways(const RaycastParameters& parameters, const Vector3& a, const Vector3& b) const;
    // Casts at ray_count heights from ray_height_low to ray_height_high; a
    // count above 4096 fails.
    bool rays_clear(RaycastParameters parameters, const Vector3& a, const Vector3& b, bool both_ways) const;
    // Samples the ground every step_length from `from` towards `to`: each
    // sample needs ground within max_drop below it, and no rise above
    // max_step_up nor drop below max_drop from the last walkable height. A
    // walk that would take more than 65536 samples (a step length of 0, say)
    // fails.
    bool walk_test(RaycastParameters parameters, const Vector3& from, const Vector3& to) const;
    bool try_link(std::int32_t a, std::int32_t b) const;
    // The largest cosine between a->b and a's active links that are no
    // longer; -1 without such a link.
    float link_redundancy(std::int32_t a, std::int32_t b) const;
    void autolink_static(std::int32_t b);
    void prune_unreachable(std::int32_t seed);
    void sort_by_distance(std::vector<std::int32_t>& list, const Vector3& point) const;

    // Queries and path search (nav_graph_search.cpp).
    script::ScriptValue find_close(const Vector3& position, bool ray_check);
    script::ScriptVector* find_sphere(const Vector3& centre, float radius);
    script::ScriptVector* find_cylinder(const Vector3& centre, float radius, float height);
    script::ScriptVector* neighbors(const Vector3& position);
    script::ScriptVector* manual_nodes();
    // (from, to, exclusions...): void with fewer than two arguments, else
    // the route's points, empty when there is none. An exclusion is a node
    // position, or "sphere" with a centre and a radius (TSError "Unexpected
    // type in variant call." otherwise); other values are passed over.
    script::ScriptVector* search(const script::ArgumentList& arguments);
    // A count below 1 would let no search visit a node: refused with a
    // warning, the count kept.
    void set_max_search_nodes(std::int32_t count);

    // Whether five nodes, this one included, are reachable over active links.
    bool is_well_connected(std::int32_t index) const;
    std::int32_t nearest_in_shell(const Vector3& p, float inner, float outer, bool ray_check) const;
    std::int32_t search_node_for(const Vector3& p) const;
    // Bounded A*; the route is left in the nodes' parent fields.
    bool find_path(std::int32_t start, std::int32_t goal, const std::vector<std::int32_t>& excluded);
    // from, the nodes of the route, to; empty when no route was found, also
    // after the greedier retry.
    void build_path(const Vector3& from, const Vector3& to, const std::vector<std::int32_t>& excluded,
                    std::vector<Vector3>& out);

    // Dynamic obstacles (nav_graph_obstacles.cpp). The unit is a script
    // value of a unit or void (the null unit); anything else throws the
    // unit conversion's TSError, but for removal a value of a unit since
    // destroyed passes too.
    void add_dynamic(const script::ScriptValue& unit, const Vector3& c0, const Vector3& c1, const Vector3& c2,
                     const Vector3& c3);
    void remove_dynamic(const script::ScriptValue& unit);
    // The unit unchecked, a value of a unit or void.
    void add_obstacle_job(script::ScriptValue unit, const Quad& corners);
    void remove_obstacle_job(script::ScriptValue unit);
    // The per-frame step: one temporary disable may expire, then at most 30
    // job steps, never more than there were jobs at the start.
    void update();
    bool step_add_job(ObstacleJob& job);
    bool run_remove_job(const ObstacleJob& job);
    // The nodes of one kind within 5000 of the viewer (z ignored), with
    // their links, on the lines.
    void debug_draw(LineObject3D& lines, const Vector3& viewer, std::uint8_t kind, std::uint32_t argb) const;

    // The first step of each update: re-enables the links of the earliest
    // temporary disable once the game time has passed its expiry (at most
    // one a call). A game time below the last one seen (the timer reset)
    // moves every pending expiry back as far: a disable lasts its seconds
    // of running game time.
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
    using Obstacles = std::multimap<script::ScriptValue, ObstacleRecord, UnitOrder>;
    const Obstacles& obstacles() const { return obstacles_; }
    const std::deque<ObstacleJob>& jobs() const { return jobs_; }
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

    // Moves the pending expiries back when the game time went back.
    void follow_game_time(float game_time);
    NavNode& node(std::int32_t index) { return nodes_[static_cast<std::size_t>(index)]; }
    const NavNode& node(std::int32_t index) const { return nodes_[static_cast<std::size_t>(index)]; }
    bool usable_end(std::int32_t index) const;
    // Sets link_blocked on both directions of a-b (or clears it).
    void mark_blocked(std::int32_t a, std::int32_t b, bool blocked);
    bool link_corner(ObstacleJob& job, std::int32_t k);
    // Whether the index names a live dynamic node (a job's corner that no
    // script removed).
    bool is_dynamic_node(std::int32_t index) const;

    // Releases every node of the kind, then compacts.
    void clear_kind(std::uint8_t kind);
    // Renumbers one live record's index entry and grid value.
    void renumber(const Vector3& position, std::int32_t old_index, std::int32_t new_index);

    std::vector<NavNode> nodes_;
    PositionIndex position_index_;
    CellGrid grid_;
    std::vector<std::int32_t> free_slots_;
    std::priority_queue<TemporaryDisable, std::vector<TemporaryDisable>, LaterExpiry> pending_enables_;
    float game_time_seen_ = -std::numeric_limits<float>::infinity();
    Vector3 bounds_min_{largest_float, largest_float, largest_float};
    Vector3 bounds_max_{-largest_float, -largest_float, -largest_float};
    std::vector<std::int32_t> pending_static_;
    std::int32_t search_counter_ = 0;
    Obstacles obstacles_;
    std::deque<ObstacleJob> jobs_;
    Settings settings_;
};

// Whether the segment a-b touches the quad (triangles 0-1-2 and 0-2-3), in
// x and y only.
bool segment_crosses_quad(const Vector3& a, const Vector3& b, const NavGraph::Quad& corners);

}  // namespace kvr
