// Queries and bounded A* path search on navigation graphs.
#include <algorithm>
#include <array>
#include <cmath>

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_settings.h"
#include "render/line_object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/variant.h"

namespace kvr {

namespace {

// Climbing and descending count double.
float cost_between(const Vector3& p, const Vector3& q) {
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    return std::sqrt(dx * dx + dy * dy) + 2.0f * std::fabs(p.z - q.z);
}

struct NavOpenEntry {
    float estimate;
    std::int32_t node;
};

struct NavLaterEstimate {
    bool operator()(const NavOpenEntry& a, const NavOpenEntry& b) const { return a.estimate > b.estimate; }
};

// Shared by every graph: searches never overlap.
std::vector<NavOpenEntry>& nav_open_list() {
    static std::vector<NavOpenEntry> list;
    return list;
}

script::ScriptVector* point_vector(const std::vector<Vector3>& points) {
    auto* const vector = new script::ScriptVector(true);
    for (const Vector3& p : points) vector->push_back(script::ScriptValue::from_vector3(p));
    return vector;
}

constexpr std::uint32_t opaque_green = 0xff00ff00;
constexpr std::uint32_t opaque_yellow = 0xffffff00;

}  // namespace

bool NavGraph::is_well_connected(std::int32_t index) const {
    std::array<std::int32_t, 5> found{};
    std::size_t count = 0;
    found[count++] = index;
    for (std::size_t at = 0; at < count; ++at) {
        const NavNode& from = node(found[at]);
        for (std::int32_t i = 0; i < from.link_count; ++i) {
            const NavLink& link = from.links[static_cast<std::size_t>(i)];
            if (link.flags != 0) continue;
            if (std::find(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count), link.target) !=
                found.begin() + static_cast<std::ptrdiff_t>(count))
                continue;
            found[count++] = link.target;
            if (count == found.size()) return true;
        }
    }
    return false;
}

bool NavGraph::usable_end(std::int32_t index) const {
    const NavNode& n = node(index);
    return n.kind != free_slot && n.isolated == 0 && is_well_connected(index);
}

