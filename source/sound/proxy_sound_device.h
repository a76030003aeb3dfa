// The forwarding sound device: what scripts see as the global library
// "Sound".
//
// The application keeps one ProxySoundDevice for the whole run and points
// `target` at its current device, so that it can replace the device (sound
// switched off, on or restarted) while every script value of "Sound" stays
// valid. Every sound operation goes to the target with the same arguments
// and answers the target's result; errors of the target reach the caller
// unchanged. The proxy's own identity stays the base's: type_id, the
// description and the member table are SoundDevice's, whatever device is
// behind it.
//
// The proxy does not register itself as the global sound device, and never
// changes its target: the owner does, after it replaced the device. The
// target is not owned and must be set before any operation is called.
// Main thread only.
#pragma once

#include "sound/sound_device.h"

namespace kvr {

class ProxySoundDevice final : public SoundDevice {
public:
    explicit ProxySoundDevice(SoundDevice* device) : SoundDevice(Unregistered{}), target(device) {}

    // The device that receives every operation; not owned.
    SoundDevice* target;

    void update(float delta_time) override { target->update(delta_time); }
    void stop_all() override { target->stop_all(); }
    void add_soundbank(idstring bank) override { target->add_soundbank(bank); }
    void commit_wavebanks() override { target->commit_wavebanks(); }
    void flush_wavebank(idstring bank) override { target->flush_wavebank(bank); }
    bool knows_soundbank(idstring bank) override { return target->knows_soundbank(bank); }
    bool knows_wavebank(idstring bank) override { return target->knows_wavebank(bank); }
    void enable_headphones(bool on) override { target->enable_headphones(on); }
    void pause(idstring category, bool paused) override { target->pause(category, paused); }
    void set_volume(idstring category, float gain) override { target->set_volume(category, gain); }
    float get_volume(idstring category) override { return target->get_volume(category); }
    void clear_listener() override { target->clear_listener(); }
    void set_listener(Object3D* listener) override { target->set_listener(listener); }
    Object3D* remove_listener(Object3D* listener) override { return target->remove_listener(listener); }
    Object3D* listener() override { return target->listener(); }
    const Vector3& listener_position() override { return target->listener_position(); }
    Sound* create_sound_from_bank(idstring bank, idstring name) override {
        return target->create_sound_from_bank(bank, name);
    }
    Sound* create_sound(idstring name) override { return target->create_sound(name); }
    void set_control(idstring category, idstring control, float value) override {
        target->set_control(category, control, value);
    }
    float get_control(idstring category, idstring control) override { return target->get_control(category, control); }
    void set_control_ramp(idstring category, idstring control, float from, float to, float seconds) override {
        target->set_control_ramp(category, control, from, to, seconds);
    }
    void set_variable(std::int32_t a, std::int32_t b) override { target->set_variable(a, b); }
    script::ScriptVector* categories() override { return target->categories(); }
    void set_noise_level(float level) override { target->set_noise_level(level); }
    void set_environment(idstring environment) override { target->set_environment(environment); }
    std::int32_t num_environments() override { return target->num_environments(); }
    idstring environment_name(std::int32_t index) override { return target->environment_name(index); }
    float environment_parameter(idstring environment, idstring parameter) override {
        return target->environment_parameter(environment, parameter);
    }
    void load_milieu(const std::string& path) override { target->load_milieu(path); }
    void clear_milieu() override { target->clear_milieu(); }
    void add_milieu_point(const ArgumentList& values) override { target->add_milieu_point(values); }
    void build_milieu() override { target->build_milieu(); }
    void set_default_environment(idstring environment) override { target->set_default_environment(environment); }
    void set_occlusion_range(float near_distance, float far_distance) override {
        target->set_occlusion_range(near_distance, far_distance);
    }
    void set_occlusion_slot_mask(const ArgumentList& values) override { target->set_occlusion_slot_mask(values); }
    std::int32_t sample_memory() override { return target->sample_memory(); }
    Sound* sound_of_instance(std::int32_t instance) override { return target->sound_of_instance(instance); }
    void draw_debug() override { target->draw_debug(); }
    Matrix4 to_listener_space(const Matrix4& world) override { return target->to_listener_space(world); }
    std::int32_t free_voice_count() override { return target->free_voice_count(); }
    void collect_resumable_sounds(std::vector<Sound*>* sounds) override { target->collect_resumable_sounds(sounds); }
    std::uint32_t type_id() override { return class_id; }
    void spare_1() override {}
    void spare_2() override {}
};

}  // namespace kvr
