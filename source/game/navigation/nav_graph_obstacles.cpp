// Dynamic obstacles, the per-frame update and the debug view of navigation
// graphs.
#include <algorithm>
#include <cmath>
#include <utility>

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_handlers.h"
#include "render/line_object_3d.h"
#include "script/libraries/timer_manager.h"
#include "script/library_helper.h"
#include "utility/math/color.h"

namespace kvr {

namespace {

constexpr std::int32_t max_job_steps = 30;
constexpr float max_corner_rise = 100.0f;
constexpr float walk_rise = 20.0f;

// Clips the segment's parameter range against the triangle's edges, in x
// and y only; the corners run clockwise.
bool segment_crosses_triangle(const Vector3& a, const Vector3& b, const Vector3& p0, const Vector3& p1,
                              const Vector3& p2) {
    const Vector3* const corners[3] = {&p0, &p1, &p2};
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    float t_in = 0.0f;
    float t_out = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const Vector3& from = *corners[i];
        const Vector3& to = *corners[(i + 1) % 3];
        const float nx = -(to.y - from.y);
        const float ny = to.x - from.x;
        const float num = (from.x - a.x) * nx + (from.y - a.y) * ny;
        const float den = dx * nx + dy * ny;
        if (den == 0.0f) {
            if (num < 0.0f) return false;
            continue;
        }
        const float t = num / den;
        if (den < 0.0f) {
            t_in = std::max(t_in, t);
        } else {
            t_out = std::min(t_out, t);
        }
        if (t_out < t_in) return false;
    }
    return true;
}

// Whether the value names a script object since destroyed.
bool names_destroyed_object(const script::ScriptValue& value) {
    return value.is(script::LibraryHelper::cpp_class()) && !value.to_bool();
}

std::uint32_t halved(std::uint32_t argb) {
    Color c = Color::from_argb(argb);
    c.r *= 0.5f;
    c.g *= 0.5f;
    c.b *= 0.5f;
    c.a *= 0.5f;
    return c.to_argb();
}

}  // namespace

bool segment_crosses_quad(const Vector3& a, const Vector3& b, const NavGraph::Quad& corners) {
    return segment_crosses_triangle(a, b, corners[0], corners[1], corners[2]) ||
           segment_crosses_triangle(a, b, corners[0], corners[2], corners[3]);
}

void NavGraph::add_dynamic(const script::ScriptValue& unit, const Vector3& c0, const Vector3& c1,
                           const Vector3& c2, const Vector3& c3) {
    unit_argument(unit);
    add_obstacle_job(unit, {c0, c1, c2, c3});
}

void NavGraph::remove_dynamic(const script::ScriptValue& unit) {
    // A destroyed unit's value still names the obstacles kept under it.
    if (!names_destroyed_object(unit)) unit_argument(unit);
    remove_obstacle_job(unit);
}

void NavGraph::add_obstacle_job(script::ScriptValue unit, const Quad& corners) {
    ObstacleJob job;
    job.unit = std::move(unit);
    job.corners = corners;
    jobs_.push_back(std::move(job));
}

void NavGraph::remove_obstacle_job(script::ScriptValue unit) {
    ObstacleJob job;
    job.kind = ObstacleJob::remove;
    job.unit = std::move(unit);
    jobs_.push_back(std::move(job));
}

void NavGraph::update() {
    expire_temporary_disables(TimerManager::instance().game.time());
    const auto steps = std::min<std::size_t>(jobs_.size(), max_job_steps);
    for (std::size_t i = 0; i < steps && !jobs_.empty(); ++i) {
        ObstacleJob& job = jobs_.front();
        const bool finished = job.kind == ObstacleJob::add ? step_add_job(job) : run_remove_job(job);
        if (finished) jobs_.pop_front();
    }
}

void NavGraph::mark_blocked(std::int32_t a, std::int32_t b, bool blocked) {
    for (auto [from, to] : {std::pair{a, b}, {b, a}}) {
        if (NavLink* const link = node(from).link_to(to)) {
            if (blocked) {
                link->flags |= link_blocked;
            } else {
                link->flags &= ~link_blocked;
            }
        }
    }
}

