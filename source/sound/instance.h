// Playing instances: what the device runs for every sound that plays.
//
// An Instance is one node of a playing sound's graph; the root of each graph
// is filed by the device under its instance id and updated once per device
// update until it reports that it has finished. A PlayingInstance plays on a
// voice of the pool through its VoiceControl and gives the voice back when
// it is destroyed. The kinds that play waves, queues, sequences and
// crossfades derive from these.
//
// The device owns the roots (Device::start_instance); a root steers what it
// started by id through the device. Definitions, categories and the sound
// object are not owned.
//
// The kinds (instance_kinds.h): waves, queues, sequences, crossfades,
// parametric mixes and silence, made by create_instance.
//
// Failures: constructing a PlayingInstance on a voice that is not free
// throws "Error, source was not free." (VoiceControl::init). Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sound/voice_control.h"

namespace kvr {
class Object3D;
}

namespace openal {

class SoundObject;
class Wave;

class Instance {
public:
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // A root with an echo makes the echo end echo_delay from now.
    virtual ~Instance();

    // One step per device update; true when the instance has finished.
    virtual bool update() = 0;
    virtual void set_looping(bool) {}
    virtual void set_control(idstring, float) {}
    virtual bool accepts_switch() const { return false; }
    virtual void draw_debug() {}
    virtual void switch_sound(const SoundDefinition*) {}
    virtual idstring last_queued_wave() const { return {}; }
    virtual idstring last_queued_cue() const { return {}; }
    // The instance plays or holds the wave.
    virtual bool uses_wave(const Wave* wave) const = 0;
    // Where the sound is, or none (a sound that follows nothing sits on the
    // listener).
    kvr::Object3D* scene_object() const { return locate ? locate() : nullptr; }

    // Copies the setup's common fields (not the voice).
    void take(const VoiceControl::Setup& setup);

    std::int32_t id = 0;
    SoundObject* sound = nullptr;
    const SoundDefinition* cue = nullptr;
    const SoundDefinition* definition = nullptr;
    Voice* voice = nullptr;
    std::vector<idstring> keywords;
    float start_time = 0.0f;
    Category* category = nullptr;
    // Finds the sound's scene object; none when empty.
    std::function<kvr::Object3D*()> locate;
    // The echo of a root: its id once started (-1 before), its delay, and
    // whether one was scheduled.
    std::int32_t echo_instance = -1;
    float echo_delay = 0.0f;
    bool has_echo = false;
};

class PlayingInstance : public Instance {
public:
    // Claims setup.voice; throws when it is not free.
    explicit PlayingInstance(const VoiceControl::Setup& setup);
    ~PlayingInstance() override;

    bool update() override { return control.update(); }
    void set_control(idstring control_name, float value) override { control.set_control(control_name, value); }
    // The sound's full-gain and zero-gain ranges, as spheres or cones along
    // its local Y axis, in the global debug lines (nothing without a scene
    // object or debug lines).
    void draw_debug() override;
    // Holds a second voice for a stereo wave: true when one is held.
    bool reserve_partner();

    VoiceControl control;
};

}  // namespace openal
