// The occluder manager: the level's largest nearby occluders turned into a
// handful of occlusion volumes for the current camera, and the tests of
// spheres and boxes against them.
//
// Scene models register the objects their `occluder` elements name while
// they are active (add_occluder / remove_occluder, with stable handles).
// Each frame the world calls update with the camera before it draws:
// occluders within max_distance of the camera give their outlines
// (occluder_outline.h); the max_occluders with the largest visible area,
// nearest first, are merged where their outlines overlap and lie within
// merge_depth_range of each other, and each result becomes a volume: a
// plane facing the camera and one plane through the camera along each edge
// of the outline. Volumes are kept largest outline first.
//
// A point lies behind a volume when n . p - d <= 0 for every plane. A
// sphere is hidden by a volume when it lies wholly behind every plane,
// cut when no plane leaves it wholly in front. The limit n of a query
// counts the first n volumes only (the culling manager and scripts use 6,
// mass units 1, a model drawing itself all).
//
// Owned by the world; the objects are the scene models', which take them
// out before they go (SceneModel::end). Main thread only.
// Nothing here throws but allocation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "script/checked.h"
#include "utility/math/math_types.h"
#include "utility/objects/slot_vector.h"

namespace kvr {

class Camera;
class Object3D;

namespace occluder {

struct Plane {
    Vector3 normal;
    float d = 0.0f;
};

using Volume = std::vector<Plane>;

}  // namespace occluder

class OccluderManager {
public:
    static constexpr float default_max_distance = 18000.0f;
    static constexpr float default_merge_depth_range = 15000.0f;
    static constexpr std::int32_t default_max_occluders = 10;

    OccluderManager() = default;
    OccluderManager(const OccluderManager&) = delete;
    OccluderManager& operator=(const OccluderManager&) = delete;

    // The handle stays valid until it is removed; freed handles are reused,
    // the last freed first. The owner reference is only stored.
    std::int32_t add_occluder(Object3D* object, const void* owner);
    // Nothing for a handle that is not in use.
    void remove_occluder(std::int32_t handle);
    std::size_t occluder_count() const { return entries_.size(); }

    // Rebuilds the volumes for the camera (see above); none for null.
    void update(Camera* camera);
    const std::vector<occluder::Volume>& volumes() const { return volumes_; }
    void set_volumes(const std::vector<occluder::Volume>& volumes) { volumes_ = volumes; }
    // The camera of the last update; null once it went (a script may
    // delete it).
    Camera* camera() const { return camera_.get(); }

    // Against the first min(limit, count) volumes.
    bool is_occluded(const Vector3& centre, float radius, std::int32_t limit) const;
    bool is_occluded_by_any(const Vector3& centre, float radius) const;
    // 0 hidden, 1 cut, 2 visible (also without volumes).
    std::int32_t classify(const Vector3& centre, float radius, std::int32_t limit) const;
    // Whether one volume holds all eight corners.
    bool is_box_occluded(std::span<const Vector3, 8> corners, std::int32_t limit) const;

    float max_distance = default_max_distance;
    float merge_depth_range = default_merge_depth_range;
    std::int32_t max_occluders = default_max_occluders;

private:
    struct Entry {
        Object3D* object;
        std::int32_t handle;
        const void* owner;
    };

    std::size_t tested(std::int32_t limit) const;

    SlotMap<Entry, &Entry::handle> entries_;
    std::vector<occluder::Volume> volumes_;
    script::Checked<Camera> camera_;
};

}  // namespace kvr
