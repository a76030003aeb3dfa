#include "effects/sound_effect_3d.h"

#include <cmath>

#include "effects/composite_effects.h"
#include "script/interned_name.h"
#include "sound/sound_device.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::idstring;
using script::interned;

SoundEffect3D::Instance::Instance(std::unique_ptr<Sound> sound, const Timer* timer)
    : Class(timer), sound_(std::move(sound)) {}

SoundEffect3D::Instance::~Instance() = default;

bool SoundEffect3D::Instance::is_alive() { return sound_ != nullptr && sound_->is_playing(-1); }

std::unique_ptr<EffectProducer> SoundEffect3D::parse(const XMLNode& element, EffectManager&) {
    idstring cue;
    if (!element.read_id(cue, interned<"cue">())) {
        // A data mistake: said, and the element plays nothing while the
        // rest of its effect plays.
        warn_data_place("Effects", data_element_place(element),
                        "has no cue; it plays nothing" + absent_attribute_hint(element, interned<"cue">()));
        element.mark_tree_read();
        return std::make_unique<EmptyEffect>();
    }
    idstring soundbank;
    element.read_id(soundbank, interned<"soundbank">());
    return std::make_unique<SoundEffect3D>(cue, soundbank);
}

Matrix4 SoundEffect3D::transform(const Vector3& n, const Vector3& position) {
    Vector3 reference;
    if (std::abs(n.x) < 0.01f) {
        reference = {1.0f, n.y, n.z};
    } else if (std::abs(n.y) < 0.01f) {
        reference = {n.x, 1.0f, n.z};
    } else {
        reference = {0.0f, n.y, n.z};
    }
    const Vector3 across = reference - n * Vector3::dot(reference, n);
    const float length = across.length();
    const Vector3 side = length < 0.0001f ? Vector3{} : across / length;
    const Vector3 front = Vector3::cross(n, side);
    Matrix4 m;
    const Vector3 rows[4] = {front, n, side, position};
    for (int row = 0; row < 4; ++row) {
        m.m[row][0] = rows[row].x;
        m.m[row][1] = rows[row].y;
        m.m[row][2] = rows[row].z;
    }
    return m;
}

EffectInstance* SoundEffect3D::create_instance(const EffectSpawnParameters& params, const EffectPoints&, float,
                                               Timer* timer, ViewPort*) {
    std::unique_ptr<Sound> sound;
    if (SoundDevice* device = SoundDevice::instance()) {
        if (!soundbank_.empty()) sound.reset(device->create_sound_from_bank(soundbank_, cue_));
        if (sound == nullptr) sound.reset(device->create_sound(cue_));
    }
    if (sound != nullptr) {
        sound->set_transform(transform(params.normal, params.position));
        const Vector3& v = params.velocity;
        if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f) sound->set_velocity(v);
        sound->start(nullptr);
    }
    return new Instance(std::move(sound), timer);
}

void add_sound_effects() { add_effect_kind(interned<"sound3d">(), &SoundEffect3D::parse); }

}  // namespace kvr::EffectClasses
