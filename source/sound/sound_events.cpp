// Timed events, and the echo that the device places and schedules for a
// sound whose definition names one.
#include "sound/sound_events.h"

#include <algorithm>
#include <cmath>

#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "sound/category.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/sound_object.h"
#include "utility/math/random.h"

namespace openal {

using kvr::script::interned;

void StopEvent::execute(Device& device) { device.stop_instance(instance); }

void PlayEchoEvent::execute(Device& device) {
    const std::int32_t echo_id = definition != nullptr ? device.play(sound, *definition, nullptr) : 0;
    if (Instance* root = device.find_instance(origin)) {
        root->echo_instance = echo_id;
        root->echo_delay = delay;
        root->has_echo = true;
    }
    if (stop_after > 0.0f) device.schedule_stop(echo_id, stop_after);
}

void Device::schedule(float time, std::unique_ptr<SoundEvent> event) {
    const auto later =
        std::find_if(events.begin(), events.end(), [time](const auto& entry) { return entry.second > time; });
    events.insert(later, {std::move(event), time});
}

void Device::schedule_stop(std::int32_t id, float delay) {
    if (is_playing(id)) schedule(now + delay, std::make_unique<StopEvent>(id));
}

void Device::run_events() {
    while (!events.empty() && now > events.front().second) {
        std::unique_ptr<SoundEvent> event = std::move(events.front().first);
        events.pop_front();
        event->execute(*this);
    }
}

void Device::retime_pending_echoes(std::int32_t id, float delay) {
    for (auto& [event, time] : events) {
        if (!event->concerns_instance(id)) continue;
        // The echo starts at `time` and should end `delay` after now. A
        // sound stopped in the update it started in gives 0 (give or take
        // the rounding of `time`): its echo plays to its end.
        float stop_after = delay + (now - time);
        if (stop_after < 1e-4f) stop_after = 0.0f;
        static_cast<PlayEchoEvent&>(*event).stop_after = stop_after;
    }
}

void Device::forget_sound(const SoundObject& sound) {
    ramps.erase(std::remove_if(ramps.begin(), ramps.end(),
                               [&](const ControlRamp& ramp) { return ramp.sound == &sound; }),
                ramps.end());
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const auto& entry) { return entry.first->concerns_sound(&sound); }),
                 events.end());
}

void Device::create_echo(SoundObject& sound, Instance& root, std::int32_t id) {
    if (sound.echo_depth >= max_echo_depth) return;
    SoundObject* echo = sound.echo_sound(root.definition->echo);
    if (echo->definition == nullptr) return;
    kvr::Object3D* object = sound.scene_object();
    const kvr::Object3D* listener = listener_.get();
    if (object == nullptr || listener == nullptr) return;
    const MilieuPoint& zone = milieu.current;
    // The zone's echo gain is linear; the sound's control takes decibels.
    echo->set_control(interned<"gain">(), decibels_from_gain(std::max(zone.echo_gain, 0.0f)), -1);
    const kvr::Vector3 l = listener->world_position();
    const kvr::Vector3 p = object->world_position();
    const kvr::Vector3 delta{l.x - p.x, l.y - p.y, l.z - p.z};
    const float r = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    kvr::Vector3 direction = zone.echo_direction;
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
        kvr::Vector3 u{};
        if (r >= 0.0001f) u = {delta.x / r, delta.y / r, delta.z / r};
        if (u.x == 0.0f && u.y == 0.0f && u.z == 0.0f) {
            const kvr::Matrix4& world = listener->world_transform();
            u = {-world.m[1][0], -world.m[1][1], -world.m[1][2]};
        }
        if (now - last_echo_time > quiet_time_before_move) {
            const float k = static_cast<float>(kvr::random_draw()) / static_cast<float>(kvr::random_max);
            echo_angle = k * echo_max_angle + (1.0f - k) * echo_min_angle;
            if (kvr::random_draw() > kvr::random_max / 2) echo_angle = -echo_angle;
        }
        last_echo_time = now;
        const float c = std::cos(echo_angle);
        const float s = std::sin(echo_angle);
        direction = {u.x * c + u.y * s, u.y * c - u.x * s, u.z};
    }
    const float d = zone.echo_distance;
    const float radius = std::min(r + d, 1500.0f);
    echo->set_position({l.x + direction.x * radius, l.y + direction.y * radius, p.z});
    // There and back over d centimetres at 340.29 m/s.
    const float delay = d * 5.87734e-05f;
    root.echo_instance = -1;
    root.echo_delay = delay;
    root.has_echo = true;
    schedule(now + delay, std::make_unique<PlayEchoEvent>(echo, echo->definition, delay, 0.0f, id));
}

}  // namespace openal
