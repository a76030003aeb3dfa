// The placement services of camera controllers: probes, slides, orbits,
// the free-view search of the azimuth ring and the free-distance field.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "game/cameras/camera_angles.h"
#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_interpolation.h"
#include "physics/body_template_database.h"
#include "physics/raycast.h"
#include "script/interned_name.h"

namespace {

using kvr::Vector3;
using camera_angles::direction;
using camera_angles::within_pi_of;

constexpr float cast_radius = 15.0f;
constexpr float probe_overshoot = 5.0f;
// A clear window needs this much room on each of its five samples.
constexpr float clear_window_length = 200.0f;
constexpr float view_score_margin = 50.0f;
// Resolutions (and slide bounces) outside this range would divide by zero
// or cast without end.
constexpr std::int32_t max_resolution = 4096;

struct CastResult {
    bool hit = false;
    float fraction = 1.0f;
    Vector3 normal;
};

CastResult camera_cast(const Vector3& from, const Vector3& to) {
    kvr::RaycastParameters parameters;
    parameters.include_mask = ::camera_group_mask();
    parameters.exclude_mask = 0;
    parameters.sphere_cast_radius = cast_radius;
    parameters.set_ray(from, to);
    const kvr::RaycastHit hit = parameters.cast();
    return {hit.hit, hit.hit ? hit.fraction : 1.0f, hit.normal};
}

std::int32_t resolution(std::int32_t value) { return std::clamp(value, 1, max_resolution); }

}  // namespace

std::uint32_t camera_group_mask() {
    // Asked of the database each time: ray-type numbers belong to one
    // database, and a cache keyed by its address would answer for another
    // made where an ended one was.
    kvr::BodyTemplateDatabase* const database = kvr::BodyTemplateDatabase::instance();
    if (database == nullptr) return 0;
    return kvr::BodyTemplateDatabase::ray_type_bit(database->ray_type_index(kvr::script::interned<"camera">()));
}

ProbeResult CameraController::probe(const Vector3& start, const Vector3& goal) const {
    const Vector3 d = goal - start;
    const float length = d.length();
    const Vector3 way = length == 0.0f ? d : d / length;
    const float reach = length + probe_overshoot;
    const CastResult cast = camera_cast(start, start + way * reach);
    float free = cast.fraction * reach - collision_margin;
    ProbeResult result;
    result.normal = cast.normal;
    if (free > length) {
        result.clear_length = length;
        result.point = goal;
        result.offset = d;
        return result;
    }
    free = std::max(free, 0.0f);
    result.blocked = true;
    result.clear_length = free;
    result.offset = way * free;
    result.point = start + result.offset;
    return result;
}

bool CameraController::line_of_sight(const Vector3& a, const Vector3& b) const { return !camera_cast(a, b).hit; }

Vector3 CameraController::clear_point(const Vector3& start, const Vector3& goal) const {
    const ProbeResult r = probe(start, goal);
    return r.blocked ? r.point : goal;
}

Vector3 CameraController::slide(const Vector3& start, const Vector3& goal, std::int32_t bounces) const {
    // A script's count of 2e9 would cast for minutes where every probe stays
    // blocked (a margin wider than the probe's reach).
    bounces = std::min(bounces, max_resolution);
    Vector3 from = start;
    Vector3 to = goal;
    for (;; --bounces) {
        const ProbeResult r = probe(from, to);
        if (!r.blocked) return to;
        if (bounces <= 0) return r.point;
        Vector3 rest = (to - from) - r.offset;
        rest = rest - r.normal * Vector3::dot(rest, r.normal);
        // A bounce that leaves the way as it was repeats to the last one.
        if (r.point == from && r.point + rest == to) return r.point;
        from = r.point;
        to = r.point + rest;
    }
}

Vector3 CameraController::move_towards(const Vector3& from, const Vector3& to, float step, float distance) {
    if (step > distance || distance == 0.0f) return to;
    return from + (to - from) * (step / distance);
}

Vector3 CameraController::orbit(const Vector3& position, const Vector3& centre, float dphi, float dtheta) const {
    const Spherical s = Spherical::from_vector(position - centre);
    float theta = s.theta + dtheta;
    if (theta > tilt_theta_max) {
        theta = tilt_theta_max;
    } else if (theta < tilt_theta_min) {
        theta = tilt_theta_min;
    }
    return centre + direction(theta, s.phi + dphi) * s.r;
}

Vector3 CameraController::place_at_distance(const Vector3& position, const Vector3& centre, float distance) {
    const Spherical s = Spherical::from_vector(position - centre);
    return centre + direction(s.theta, s.phi) * distance;
}

Vector3 CameraController::pull_in(const Vector3& position, const Vector3& centre, float dphi, float dtheta) const {
    if (!probe(centre, position).blocked) return position;
    const Spherical s = Spherical::from_vector(position - centre);
    std::array<float, 3> d{};
    for (std::size_t k = 0; k < 3; ++k) {
        const float factor = 2.0f * static_cast<float>(k);
        d[k] = probe(centre, centre + direction(s.theta + dtheta * factor, s.phi + dphi * factor) * s.r).clear_length;
    }
    float e = d[0];
    if (d[1] < d[0]) e = (d[0] + d[1]) / 2.0f;
    if (d[2] < e) e = (3.0f * e + d[2]) / 4.0f;
    const Vector3 offset = position - centre;
    const float length = offset.length();
    if (length < 0.0001f) return centre;
    return centre + offset / length * e;
}

