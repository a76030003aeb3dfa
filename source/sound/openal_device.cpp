#include "sound/openal_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "physics/slot_mask.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"
#include "sound/device_info.h"
#include "sound/eax.h"
#include "sound/instance.h"
#include "sound/instance_kinds.h"
#include "sound/sound_definition.h"
#include "sound/sound_events.h"
#include "sound/sound_object.h"
#include "sound/sound_queries.h"
#include "sound/voice.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace openal {

using kvr::XMLNode;
using kvr::script::interned;

std::int32_t device_generation = 0;

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// Instance ids count up from 1 and are never reused during the run.
std::int32_t next_instance_id = 1;

}  // namespace

// The OpenAL device and context; destroying them leaves no context
// current.
struct Device::AlHandles {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // A loopback device's mixing entry; null on a renderer's.
    LPALCRENDERSAMPLESSOFT render = nullptr;
    std::vector<float> dropped;

    AlHandles() = default;
    AlHandles(const AlHandles&) = delete;
    AlHandles& operator=(const AlHandles&) = delete;
    ~AlHandles() {
        if (context != nullptr) {
            if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device != nullptr) alcCloseDevice(device);
    }
};

Device::Device(const std::string& settings_path, const DeviceOptions& options)
    : wavebanks(wave_cache, options.reader != nullptr ? *options.reader : kvr::AsyncFileReader::instance()) {
    ++device_generation;
    // Ramps made before the first update start now, not at time 0.
    now = kvr::TimerManager::instance().game_animation.time();
    ramp_clock = kvr::TimerManager::instance().wall.time();
    try {
        const DeviceParameters parameters = DeviceInfo::instance().device_parameters();
        mono_ima4_format = parameters.mono_ima4_format;
        stereo_ima4_format = parameters.stereo_ima4_format;
        open(parameters.renderer.text(), options.rendered_rate);
        eax_set = nullptr;
        eax_get = nullptr;
        if (parameters.eax) {
            eax_set = reinterpret_cast<EaxCall>(alGetProcAddress("EAXSet"));
            eax_get = reinterpret_cast<EaxCall>(alGetProcAddress("EAXGet"));
            if (eax_set == nullptr || eax_get == nullptr) {
                eax_set = nullptr;
                eax_get = nullptr;
            }
        }
        eax_ = eax_set != nullptr;
        while (static_cast<std::int32_t>(voices_.size()) < parameters.voices) {
            auto voice = std::make_unique<Voice>();
            if (!voice->valid()) break;
            voices_.push_back(std::move(voice));
        }
        environments = std::make_unique<EnvironmentSet>();
        milieu.environments = environments.get();
        if (const std::uint32_t slot = environments->effect_slot()) {
            for (const auto& voice : voices_) voice->set_effect_send(slot);
        }
        wave_cache.budget = wave_cache_budget;
        wave_cache.keep_data = options.physical_memory_mb >= large_memory_mb;
        wave_cache.in_use = [this](const Wave& wave) { return uses_buffer(wave); };
        wave_cache.release_users = [this](const Wave& wave) { stop_users(wave); };
        read_settings(settings_path);
    } catch (...) {
        release_openal();
        throw;
    }
}

Device::~Device() {
    stop_everything();
    release_openal();
}

void Device::open(const std::string& renderer, std::int32_t rendered_rate) {
    al_ = std::make_unique<AlHandles>();
    alcGetError(nullptr);
    const ALCint loopback_attributes[] = {ALC_FREQUENCY,
                                          rendered_rate,
                                          ALC_FORMAT_CHANNELS_SOFT,
                                          ALC_STEREO_SOFT,
                                          ALC_FORMAT_TYPE_SOFT,
                                          ALC_FLOAT_SOFT,
                                          0};
    const ALCint* attributes = nullptr;
    if (rendered_rate > 0) {
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_TRUE) {
            const auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            al_->render =
                reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
            if (open_loopback != nullptr && al_->render != nullptr) al_->device = open_loopback(nullptr);
        }
        attributes = loopback_attributes;
    } else {
        al_->device = alcOpenDevice(renderer.empty() ? nullptr : renderer.c_str());
    }
    bool ready = al_->device != nullptr && alcGetError(al_->device) == ALC_NO_ERROR;
    if (ready) {
        al_->context = alcCreateContext(al_->device, attributes);
        ready = al_->context != nullptr && alcMakeContextCurrent(al_->context) == ALC_TRUE;
        if (ready) {
            alcProcessContext(al_->context);
            ready = alcGetError(al_->device) == ALC_NO_ERROR;
        }
    }
    if (ready) {
        alGetError();
        alcGetError(al_->device);
        alDistanceModel(AL_NONE);
        ready = alGetError() == AL_NO_ERROR;
    }
    if (!ready) throw InitError("Failed to initialize OpenAL");
}

