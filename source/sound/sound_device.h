// The two interfaces through which the program reaches sound.
//
// SoundDevice is the sound system as a whole (banks, categories and their
// controls, environments and echo zones, the listener, the per-frame update)
// and the factory of sounds; Sound is one named sound that a device made,
// which starts and steers instances of its definition. Units, effects, GUI
// workspaces, scene models and scripts hold only these interfaces. Devices:
// the OpenAL device, and the silent and forwarding devices of the
// application (application/nil_sound_device.h, proxy_sound_device.h).
//
// The one global sound device: a device built with the default constructor
// registers itself and a second one while the first is registered ends the
// process; the forwarding device uses the constructor that registers
// nothing. Destroying the registered device clears the registration;
// destroying another device leaves it alone.
//
// Values: categories, controls, banks, sound names and environments are
// idstrings (the empty id names nothing). Instance ids are ints: a positive
// id is one started instance, 0 means nothing started, -1 selects every
// instance of a sound, -2 (set_control only) the values later instances
// start with. The listener is a scene object the device does not own and
// that may be deleted while it listens (ListenerHandle).
//
// Ownership: whoever creates a sound owns it. A sound made by a script
// ("make", "make_bank") is script-owned and deletes itself when the last
// script value that refers to it goes.
//
// Script identity: "<SoundDevice>" (class id 0x62F88862) and "<Sound>"
// (0x9D07E0E0), each with one member table (sound_device_members.cpp) that
// device and sound implementations use unchanged unless they add their own.
//
// Nothing here raises errors; wrong script arguments raise the member
// factories' TSError before an operation is called. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class Object3D;
class Sound;

namespace script {
class ScriptVector;
}

// How a device holds its listener: by the object's script handle, so that
// a listener deleted elsewhere (a camera its scene deleted) reads as none
// instead of dangling.
class ListenerHandle {
public:
    void set(Object3D* object);
    // Null when none was set or the object is gone.
    Object3D* get() const;

private:
    script::ScriptValue object_;
};

class SoundDevice : public Class<SoundDevice> {
public:
    using idstring = script::idstring;
    using ArgumentList = script::ArgumentList;

    static constexpr std::uint32_t class_id = 0x62F88862;
    static constexpr std::string_view script_name = "SoundDevice";

    static void register_members(script::MemberSet& set);

    // The registered device, or null.
    static SoundDevice* instance() { return global_; }

    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    ~SoundDevice() override;

    // Once per frame with the game step.
    virtual void update(float delta_time) = 0;
    // Stops everything that plays (a level load begins).
    virtual void stop_all() = 0;
    virtual void add_soundbank(idstring bank) = 0;
    // Loads the wave banks used since stop_all, releases the others (a level
    // load has ended).
    virtual void commit_wavebanks() = 0;
    virtual void flush_wavebank(idstring bank) = 0;
    virtual void enable_headphones(bool on) = 0;
    virtual void pause(idstring category, bool paused) = 0;
    // Decibels.
    virtual void set_volume(idstring category, float gain) = 0;
    virtual float get_volume(idstring category) = 0;
    virtual void clear_listener() = 0;
    virtual void set_listener(Object3D* listener) = 0;
    // Forgets the listener when it is that object; answers the listener the
    // device had before.
    virtual Object3D* remove_listener(Object3D* listener) = 0;
    virtual Object3D* listener() = 0;
    // The listener's world position; a zero vector without one.
    virtual const Vector3& listener_position() = 0;
    // New sounds, owned by the caller; null when the device has no such
    // definition.
    virtual Sound* create_sound_from_bank(idstring bank, idstring name) = 0;
    virtual Sound* create_sound(idstring name) = 0;
    virtual void set_control(idstring category, idstring control, float value) = 0;
    virtual float get_control(idstring category, idstring control) = 0;
    virtual void set_control_ramp(idstring category, idstring control, float from, float to, float seconds) = 0;
    virtual void set_variable(std::int32_t a, std::int32_t b) = 0;
    // A new vector of the category names, owned by the receiver.
    virtual script::ScriptVector* categories() = 0;
    virtual void set_noise_level(float level) = 0;
    virtual void set_environment(idstring environment) = 0;
    virtual std::int32_t num_environments() = 0;
    // The empty id out of range.
    virtual idstring environment_name(std::int32_t index) = 0;
    virtual float environment_parameter(idstring environment, idstring parameter) = 0;
    virtual void load_milieu(const std::string& path) = 0;
    virtual void clear_milieu() = 0;
    virtual void add_milieu_point(const ArgumentList& values) = 0;
    virtual void build_milieu() = 0;
    virtual void set_default_environment(idstring environment) = 0;
    virtual void set_occlusion_range(float near_distance, float far_distance) = 0;
    virtual void set_occlusion_slot_mask(const ArgumentList& values) = 0;
    // Bytes of sample data held.
    virtual std::int32_t sample_memory() = 0;
    // The sound that started the instance; null when it does not play.
    virtual Sound* sound_of_instance(std::int32_t instance) = 0;
    virtual void draw_debug() = 0;
    // The matrix relative to the listener.
    virtual Matrix4 to_listener_space(const Matrix4& world) = 0;
    virtual std::int32_t free_voice_count() = 0;
    // Appends, once each, the sounds that must play again on a new device.
    virtual void collect_resumable_sounds(std::vector<Sound*>* sounds) = 0;
    virtual std::uint32_t type_id() { return class_id; }
    // Empty in every device.
    virtual void spare_1() {}
    virtual void spare_2() {}