bool NavGraph::step_add_job(ObstacleJob& job) {
    ++job.phase;
    Quad& corners = job.corners;
    switch (job.phase) {
        case 1: {
            if (settings_.slam_up != 0.0f && settings_.slam_down != 0.0f) {
                RaycastParameters slam;
                slam.slot_mask = settings_.slam_slot_mask;
                for (Vector3& corner : corners) {
                    slam.set_ray({corner.x, corner.y, corner.z + settings_.slam_up},
                                 {corner.x, corner.y, corner.z - settings_.slam_down});
                    const RaycastHit hit = slam.cast();
                    if (hit.hit) corner = hit.position;
                }
            }
            job.centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
            float reach = 0.0f;
            for (const Vector3& corner : corners) reach = std::max(reach, (corner - job.centre).length());
            job.radius = reach + 0.5f * settings_.autolink_distance;
            job.nearby.clear();
            grid_.find_in_sphere(job.centre, job.radius, job.nearby);
            return false;
        }
        case 2: {
            float zmin = corners[0].z;
            float zmax = corners[0].z;
            for (const Vector3& corner : corners) {
                zmin = std::min(zmin, corner.z);
                zmax = std::max(zmax, corner.z);
            }
            const RaycastParameters plain = make_ray_parameters(false);
            const RaycastParameters sphere = make_ray_parameters(true);
            for (const std::int32_t n : job.nearby) {
                // The node may have gone since phase 1.
                if (node(n).kind == free_slot) continue;
                for (std::int32_t l = 0; l < node(n).link_count; ++l) {
                    const std::int32_t t = node(n).links[static_cast<std::size_t>(l)].target;
                    const Vector3& pn = node(n).position;
                    const Vector3& pt = node(t).position;
                    if (!segment_crosses_quad(pn, pt, corners)) continue;
                    const float span = std::max({zmax, pn.z, pt.z}) - std::min({zmin, pn.z, pt.z});
                    const bool passes = span > max_corner_rise && ray_clear(plain, pn, pt) && ray_clear(sphere, pn, pt);
                    if (!passes) mark_blocked(n, t, true);
                }
            }
            return false;
        }
        case 3: {
            for (std::size_t k = 0; k < 4; ++k) {
                job.corner_nodes[k] = add_node(dynamic, corners[k]);
                job.corner_linked[k] = 0;
            }
            RaycastParameters sphere = make_ray_parameters(true);
            // A unit destroyed since the job started is ignored no more: a
            // unit made at its address is another.
            sphere.ignore_unit = names_destroyed_object(job.unit) ? nullptr : unit_argument(job.unit);
            const RaycastParameters plain = make_ray_parameters(false);
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t j = (k + 1) % 4;
                const float rise = std::fabs(corners[k].z - corners[j].z);
                if (rise > max_corner_rise) continue;
                if (!ray_clear_both_ways(sphere, corners[k], corners[j])) continue;
                if (rise > walk_rise) {
                    const bool k_lower = corners[k].z < corners[j].z;
                    if (!walk_test(plain, k_lower ? corners[k] : corners[j], k_lower ? corners[j] : corners[k]))
                        continue;
                }
                connect(job.corner_nodes[k], job.corner_nodes[j]);
            }
            // Released nodes cannot be linked to.
            std::erase_if(job.nearby, [&](std::int32_t n) { return node(n).kind == free_slot; });
            sort_by_distance(job.nearby, job.centre);
            return false;
        }
        case 4:
        case 5:
        case 6:
            link_corner(job, job.phase - 4);
            return false;
        default: break;
    }
    link_corner(job, 3);
    obstacles_.emplace(job.unit, ObstacleRecord{job.centre, job.radius, job.corner_nodes, job.corners});
    for (std::size_t k = 0; k < 4; ++k) {
        if (job.corner_linked[k] != 0 || !is_dynamic_node(job.corner_nodes[k])) continue;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j != k && job.corner_linked[j] != 0 && is_dynamic_node(job.corner_nodes[j]) &&
                node(job.corner_nodes[j]).link_to(job.corner_nodes[k]) != nullptr) {
                job.corner_linked[k] = 1;
                break;
            }
        }
        if (job.corner_linked[k] == 0) node(job.corner_nodes[k]).isolated = 1;
    }
    return true;
}