bool Device::render(float* out, std::int32_t frames) {
    if (al_ == nullptr || al_->render == nullptr || al_->device == nullptr || frames < 0) return false;
    if (frames == 0) return true;
    if (out == nullptr) {
        al_->dropped.resize(2 * static_cast<std::size_t>(frames));
        out = al_->dropped.data();
    }
    al_->render(al_->device, out, frames);
    return true;
}

// Buffers and sources go while their context is still current; then the
// context and the device.
void Device::release_openal() {
    milieu.environments = nullptr;
    instances.clear();
    sound_instances.clear();
    soundbanks.clear();
    wavebanks.clear();
    voices_.clear();
    environments.reset();
    if (eax_) {
        eax_set = nullptr;
        eax_get = nullptr;
        eax_ = false;
    }
    al_.reset();
}

namespace {

// A number of the settings file; one that is not finite keeps the value
// before it and is reported with the file and line.
bool read_setting(const XMLNode& element, float& value, idstring attribute) {
    return kvr::read_finite_float(element, value, attribute, "Sound");
}

}  // namespace

void Device::read_settings(const std::string& path) {
    settings_path_ = path;
    if (path.empty()) return;
    kvr::XMLParser document;
    if (!DeviceInfo::instance().load_settings_file(document, path)) return;
    groups.clear();
    const XMLNode& root = document.root;
    const kvr::XMLReadCheck check("Sound");
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        const XMLNode& element = **child;
        const idstring name = element.name_id();
        if (name == interned<"noise">() || name == interned<"devices">() || name == interned<"settings">() ||
            name == interned<"quality_settings">() || name == interned<"soundcard_hacks">()) {
            // "noise" is accepted and ignored; the others belong to the
            // sound settings object (DeviceInfo), which checks them itself.
            element.mark_tree_read();
        } else if (name == interned<"groups">()) {
            std::map<idstring, std::string> places;
            for (auto entry = element.children_begin(XMLNode::element); entry != element.children_end(); ++entry) {
                const XMLNode& group_element = **entry;
                SoundGroup group;
                group_element.read_id(group.name, interned<"name">());
                group_element.read_int(group.priority, interned<"priority">());
                read_setting(group_element, group.reference_distance, interned<"reference_distance">());
                read_setting(group_element, group.zero_distance, interned<"zero_distance">());
                group_element.read_id(group.category, interned<"category">());
                read_setting(group_element, group.reverb, interned<"reverb">());
                read_setting(group_element, group.air_absorption_factor, interned<"air_absorption_factor">());
                if (const auto [first, fresh] = places.try_emplace(group.name, group_element.location_text());
                    !fresh) {
                    kvr::warn_named_twice("Sound", group_element, interned<"name">(), "sound group",
                                          first->second, "this later one replaces it");
                    first->second = group_element.location_text();
                }
                groups[group.name] = group;
            }
        } else if (name == interned<"echo">()) {
            read_setting(element, quiet_time_before_move, interned<"quiet_time_before_move">());
            float degrees = 0.0f;
            if (read_setting(element, degrees, interned<"min_angle">()))
                echo_min_angle = degrees * degrees_to_radians;
            if (read_setting(element, degrees, interned<"max_angle">()))
                echo_max_angle = degrees * degrees_to_radians;
        } else if (name == interned<"environments">()) {
            environments->load(element);
        } else if (name == interned<"wavebanks">()) {
            // Sounds resolve their waves as their bank is read; the waves
            // about to be replaced must not stay behind in them.
            if (soundbanks.forget_waves()) {
                kvr::script::warn("Sound",
                                  "Wave banks listed after sound banks: the sounds read before play no wave",
                                  element.location_text());
            }
            wavebanks.load(element);
        } else if (name == interned<"soundbanks">()) {
            soundbanks.load(element);
        } else if (name == interned<"occlusion">()) {
            float max_decibels = 30.0f;
            read_setting(element, max_decibels, interned<"max">());
            // Below 0 dB occlusion would make a hidden sound louder.
            occlusion.set_max_decibels(std::max(max_decibels, 0.0f));
        }
    }
    check.report(root);
}

