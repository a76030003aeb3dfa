#include "sound/instance.h"

#include <cmath>
#include <numbers>

#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "sound/openal_device.h"
#include "sound/voice.h"

namespace openal {

Instance::~Instance() {
    if (!has_echo) return;
    Device* device = Device::instance();
    if (device == nullptr) return;
    if (echo_instance == -1) {
        device->retime_pending_echoes(id, echo_delay);
    } else {
        device->schedule_stop(echo_instance, echo_delay);
    }
}

void Instance::take(const VoiceControl::Setup& setup) {
    sound = setup.sound;
    cue = setup.cue;
    definition = setup.definition;
    keywords = setup.keywords;
    start_time = setup.start_time;
    category = setup.category;
    locate = setup.locate;
}

PlayingInstance::PlayingInstance(const VoiceControl::Setup& setup) {
    take(setup);
    voice = setup.voice;
    control.init(*this, setup);
}

PlayingInstance::~PlayingInstance() { control.release(); }

void PlayingInstance::draw_debug() {
    kvr::LineObject3D* lines = kvr::debug_lines[0];
    const kvr::Object3D* object = scene_object();
    if (lines == nullptr || object == nullptr || definition == nullptr) return;
    constexpr std::uint32_t white = 0xFFFFFFFFu;
    constexpr std::uint32_t green = 0xFF00FF00u;
    constexpr std::uint32_t grey = 0xFF555555u;
    const Positioning& block = definition->positioning;
    const float zero_gain = block.zero_distance * 100.0f;
    // Where the linear attenuation still gives full gain.
    const float full_gain = std::sqrt(0.02f) * zero_gain;
    const kvr::Matrix4& world = object->world_transform();
    const kvr::Vector3 p{world.m[3][0], world.m[3][1], world.m[3][2]};
    const kvr::Vector3 y{world.m[1][0], world.m[1][1], world.m[1][2]};
    const auto half_angle_tan = [](float degrees) {
        return std::tan(degrees * std::numbers::pi_v<float> / 360.0f);
    };
    if (block.cone_inner_angle >= 120.0f) {
        lines->add_sphere(p, full_gain, white, 20, 2);
        if (block.cone_inner_angle < 350.0f) lines->add_line(p, p + 2.0f * full_gain * y, green);
    } else {
        lines->add_cone(p, p + full_gain * y, full_gain * half_angle_tan(block.cone_inner_angle), white, 20,
                        10);
    }
    if (!(zero_gain < 100000.0f)) return;
    if (block.cone_outer_angle >= 120.0f) {
        lines->add_sphere(p, zero_gain, grey, 20, 2);
    } else {
        lines->add_cone(p, p + zero_gain * y, zero_gain * half_angle_tan(block.cone_outer_angle), grey, 20,
                        10);
    }
}

bool PlayingInstance::reserve_partner() {
    if (voice == nullptr) return false;
    if (voice->partner != nullptr) return true;
    Device* device = Device::instance();
    if (device == nullptr || definition == nullptr) return false;
    Voice* partner = device->allocate_voice(*definition, voice);
    if (partner == nullptr) return false;
    voice->partner = partner;
    partner->partner_of = voice;
    return true;
}

}  // namespace openal