ViewSearchResult CameraController::find_view(const Vector3& position, const Vector3& centre, float radius,
                                             float theta) const {
    const std::int32_t n = resolution(phi_spin_resolution);
    const float step = camera_angles::two_pi / static_cast<float>(n);
    const Spherical current = Spherical::from_vector(position - centre);
    // A camera placed nowhere (NaN) searches from azimuth 0.
    const auto k0 = std::isfinite(current.phi) ? static_cast<std::int32_t>(std::floor(current.phi / step + 0.5f)) : 0;
    const std::int32_t reach = n / 2 + 2;
    // Samples and windows are cast on first use, each at most once.
    std::vector<std::optional<float>> samples(static_cast<std::size_t>(2 * reach + 1));
    const auto sample = [&](std::int32_t k) {
        std::optional<float>& slot = samples[static_cast<std::size_t>(k + reach)];
        if (!slot) {
            const Vector3 ring = centre + direction(theta, static_cast<float>(k0 + k) * step) * radius;
            slot = (probe(centre, ring).point - centre).length();
        }
        return *slot;
    };
    const auto window_clear = [&](std::int32_t k) {
        for (std::int32_t i = k - 2; i <= k + 2; ++i) {
            if (sample(i) < clear_window_length) return false;
        }
        return true;
    };
    ViewSearchResult result;
    const bool seen = line_of_sight(position, centre);
    result.must_move = !(window_clear(0) && seen);
    result.moved = !seen;
    result.radius = radius;
    result.theta = theta;
    result.phi = static_cast<float>(k0) * step;
    float best = 0.0f;
    for (std::int32_t visit = 0; visit <= n / 2 * 2; ++visit) {
        // 0, -1, +1, -2, +2, ...
        const std::int32_t k = visit == 0 ? 0 : (visit % 2 == 1 ? -(visit + 1) / 2 : visit / 2);
        const float score =
            sample(k) + 0.5f * (sample(k - 1) + sample(k + 1)) + 0.25f * (sample(k - 2) + sample(k + 2));
        if (best + view_score_margin < score) {
            best = score;
            result.radius = sample(k);
            result.phi = static_cast<float>(k0 + k) * step;
            if (k != 0) result.moved = true;
        }
    }
    return result;
}

float CameraController::free_distance(float radius, float theta, float phi, const Vector3& centre) const {
    // A spin of millions of radians (a script's stick value) leaves no grid
    // cell between the floats around it: the same direction, brought near 0.
    if (!(std::fabs(phi) <= 64.0f * camera_angles::two_pi)) phi = within_pi_of(phi, 0.0f);
    const float dphi = camera_angles::two_pi / static_cast<float>(resolution(phi_spin_resolution));
    const float dtheta = camera_angles::pi / static_cast<float>(resolution(theta_spin_resolution));
    std::array<float, 4> phis{};
    std::array<float, 4> thetas{};
    for (std::size_t i = 0; i < 4; ++i) {
        phis[i] = std::floor(phi / dphi) * dphi + (static_cast<float>(i) - 1.0f) * dphi;
        thetas[i] = std::floor(theta / dtheta) * dtheta + (static_cast<float>(i) - 1.0f) * dtheta;
    }
    float d[4][4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            if ((i == 0 || i == 3) && (j == 0 || j == 3)) continue;
            float r = radius;
            // Below the horizon the sample stays within spin_r_close under the centre.
            if (thetas[j] < 0.0f) r = std::min(radius, spin_r_close / std::fabs(std::sin(thetas[j])));
            d[i][j] = (probe(centre, centre + direction(thetas[j], phis[i]) * r).point - centre).length();
        }
    }
    const auto m = [&](std::size_t i, std::size_t j) {
        return std::min({radius, d[i][j], d[i - 1][j], d[i + 1][j], d[i][j - 1], d[i][j + 1]});
    };
    const float t1 = std::fabs(theta - thetas[1]);
    const float t2 = std::fabs(theta - thetas[2]);
    // A sample grid that rounding closed up (an elevation limit of 1e30)
    // takes the nearer row or column rather than 0/0.
    const auto blend = [](float x, float y, float wx, float wy) {
        return wx + wy > 0.0f ? (x * wx + y * wy) / (wx + wy) : x;
    };
    const float along_theta[2] = {blend(m(1, 1), m(1, 2), t2, t1), blend(m(2, 1), m(2, 2), t2, t1)};
    const float a = std::fabs(phi - within_pi_of(phis[1], phi));
    const float b = std::fabs(phi - within_pi_of(phis[2], phi));
    return blend(along_theta[0], along_theta[1], b, a);
}

Vector3 CameraController::spin_step(const Vector3& position, const Vector3& centre, float dphi, float dtheta,
                                    float radius, float extra) const {
    const Spherical s = Spherical::from_vector(position - centre);
    const float phi = s.phi + dphi;
    float theta = s.theta + dtheta;
    if (theta > tilt_theta_max) {
        theta = tilt_theta_max;
    } else if (theta < tilt_theta_min) {
        theta = tilt_theta_min;
    }
    const float step = (std::fabs(dtheta) + std::fabs(dphi)) * s.r + extra;
    const Vector3 goal = centre + direction(theta, phi) * free_distance(radius, theta, phi, centre);
    return move_towards(position, goal, step, (goal - position).length());
}