// --- The per-frame update ----------------------------------------------------

bool Device::connected() const {
    if (al_ == nullptr || al_->device == nullptr) return false;
    if (alcIsExtensionPresent(al_->device, "ALC_EXT_disconnect") != ALC_TRUE) return true;
    ALCint value = ALC_TRUE;
    alcGetIntegerv(al_->device, ALC_CONNECTED, 1, &value);
    return value != ALC_FALSE;
}

void Device::lose() {
    lost_ = true;
    // Said without a script's line: no script caused it.
    kvr::script::warn("Sound",
                      "The sound device was lost (disconnected); sound is silent from now on",
                      "");
    // Its sources stopped for good: streams would otherwise race through
    // their blocks, each taken as played.
    stop_everything();
    ramps.clear();
}

void Device::update(float) {
    if (lost_) return;
    if (!connected()) {
        lose();
        return;
    }
    ++frame_count;
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    now = timers.game_animation.time();
    ramp_clock = timers.wall.time();
    update_listener();
    run_instance_pass();
    update_ramps();
    run_events();
    update_ambient();
    if (const kvr::Object3D* ears = listener_.get(); ears != nullptr) milieu.update(ears->world_position());
    wave_cache.step();
}

void Device::update_listener() {
    if (const kvr::Object3D* ears = listener_.get(); ears != nullptr) {
        const kvr::Matrix4& world = ears->world_transform();
        alListener3f(AL_POSITION, world.m[3][0] * 0.01f, world.m[3][1] * 0.01f, world.m[3][2] * 0.01f);
        const ALfloat orientation[6] = {world.m[1][0], world.m[1][1], world.m[1][2],
                                        world.m[2][0], world.m[2][1], world.m[2][2]};
        alListenerfv(AL_ORIENTATION, orientation);
    } else {
        alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        const ALfloat orientation[6] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        alListenerfv(AL_ORIENTATION, orientation);
    }
}

void Device::run_instance_pass() {
    static std::vector<Instance*> roots;
    static std::vector<Instance*> finished;
    roots.clear();
    finished.clear();
    stopped_this_pass.clear();
    for (const auto& [id, root] : instances) roots.push_back(root.get());
    const auto stopped = [this](Instance* root) {
        return std::find(stopped_this_pass.begin(), stopped_this_pass.end(), root) != stopped_this_pass.end();
    };
    for (Instance* root : roots) {
        if (!stopped(root) && root->update()) finished.push_back(root);
    }
    for (Instance* root : finished) {
        if (stopped(root)) continue;
        // A sound that ended by itself leaves its echo to run to its end.
        root->echo_instance = -1;
        root->has_echo = false;
        stop_instance(root->id);
    }
    stopped_this_pass.clear();
}

void Device::update_ramps() {
    for (auto ramp = ramps.begin(); ramp != ramps.end();) {
        // A clock set back holds the ramp at its start, not past it.
        const float t = std::max((ramp_clock - ramp->start_time) / ramp->duration, 0.0f);
        const ControlRamp current = *ramp;
        const float value =
            t > 1.0f ? current.end_value : (1.0f - t) * current.start_value + t * current.end_value;
        if (t > 1.0f) {
            ramp = ramps.erase(ramp);
        } else {
            ++ramp;
        }
        if (current.sound != nullptr) {
            // The sound's set_control adds no ramp, so the iterator stays.
            const std::ptrdiff_t at = ramp - ramps.begin();
            current.sound->set_control(current.control, value, current.instance);
            ramp = ramps.begin() + at;
        } else {
            current.category->set_control(current.control, value);
        }
    }
}

// --- Playing instances -------------------------------------------------------

