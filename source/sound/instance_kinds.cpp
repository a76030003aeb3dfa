#include "sound/instance_kinds.h"

#include <algorithm>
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

float span_between(const kvr::Vector3& a, const kvr::Vector3& b) {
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
        // A wave known not to play builds nothing: the play answers 0.
        if (!variation->wave->playable()) return nullptr;
        if (variation->wave->stream) return std::make_unique<QueueInstance>(setup, *variation->wave);
        return std::make_unique<WaveInstance>(setup, *variation->wave);
    }
    if (variation->sequence) return std::make_unique<SequenceInstance>(setup, *variation->sequence);
    if (variation->crossfade) return std::make_unique<CrossfadeInstance>(setup, *variation->crossfade);
    if (variation->queue) return std::make_unique<QueueInstance>(setup, *variation->queue);
    if (variation->distance_map) {
        kvr::Object3D* object = sound != nullptr ? sound->scene_object() : nullptr;
        if (object == nullptr) return nullptr;
        const float d = span_between(device->listener_position(), object->world_position()) * 0.01f;
        const SoundDefinition* band = band_sound_at(*variation->distance_map, d);
        if (band == nullptr) return nullptr;
        return create_instance(sound, *band, voice, keywords);
    }
    if (variation->parametric) return std::make_unique<ParametricInstance>(setup, *variation->parametric);
    return nullptr;
}

// --- Wave ----------------------------------------------------------------------