std::int32_t NavGraph::nearest_in_shell(const Vector3& p, float inner, float outer, bool ray_check) const {
    static std::vector<std::int32_t> list;
    list.clear();
    grid_.find_in_shell(p, inner, outer, list);
    const RaycastParameters plain = make_ray_parameters(false);
    std::int32_t best = -1;
    float best_distance = 0.0f;
    for (const std::int32_t i : list) {
        if (node(i).isolated != 0 || !is_well_connected(i)) continue;
        if (ray_check && !ray_clear(plain, p, node(i).position)) continue;
        const Vector3 d = node(i).position - p;
        const float distance = Vector3::dot(d, d);
        if (best == -1 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::int32_t NavGraph::search_node_for(const Vector3& p) const {
    const std::int32_t exact = node_at(p);
    if (exact != -1 && usable_end(exact)) return exact;
    for (const auto& [inner, outer] : {std::pair{0.0f, 400.0f}, {400.0f, 800.0f}, {800.0f, 1600.0f}}) {
        const std::int32_t found = nearest_in_shell(p, inner, outer, true);
        if (found != -1) return found;
    }
    return -1;
}

script::ScriptValue NavGraph::find_close(const Vector3& position, bool ray_check) {
    std::int32_t found = node_at(position);
    if (found == -1 || !usable_end(found)) {
        found = -1;
        for (const auto& [inner, outer] :
             {std::pair{0.0f, 400.0f}, {400.0f, 800.0f}, {800.0f, 1600.0f}, {1600.0f, 5000.0f}}) {
            found = nearest_in_shell(position, inner, outer, ray_check);
            if (found != -1) break;
        }
    }
    if (found == -1) return {};
    return script::ScriptValue::from_vector3(node(found).position);
}

script::ScriptVector* NavGraph::find_sphere(const Vector3& centre, float radius) {
    static std::vector<std::int32_t> list;
    list.clear();
    grid_.find_in_sphere(centre, radius, list);
    sort_by_distance(list, centre);
    auto* const result = new script::ScriptVector(true);
    for (const std::int32_t i : list) {
        if (node(i).isolated == 0) result->push_back(script::ScriptValue::from_vector3(node(i).position));
    }
    return result;
}

script::ScriptVector* NavGraph::find_cylinder(const Vector3& centre, float radius, float height) {
    static std::vector<std::int32_t> list;
    list.clear();
    grid_.find_in_cylinder(centre, radius, height, list);
    sort_by_distance(list, centre);
    auto* const result = new script::ScriptVector(true);
    for (const std::int32_t i : list) {
        if (node(i).isolated == 0) result->push_back(script::ScriptValue::from_vector3(node(i).position));
    }
    return result;
}

script::ScriptVector* NavGraph::neighbors(const Vector3& position) {
    auto* const result = new script::ScriptVector(true);
    const std::int32_t index = node_at(position);
    if (index == -1) return result;
    const NavNode& from = node(index);
    for (std::int32_t i = 0; i < from.link_count; ++i) {
        result->push_back(
            script::ScriptValue::from_vector3(node(from.links[static_cast<std::size_t>(i)].target).position));
    }
    return result;
}

script::ScriptVector* NavGraph::manual_nodes() {
    auto* const result = new script::ScriptVector(true);
    for (const NavNode& n : nodes_) {
        if (n.kind == manual) result->push_back(script::ScriptValue::from_vector3(n.position));
    }
    return result;
}

bool NavGraph::find_path(std::int32_t start, std::int32_t goal, const std::vector<std::int32_t>& excluded) {
    if (start == -1 || goal == -1) return false;
    const std::int32_t stamp = ++search_counter_;
    for (const std::int32_t i : excluded) {
        if (i == -1 || i == start || i == goal) continue;
        node(i).search_stamp = stamp;
        node(i).closed = 1;
    }
    const SearchSettings& settings = search_settings();
    const float focus = settings.nav_focus;
    const Vector3& goal_position = node(goal).position;
    NavNode& first = node(start);
    first.search_stamp = stamp;
    first.parent = -1;
    first.cost = 0.0f;
    first.estimate = focus * cost_between(first.position, goal_position);
    first.closed = 0;
    std::vector<NavOpenEntry>& open = nav_open_list();
    open.assign(1, {first.estimate, start});
    LineObject3D* const lines = settings.nav_debug ? debug_lines[0] : nullptr;
    std::int32_t iterations = 0;
    while (!open.empty()) {
        if (iterations >= max_search_nodes) return false;
        ++iterations;
        std::pop_heap(open.begin(), open.end(), NavLaterEstimate());
        const std::int32_t current = open.back().node;
        open.pop_back();
        if (current == goal) return true;
        NavNode& at = node(current);
        if (at.closed != 0) continue;
        at.closed = 1;
        if (lines != nullptr) {
            if (focus <= 2.0f) {
                lines->add_sphere(at.position, 50.0f, opaque_green, 20, 2);
            } else {
                lines->add_sphere(at.position, 60.0f, opaque_yellow, 20, 2);
            }
        }
        for (std::int32_t l = 0; l < at.link_count; ++l) {
            const NavLink& link = at.links[static_cast<std::size_t>(l)];
            if (link.flags != 0) continue;
            NavNode& next = node(link.target);
            const float cost = at.cost + cost_between(next.position, at.position);
            if (next.search_stamp != stamp) {
                next.search_stamp = stamp;
                next.closed = 0;
            } else if (next.closed != 0 || !(cost < next.cost)) {
                continue;
            }
            next.parent = current;
            next.cost = cost;
            next.estimate = cost + focus * cost_between(next.position, goal_position);
            open.push_back({next.estimate, link.target});
            std::push_heap(open.begin(), open.end(), NavLaterEstimate());
        }
    }
    return false;
}

void NavGraph::build_path(const Vector3& from, const Vector3& to, const std::vector<std::int32_t>& excluded,
                          std::vector<Vector3>& out) {
    out.clear();
    const std::int32_t start = search_node_for(from);
    const std::int32_t goal = search_node_for(to);
    bool found = find_path(start, goal, excluded);
    if (!found) {
        // A far greedier retry for routes that the bound cut short.
        float& focus = search_settings().nav_focus;
        const float kept = focus;
        focus = 100.0f;
        found = find_path(start, goal, excluded);
        focus = kept;
    }
    if (!found) return;
    out.push_back(from);
    const std::size_t first = out.size();
    for (std::int32_t i = goal; i != -1; i = i == start ? -1 : node(i).parent) out.push_back(node(i).position);
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    out.push_back(to);
}

script::ScriptVector* NavGraph::search(const script::ArgumentList& arguments) {
    if (arguments.size() < 2) return nullptr;
    const Vector3 from = script::detail::Param<Vector3>::get(arguments[0]);
    const Vector3 to = script::detail::Param<Vector3>::get(arguments[1]);
    static std::vector<std::int32_t> excluded;
    static std::vector<std::int32_t> found;
    static std::vector<Vector3> path;
    excluded.clear();
    for (std::size_t i = 2; i < arguments.size();) {
        const script::Variant argument(arguments, i);
        if (argument.kind == script::Variant::kind_string && argument.as_string() == "sphere") {
            const script::Variant centre(arguments, i + 1);
            centre.expect_type(script::Variant::kind_vector);
            const script::Variant radius(arguments, i + 2);
            radius.expect_type(script::Variant::kind_number);
            found.clear();
            grid_.find_in_sphere(centre.as_vector(), script::finite_argument(radius.as_number()), found);
            excluded.insert(excluded.end(), found.begin(), found.end());
            i += 3;
            continue;
        }
        if (argument.kind == script::Variant::kind_vector) excluded.push_back(node_at(argument.as_vector()));
        ++i;
    }
    build_path(from, to, excluded, path);
    if (LineObject3D* const lines = search_settings().nav_debug ? debug_lines[0] : nullptr) {
        const Vector3 raise(0.0f, 0.0f, settings_.ray_height_low + 20.0f);
        for (std::size_t i = 1; i < path.size(); ++i) lines->add_line(path[i - 1] + raise, path[i] + raise, opaque_green);
    }
    return point_vector(path);
}

}  // namespace kvr