namespace {

float centimetres_between(const kvr::Vector3& a, const kvr::Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::int32_t Device::play(SoundObject* sound, const SoundDefinition& definition,
                          std::vector<idstring>* keywords) {
    if (lost_) return 0;
    kvr::Object3D* object = sound != nullptr ? sound->scene_object() : nullptr;
    const kvr::Object3D* ears = listener_.get();
    const bool positioned =
        ears != nullptr && object != nullptr && definition.positioning.positioning != Positioning::two_d;
    if (positioned &&
        centimetres_between(ears->world_position(), object->world_position()) >
            definition.positioning.zero_distance * 100.0f &&
        !is_looping(definition)) {
        return 0;
    }
    Voice* voice = allocate_voice(definition, nullptr);
    if (voice == nullptr) return 0;
    return start_instance(sound, definition, voice, keywords);
}

std::int32_t Device::start_instance(SoundObject* sound, const SoundDefinition& definition, Voice* voice,
                                    std::vector<idstring>* keywords) {
    if (lost_) return 0;
    if (nested_starts_ == 0) {
        starts_at_once_ = 0;
        outermost_start_ = &definition;
    }
    if (starts_at_once_ >= max_starts_at_once) {
        if (fan_out_said_.insert(outermost_start_).second) {
            kvr::script::warn("Sound", "Sound \"" + outermost_start_->name.text() + "\" of sound bank \"" +
                                           outermost_start_->bank_name.text() + "\" starts more than " +
                                           std::to_string(max_starts_at_once) +
                                           " sounds at once; the rest stay silent");
        }
        return 0;
    }
    ++starts_at_once_;
    struct Nesting {
        std::int32_t& depth;
        explicit Nesting(std::int32_t& d) : depth(++d) {}
        ~Nesting() { --depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    } nesting(nested_starts_);
    std::unique_ptr<Instance> root = create_instance(sound, definition, voice, keywords);
    if (!root) return 0;
    Instance& filed = *root;
    const std::int32_t id = start_instance(std::move(root));
    // Its first update may have ended it already (a silent variation).
    if (sound != nullptr && listener_.get() != nullptr && !filed.definition->echo.empty() && is_playing(id)) {
        create_echo(*sound, filed, id);
    }
    return id;
}

std::int32_t Device::start_instance(std::unique_ptr<Instance> root) {
    if (!root) return 0;
    const std::int32_t id = next_instance_id++;
    root->id = id;
    Instance& filed = *root;
    instances[id] = std::move(root);
    if (filed.sound != nullptr) sound_instances.emplace(filed.sound, &filed);
    filed.update();
    return id;
}

void Device::unfile(Instance* root) {
    const auto [first, last] = sound_instances.equal_range(root->sound);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == root) {
            sound_instances.erase(entry);
            break;
        }
    }
}

void Device::stop_instance(std::int32_t id) {
    const auto found = instances.find(id);
    if (found == instances.end()) return;
    std::unique_ptr<Instance> root = std::move(found->second);
    instances.erase(found);
    unfile(root.get());
    stopped_this_pass.push_back(root.get());
    root.reset();
}

void Device::stop_sound(SoundObject& sound) {
    // Roots may stop other roots of the same sound as they go.
    for (;;) {
        const auto entry = sound_instances.find(&sound);
        if (entry == sound_instances.end()) break;
        stop_instance(entry->second->id);
    }
    if (sound.ambient_registered) {
        ambient.erase(std::remove_if(ambient.begin(), ambient.end(),
                                     [&](const AmbientEntry& entry) { return entry.sound == &sound; }),
                      ambient.end());
        sound.ambient_registered = false;
    }
}

std::vector<Instance*> Device::roots_of(const SoundObject& sound, std::int32_t selector) const {
    std::vector<Instance*> roots;
    if (selector == -1) {
        const auto [first, last] = sound_instances.equal_range(&sound);
        for (auto entry = first; entry != last; ++entry) roots.push_back(entry->second);
    } else if (Instance* root = find_instance(selector)) {
        roots.push_back(root);
    }
    return roots;
}

void Device::register_ambient(SoundObject& sound) {
    if (sound.ambient_registered) return;
    sound.ambient_registered = true;
    if (sound.scene_object() != nullptr) ambient.push_back({&sound, sound.definition, 0, 0.0f});
}

void Device::update_ambient() {
    const kvr::Object3D* listener = listener_.get();
    if (listener == nullptr || ambient.empty()) return;
    const kvr::Vector3 ears = listener->world_position();
    const std::size_t count = std::min<std::size_t>(ambient.size(), 30);
    for (std::size_t n = 0; n < count && !ambient.empty(); ++n) {
        ambient_cursor %= static_cast<std::uint32_t>(ambient.size());
        AmbientEntry& entry = ambient[ambient_cursor];
        kvr::Object3D* object = entry.sound->scene_object();
        const float range = entry.definition->positioning.zero_distance * 100.0f;
        // A sound whose output went away is treated as out of range.
        const float r = object != nullptr ? centimetres_between(ears, object->world_position()) / range : 1e30f;
        if (entry.instance != 0 && now - entry.last_check > 1.0f) {
            if (!is_playing(entry.instance)) entry.instance = 0;
            entry.last_check = now;
        }
        if (r < 1.1f && entry.instance == 0) {
            SoundObject* sound = entry.sound;
            const SoundDefinition* definition = entry.definition;
            const std::uint32_t at = ambient_cursor;
            const std::int32_t id = play(sound, *definition, nullptr);
            // Starting may steal a voice, which never removes ambient entries.
            ambient[at].instance = id;
            ambient[at].last_check = now;
        } else if (r > 1.3f && entry.instance != 0) {
            stop_instance(entry.instance);
            entry.instance = 0;
        }
        ambient_cursor = (ambient_cursor + 1) % static_cast<std::uint32_t>(ambient.size());
    }
}

void Device::add_sound_ramp(SoundObject& sound, idstring control, float from, float to, float seconds,
                            std::int32_t instance) {
    const auto same = std::find_if(ramps.begin(), ramps.end(), [&](const ControlRamp& ramp) {
        return ramp.sound == &sound && ramp.control == control;
    });
    if (same != ramps.end()) ramps.erase(same);
    ControlRamp ramp;
    ramp.sound = &sound;
    ramp.control = control;
    ramp.start_value = from;
    ramp.end_value = to;
    ramp.duration = seconds;
    ramp.instance = instance;
    ramp.start_time = ramp_clock;
    ramps.push_back(ramp);
}

Instance* Device::find_instance(std::int32_t id) const {
    const auto found = instances.find(id);
    return found == instances.end() ? nullptr : found->second.get();
}

void Device::stop_everything() {
    while (!instances.empty()) stop_instance(instances.begin()->first);
    events.clear();
    while (!ambient.empty()) {
        SoundObject* sound = ambient[ambient_cursor % ambient.size()].sound;
        ambient.erase(std::remove_if(ambient.begin(), ambient.end(),
                                     [&](const AmbientEntry& entry) { return entry.sound == sound; }),
                      ambient.end());
        sound->ambient_registered = false;
    }
}

bool Device::uses_buffer(const Wave& wave) const {
    return std::any_of(instances.begin(), instances.end(),
                       [&](const auto& entry) { return entry.second->uses_wave(&wave); });
}

void Device::stop_users(const Wave& wave) {
    // Listed first: a root's end may stop other roots.
    std::vector<std::int32_t> users;
    for (const auto& [id, root] : instances) {
        if (root->uses_wave(&wave)) users.push_back(id);
    }
    for (const std::int32_t id : users) stop_instance(id);
}

Voice* Device::allocate_voice(const SoundDefinition& definition, Voice* excluded) {
    // Priorities are whatever the banks say, so no number is safely above
    // them all: only an owned voice gives a lowest one.
    std::optional<std::int32_t> found;
    for (const auto& voice : voices_) {
        if (voice->is_free()) return voice.get();
        if (voice->owner != nullptr && voice.get() != excluded) {
            const std::int32_t priority = voice->owner->control.definition->priority;
            found = found ? std::min(*found, priority) : priority;
        }
    }
    if (!found || *found > definition.priority) return nullptr;
    const std::int32_t lowest = *found;
    // The largest group of one cue at the lowest priority gives up the voice
    // of its oldest instance.
    struct Group {
        std::int32_t count = 0;
        float oldest = 0.0f;
        Voice* voice = nullptr;
    };
    std::map<idstring, Group> by_cue;
    Group* best = nullptr;
    for (const auto& voice : voices_) {
        PlayingInstance* owner = voice->owner;
        if (owner == nullptr || voice.get() == excluded || owner->control.definition->priority != lowest) continue;
        Group& group = by_cue[owner->control.cue->name];
        ++group.count;
        if (group.voice == nullptr || owner->control.start_time < group.oldest) {
            group.oldest = owner->control.start_time;
            group.voice = voice.get();
        }
        if (best == nullptr || group.count > best->count) best = &group;
    }
    if (best == nullptr) return nullptr;
    Voice* chosen = best->voice;
    stop_instance(chosen->owner->id);
    // An owner that is no root of its own keeps the voice: nothing is freed.
    return chosen->is_free() ? chosen : nullptr;
}

std::int32_t Device::playing_voices() const {
    return static_cast<std::int32_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const auto& voice) { return voice->owner != nullptr; }));
}

