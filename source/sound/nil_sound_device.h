// The silent sound device and the silent sound.
//
// The application runs with a NilSoundDevice when sound is switched off, when
// the sound settings choose the renderer "nil", or when the OpenAL device
// cannot start. Every operation succeeds and does nothing; queries answer
// 0, the empty id, null, the identity or a zero listener position. It hands
// out a new NilSound for every sound asked of it (owned by the caller, or by
// the scripts when made through "make"), whose operations do nothing and
// whose starts answer the instance id 0.
//
// Listener: the first object given to set_listener stays the listener until
// clear_listener, remove_listener with that object, or its deletion.
//
// A NilSoundDevice registers itself as the global sound device
// (sound/sound_device.h). Nothing here fails. Main thread only.
#pragma once

#include "sound/sound_device.h"

namespace kvr {

class NilSound final : public Sound {
public:
    std::int32_t start(const std::vector<idstring>*) override { return 0; }
    std::int32_t play(const script::ArgumentList&) override { return 0; }
    void stop(std::int32_t) override {}
    bool is_playing(std::int32_t) override { return false; }
    void set_output(Object3D*) override {}
    void set_position(const Vector3&) override {}
    void set_transform(const Matrix4&) override {}
    void set_velocity(const Vector3&) override {}
    void set_ambient(bool) override {}
    void set_control(idstring, float, std::int32_t) override {}
    void set_control_ramp(idstring, float, float, float, std::int32_t) override {}
    void switch_sound(Sound*, std::int32_t) override {}
    idstring last_queued_wave(std::int32_t) override { return {}; }
    idstring last_queued_cue(std::int32_t) override { return {}; }
};

class NilSoundDevice : public SoundDevice {
public:
    // Registered, without a listener.
    NilSoundDevice() = default;

    void update(float) override {}
    void stop_all() override {}
    void add_soundbank(idstring) override {}
    void commit_wavebanks() override {}
    void flush_wavebank(idstring) override {}
    void enable_headphones(bool) override {}
    void pause(idstring, bool) override {}
    void set_volume(idstring, float) override {}
    float get_volume(idstring) override { return 0.0f; }
    void clear_listener() override { listener_.set(nullptr); }
    void set_listener(Object3D* listener) override;
    Object3D* remove_listener(Object3D* listener) override;
    Object3D* listener() override { return listener_.get(); }
    const Vector3& listener_position() override;
    Sound* create_sound_from_bank(idstring, idstring) override { return new NilSound; }
    Sound* create_sound(idstring) override { return new NilSound; }
    void set_control(idstring, idstring, float) override {}
    float get_control(idstring, idstring) override { return 0.0f; }
    void set_control_ramp(idstring, idstring, float, float, float) override {}
    void set_variable(std::int32_t, std::int32_t) override {}
    // A new empty vector that belongs to the scripts.
    script::ScriptVector* categories() override;
    void set_noise_level(float) override {}
    void set_environment(idstring) override {}
    std::int32_t num_environments() override { return 0; }
    idstring environment_name(std::int32_t) override { return {}; }
    float environment_parameter(idstring, idstring) override { return 0.0f; }
    void load_milieu(const std::string&) override {}
    void clear_milieu() override {}
    void add_milieu_point(const ArgumentList&) override {}
    void build_milieu() override {}
    void set_default_environment(idstring) override {}
    void set_occlusion_range(float, float) override {}
    void set_occlusion_slot_mask(const ArgumentList&) override {}
    std::int32_t sample_memory() override { return 0; }
    Sound* sound_of_instance(std::int32_t) override { return nullptr; }
    void draw_debug() override {}
    Matrix4 to_listener_space(const Matrix4&) override { return Matrix4::identity(); }
    std::int32_t free_voice_count() override { return 0; }
    void collect_resumable_sounds(std::vector<Sound*>*) override {}

private:
    ListenerHandle listener_;
};

}  // namespace kvr
