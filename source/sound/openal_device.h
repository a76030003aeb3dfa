// The OpenAL sound device: the implementation of kvr::SoundDevice that
// plays through OpenAL Soft.
//
// It opens the renderer that the sound settings chose, makes its fixed pool
// of voices, reads the OpenAL part of the sound settings file (groups, echo,
// wave banks, occlusion), keeps the volume categories with their controls
// and ramps, sends the listener to OpenAL, files the playing instances under
// their ids, steals voices by priority, and runs the per-frame update:
// listener, instance pass, control ramps, timed events, ambient sounds, echo
// zones, then the wave cache's eviction. It holds the sound banks with their
// definitions and the environments (applied through EAX, or OpenAL's effects
// extension where EAX is absent), makes the sound objects that play them,
// and knows which sound object started which instance.
//
// One device at a time: it registers as the global sound device and as the
// global OpenAL device (Device::instance()); a second one ends the process.
// make_sound_device is how the application gets a device: the OpenAL one
// unless the settings say "nil", the silent one when OpenAL cannot start.
//
// Ownership: the device owns its voices, categories, groups, wave banks,
// cache and the root instances it files; the listener is not owned. Its
// destructor stops everything, deletes buffers and sources, and only then
// releases the OpenAL context and device; a constructor that fails releases
// whatever it had made the same way.
//
// Units: engine positions are centimetres (OpenAL gets metres); "gain" in
// decibels and "pitch" in semitones at the script side, linear inside.
// Clocks: `now` is the timer manager's game_animation time and `ramp_clock`
// its wall time, both copied at each update.
//
// Failures: construction throws InitError "Failed to initialize OpenAL"
// when the renderer (or the loopback device a rendered rate asks for)
// cannot be opened or given a current context; nothing else throws. Main
// thread only, but the wave reader's worker thread makes OpenAL buffers.
//
// A lost device: when OpenAL says the renderer is no longer connected
// (ALC_EXT_disconnect; a card unplugged, a server gone), the next update
// says so once ("[Sound] The sound device was lost ...") and stops every
// sound; from then on the device is lost(): updates do nothing and plays
// answer 0. Its sources and buffers stay until the destructor gives them
// back. OpenAL cannot reopen it; the sound subsystem puts the silent
// device in its place, as at a start without sound.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sound/category.h"
#include "sound/eax.h"
#include "sound/environment.h"
#include "sound/milieu.h"
#include "sound/sound_bank.h"
#include "sound/sound_device.h"
#include "sound/voice_control.h"
#include "sound/wave.h"
#include "utility/objects/singleton.h"

namespace kvr {
class AsyncFileReader;
}