std::int32_t Device::free_voice_count() {
    return static_cast<std::int32_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const auto& voice) { return voice->is_free(); }));
}

// --- Categories and ramps ------------------------------------------------------

Category& Device::category(idstring name) {
    std::unique_ptr<Category>& entry = category_map[name];
    if (!entry) {
        entry = std::make_unique<Category>();
        entry->name = name;
    }
    return *entry;
}

void Device::set_volume(idstring category_name, float decibels) {
    set_control(category_name, interned<"gain">(), decibels);
}

float Device::get_volume(idstring category_name) { return get_control(category_name, interned<"gain">()); }

namespace {

// Whether a category's control is one it has; one it has not is said.
bool category_control_is_known(idstring control, std::string_view call) {
    if (control == interned<"gain">() || control == interned<"pitch">()) return true;
    kvr::script::warn("Sound", std::string(call) + ": No category control \"" + control.text() +
                                   "\" (\"gain\", \"pitch\"); nothing changes" +
                                   kvr::did_you_mean(control.text(), {"gain", "pitch"}));
    return false;
}

// A category that is not there yet is made; said, as a misspelt one would
// otherwise leave the one meant as it was.
void say_new_category(const std::map<idstring, std::unique_ptr<Category>>& categories, idstring name) {
    if (categories.contains(name)) return;
    std::vector<std::string_view> known;
    for (const auto& [existing, entry] : categories) known.push_back(existing.text());
    kvr::script::warn("Sound", "No sound category \"" + name.text() + "\" yet; a new one is made" +
                                   kvr::did_you_mean(name.text(), known));
}

}  // namespace

