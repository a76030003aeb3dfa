#include "sound/sound_object.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "utility/text/near_name.h"

namespace openal {

using kvr::script::interned;

SoundObject::SoundObject(idstring bank_name, idstring sound_name, const SoundDefinition* found)
    : generation(device_generation), bank(bank_name), name(sound_name), definition(found) {
    if (definition == nullptr) resolve();
}

SoundObject::~SoundObject() {
    if (check_generation()) {
        Device* device = Device::instance();
        device->forget_sound(*this);
        device->stop_sound(*this);
    }
    own_object.reset();
    echo.reset();
    output = {};
}

bool SoundObject::check_generation() {
    if (generation != device_generation) {
        ambient_registered = false;
        if (Device::instance() == nullptr) return false;
        resolve();
    }
    return Device::instance() != nullptr;
}

void SoundObject::resolve() {
    for (SoundObject* object = this; object != nullptr; object = object->echo.get()) {
        object->generation = device_generation;
        object->definition = nullptr;
        Device* device = Device::instance();
        if (device != nullptr)
            object->definition = device->soundbanks.find_sound_in(object->bank, object->name);
    }
}

std::int32_t SoundObject::start(const std::vector<idstring>* keywords) {
    // Every play and ambient registration starts here: once its end began,
    // it starts nothing its end would have stopped.
    if (retired() || !check_generation() || definition == nullptr) return 0;
    Device* device = Device::instance();
    if (ambient) {
        device->register_ambient(*this);
        return 0;
    }
    // The caller's list stays as it was.
    std::vector<idstring> left;
    if (keywords != nullptr) left = *keywords;
    return device->play(this, *definition, keywords != nullptr ? &left : nullptr);
}

std::int32_t SoundObject::play(const kvr::script::ArgumentList& arguments) {
    std::vector<idstring> keywords;
    keywords.reserve(arguments.size());
    for (const kvr::script::ScriptValue& value : arguments) keywords.push_back(value.to_id());
    return start(&keywords);
}

void SoundObject::stop(std::int32_t instance) {
    if (!check_generation()) return;
    Device* device = Device::instance();
    if (instance == -1) {
        device->stop_sound(*this);
    } else {
        device->stop_instance(instance);
    }
}

bool SoundObject::is_playing(std::int32_t instance) {
    if (!check_generation()) return false;
    Device* device = Device::instance();
    return instance == -1 ? device->is_playing(*this) : device->is_playing(instance);
}

kvr::Object3D& SoundObject::own_node() {
    if (!own_object) own_object = std::make_unique<kvr::Object3D>();
    return *own_object;
}

void SoundObject::set_position(const kvr::Vector3& position) {
    kvr::Object3D& node = own_node();
    node.set_local_position(position);
    node.apply_animation();
}

void SoundObject::set_transform(const kvr::Matrix4& transform) {
    kvr::Object3D& node = own_node();
    node.set_local_transform(transform);
    node.apply_animation();
}

void SoundObject::set_velocity(const kvr::Vector3& value) {
    own_node();
    velocity = value;
}

void SoundObject::set_output(kvr::Object3D* object) {
    own_object.reset();
    output = kvr::script::ScriptValue::from_object(object);
    output_object_ = object;
}

kvr::Object3D* SoundObject::scene_object() const {
    if (own_object) return own_object.get();
    // The value turns false once its owner destroyed the object.
    if (!output.is_void() && output.to_bool()) return output_object_;
    return nullptr;
}

namespace {

// Says a control that no sound has.
void say_unknown_sound_control(idstring control, std::string_view call) {
    static constexpr std::string_view controls[] = {"gain", "pitch", "crossfade", "t"};
    if (std::find(std::begin(controls), std::end(controls), control.text()) != std::end(controls)) return;
    kvr::script::warn("Sound",
                      std::string(call) + ": No sound control \"" + control.text() +
                          "\" (\"gain\", \"pitch\", \"crossfade\", \"t\"); nothing takes it" +
                          kvr::did_you_mean(control.text(), {std::begin(controls), std::end(controls)}));
}

}  // namespace

void SoundObject::set_control(idstring control, float value, std::int32_t instance) {
    if (!check_generation()) return;
    // One of no sound's own is still passed on (its instances take none).
    say_unknown_sound_control(control, "set_control");
    if (instance == -1 || instance == -2) {
        if (control == interned<"gain">()) {
            new_gain = value <= -50.0f ? 0.0f : std::pow(10.0f, value / 20.0f);
        } else if (control == interned<"pitch">()) {
            new_pitch = std::pow(2.0f, value / 12.0f);
        } else if (control == interned<"crossfade">()) {
            new_crossfade = value;
        } else if (control == interned<"t">()) {
            new_t = value;
        }
    }
    if (instance == -2) return;
    for (Instance* root : Device::instance()->roots_of(*this, instance)) {
        // Playing instances take gain and pitch linear, as new instances do.
        if (control == interned<"gain">()) {
            root->set_control(control, value <= -50.0f ? 0.0f : std::pow(10.0f, value / 20.0f));
        } else if (control == interned<"pitch">()) {
            root->set_control(control, std::pow(2.0f, value / 12.0f));
        } else {
            root->set_control(control, value);
        }
    }
}

void SoundObject::set_control_ramp(idstring control, float from, float to, float seconds,
                                   std::int32_t instance) {
    if (!check_generation()) return;
    // As the device's category ramps: no positive time sets the end at once.
    if (seconds > 0.0f) {
        say_unknown_sound_control(control, "set_control_ramp");
        Device::instance()->add_sound_ramp(*this, control, from, to, seconds, instance);
    } else {
        set_control(control, to, instance);
    }
}

void SoundObject::switch_sound(kvr::Sound* other, std::int32_t instance) {
    if (!check_generation() || other == nullptr || !other->is_a(class_id)) return;
    const SoundDefinition* target = static_cast<SoundObject*>(other)->definition;
    if (target == nullptr) return;
    for (Instance* root : Device::instance()->roots_of(*this, instance)) root->switch_sound(target);
}

idstring SoundObject::last_queued_wave(std::int32_t instance) {
    if (!check_generation()) return {};
    const auto roots = Device::instance()->roots_of(*this, instance);
    return roots.empty() ? idstring() : roots.front()->last_queued_wave();
}

idstring SoundObject::last_queued_cue(std::int32_t instance) {
    if (!check_generation()) return {};
    const auto roots = Device::instance()->roots_of(*this, instance);
    return roots.empty() ? idstring() : roots.front()->last_queued_cue();
}

void SoundObject::loop(bool on, std::int32_t instance) {
    if (!check_generation()) return;
    for (Instance* root : Device::instance()->roots_of(*this, instance)) root->set_looping(on);
}

SoundObject* SoundObject::echo_sound(idstring echo_name) {
    if (echo) {
        if (echo->name != echo_name) {
            echo->name = echo_name;
            echo->resolve();
        }
        return echo.get();
    }
    echo = std::make_unique<SoundObject>(bank, echo_name);
    echo->echo_depth = echo_depth + 1;
    return echo.get();
}

void SoundObject::move_by_velocity() {
    if (!check_generation()) return;
    Device* device = Device::instance();
    if (!own_object || (velocity.x == 0.0f && velocity.y == 0.0f && velocity.z == 0.0f) ||
        last_move_frame == device->frame_count) {
        return;
    }
    const float dt = kvr::TimerManager::instance().game_animation.delta_time();
    const kvr::Vector3 at = own_object->world_position();
    set_position({at.x + velocity.x * dt, at.y + velocity.y * dt, at.z + velocity.z * dt});
    last_move_frame = device->frame_count;
}

}  // namespace openal
