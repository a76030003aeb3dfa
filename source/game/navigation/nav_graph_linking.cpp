// Walk tests, static nodes and automatic linking of navigation graphs.
#include <algorithm>
#include <cmath>

#include "game/navigation/nav_graph.h"
#include "physics/body_template_database.h"

namespace kvr {

namespace {

Vector3 raised(const Vector3& p, float height) { return {p.x, p.y, p.z + height}; }

bool cast_clear(RaycastParameters& parameters, const Vector3& from, const Vector3& to) {
    parameters.set_ray(from, to);
    return !parameters.cast().hit;
}

// A walk of more samples than this cannot be meant: it fails.
constexpr float max_walk_samples = 65536.0f;
// Nor can more rays than this at each pair of nodes (a file's or a
// script's ray count).
constexpr std::int32_t max_link_rays = 4096;

}  // namespace

RaycastParameters NavGraph::make_ray_parameters(bool sphere) const {
    RaycastParameters parameters;
    parameters.slot_mask = settings_.slot_mask;
    parameters.include_mask = settings_.ray_type_include;
    parameters.exclude_mask = settings_.ray_type_exclude;
    if (sphere) parameters.sphere_cast_radius = settings_.sphere_cast_radius;
    return parameters;
}

bool NavGraph::ray_clear(RaycastParameters parameters, const Vector3& a, const Vector3& b) const {
    return cast_clear(parameters, raised(a, settings_.ray_height_low), raised(b, settings_.ray_height_low));
}

bool NavGraph::ray_clear_both_ways(const RaycastParameters& parameters, const Vector3& a, const Vector3& b) const {
    return ray_clear(parameters, a, b) && ray_clear(parameters, b, a);
}

bool NavGraph::rays_clear(RaycastParameters parameters, const Vector3& a, const Vector3& b, bool both_ways) const {
    const std::int32_t count = settings_.ray_count;
    if (count > max_link_rays) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const float t = count < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(count - 1);
        const float height = (1.0f - t) * settings_.ray_height_low + t * settings_.ray_height_high;
        if (!cast_clear(parameters, raised(a, height), raised(b, height))) return false;
        if (both_ways && !cast_clear(parameters, raised(b, height), raised(a, height))) return false;
    }
    return true;
}

bool NavGraph::walk_test(RaycastParameters parameters, const Vector3& from, const Vector3& to) const {
    parameters.sphere_cast_radius = walk_sphere_radius;
    float height = from.z + walk_sphere_radius;
    const float samples = (to - from).length() / settings_.step_length + 2.0f;
    if (!(samples < max_walk_samples)) return false;
    const auto n = static_cast<std::int32_t>(samples);
    for (std::int32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n + 1);
        const Vector3 p = from * (1.0f - t) + to * t;
        const float top = p.z + settings_.ray_height_low;
        parameters.set_ray({p.x, p.y, top}, {p.x, p.y, top - 350.0f});
        const RaycastHit hit = parameters.cast();
        if (!hit.hit) return false;
        if (top - hit.position.z > settings_.max_drop) return false;
        const float ground = i == n - 1 ? to.z + walk_sphere_radius : hit.position.z;
        const float rise = ground - height;
        if (rise > settings_.max_step_up || rise < -settings_.max_drop) return false;
        // Steeper ground than 60 degrees is not stood on. Bodies here carry
        // no walkable-slope limit of their own (nothing sets one), so every
        // body takes this one.
        if (hit.normal.z >= 0.5f) height = ground;
    }
    return true;
}

bool NavGraph::try_link(std::int32_t a, std::int32_t b) const {
    if (node(a).link_count >= NavNode::max_links || node(b).link_count >= NavNode::max_links) return false;
    const Vector3& pa = node(a).position;
    const Vector3& pb = node(b).position;
    return rays_clear(make_ray_parameters(false), pa, pb, false) && rays_clear(make_ray_parameters(true), pa, pb, true) &&
           walk_test(make_ray_parameters(true), pa, pb);
}

float NavGraph::link_redundancy(std::int32_t a, std::int32_t b) const {
    const NavNode& from = node(a);
    const Vector3 d = node(b).position - from.position;
    const float d_length = d.length();
    const Vector3 u = d_length < 0.0001f ? Vector3() : d / d_length;
    float result = -1.0f;
    float best = -largest_float;
    for (std::int32_t i = 0; i < from.link_count; ++i) {
        const NavLink& link = from.links[static_cast<std::size_t>(i)];
        if (link.flags != 0) continue;
        const Vector3 e = node(link.target).position - from.position;
        if (Vector3::dot(e, e) > Vector3::dot(d, d)) continue;
        const float e_length = e.length();
        const float c = Vector3::dot(e_length < 0.0001f ? Vector3() : e / e_length, u);
        if (c > best) {
            best = c;
            result = c;
        }
    }
    return result;
}