void Device::set_control(idstring category_name, idstring control, float value) {
    if (!category_control_is_known(control, "set_control")) return;
    say_new_category(category_map, category_name);
    category(category_name).set_control(control, value);
}

float Device::get_control(idstring category_name, idstring control) {
    return category(category_name).control(control);
}

void Device::set_control_ramp(idstring category_name, idstring control, float from, float to, float seconds) {
    // Over no positive time (a script's negative or 0/0 included) the end
    // value is set at once; such a ramp would never end.
    if (!(seconds > 0.0f)) {
        set_control(category_name, control, to);
        return;
    }
    if (!category_control_is_known(control, "set_control_ramp")) return;
    say_new_category(category_map, category_name);
    Category* target = &category(category_name);
    const auto same = std::find_if(ramps.begin(), ramps.end(), [&](const ControlRamp& ramp) {
        return ramp.category == target && ramp.control == control;
    });
    if (same != ramps.end()) ramps.erase(same);
    ramps.push_back({nullptr, target, control, from, to, seconds, -1, ramp_clock});
}

kvr::script::ScriptVector* Device::categories() {
    auto* names = new kvr::script::ScriptVector(true);
    for (const auto& [name, entry] : category_map) names->push_back(kvr::script::ScriptValue::from_idstring(name));
    return names;
}

// --- Listener ------------------------------------------------------------------

kvr::Object3D* Device::remove_listener(kvr::Object3D* object) {
    kvr::Object3D* const previous = listener_.get();
    if (previous == object) listener_.set(nullptr);
    return previous;
}

const kvr::Vector3& Device::listener_position() {
    static const kvr::Vector3 origin{};
    static kvr::Vector3 position;
    const kvr::Object3D* ears = listener_.get();
    if (ears == nullptr) return origin;
    position = ears->world_position();
    return position;
}

