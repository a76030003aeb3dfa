#include "effects/deflection/deflector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/deflection/deflection_manager.h"
#include "effects/effect.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/member_conversion.h"

namespace kvr {

namespace {

constexpr float tiny = 0.0001f;

// The direction rule of the pushes: shorter than 0.0001 is no direction.
Vector3 unit_or_zero(const Vector3& v) { return v.length() < tiny ? Vector3() : v.normalized(); }

template <class Entry, class Keep>
void remove_swapping(std::vector<Entry>& list, Keep&& keep) {
    // An entry removed takes the last one into its place, which is looked
    // at again only at the next update, as the stores always did.
    const std::size_t count = list.size();
    for (std::size_t i = 0, seen = 0; seen < count && i < list.size(); ++seen) {
        if (keep(list[i])) {
            ++i;
            continue;
        }
        if (i + 1 != list.size()) list[i] = std::move(list.back());
        list.pop_back();
        ++i;
    }
}

}  // namespace

void Deflector::set_ray(DeflectorShape ray_shape, const Vector3& start, const Vector3& end) {
    shape = ray_shape;
    position = start;
    const Vector3 span = end - start;
    length = span.length();
    normal = length < tiny ? Vector3() : span / length;
}

float Deflector::distance(const Vector3& p) const {
    const Vector3 v = p - position;
    switch (shape) {
        case DeflectorShape::sphere:
            return v.length();
        case DeflectorShape::plane:
            return Vector3::dot(v, normal);
        case DeflectorShape::disk: {
            const float h = Vector3::dot(v, normal);
            const float r = std::max(std::sqrt(std::max(v.length_squared() - h * h, 0.0f)) - radius, 0.0f);
            return std::sqrt(h * h + r * r);
        }
        case DeflectorShape::directional_ray:
        case DeflectorShape::radial_ray:
        case DeflectorShape::twist_ray: {
            const float a = Vector3::dot(v, normal);
            const float q = (v - normal * a).length();
            const float e = a < 0.0f ? -a : (a > length ? a - length : 0.0f);
            return std::sqrt(e * e + q * q);
        }
        default:
            return 0.0f;
    }
}

float Deflector::strength(const Vector3& p) const {
    const float d = distance(p);
    float g = max_g;
    if (d > 0.0f) {
        if (falloff == DeflectorFalloff::quadratic) g = (1.0f / d) * (1.0f / d) * g_distance * g_distance;
        else if (falloff == DeflectorFalloff::linear) g = g_distance / d;
    }
    // A script's largest finite max_g times 982 would be an infinity, and
    // infinity times a zero component of the direction NaN.
    return std::min(std::min(g, max_g) * deflection_g, std::numeric_limits<float>::max());
}

Vector3 Deflector::direction(const Vector3& p) const {
    const Vector3 v = p - position;
    Vector3 d;
    switch (shape) {
        case DeflectorShape::sphere:
            d = unit_or_zero(v);
            break;
        case DeflectorShape::radial_ray:
            d = unit_or_zero(v - normal * Vector3::dot(v, normal));
            break;
        case DeflectorShape::twist_ray:
            d = unit_or_zero(Vector3::cross(normal, v));
            break;
        default:
            d = normal;
            break;
    }
    return invert ? d * -1.0f : d;
}

void Deflector::draw(LineObject3D& lines, std::uint32_t argb) const {
    switch (shape) {
        case DeflectorShape::sphere:
            lines.add_sphere(position, g_distance, argb, 20, 2);
            break;
        case DeflectorShape::disk:
            lines.add_circle(position + normal, radius, 20, argb, normal);
            break;
        case DeflectorShape::directional_ray:
        case DeflectorShape::radial_ray:
        case DeflectorShape::twist_ray:
            lines.add_line(position, position + normal * length, argb);
            break;
        default:
            break;
    }
}

DeflectorStore& DeflectorStore::global() {
    static DeflectorStore store;
    return store;
}

std::int32_t DeflectorStore::add(const Deflector& deflector) { return deflectors_.add(deflector); }

void DeflectorStore::remove(std::int32_t id) { deflectors_.remove(id); }

void DeflectorStore::set_timing(std::int32_t id, float sustain, float decay) {
    timings_.push_back({id, sustain, decay, contains(id) ? get(id).g_distance : 0.0f, clock_});
}

void DeflectorStore::attach(std::int32_t id, const script::ScriptValue& object) {
    attachments_.push_back({id, object});
}

std::int32_t DeflectorStore::next_candidate() {
    const auto count = static_cast<std::int32_t>(deflectors_.size());
    if (count == 0) return -1;
    cursor_ = (cursor_ + 1) % count;
    return deflectors_.records()[static_cast<std::size_t>(cursor_)].id;
}

void DeflectorStore::update(float dt) {
    clock_ += dt;
    cursor_ = effect_rand();
    remove_swapping(timings_, [this](const Timing& timing) {
        if (!contains(timing.id)) return false;
        const float elapsed = clock_ - timing.start;
        if (timing.sustain + timing.decay < elapsed) {
            remove(timing.id);
            return false;
        }
        if (elapsed > timing.sustain)
            get(timing.id).g_distance = (1.0f - (elapsed - timing.sustain) / timing.decay) * timing.g_distance;
        return true;
    });
    remove_swapping(attachments_, [this](const Attachment& attachment) {
        const Object3D* const object = script::native_or_null<Object3D>(attachment.object);
        if (!contains(attachment.id) || object == nullptr) return false;
        get(attachment.id).position = object->world_position();
        return true;
    });
    draw();
}

void DeflectorStore::clear() {
    deflectors_.clear();
    timings_.clear();
}

void DeflectorStore::draw() const {
    const DeflectionManager::DebugFlags& flags = DeflectionManager::debug_flags();
    const bool shown = category_ == DeflectorCategory::global     ? flags.global
                       : category_ == DeflectorCategory::internal ? flags.internal
                                                                  : flags.sampled;
    if (!shown || debug_lines[0] == nullptr) return;
    const std::uint32_t colour = category_ == DeflectorCategory::global     ? global_colour
                                 : category_ == DeflectorCategory::internal ? internal_colour
                                                                            : sampled_colour;
    for (const Deflector& deflector : deflectors_.records()) deflector.draw(*debug_lines[0], colour);
}

}  // namespace kvr
