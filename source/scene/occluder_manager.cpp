#include "scene/occluder_manager.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "scene/camera.h"
#include "scene/object_3d.h"
#include "scene/occluder_outline.h"

namespace kvr {

using occluder::Outline;
using occluder::Plane;
using occluder::Volume;

namespace {

struct OutlineCandidate {
    Outline outline;
    float area;
    float distance_squared;
};

// Two outlines merge only when the merge keeps most of both and covers
// more than the first did.
bool merge_acceptable(const Outline& merged, const Outline& current, const Outline& other, float current_area) {
    if (!merged.valid) return false;
    const float w = merged.width();
    const float h = merged.height();
    return w >= 0.8f * current.width() && w >= 0.8f * other.width() && h >= 0.8f * current.height() &&
           h >= 0.8f * other.height() && occluder::visible_area(merged) > 0.95f * current_area;
}

Volume occlusion_volume(const Camera& camera, const Outline& outline) {
    const Matrix4& eye = camera.world_transform();
    const Vector3 e{eye.m[3][0], eye.m[3][1], eye.m[3][2]};
    std::array<Vector3, 6> points;
    Vector3 centroid;
    for (int i = 0; i < 6; ++i) {
        points[static_cast<std::size_t>(i)] = camera.screen_to_world(outline.point(i));
        centroid = centroid + points[static_cast<std::size_t>(i)];
    }
    centroid = centroid * 0.16666667f;
    Volume volume;
    volume.reserve(7);
    const Vector3 facing{eye.m[2][0], eye.m[2][1], eye.m[2][2]};
    volume.push_back({facing, Vector3::dot(facing, centroid)});
    for (std::size_t i = 0; i < 6; ++i) {
        const Vector3& p = points[i];
        const Vector3& next = points[(i + 1) % 6];
        Vector3 n = Vector3::cross(e - p, next - p);
        // Collapsed corners give edges of no length: no plane.
        if (std::fabs(n.x) <= 0.1f && std::fabs(n.y) <= 0.1f && std::fabs(n.z) <= 0.1f) continue;
        n.normalize();
        volume.push_back({n, Vector3::dot(n, p)});
    }
    return volume;
}

bool volume_hides(const Volume& volume, const Vector3& c, float r) {
    return std::all_of(volume.begin(), volume.end(),
                       [&](const Plane& plane) { return Vector3::dot(plane.normal, c) - plane.d <= -r; });
}

}  // namespace

std::int32_t OccluderManager::add_occluder(Object3D* object, const void* owner) {
    return entries_.add({object, 0, owner});
}

void OccluderManager::remove_occluder(std::int32_t handle) { entries_.remove(handle); }

void OccluderManager::update(Camera* camera) {
    if (camera != camera_.get()) camera_.reset(camera);
    volumes_.clear();
    if (camera == nullptr) return;
    const Matrix4& eye = camera->world_transform();
    const Vector3 e{eye.m[3][0], eye.m[3][1], eye.m[3][2]};
    const std::size_t limit = static_cast<std::size_t>(std::max(max_occluders, 0));

    // Selection: the largest outlines within range, largest first.
    std::vector<OutlineCandidate> candidates;
    candidates.reserve(limit + 1);
    for (const Entry& entry : entries_.records()) {
        const float d2 = (entry.object->world_position() - e).length_squared();
        if (d2 > max_distance * max_distance) continue;
        Outline outline = occluder::make_outline(*camera, *entry.object);
        if (!outline.valid) continue;
        const float area = occluder::visible_area(outline);
        if (!(area > 0.0f)) continue;
        if (candidates.size() >= limit && (limit == 0 || area < candidates.back().area)) continue;
        const auto at = std::find_if(candidates.begin(), candidates.end(),
                                     [area](const OutlineCandidate& c) { return c.area < area; });
        candidates.insert(at, {outline, area, d2});
        if (candidates.size() > limit) candidates.pop_back();
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const OutlineCandidate& a, const OutlineCandidate& b) {
        return a.distance_squared < b.distance_squared;
    });

    // Merging: each outline in turn takes in every later one that merges
    // well, scanning again from the front after each merge.
    std::deque<Outline> queue;
    for (const OutlineCandidate& c : candidates) queue.push_back(c.outline);
    std::vector<std::pair<Outline, float>> results;
    while (!queue.empty()) {
        Outline current = queue.front();
        queue.pop_front();
        float area = occluder::visible_area(current);
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->top.z > current.top.z + merge_depth_range) {
                ++it;
                continue;
            }
            const Outline merged = occluder::merge_outlines(current, *it);
            if (!merge_acceptable(merged, current, *it, area)) {
                ++it;
                continue;
            }
            current = merged;
            area = occluder::visible_area(merged);
            queue.erase(it);
            it = queue.begin();
        }
        results.emplace_back(current, 0.0f);
    }
    for (auto& [outline, area] : results) area = occluder::visible_area(outline);
    std::stable_sort(results.begin(), results.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    volumes_.reserve(results.size());
    for (const auto& [outline, area] : results) volumes_.push_back(occlusion_volume(*camera, outline));
}

std::size_t OccluderManager::tested(std::int32_t limit) const {
    return std::min(volumes_.size(), static_cast<std::size_t>(std::max(limit, 0)));
}

bool OccluderManager::is_occluded(const Vector3& centre, float radius, std::int32_t limit) const {
    const std::size_t n = tested(limit);
    for (std::size_t v = 0; v < n; ++v) {
        if (volume_hides(volumes_[v], centre, radius)) return true;
    }
    return false;
}

bool OccluderManager::is_occluded_by_any(const Vector3& centre, float radius) const {
    return std::any_of(volumes_.begin(), volumes_.end(),
                       [&](const Volume& volume) { return volume_hides(volume, centre, radius); });
}

std::int32_t OccluderManager::classify(const Vector3& centre, float radius, std::int32_t limit) const {
    std::int32_t best = 2;
    const std::size_t n = tested(limit);
    for (std::size_t v = 0; v < n; ++v) {
        std::int32_t worst = 0;
        for (const Plane& plane : volumes_[v]) {
            const float s = Vector3::dot(plane.normal, centre) - plane.d;
            worst = std::max(worst, s <= -radius ? 0 : (s <= radius ? 1 : 2));
            if (worst == 2) break;
        }
        if (worst == 0) return 0;
        best = std::min(best, worst);
    }
    return best;
}

bool OccluderManager::is_box_occluded(std::span<const Vector3, 8> corners, std::int32_t limit) const {
    const std::size_t n = tested(limit);
    for (std::size_t v = 0; v < n; ++v) {
        const Volume& volume = volumes_[v];
        const bool inside = std::all_of(corners.begin(), corners.end(), [&](const Vector3& p) {
            return std::all_of(volume.begin(), volume.end(),
                               [&](const Plane& plane) { return Vector3::dot(plane.normal, p) - plane.d <= 0.0f; });
        });
        if (inside) return true;
    }
    return false;
}

}  // namespace kvr