kvr::Matrix4 Device::to_listener_space(const kvr::Matrix4& world) {
    const kvr::Object3D* ears = listener_.get();
    if (ears == nullptr) return world;
    kvr::Matrix4 inverse = ears->world_transform();
    inverse.invert();
    kvr::Matrix4 result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += inverse.m[row][k] * world.m[k][column];
            result.m[row][column] = sum;
        }
    }
    result.m[0][3] = 0.0f;
    result.m[1][3] = 0.0f;
    result.m[2][3] = 0.0f;
    result.m[3][3] = 1.0f;
    return result;
}

// --- Banks ------------------------------------------------------------------------

void Device::stop_all() {
    stop_everything();
    wavebanks.clear_marks();
    soundbanks.clear_preloaded();
    ramps.clear();
}

void Device::add_soundbank(idstring bank) {
    if (SoundBank* found = soundbanks.find_bank(bank)) found->preload();
}

bool Device::knows_soundbank(idstring bank) { return soundbanks.find_bank(bank) != nullptr; }

bool Device::knows_wavebank(idstring bank) { return wavebanks.find_bank(bank) != nullptr; }

void Device::commit_wavebanks() { wavebanks.commit(); }

void Device::flush_wavebank(idstring bank) {
    if (WaveBank* found = wavebanks.find_bank(bank)) found->unload_all();
}

kvr::Sound* Device::create_sound_from_bank(idstring bank, idstring name) {
    if (bank.empty() || name.empty()) return nullptr;
    const SoundBank* found = soundbanks.find_bank(bank);
    const SoundDefinition* definition = found != nullptr ? found->find_sound(name) : nullptr;
    if (definition == nullptr) {
        const std::string where = kvr::script::calling_position();
        // A unit plays from its type's banks at every step: an unknown one is
        // said once, or not again when its type said where; a script's call
        // every time.
        if (found == nullptr && where.empty() && !unknown_banks_said_.insert(bank).second) return nullptr;
        std::vector<std::string_view> known;
        if (found != nullptr) {
            for (const auto& [sound_name, sound] : found->sounds) known.push_back(sound_name.text());
        }
        kvr::script::warn("Sound",
                          found == nullptr ? "No sound bank \"" + bank.text() + "\""
                                           : "No sound \"" + name.text() + "\" in the bank \"" + bank.text() +
                                                 "\"" + kvr::did_you_mean(name.text(), known),
                          where);
        return nullptr;
    }
    return new SoundObject(bank, name, definition);
}

kvr::Sound* Device::create_sound(idstring name) {
    if (name.empty()) return nullptr;
    const SoundDefinition* definition = soundbanks.find_sound(name);
    if (definition == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& bank : soundbanks.banks) {
            for (const auto& [sound_name, sound] : bank->sounds) known.push_back(sound_name.text());
        }
        kvr::script::warn("Sound", "No sound \"" + name.text() + "\" in the sound banks" +
                                       kvr::did_you_mean(name.text(), known));
        return nullptr;
    }
    return new SoundObject(idstring(), name, definition);
}

// --- Environments ------------------------------------------------------------------

namespace {

// Whether the environment is listed; one that is not is said, with what
// the call does instead.
bool environment_is_listed(const EnvironmentSet& environments, idstring name, std::string_view call,
                           std::string_view instead) {
    if (environments.index_of(name) >= 0) return true;
    std::vector<std::string_view> known;
    for (const Environment& listed : environments.environments) known.push_back(listed.name.text());
    kvr::script::warn("Sound", std::string(call) + ": No sound environment \"" + name.text() + "\"; " +
                                   std::string(instead) + kvr::did_you_mean(name.text(), known));
    return false;
}

}  // namespace

void Device::set_environment(idstring environment) {
    if (environment_is_listed(*environments, environment, "set_environment", "the environment stays"))
        environments->select(environment);
}

std::int32_t Device::num_environments() { return static_cast<std::int32_t>(environments->environments.size()); }

idstring Device::environment_name(std::int32_t index) {
    if (index < 0 || index >= num_environments()) return {};
    return environments->environments[static_cast<std::size_t>(index)].name;
}

float Device::environment_parameter(idstring environment, idstring parameter) {
    if (!environment_is_listed(*environments, environment, "environment_parameter", "the answer is 0"))
        return 0.0f;
    const Environment* found = environments->find(environment);
    return found != nullptr ? found->parameter(parameter) : 0.0f;
}