    // Whether add_soundbank and flush_wavebank know the bank's name; a
    // device without banks knows every name.
    virtual bool knows_soundbank(idstring) { return true; }
    virtual bool knows_wavebank(idstring) { return true; }
    // A caller said with its own place that the bank is unknown: a sound of
    // it asked for without a script's line (a unit's) says nothing more.
    virtual void unknown_soundbank_said(idstring) {}

    // The script members "add_soundbank" and "flush_wavebank": a bank the
    // device does not know changes nothing and says so, with the script's
    // line ("[Sound] ... No sound bank ...").
    void add_soundbank_for_script(idstring bank);
    void flush_wavebank_for_script(idstring bank);
    // The script members "make" and "make_bank": the new sound belongs to
    // the scripts.
    Sound* make_for_script(idstring name);
    Sound* make_bank_for_script(idstring bank, idstring name);
    // The script member "load": accepted and ignored.
    void load_ignored(const std::string& path);

protected:
    // Registers the device as the global one.
    SoundDevice();
    struct Unregistered {};
    // Registers nothing (the forwarding device).
    explicit SoundDevice(Unregistered) {}

private:
    inline static SoundDevice* global_ = nullptr;
};

class Sound : public Class<Sound> {
public:
    using idstring = script::idstring;

    static constexpr std::uint32_t class_id = 0x9D07E0E0;
    static constexpr std::string_view script_name = "Sound";

    static void register_members(script::MemberSet& set);

    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    bool script_owned() const { return script_owned_; }
    void set_script_owned(bool flag) { script_owned_ = flag; }
    // A script-owned sound deletes itself.
    void on_unregistered() override;

    // Starts an instance with the keywords (or none); its id, or 0.
    virtual std::int32_t start(const std::vector<idstring>* keywords) = 0;
    // start with every argument's id as a keyword.
    virtual std::int32_t play(const script::ArgumentList& keywords) = 0;
    virtual void stop(std::int32_t instance) = 0;
    virtual bool is_playing(std::int32_t instance) = 0;
    virtual void set_output(Object3D* output) = 0;
    virtual void set_position(const Vector3& position) = 0;
    virtual void set_transform(const Matrix4& transform) = 0;
    virtual void set_velocity(const Vector3& velocity) = 0;
    virtual void set_ambient(bool ambient) = 0;
    virtual void set_control(idstring control, float value, std::int32_t instance) = 0;
    virtual void set_control_ramp(idstring control, float from, float to, float seconds, std::int32_t instance) = 0;
    virtual void switch_sound(Sound* other, std::int32_t instance) = 0;
    virtual idstring last_queued_wave(std::int32_t instance) = 0;
    virtual idstring last_queued_cue(std::int32_t instance) = 0;
    virtual std::uint32_t type_id() { return class_id; }

private:
    bool script_owned_ = false;
};

}  // namespace kvr
