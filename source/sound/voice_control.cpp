#include "sound/voice_control.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "physics/body_template_database.h"
#include "physics/raycast.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "sound/category.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/sound_object.h"
#include "sound/sound_queries.h"
#include "sound/voice.h"

namespace openal {

using kvr::script::interned;

namespace {

float distance(const kvr::Vector3& a, const kvr::Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const kvr::Vector3& listener_position() {
    static const kvr::Vector3 origin{};
    Device* device = Device::instance();
    return device != nullptr ? device->listener_position() : origin;
}

}  // namespace

std::optional<float> cast_in_physics_world(const kvr::Vector3& from, const kvr::Vector3& to,
                                           std::uint32_t group_mask, std::uint64_t slot_mask) {
    kvr::RaycastParameters ray;
    ray.include_mask = group_mask;
    ray.exclude_mask = 0;
    ray.slot_mask = {static_cast<std::uint32_t>(slot_mask), static_cast<std::uint32_t>(slot_mask >> 32)};
    ray.set_ray(from, to);
    const kvr::RaycastHit hit = ray.cast();
    if (!hit.hit) return std::nullopt;
    return hit.distance;
}

std::uint32_t OcclusionSettings::group_mask() {
    // Asked each time (a short list): group numbers belong to one database.
    kvr::BodyTemplateDatabase* const database = kvr::BodyTemplateDatabase::instance();
    if (database == nullptr) return 0;
    return kvr::BodyTemplateDatabase::ray_type_bit(database->ray_type_index(interned<"sound">()));
}

void OcclusionSettings::set_max_decibels(float decibels) {
    depth = decibels >= 50.0f ? 1.0f : 1.0f - std::pow(10.0f, -decibels / 20.0f);
}

void VoiceControl::init(PlayingInstance& instance, const Setup& setup) {
    if (setup.voice == nullptr || !setup.voice->is_free()) throw std::runtime_error("Error, source was not free.");
    instance_ = &instance;
    cue = setup.cue;
    definition = setup.definition;
    voice = setup.voice;
    keywords = setup.keywords;
    start_time = setup.start_time;
    voice->owner = &instance;
    category = setup.category;
    const GainPitch& block = definition->gain_pitch;
    definition_gain = block.gain;
    if (block.random_gain != 0.0f) definition_gain *= random_gain_factor(block);
    definition_pitch = block.pitch;
    if (block.random_pitch != 0.0f) definition_pitch *= random_pitch_factor(block);
    instance_gain = setup.new_gain;
    instance_pitch = setup.new_pitch;
    occlusion = {-1.0f, -1, voice, definition->positioning.inverted_occlusion};
    const Positioning& positioning = definition->positioning;
    voice->set_3d(positioning);
    if (instance.scene_object() != nullptr && positioning.positioning == Positioning::three_d) {
        voice->set_relative(false);
    } else {
        voice->set_relative(true);
        voice->set_position({0.0f, 0.0f, 0.0f});
    }
    voice->set_obstruction(0, 0.0f);
}

namespace {

// A script's huge control is an infinite factor; times a muted category or
// a zero distance gain it gives NaN, which OpenAL refuses, leaving the
// source as it was. Any factor of 0 means silence (or a stop).
float silent_or_clamped(float product, float most) {
    if (std::isnan(product)) return 0.0f;
    return std::clamp(product, 0.0f, most);
}

}  // namespace

bool VoiceControl::update() {
    if (voice == nullptr || definition == nullptr) return false;
    if (instance_->sound != nullptr) instance_->sound->move_by_velocity();
    const Positioning& positioning = definition->positioning;
    kvr::Object3D* object = instance_->scene_object();
    if (object != nullptr && positioning.positioning == Positioning::three_d) {
        voice->set_transform(object->world_transform());
    }
    const Device* device = Device::instance();
    float gain = 0.0f;
    if (!(positioning.disable_direct_path && (device == nullptr || !device->eax()))) {
        const float category_gain = category != nullptr ? category->gain : 1.0f;
        gain = silent_or_clamped(attenuation() * instance_gain * definition_gain * category_gain, 1.0f);
    }
    voice->set_gain(gain);
    const float category_pitch = category != nullptr ? category->pitch : 1.0f;
    voice->set_pitch(silent_or_clamped(category_pitch * instance_pitch * definition_pitch, 2.0f));
    if (object != nullptr && positioning.occlusion) {
        --occlusion.countdown;
        if (occlusion.countdown < 0) measure_occlusion(object->world_position());
    }
    return false;
}

float VoiceControl::attenuation() const {
    const kvr::Object3D* object = instance_ != nullptr ? instance_->scene_object() : nullptr;
    if (object == nullptr || definition->positioning.attenuation == Positioning::none) return 1.0f;
    const float d = distance(object->world_position(), listener_position()) * 0.01f;
    const float z = definition->positioning.zero_distance;
    const float a = 0.02f * z * z / (d * d);
    if (!(a <= 1.0f)) return 1.0f;
    return a < 0.0f ? 0.0f : a;
}

void VoiceControl::set_control(idstring control, float value) {
    if (control == interned<"gain">()) {
        instance_gain = value;
    } else if (control == interned<"pitch">()) {
        instance_pitch = value;
    }
}

void VoiceControl::release() {
    if (voice == nullptr) return;
    voice->release();
    voice = nullptr;
}

void VoiceControl::measure_occlusion(const kvr::Vector3& position) {
    Device* device = Device::instance();
    if (device == nullptr) return;
    const OcclusionSettings& settings = device->occlusion;
    const kvr::Vector3& ears = listener_position();
    const float d = distance(position, ears);
    float value = 0.0f;
    if (d >= settings.near_distance) {
        float e = 0.0f;
        if (settings.ray_cast) {
            if (const auto hit = settings.ray_cast(ears, position, OcclusionSettings::group_mask(),
                                                   settings.slot_bits())) {
                e = std::clamp(d / (*hit + settings.hit_margin) - 1.0f, 0.0f, 1.0f);
            }
        }
        if (occlusion.inverted) e = 1.0f - e;
        // In double: the widest range a script can give spans more than a float.
        const double near = settings.near_distance;
        const double span = settings.far_distance - near;
        const float r = span > 0.0 ? static_cast<float>(std::clamp((d - near) / span, 0.0, 1.0)) : 1.0f;
        value = e * r;
    }
    if (occlusion.smoothed >= 0.0f) value = 0.8f * occlusion.smoothed + 0.2f * value;
    occlusion.smoothed = value;
    const auto level = static_cast<std::int32_t>(100.0f * decibels_from_gain(1.0f - settings.depth * value));
    if (occlusion.voice != nullptr) occlusion.voice->set_obstruction(level, 0.0f);
    occlusion.countdown = static_cast<std::int32_t>(settings.frames_between_measurements);
}

}  // namespace openal