void NavGraph::sort_by_distance(std::vector<std::int32_t>& list, const Vector3& point) const {
    const auto distance = [&](std::int32_t i) {
        const Vector3 d = node(i).position - point;
        return Vector3::dot(d, d);
    };
    std::sort(list.begin(), list.end(), [&](std::int32_t a, std::int32_t b) { return distance(a) < distance(b); });
}

void NavGraph::add_static(const Vector3& position) {
    Vector3 p = position;
    if (settings_.slam_up != 0.0f && settings_.slam_down != 0.0f) {
        RaycastParameters slam;
        slam.slot_mask = settings_.slam_slot_mask;
        slam.set_ray(raised(p, settings_.slam_up), raised(p, -settings_.slam_down));
        const RaycastHit hit = slam.cast();
        p = hit.hit ? hit.position : raised(p, -settings_.slam_down);
    }
    pending_static_.push_back(add_node(static_node, p));
}

void NavGraph::build_static(const Vector3& seed) {
    const std::int32_t s = node_at(seed);
    if (s == -1) return;
    grid_ = CellGrid(bounds_min_, bounds_max_, static_cast<std::int32_t>(nodes_.size()));
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].kind != free_slot) grid_.add(nodes_[i].position, static_cast<std::int32_t>(i));
    }
    // A pending node removed since its add_static has no place to link.
    for (const std::int32_t pending : pending_static_) {
        if (node(pending).kind == static_node) autolink_static(pending);
    }
    pending_static_.clear();
    prune_unreachable(s);
}

void NavGraph::autolink_static(std::int32_t b) {
    static std::vector<std::int32_t> list;
    list.clear();
    grid_.find_in_sphere(node(b).position, settings_.autolink_distance, list);
    sort_by_distance(list, node(b).position);
    for (const std::int32_t i : list) {
        if (i == b) continue;
        if (link_redundancy(b, i) > settings_.autolink_max_cosine) continue;
        if (node(b).link_to(i) != nullptr) continue;
        if (node(i).isolated != 0) continue;
        const bool forward = try_link(b, i);
        const bool backward = try_link(i, b);
        if (!forward && !backward) continue;
        connect(b, i);
        if (!backward) make_one_way(b, i);
        if (!forward) make_one_way(i, b);
    }
}

void NavGraph::prune_unreachable(std::int32_t seed) {
    const std::int32_t stamp = ++search_counter_;
    static std::vector<std::int32_t> stack;
    stack.assign(1, seed);
    while (!stack.empty()) {
        NavNode& at = node(stack.back());
        stack.pop_back();
        if (at.search_stamp == stamp) continue;
        at.search_stamp = stamp;
        for (std::int32_t i = 0; i < at.link_count; ++i) {
            const NavLink& link = at.links[static_cast<std::size_t>(i)];
            if (link.flags == 0) stack.push_back(link.target);
        }
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].kind != free_slot && nodes_[i].search_stamp != stamp) release_node(static_cast<std::int32_t>(i));
    }
}

void NavGraph::set_ray_height(float low, float high, std::int32_t count) {
    settings_.ray_height_low = low;
    settings_.ray_height_high = high;
    settings_.ray_count = count;
}

void NavGraph::set_slam(float up, float down) {
    settings_.slam_up = up;
    settings_.slam_down = down;
}

void NavGraph::set_autolink(float distance, float max_cosine) {
    settings_.autolink_distance = distance;
    settings_.autolink_max_cosine = max_cosine;
}

void NavGraph::set_walk_test_parameters(float step, float rise, float drop, float radius) {
    settings_.step_length = step;
    settings_.max_step_up = rise;
    settings_.max_drop = drop;
    walk_sphere_radius = radius;
}

void NavGraph::set_ray_type(const std::string& text) {
    if (BodyTemplateDatabase* const database = BodyTemplateDatabase::instance())
        database->parse_group_filter(text, settings_.ray_type_include, settings_.ray_type_exclude);
}

void NavGraph::set_slot_mask(const script::ArgumentList& values) {
    settings_.slot_mask = SlotMask::from_script_values(values);
}

void NavGraph::set_slam_slot_mask(const script::ArgumentList& values) {
    settings_.slam_slot_mask = SlotMask::from_script_values(values);
}

}  // namespace kvr
