#include "sound/instance_kinds.h"

#include <cmath>

#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/sound_object.h"
#include "sound/sound_queries.h"
#include "sound/voice.h"
#include "sound/wave.h"

namespace openal {

using kvr::script::interned;

namespace {

float game_delta() { return kvr::TimerManager::instance().game_animation.delta_time(); }

float distance_between(const kvr::Vector3& a, const kvr::Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::unique_ptr<Instance> create_instance(SoundObject* sound, const SoundDefinition& cue, Voice* voice,
                                          std::vector<idstring>* keywords) {
    Device* device = Device::instance();
    if (device == nullptr) return nullptr;
    const Variation* variation = choose_variation(cue, keywords);
    if (variation == nullptr) return nullptr;
    VoiceControl::Setup setup;
    setup.sound = sound;
    setup.cue = &cue;
    setup.definition = variation->owner != nullptr ? variation->owner : &cue;
    setup.voice = voice;
    if (keywords != nullptr) setup.keywords = *keywords;
    setup.start_time = device->now;
    setup.category = &device->category(cue.category);
    if (sound != nullptr) {
        setup.new_gain = sound->new_gain;
        setup.new_pitch = sound->new_pitch;
        setup.locate = [sound] { return sound->scene_object(); };
    }
    if (variation->silent) return std::make_unique<SilentInstance>(setup);
    if (variation->wave != nullptr) {
        // Streamed and synthesized waves need the queue, which is not there yet.
        if (variation->wave->source != Wave::Source::buffer) return nullptr;
        return std::make_unique<WaveInstance>(setup, *variation->wave);
    }
    if (variation->sequence) return std::make_unique<SequenceInstance>(setup, *variation->sequence);
    if (variation->crossfade) return std::make_unique<CrossfadeInstance>(setup, *variation->crossfade);
    if (variation->queue) return nullptr;
    if (variation->distance_map) {
        kvr::Object3D* object = sound != nullptr ? sound->scene_object() : nullptr;
        if (object == nullptr) return nullptr;
        const float d = distance_between(device->listener_position(), object->world_position()) * 0.01f;
        const SoundDefinition* band = band_sound_at(*variation->distance_map, d);
        if (band == nullptr) return nullptr;
        return create_instance(sound, *band, voice, keywords);
    }
    if (variation->parametric) return std::make_unique<ParametricInstance>(setup, *variation->parametric);
    return nullptr;
}

// --- Wave ----------------------------------------------------------------------

WaveInstance::WaveInstance(const VoiceControl::Setup& setup, Wave& played) : PlayingInstance(setup), wave(&played) {
    voice->set_looping(cue->loop);
    wave->ensure_loaded();
}

bool WaveInstance::update() {
    control.update();
    if (!started) {
        if (!wave->ensure_loaded()) return false;
        if (wave->buffer == 0) return true;
        if (wave->is_stereo() && !reserve_partner()) return true;
        const Device* device = Device::instance();
        if (definition->positioning.disable_direct_path && (device == nullptr || !device->eax())) return true;
        started = true;
        voice->set_buffer(wave->buffer);
        voice->play();
    }
    return voice->state() == Voice::stopped;
}

void WaveInstance::set_looping(bool on) { voice->set_looping(on); }

// --- Sequence ---------------------------------------------------------------------

SequenceInstance::SequenceInstance(const VoiceControl::Setup& setup, const std::vector<SequenceStep>& list)
    : steps(list) {
    take(setup);
}

SequenceInstance::~SequenceInstance() {
    if (Device* device = Device::instance()) {
        for (std::int32_t child : children) device->stop_instance(child);
    }
}

bool SequenceInstance::update() {
    Device* device = Device::instance();
    if (steps.empty() || device == nullptr) return true;
    const auto count = static_cast<std::int32_t>(steps.size());
    for (;;) {
        if (index >= count) {
            if (definition->loop) index = 0;
            break;
        }
        const SequenceStep& step = steps[static_cast<std::size_t>(index)];
        if (step.kind == SequenceStep::sound_step) {
            std::int32_t child = 0;
            if (step.sound != nullptr) child = device->play(sound, *step.sound, &keywords);
            children.push_back(child);
            if (child == 0 && step.sound != nullptr) remaining = std::max(remaining, sound_duration(*step.sound));
            ++index;
        } else if (step.kind == SequenceStep::timed_wait) {
            const float delta = game_delta();
            waited += delta;
            remaining -= delta;
            if (wait_time <= 0.0f) wait_time = openal::wait_time(step);
            if (waited <= wait_time) break;
            ++index;
            waited = 0.0f;
            wait_time = 0.0f;
        } else {
            if (remaining > 0.0f) {
                remaining -= game_delta();
                break;
            }
            if (!children.empty()) break;
            ++index;
        }
    }
    while (!children.empty() && !device->is_playing(children.front())) children.pop_front();
    if (index < count || definition->loop) return false;
    return children.empty();
}

// --- Crossfade ---------------------------------------------------------------------

CrossfadeInstance::CrossfadeInstance(const VoiceControl::Setup& setup, const Crossfade& spec) : crossfade(spec) {
    take(setup);
    Device* device = Device::instance();
    const CrossfadePoint point = crossfade_point_at(crossfade, sound != nullptr ? sound->new_crossfade : 0.0f);
    complete = true;
    Voice* held = nullptr;
    for (std::int32_t slot = 0; slot < crossfade.filled && slot < 2; ++slot) {
        const SoundDefinition* layer = crossfade.sounds[static_cast<std::size_t>(slot)];
        // A slot whose sound the bank did not have gets no layer.
        if (layer == nullptr) continue;
        // The layers already started keep their voices: the next one never
        // steals them.
        Voice* layer_voice = slot == 0 ? setup.voice : device->allocate_voice(*definition, held);
        if (layer_voice == nullptr || !layer_voice->is_free()) {
            complete = false;
            break;
        }
        const std::int32_t layer_id = device->start_instance(sound, *layer, layer_voice, &keywords);
        if (layer_id == 0) continue;
        if (Instance* started = device->find_instance(layer_id)) {
            started->set_looping(layer->loop);
            started->set_control(interned<"gain">(), slot == 0 ? point.blend_1 : point.blend_2);
            started->set_control(interned<"pitch">(), slot == 0 ? point.pitch_1 : point.pitch_2);
            if (held == nullptr) held = started->voice;
        }
        layers.push_back(layer_id);
    }
    if (!complete) {
        for (std::int32_t layer_id : layers) device->stop_instance(layer_id);
        layers.clear();
    }
}

CrossfadeInstance::~CrossfadeInstance() {
    if (Device* device = Device::instance()) {
        for (std::int32_t layer_id : layers) device->stop_instance(layer_id);
    }
}

bool CrossfadeInstance::update() {
    const Device* device = Device::instance();
    for (std::int32_t layer_id : layers) {
        if (device == nullptr || !device->is_playing(layer_id)) return true;
    }
    return false;
}

void CrossfadeInstance::set_looping(bool on) {
    const Device* device = Device::instance();
    for (std::int32_t layer_id : layers) {
        if (Instance* layer = device->find_instance(layer_id)) layer->set_looping(on);
    }
}

void CrossfadeInstance::set_control(idstring control, float value) {
    if (control == interned<"crossfade">()) apply(value);
}

void CrossfadeInstance::apply(float value) {
    const Device* device = Device::instance();
    const CrossfadePoint point = crossfade_point_at(crossfade, value);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Instance* layer = device->find_instance(layers[i]);
        if (layer == nullptr) continue;
        layer->set_control(interned<"gain">(), i == 0 ? point.blend_1 : point.blend_2);
        layer->set_control(interned<"pitch">(), i == 0 ? point.pitch_1 : point.pitch_2);
    }
}

// --- Parametric ---------------------------------------------------------------------

ParametricInstance::ParametricInstance(const VoiceControl::Setup& setup, const std::vector<ParametricTrack>& list)
    : tracks(list), layer_states(list.size()) {
    take(setup);
    set_control(interned<"t">(), sound != nullptr ? sound->new_t : 0.0f);
}

ParametricInstance::~ParametricInstance() {
    if (Device* device = Device::instance()) {
        for (const Layer& layer : layer_states) {
            if (layer.instance > 0) device->stop_instance(layer.instance);
        }
    }
}

void ParametricInstance::set_control(idstring control, float value) {
    if (control != interned<"t">()) return;
    t = value;
    const Device* device = Device::instance();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackGainPitch values = track_gain_pitch(tracks[i], t);
        Layer& layer = layer_states[i];
        layer.gain = values.gain;
        layer.pitch = values.pitch;
        if (layer.instance > 0 && device != nullptr) {
            if (Instance* playing = device->find_instance(layer.instance)) {
                playing->set_control(interned<"pitch">(), layer.pitch);
                playing->set_control(interned<"gain">(), layer.gain);
            }
        }
    }
    changed = true;
}

bool ParametricInstance::update() {
    Device* device = Device::instance();
    if (device == nullptr) return true;
    if (changed) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            Layer& layer = layer_states[i];
            if (layer.gain > 0.0f && !layer.playing) {
                layer.playing = true;
                layer.instance = 0;
                // A track naming no sound plays nothing.
                if (tracks[i].sound != nullptr && sound != nullptr) {
                    const float gain = sound->new_gain;
                    const float pitch = sound->new_pitch;
                    sound->new_gain = layer.gain;
                    sound->new_pitch = layer.pitch;
                    layer.instance = device->play(sound, *tracks[i].sound, nullptr);
                    sound->new_gain = gain;
                    sound->new_pitch = pitch;
                }
            } else if (layer.gain == 0.0f && layer.playing) {
                layer.playing = false;
                if (layer.instance >= 0) device->stop_instance(layer.instance);
                layer.instance = -1;
            }
        }
        changed = false;
    }
    for (const Layer& layer : layer_states) {
        if (layer.instance >= 0 && device->is_playing(layer.instance)) return false;
    }
    return true;
}

void ParametricInstance::set_looping(bool on) {
    const Device* device = Device::instance();
    for (const Layer& layer : layer_states) {
        if (Instance* playing = device->find_instance(layer.instance)) playing->set_looping(on);
    }
}

}  // namespace openal
