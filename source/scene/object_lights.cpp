#include "scene/object_lights.h"

#include <algorithm>

#include "scene/light.h"
#include "scene/object_3d.h"

namespace culling_manager {

using kvr::Light;
using kvr::Vector3;

namespace {

Vector3 z_axis(const Light& light) {
    const kvr::Matrix4& world = light.world_transform();
    return {world.m[2][0], world.m[2][1], world.m[2][2]};
}

kvr::LightDescription describe(const Light& light) {
    kvr::LightDescription description;
    description.kind = kvr::LightDescription::Kind::point;
    description.color = light.final_rgba();
    description.position = light.world_position();
    const Vector3 z = z_axis(light);
    description.direction = {-z.x, -z.y, -z.z};
    description.attenuation_end = light.far_range();
    return description;
}

}  // namespace

ObjectLights::ObjectLights(kvr::Object3D* owner) : owner_(owner) {
    if (owner != nullptr) {
        const float r = owner->bounding_volume().radius;
        radius_squared_ = r * r;
    }
}

void ObjectLights::consider(Light& light) {
    if (owner_ == nullptr) return;
    const Vector3 offset = owner_->world_position() - light.world_position();
    if (light.kind() == Light::clipped_omni) {
        if (Vector3::dot(offset, z_axis(light)) < 0.0f) return;
        const float g = offset.length_squared() - (light.far_range_squared() + radius_squared_);
        if (g < 0.0f) candidates_.push_back({&light, -g * light.brightness()});
    } else if (light.kind() == Light::ambient_cube) {
        const float score = -offset.length_squared();
        for (AmbientSlot& slot : ambient_cubes_) {
            if (score <= slot.score) continue;
            slot.light = &light;
            slot.score = score;
            slot.position = light.world_position();
            for (int side = 0; side < Light::ambient_cube_side_count; ++side) {
                const kvr::Color c = light.ambient_cube_color(side);
                const auto k = static_cast<std::size_t>(4 * side);
                slot.sides[k] = c.r;
                slot.sides[k + 1] = c.g;
                slot.sides[k + 2] = c.b;
                slot.sides[k + 3] = c.a;
            }
            break;
        }
    }
}

void ObjectLights::sort_and_distribute() {
    if (candidates_.empty()) return;
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const Candidate& candidate : candidates_) {
        if (candidate.light->projection_texture() != nullptr) {
            if (projected_count_ == max_projected) continue;
            projected_descriptions_[projected_count_] = describe(*candidate.light);
            projected_lights_[projected_count_++] = candidate.light;
        } else {
            if (light_count_ == max_lights) continue;
            light_descriptions_[light_count_] = describe(*candidate.light);
            lights_[light_count_++] = candidate.light;
        }
    }
}

void ObjectLights::reset_lights() {
    candidates_.clear();
    light_count_ = 0;
    projected_count_ = 0;
    lights_.fill(nullptr);
    projected_lights_.fill(nullptr);
}

void ObjectLights::reset_ambient_cubes() {
    ambient_cubes_.fill(AmbientSlot{});
    --blend_stamp_;
}

void ObjectLights::forget(const Light* light) {
    if (light == nullptr) return;
    std::erase_if(candidates_, [light](const Candidate& candidate) { return candidate.light == light; });
    for (Light*& chosen : lights_) {
        if (chosen == light) chosen = nullptr;
    }
    for (Light*& chosen : projected_lights_) {
        if (chosen == light) chosen = nullptr;
    }
}

void ObjectLights::forget_all() {
    candidates_.clear();
    lights_.fill(nullptr);
    projected_lights_.fill(nullptr);
}

const float* ObjectLights::update() {
    if (owner_ == nullptr || blend_stamp_ == owner_->world_stamp()) return blended_cube_.data();
    if (ambient_cubes_[0].light == nullptr) return blended_cube_.data();
    const Vector3 at = owner_->world_position();
    const float d0 = (ambient_cubes_[0].position - at).length_squared();
    std::array<float, 24> sum{};
    float total = 0.0f;
    for (const AmbientSlot& slot : ambient_cubes_) {
        if (slot.light == nullptr) continue;
        const float di = (slot.position - at).length_squared();
        // A cube at the owner's very position outweighs every other.
        const float weight = &slot == &ambient_cubes_[0] ? 1.0f : (di > 0.0f ? d0 / di : 0.0f);
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += weight * slot.sides[k];
        total += weight;
    }
    for (std::size_t k = 0; k < sum.size(); ++k) blended_cube_[k] = sum[k] / total;
    blend_stamp_ = owner_->world_stamp();
    return blended_cube_.data();
}

std::int32_t ObjectLights::light_count(bool projected) const {
    return static_cast<std::int32_t>(projected ? projected_count_ : light_count_);
}

const kvr::LightDescription* ObjectLights::light(std::int32_t index, bool projected) const {
    if (index < 0 || index >= light_count(projected)) return nullptr;
    const auto i = static_cast<std::size_t>(index);
    return projected ? &projected_descriptions_[i] : &light_descriptions_[i];
}

Light* ObjectLights::chosen(std::size_t index, bool projected) const {
    if (index >= static_cast<std::size_t>(light_count(projected))) return nullptr;
    return projected ? projected_lights_[index] : lights_[index];
}

LightBox::LightBox(Light& light_) : light(&light_) {
    const Vector3 p = light_.world_position();
    const float r = light_.far_range();
    box.max = {p.x + r, p.y + r, p.z + r};
    box.min = {p.x - r, p.y - r, p.z - r};
}

void LightQuery::apply(bool ambient_pass) {
    if (object_lights == nullptr) return;
    if (!ambient_pass) {
        object_lights->reset_lights();
        for (Light* light : candidates) object_lights->consider(*light);
        object_lights->sort_and_distribute();
        return;
    }
    object_lights->reset_ambient_cubes();
    for (Light* light : candidates) {
        if (light->kind() == Light::ambient_cube) object_lights->consider(*light);
    }
}

}  // namespace culling_manager