namespace openal {

class Instance;
class SoundEvent;
class SoundObject;
class Voice;
struct SoundDefinition;

class InitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ControlRamp {
    // A sound ramp (category none) sets the control through the sound with
    // the instance selector; a category ramp sets the category's.
    SoundObject* sound = nullptr;
    Category* category = nullptr;
    idstring control;
    float start_value = 0.0f;
    float end_value = 0.0f;
    float duration = 0.0f;
    std::int32_t instance = -1;
    float start_time = 0.0f;
};

// What the device takes from the application besides the settings path.
struct DeviceOptions {
    // Physical memory in MiB; 700 or more lets the wave cache keep bytes.
    std::int32_t physical_memory_mb = 0;
    // The reader of wave data; the program's reader when null.
    kvr::AsyncFileReader* reader = nullptr;
    // Above 0: OpenAL Soft's loopback device at this many frames a second in
    // place of the renderer of the settings. It mixes only when render()
    // asks, so what has played follows a clock the caller steps (tests).
    std::int32_t rendered_rate = 0;
};

// A sound that plays by itself while the listener is near.
struct AmbientEntry {
    SoundObject* sound = nullptr;
    const SoundDefinition* definition = nullptr;
    std::int32_t instance = 0;
    float last_check = 0.0f;
};

// Counts the devices made during the run; sounds compare it to notice a
// new device.
extern std::int32_t device_generation;

class Device final : public kvr::Class<Device, kvr::SoundDevice>,
                     public kvr::Singleton<Device, kvr::EmptySingeltonTagStruct> {
public:
    static constexpr std::uint32_t class_id = 0x38FF8780;
    static constexpr std::string_view script_name = "Device";
    static constexpr std::int64_t wave_cache_budget = 10485760;
    static constexpr std::int32_t large_memory_mb = 700;

    static void register_members(kvr::script::MemberSet& set);

    using kvr::Singleton<Device, kvr::EmptySingeltonTagStruct>::instance;

    // Opens the chosen renderer and reads the settings file; throws
    // InitError when OpenAL cannot start.
    explicit Device(const std::string& settings_path, const DeviceOptions& options = {});
    ~Device() override;

    // kvr::SoundDevice.
    void update(float delta_time) override;
    void stop_all() override;
    void add_soundbank(idstring bank) override;
    bool knows_soundbank(idstring bank) override;
    void unknown_soundbank_said(idstring bank) override { unknown_banks_said_.insert(bank); }
    bool knows_wavebank(idstring bank) override;
    void commit_wavebanks() override;
    void flush_wavebank(idstring bank) override;
    void enable_headphones(bool) override {}
    void pause(idstring, bool) override {}
    void set_volume(idstring category_name, float decibels) override;
    float get_volume(idstring category_name) override;
    void clear_listener() override { listener_.set(nullptr); }
    void set_listener(kvr::Object3D* object) override { listener_.set(object); }
    kvr::Object3D* remove_listener(kvr::Object3D* object) override;
    kvr::Object3D* listener() override { return listener_.get(); }
    const kvr::Vector3& listener_position() override;
    kvr::Sound* create_sound_from_bank(idstring bank, idstring name) override;
    kvr::Sound* create_sound(idstring name) override;
    void set_control(idstring category_name, idstring control, float value) override;
    float get_control(idstring category_name, idstring control) override;
    void set_control_ramp(idstring category_name, idstring control, float from, float to, float seconds) override;
    void set_variable(std::int32_t, std::int32_t) override {}
    kvr::script::ScriptVector* categories() override;
    void set_noise_level(float) override {}
    void set_environment(idstring environment) override;
    std::int32_t num_environments() override;
    idstring environment_name(std::int32_t index) override;
    float environment_parameter(idstring environment, idstring parameter) override;
    void load_milieu(const std::string& path) override;
    void clear_milieu() override;
    void add_milieu_point(const ArgumentList& values) override;
    void build_milieu() override;
    void set_default_environment(idstring environment) override;
    void set_occlusion_range(float near_distance, float far_distance) override;
    void set_occlusion_slot_mask(const ArgumentList& values) override;
    std::int32_t sample_memory() override;
    kvr::Sound* sound_of_instance(std::int32_t id) override;
    // On a device made with a rendered rate: mixes the next `frames` stereo
    // frames of 32-bit floats into `out` (2 x frames values), or drops them
    // when `out` is null. False on a device that mixes by itself.
    bool render(float* out, std::int32_t frames);
    // Whether an update found the renderer disconnected (see above).
    bool lost() const { return lost_; }
    // The sound statistics view: every root instance's shapes and the
    // ambient sounds near the listener, while the switch answers true.
    void draw_debug() override;
    // The view's switch (the application's "show_sound"); none: no view.
    void set_debug_switch(std::function<bool()> shown) { debug_shown_ = std::move(shown); }
    kvr::Matrix4 to_listener_space(const kvr::Matrix4& world) override;
    std::int32_t free_voice_count() override;
    void collect_resumable_sounds(std::vector<kvr::Sound*>* sounds) override;
    std::uint32_t type_id() override { return class_id; }

    // Script members of its own.
    std::int32_t playing_sounds() const { return static_cast<std::int32_t>(instances.size()); }
    std::int32_t playing_voices() const;
    void set_listener_member(kvr::Object3D* object) { set_listener(object); }

    // The category of that name, made on first mention.
    Category& category(idstring name);
    // A free voice, or one taken from the lowest-priority sounds when the
    // definition's priority is at least theirs; null otherwise. The excluded
    // voice is never taken.
    Voice* allocate_voice(const SoundDefinition& definition, Voice* excluded);
    // Starts the definition for the sound (which may be null: no position):
    // a positioned one-shot beyond its zero distance is culled, then a
    // voice is allocated. The new id, or 0 when nothing started. The
    // keywords the chosen variations serve leave *keywords, so a caller
    // that starts several sounds from one list serves each keyword once.
    std::int32_t play(SoundObject* sound, const SoundDefinition& definition, std::vector<idstring>* keywords);
    // Builds the instance graph on the voice and files its root; the id, or
    // 0 when nothing was built. Starts nested in one outermost start (a
    // sequence of sequences, each starting its first step at once) make at
    // most max_starts_at_once instances; past that nothing starts, which
    // is said once for the outermost definition.
    std::int32_t start_instance(SoundObject* sound, const SoundDefinition& definition, Voice* voice,
                                std::vector<idstring>* keywords);
    static constexpr std::int32_t max_starts_at_once = 1000;
    // Files a root under a new id (and under its sound) and runs its update
    // once; the id.
    std::int32_t start_instance(std::unique_ptr<Instance> root);
    // Stops and deletes the root of that id when it plays.
    void stop_instance(std::int32_t id);
    // Every instance the sound started, and its ambient entries.
    void stop_sound(SoundObject& sound);
    bool is_playing(std::int32_t id) const { return instances.count(id) != 0; }
    bool is_playing(const SoundObject& sound) const { return sound_instances.count(&sound) != 0; }
    Instance* find_instance(std::int32_t id) const;
    // -1: every root of the sound, in the order they started; otherwise the
    // root of that id when it plays.
    std::vector<Instance*> roots_of(const SoundObject& sound, std::int32_t selector) const;
    // Once per sound; the ambient pass starts and stops it by distance.
    void register_ambient(SoundObject& sound);
    void add_sound_ramp(SoundObject& sound, idstring control, float from, float to, float seconds,
                        std::int32_t instance);
    // A sound object goes: its ramps and its queued events go too.
    void forget_sound(const SoundObject& sound);

    // Timed events, in time order; equal times keep their order.
    void schedule(float time, std::unique_ptr<SoundEvent> event);
    void schedule_stop(std::int32_t id, float delay);
    // Places and schedules the echo of a root that just started.
    void create_echo(SoundObject& sound, Instance& root, std::int32_t id);
    // The origin stopped before its echo started: the echo will stop `delay`
    // after now.
    void retime_pending_echoes(std::int32_t id, float delay);
    // Whether a playing instance uses the wave.
    bool uses_buffer(const Wave& wave) const;
    // Stops every root that uses the wave (its buffer is about to go).
    void stop_users(const Wave& wave);
    bool eax() const { return eax_; }
    std::int32_t eax_set_listener(const EaxGuid& property_set, std::uint32_t property, void* value,
                                  std::uint32_t size);
    std::int32_t eax_get_listener(const EaxGuid& property_set, std::uint32_t property, void* value,
                                  std::uint32_t size);
    const SoundGroup* find_group(idstring name) const;

    // Read-only views for the sound code.
    const std::vector<std::unique_ptr<Voice>>& voices() const { return voices_; }
    const std::string& settings_path() const { return settings_path_; }

    WaveCache wave_cache;
    WaveBankList wavebanks;
    std::map<idstring, std::unique_ptr<Category>> category_map;
    std::map<std::int32_t, std::unique_ptr<Instance>> instances;
    std::multimap<const SoundObject*, Instance*> sound_instances;
    std::vector<Instance*> stopped_this_pass;
    std::deque<std::pair<std::unique_ptr<SoundEvent>, float>> events;
    std::vector<AmbientEntry> ambient;
    std::uint32_t ambient_cursor = 0;
    float now = 0.0f;
    float ramp_clock = 0.0f;
    std::vector<ControlRamp> ramps;
    std::map<idstring, SoundGroup> groups;
    // After the wave banks and groups it resolves against.
    SoundBankList soundbanks{wavebanks, groups};
    // Made once OpenAL and the EAX entry points are known.
    std::unique_ptr<EnvironmentSet> environments;
    std::int32_t frame_count = 0;
    float last_echo_time = -1000.0f;
    float quiet_time_before_move = 2.0f;
    float echo_angle = 0.0f;
    float echo_min_angle = 0.2617994f;
    float echo_max_angle = 0.5235988f;
    OcclusionSettings occlusion;
    Milieu milieu;

private:
    struct AlHandles;

    void open(const std::string& renderer, std::int32_t rendered_rate);
    void read_settings(const std::string& path);
    void update_listener();
    void run_instance_pass();
    void update_ramps();
    void run_events();
    void update_ambient();
    void unfile(Instance* root);
    void stop_everything();
    void release_openal();
    // False once OpenAL says the renderer is disconnected; true where it
    // cannot tell (no ALC_EXT_disconnect).
    bool connected() const;
    void lose();

    std::unique_ptr<AlHandles> al_;
    std::vector<std::unique_ptr<Voice>> voices_;
    kvr::ListenerHandle listener_;
    std::function<bool()> debug_shown_;
    bool eax_ = false;
    bool lost_ = false;
    std::string settings_path_;
    // Unknown banks asked for without a script's line, said once each.
    std::set<idstring> unknown_banks_said_;
    // Starts in progress, and the instances the outermost one has made.
    std::int32_t nested_starts_ = 0;
    std::int32_t starts_at_once_ = 0;
    const SoundDefinition* outermost_start_ = nullptr;
    std::set<const SoundDefinition*> fan_out_said_;
};

// The application's way to a sound device: unless the sound settings say
// "nil", an OpenAL device on the settings file; when that cannot start,
// what make_silent gives (the failure's message goes to *failure when
// given). The sound settings must have been read (DeviceInfo::load_settings).
std::unique_ptr<kvr::SoundDevice> make_sound_device(const std::string& settings_path, const DeviceOptions& options,
                                                    const std::function<std::unique_ptr<kvr::SoundDevice>()>& make_silent,
                                                    std::string* failure = nullptr);

}  // namespace openal