WaveInstance::WaveInstance(const VoiceControl::Setup& setup, Wave& played)
    : PlayingInstance(setup), wave(&played) {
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

// --- Queue ------------------------------------------------------------------------

QueueInstance::QueueInstance(const VoiceControl::Setup& setup, const QueueList& list)
    : PlayingInstance(setup) {
    voice->set_buffer(0);
    // Queues loop by walking again, never by OpenAL's looping.
    voice->set_looping(false);
    expansion.emplace_back(&list, 0);
    queue_list = &list;
    loop = cue->loop;
}

QueueInstance::QueueInstance(const VoiceControl::Setup& setup, Wave& streamed) : PlayingInstance(setup) {
    voice->set_buffer(0);
    voice->set_looping(false);
    loop = cue->loop;
    single_cue = definition->name;
    single_wave = &streamed;
    items.push_back({single_cue, single_wave});
    fill();
}

QueueInstance::~QueueInstance() {
    voice->stop();
    while (played_cursor != queued_cursor && !at_end(played_cursor)) unqueue();
    for (Step step = played_cursor; step != load_cursor && !at_end(step); step = next(step)) {
        if (streamed(step)) item_at(step).wave->stream->release_block(step.block);
    }
    items.clear();
    expansion.clear();
}

bool QueueInstance::streamed(const Step& step) const { return !at_end(step) && item_at(step).wave->stream; }

QueueInstance::Step QueueInstance::next(const Step& step) const {
    if (streamed(step) && step.block + 1 < item_at(step).wave->stream->block_count())
        return {step.item, step.block + 1};
    return {step.item + 1, 0};
}

std::int32_t QueueInstance::between(Step a, const Step& b) const {
    std::int32_t count = 0;
    while (a != b && !at_end(a)) {
        a = next(a);
        ++count;
    }
    return count;
}

void QueueInstance::expand() {
    // A list of looping cues without waves would walk for ever.
    for (int guard = 0; guard < 1000; ++guard) {
        while (!expansion.empty() && expansion.back().second >= expansion.back().first->size())
            expansion.pop_back();
        if (expansion.empty()) return;
        auto& [list, position] = expansion.back();
        const SoundDefinition* entry = (*list)[position];
        const Variation* variation = entry != nullptr ? choose_variation(*entry, &keywords) : nullptr;
        // A looping cue inside a queue repeats for ever.
        if (variation == nullptr || variation->owner == nullptr || !variation->owner->loop) ++position;
        if (variation == nullptr) continue;
        if (variation->wave != nullptr) {
            items.push_back(
                {variation->owner != nullptr ? variation->owner->name : entry->name, variation->wave});
            return;
        }
        if (variation->queue) expansion.emplace_back(&*variation->queue, 0);
    }
}

void QueueInstance::fill() {
    for (;;) {
        if (at_end(load_cursor)) {
            expand();
            if (at_end(load_cursor) && loop) {
                if (queue_list != nullptr) {
                    expansion.emplace_back(queue_list, 0);
                } else if (single_wave != nullptr) {
                    items.push_back({single_cue, single_wave});
                }
                expand();
            }
        }
        if (at_end(load_cursor)) return;
        Wave& wave = *item_at(load_cursor).wave;
        if (wave.stream && !wave.ensure_loaded()) return;
        if (between(played_cursor, load_cursor) >= lookahead) return;
        if (wave.stream) {
            // A stream without data has no block to play.
            if (wave.stream->block_count() == 0) {
                load_cursor = next(load_cursor);
                continue;
            }
            wave.stream->prepare_block(load_cursor.block);
        } else {
            wave.ensure_loaded();
        }
        load_cursor = next(load_cursor);
    }
}

void QueueInstance::make_ready() {
    while (ready_cursor != load_cursor && !at_end(ready_cursor)) {
        Wave& wave = *item_at(ready_cursor).wave;
        const bool ready =
            wave.stream ? wave.stream->block_count() == 0 || wave.stream->is_block_ready(ready_cursor.block)
                        : wave.ensure_loaded();
        if (!ready) return;
        ready_cursor = next(ready_cursor);
    }
}

void QueueInstance::queue_onto_source() {
    while (queued_cursor != ready_cursor && !at_end(queued_cursor)) {
        const Item& item = item_at(queued_cursor);
        if (item.wave->stream && item.wave->stream->block_count() == 0) {
            queued_cursor = next(queued_cursor);
            continue;
        }
        // A plain wave waits until the plain wave before it has about a
        // second left, so long chains hold few buffers.
        if (has_queued && played_cursor != queued_cursor && item_at(last_queued).wave->stream == nullptr) {
            if (played_cursor != last_queued) return;
            const float clock = kvr::TimerManager::instance().wall.time();
            if (last_wait_start < 0.0f) last_wait_start = clock;
            if (last_duration - (clock - last_wait_start) > 1.0f) return;
        }
        if (item.wave->stream) {
            voice->queue_buffer(item.wave->stream->block_buffer(queued_cursor.block));
        } else {
            if (item.wave->buffer == 0) {
                aborted = true;
                return;
            }
            last_duration = item.wave->duration();
            last_wait_start = -1.0f;
            voice->queue_buffer(item.wave->buffer);
        }
        has_queued = true;
        last_queued = queued_cursor;
        last_wave_name = item.wave->name;
        last_cue_name = item.cue;
        queued_cursor = next(queued_cursor);
    }
}

void QueueInstance::unqueue() {
    voice->unqueue_buffer();
    if (streamed(played_cursor)) item_at(played_cursor).wave->stream->release_block(played_cursor.block);
    played_cursor = next(played_cursor);
    while (front_index < played_cursor.item && !items.empty()) {
        items.pop_front();
        ++front_index;
    }
}

void QueueInstance::pass_empty_streams() {
    while (played_cursor != queued_cursor && !at_end(played_cursor)) {
        const Wave& wave = *item_at(played_cursor).wave;
        if (wave.stream == nullptr || wave.stream->block_count() != 0) return;
        played_cursor = next(played_cursor);
        while (front_index < played_cursor.item && !items.empty()) {
            items.pop_front();
            ++front_index;
        }
    }
}

bool QueueInstance::update() {
    if (aborted) return true;
    control.update();
    if (started) {
        for (std::int32_t n = voice->buffers_processed(); n > 0 && played_cursor != queued_cursor; --n)
            unqueue();
    }
    fill();
    make_ready();
    queue_onto_source();
    if (aborted) return true;
    // A stream without blocks put nothing on the source: nothing of it is
    // left to play (else the queue waited for it for good).
    pass_empty_streams();
    if (started) {
        if (at_end(played_cursor) && !loop) return true;
        const Voice::State state = voice->state();
        // An underrun, or the first buffers: start (again).
        if ((state == Voice::stopped || state == Voice::initial) && played_cursor != queued_cursor)
            voice->play();
        return false;
    }
    const bool more = !at_end(ready_cursor) || !expansion.empty();
    if (between(played_cursor, ready_cursor) < lookahead && more) return false;
    if (!items.empty() && items.front().wave->is_stereo() && !reserve_partner()) return true;
    voice->play();
    started = true;
    return false;
}

void QueueInstance::switch_sound(const SoundDefinition* other) {
    if (other == nullptr) return;
    // What is queued on the source stays; a stream in progress keeps its
    // remaining prepared blocks.
    Step cut = queued_cursor;
    while (cut != load_cursor && !at_end(cut) && streamed(cut) && cut.block != 0) cut = next(cut);
    for (Step step = cut; step != load_cursor && !at_end(step); step = next(step)) {
        if (streamed(step)) item_at(step).wave->stream->release_block(step.block);
    }
    load_cursor = cut;
    // Only a ready cursor past the cut comes back: one behind it (blocks of
    // the stream in progress still loading) stays, so those blocks are
    // queued only once they are ready.
    const bool ready_past_cut =
        ready_cursor.item != cut.item ? ready_cursor.item > cut.item : ready_cursor.block > cut.block;
    if (ready_past_cut) ready_cursor = cut;
    const std::int32_t keep = cut.item - front_index + (cut.block != 0 ? 1 : 0);
    while (static_cast<std::int32_t>(items.size()) > keep) items.pop_back();
    loop = other->loop;
    expansion.clear();
    single_wave = nullptr;
    queue_list = nullptr;
    take_variation(*other);
    fill();
}

void QueueInstance::take_variation(const SoundDefinition& other) {
    const Variation* variation = choose_variation(other, &keywords);
    if (variation == nullptr) return;
    if (variation->wave != nullptr) {
        single_cue = variation->owner != nullptr ? variation->owner->name : other.name;
        single_wave = variation->wave;
        items.push_back({single_cue, single_wave});
    } else if (variation->queue) {
        queue_list = &*variation->queue;
        expansion.emplace_back(queue_list, 0);
    }
}

bool QueueInstance::uses_wave(const Wave* other) const {
    return std::any_of(items.begin(), items.end(), [other](const Item& item) { return item.wave == other; });
}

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
            if (child == 0 && step.sound != nullptr)
                remaining = std::max(remaining, sound_duration(*step.sound));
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

CrossfadeInstance::CrossfadeInstance(const VoiceControl::Setup& setup, const Crossfade& settings)
    : crossfade(settings) {
    take(setup);
    Device* device = Device::instance();
    const CrossfadePoint point =
        crossfade_point_at(crossfade, sound != nullptr ? sound->new_crossfade : 0.0f);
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

ParametricInstance::ParametricInstance(const VoiceControl::Setup& setup,
                                       const std::vector<ParametricTrack>& list)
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