// --- Echo zones ---------------------------------------------------------------------------

void Device::load_milieu(const std::string& path) {
    if (!milieu.load(path) && !kvr::VirtualFileSystem::instance().exists(path))
        kvr::script::warn("Sound", "load_milieu: No file \"" + path + "\"; no echo zone is read" +
                                       kvr::did_you_mean_path(path));
}

void Device::clear_milieu() { milieu.clear(); }

void Device::add_milieu_point(const ArgumentList& values) {
    if (values.size() >= 2 &&
        !environment_is_listed(*environments, values[1].to_id(), "add_milieu_point", "the point is dropped"))
        return;
    milieu.add_point(values);
}

void Device::build_milieu() { milieu.build(); }

void Device::set_default_environment(idstring environment) {
    if (environment_is_listed(*environments, environment, "set_default_environment", "the default stays"))
        milieu.set_default_environment(environment);
}

void Device::set_occlusion_range(float near_distance, float far_distance) {
    occlusion.near_distance = near_distance;
    occlusion.far_distance = far_distance;
}

void Device::set_occlusion_slot_mask(const ArgumentList& values) {
    const kvr::SlotMask mask = kvr::SlotMask::from_script_values(values);
    occlusion.slot_mask = {mask.word0, mask.word1};
}

std::int32_t Device::sample_memory() {
    const auto [buffers, streams] = wavebanks.memory();
    return static_cast<std::int32_t>(std::min<std::int64_t>(buffers + streams, 2147483647));
}

kvr::Sound* Device::sound_of_instance(std::int32_t id) {
    const Instance* root = find_instance(id);
    return root != nullptr ? root->sound : nullptr;
}

void Device::draw_debug() {
    if (!debug_shown_ || !debug_shown_()) return;
    for (const auto& [id, instance] : instances) {
        if (instance) instance->draw_debug();
    }
    kvr::LineObject3D* lines = kvr::debug_lines[0];
    const kvr::Object3D* listener = listener_.get();
    if (lines == nullptr || listener == nullptr) return;
    const kvr::Vector3 ears = listener->world_position();
    for (const AmbientEntry& entry : ambient) {
        const kvr::Object3D* object = entry.sound != nullptr ? entry.sound->scene_object() : nullptr;
        if (object == nullptr || entry.definition == nullptr) continue;
        const kvr::Vector3 at = object->world_position();
        if (!(centimetres_between(ears, at) < 5000.0f)) continue;
        lines->add_sphere(at, entry.definition->positioning.zero_distance * 100.0f, 0xFFFFFF00u, 20, 2);
    }
}

void Device::collect_resumable_sounds(std::vector<kvr::Sound*>* sounds) {
    std::vector<const SoundObject*> seen;
    const auto add = [&](SoundObject* sound) {
        if (sound == nullptr || std::find(seen.begin(), seen.end(), sound) != seen.end()) return;
        seen.push_back(sound);
        sounds->push_back(sound);
    };
    for (const AmbientEntry& entry : ambient) add(entry.sound);
    for (const auto& [id, root] : instances) {
        if (root->definition != nullptr && is_looping(*root->definition)) add(root->sound);
    }
}

std::int32_t Device::eax_set_listener(const EaxGuid& property_set, std::uint32_t property, void* value,
                                      std::uint32_t size) {
    return eax_set_source(0, property_set, property, value, size);
}

std::int32_t Device::eax_get_listener(const EaxGuid& property_set, std::uint32_t property, void* value,
                                      std::uint32_t size) {
    return eax_get_source(0, property_set, property, value, size);
}

const SoundGroup* Device::find_group(idstring name) const {
    const auto found = groups.find(name);
    return found == groups.end() ? nullptr : &found->second;
}

// --- Start-up ------------------------------------------------------------------

std::unique_ptr<kvr::SoundDevice> make_sound_device(const std::string& settings_path, const DeviceOptions& options,
                                                    const std::function<std::unique_ptr<kvr::SoundDevice>()>& make_silent,
                                                    std::string* failure) {
    if (!DeviceInfo::instance().sound_disabled()) {
        try {
            return std::make_unique<Device>(settings_path, options);
        } catch (const InitError& error) {
            if (failure != nullptr) *failure = error.what();
        }
    }
    return make_silent();
}

}  // namespace openal
