// One object drawn in several versions of decreasing detail: each version
// is used up to a camera distance and within a range of the owning scene
// model's detail levels. Rendering picks one version and draws only it.
//
// The versions are kept sorted by far distance; each one's interval is
// (the previous far distance, its own far distance]. A far distance of -1
// means no limit; a version whose far distance equals the largest one
// present is not added. The distance is the view depth of the reference
// object (the first version added unless the owner set another) times
// tan(fov / 2) / tan(30 degrees) of the current camera, so that narrower
// views pick finer versions; distance mode 1 takes the reference's
// bounding-sphere radius off.
//
// Choice: the current version stays while the distance lies in its
// interval and the owner's level in its range (so at a shared boundary the
// version last used wins); it is then the distance pick. Otherwise the
// distance pick is the first version whose far distance exceeds the
// distance; when the owner's level lies outside its range the first version
// whose range holds the level is drawn instead (or none). Each choice made
// afresh (not cached_only) reports the distance pick's maximum level to the
// owner (which keeps the smallest report). Beyond every finite far distance
// nothing is drawn.
//
// The versions are not owned; the object becomes a child of its reference
// object. Main thread only; nothing throws but allocation.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "scene/renderable_object_3d.h"
#include "script/class.h"

namespace kvr {

// What a level-of-detail object asks of the scene model that owns it.
class LodLevelOwner {
public:
    virtual ~LodLevelOwner() = default;
    // The scene model's current detail level.
    virtual std::int32_t lod_level() const = 0;
    // The scene model keeps the smallest level requested.
    virtual void request_lod_level(std::int32_t level) = 0;
};

class LodRenderable : public Class<LodRenderable, RenderableObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x203e7706;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "LodRenderable";
    // RenderableObject3D's members.
    static void register_members(script::MemberSet& set);

    static constexpr float unlimited = std::numeric_limits<float>::max();

    struct Entry {
        Renderable* renderable = nullptr;
        float far_distance = unlimited;
        float near_distance = -unlimited;
        std::int32_t min_level = 0;
        std::int32_t max_level = 0;
    };

    explicit LodRenderable(LodLevelOwner* owner) : owner_(owner) {}
    LodRenderable(const LodRenderable&) = delete;
    LodRenderable& operator=(const LodRenderable&) = delete;

    // Scripts see it as a plain node.
    std::string description() const override { return "<Object3D>"; }

    void add_lod(Renderable* renderable, float far_distance, std::int32_t min_level, std::int32_t max_level);
    // With cached_only, the last choice when there is one.
    Renderable* current_lod(bool cached_only);

    void render(RenderDevice* device) override;
    // The reference object's.
    const BoundingVolume& bounding_volume() const override;
    // Stored, and passed on to every version that is a drawable node.
    void set_render_value(AmbientCubeBlend* environment) override;

    void set_reference(Object3D* reference) { reference_ = reference; }
    Object3D* reference() const { return reference_; }
    void set_distance_mode(std::int32_t mode) { distance_mode_ = mode; }
    bool casts_shadows() const { return casts_shadows_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    float distance() const;

    bool casts_shadows_ = false;
    LodLevelOwner* owner_;
    Object3D* reference_ = nullptr;
    std::int32_t distance_mode_ = 0;
    std::vector<Entry> entries_;
    // An index into entries_, -1 for none.
    std::int32_t current_ = -1;
};

}  // namespace kvr