bool NavGraph::is_dynamic_node(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < nodes_.size() && node(index).kind == dynamic;
}

bool NavGraph::link_corner(ObstacleJob& job, std::int32_t k) {
    const auto corner_index = static_cast<std::size_t>(k);
    const std::int32_t c = job.corner_nodes[corner_index];
    // A corner node that a script removed takes no links.
    if (!is_dynamic_node(c)) return false;
    const Vector3& corner = job.corners[corner_index];
    const RaycastParameters plain = make_ray_parameters(false);
    const RaycastParameters sphere = make_ray_parameters(true);
    const std::size_t count = std::min<std::size_t>(20, job.nearby.size());
    bool linked = false;
    for (std::size_t n = 0; n < count; ++n) {
        const std::int32_t i = job.nearby[n];
        // A node released since the job started is no neighbour.
        if (i == c || node(i).kind == free_slot) continue;
        const Vector3& pi = node(i).position;
        if (std::fabs(pi.z - corner.z) > max_corner_rise) continue;
        if (node(i).link_count >= NavNode::max_links || node(c).link_count >= NavNode::max_links) continue;
        if (node(i).isolated != 0) continue;
        if (link_redundancy(c, i) > settings_.autolink_max_cosine) continue;
        if (!ray_clear(plain, pi, corner) || !ray_clear(sphere, pi, corner)) continue;
        if (std::fabs(pi.z - corner.z) > walk_rise && !walk_test(plain, pi, corner)) continue;
        job.corner_linked[corner_index] = 1;
        connect(c, i);
        linked = true;
    }
    return linked;
}

bool NavGraph::run_remove_job(const ObstacleJob& job) {
    const auto [first, last] = obstacles_.equal_range(job.unit);
    static std::vector<std::int32_t> near;
    const RaycastParameters plain = make_ray_parameters(false);
    const RaycastParameters sphere = make_ray_parameters(true);
    for (auto entry = first; entry != last; ++entry) {
        const ObstacleRecord record = entry->second;
        const Quad& quad = record.corners;
        for (const std::int32_t corner : record.corner_nodes) {
            if (is_dynamic_node(corner)) release_node(corner);
        }
        near.clear();
        grid_.find_in_sphere(record.centre, record.radius, near);
        for (const std::int32_t m : near) {
            for (std::int32_t l = 0; l < node(m).link_count; ++l) {
                const NavLink& link = node(m).links[static_cast<std::size_t>(l)];
                if ((link.flags & link_blocked) == 0) continue;
                const Vector3& pm = node(m).position;
                const Vector3& pf = node(link.target).position;
                if (segment_crosses_quad(pm, pf, quad) && ray_clear(plain, pm, pf) && ray_clear(sphere, pm, pf))
                    mark_blocked(m, link.target, false);
            }
        }
    }
    obstacles_.erase(first, last);
    return true;
}

void NavGraph::debug_draw(LineObject3D& lines, const Vector3& viewer, std::uint8_t kind, std::uint32_t argb) const {
    static std::vector<std::int32_t> near;
    near.clear();
    grid_.find_in_sphere({viewer.x, viewer.y, 0.0f}, 5000.0f, near);
    const Vector3 raise(0.0f, 0.0f, settings_.ray_height_low);
    for (const std::int32_t i : near) {
        const NavNode& n = node(i);
        if (n.kind != kind || n.isolated != 0) continue;
        const std::uint32_t colour = is_well_connected(i) ? argb : halved(argb);
        lines.add_sphere(n.position, 40.0f, colour, 20, 2);
        for (std::int32_t l = 0; l < n.link_count; ++l) {
            const NavLink& link = n.links[static_cast<std::size_t>(l)];
            const NavNode& e = node(link.target);
            if (!(e.kind < n.kind || (e.kind == n.kind && i < link.target))) continue;
            const NavLink* const back = e.link_to(i);
            const std::uint8_t g = back != nullptr ? back->flags : std::uint8_t{1};
            if (link.flags == 0 && g == 0) {
                lines.add_line(n.position + raise, e.position + raise, colour);
            } else if (link.flags == 0 || g == 0) {
                lines.add_line(n.position + raise, e.position + raise, halved(colour));
            }
        }
    }
}

}  // namespace kvr
