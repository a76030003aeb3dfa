#include "render/model/lod_renderable.h"

#include <algorithm>
#include <cmath>

#include "render/model/model.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"

namespace kvr {

namespace {

// tan(30 degrees): at a field of view of 60 degrees distances count as they
// are (the ratio is taken in double precision so that it is exactly 1 there).
constexpr double reference_tangent = 0.57735026918962576;

}  // namespace

void LodRenderable::add_lod(Renderable* renderable, float far_distance, std::int32_t min_level,
                            std::int32_t max_level) {
    // A NaN would compare false with every other distance and shut out
    // every later version: it is taken as no limit, as -1 is.
    if (far_distance == -1.0f || std::isnan(far_distance)) far_distance = unlimited;
    if (entries_.empty()) {
        entries_.push_back({renderable, far_distance, -unlimited, min_level, max_level});
    } else if (far_distance > entries_.back().far_distance) {
        entries_.push_back({renderable, far_distance, entries_.back().far_distance, min_level, max_level});
    } else {
        const auto after = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const Entry& e) { return e.far_distance > far_distance; });
        if (after != entries_.end()) {
            const float near_distance = after == entries_.begin() ? -unlimited : (after - 1)->far_distance;
            after->near_distance = far_distance;
            // The current choice is an index: keep it on its entry.
            const auto at = after - entries_.begin();
            if (current_ >= at) ++current_;
            entries_.insert(after, {renderable, far_distance, near_distance, min_level, max_level});
        }
    }
    if (auto* node = kind_cast<RenderableObject3D>(renderable)) {
        node->set_render_value(render_value());
        if (reference_ == nullptr) {
            reference_ = node;
            set_parent(node);
        }
    }
    if (const auto* model = kind_cast<Model>(renderable); model != nullptr && model->cast_shadows())
        casts_shadows_ = true;
}

float LodRenderable::distance() const {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const Camera* camera = environment != nullptr ? environment->camera : nullptr;
    if (camera == nullptr || reference_ == nullptr) return 0.0f;
    const Matrix4& v = camera->view_matrix();
    const Vector3 p = reference_->world_position();
    float d = p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
    d *= static_cast<float>(std::tan(double{camera->fov_radians()} * 0.5) / reference_tangent);
    if (distance_mode_ == 1) d -= reference_->bounding_volume().radius;
    return d;
}

Renderable* LodRenderable::current_lod(bool cached_only) {
    if (cached_only && current_ >= 0) return entries_[static_cast<std::size_t>(current_)].renderable;
    if (entries_.empty()) return nullptr;
    const float d = distance();
    const std::int32_t level = owner_ != nullptr ? owner_->lod_level() : 0;
    const auto fits_level = [&](const Entry& e) { return e.min_level <= level && level <= e.max_level; };
    // The version in use stays while it still fits (up to its far distance
    // included). It is the distance pick then, and reports its level as a
    // fresh one does: the owner keeps the smallest level reported since it
    // last looked, and a version that kept silent would let another
    // object's coarser report switch the level under it.
    if (current_ >= 0) {
        const Entry& kept = entries_[static_cast<std::size_t>(current_)];
        if (kept.near_distance < d && d <= kept.far_distance && fits_level(kept)) {
            if (!cached_only && owner_ != nullptr) owner_->request_lod_level(kept.max_level);
            return kept.renderable;
        }
    }
    const auto by_distance =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return d < e.far_distance; });
    const auto by_level = std::find_if(entries_.begin(), entries_.end(), fits_level);
    if (by_distance == entries_.end()) {
        current_ = -1;
        return nullptr;
    }
    const auto chosen = fits_level(*by_distance) ? by_distance : by_level;
    current_ = chosen == entries_.end() ? -1 : static_cast<std::int32_t>(chosen - entries_.begin());
    if (!cached_only && owner_ != nullptr) owner_->request_lod_level(by_distance->max_level);
    return current_ >= 0 ? entries_[static_cast<std::size_t>(current_)].renderable : nullptr;
}

void LodRenderable::render(RenderDevice* device) {
    if (Renderable* version = current_lod(false)) version->render(device);
}

const BoundingVolume& LodRenderable::bounding_volume() const {
    return reference_ != nullptr ? reference_->bounding_volume() : RenderableObject3D::bounding_volume();
}

void LodRenderable::set_render_value(AmbientCubeBlend* environment) {
    RenderableObject3D::set_render_value(environment);
    for (const Entry& entry : entries_) {
        if (auto* node = kind_cast<RenderableObject3D>(entry.renderable)) node->set_render_value(environment);
    }
}

}  // namespace kvr
