// The kinds of playing instance, and the factory that picks one for the
// variation a cue chooses.
//
// A wave plays one buffer on its voice; a queue plays a gapless chain of
// buffers (waves of a queue list, or the blocks of a streamed or
// synthesized wave) on one voice; a sequence, a crossfade and a parametric
// mix start further sounds through the device (each a root of its own,
// stopped with its parent) and steer them by id; silence ends at once.
//
// Kinds that do not play (silent, sequence, crossfade, parametric) leave the
// voice they were given free; a crossfade starts its first layer on it.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sound/instance.h"

namespace openal {

class SoundObject;
struct Crossfade;
struct ParametricTrack;
struct SequenceStep;

// The instance for the variation the cue chooses (which may take a served
// keyword out of *keywords); null when there is nothing to play (no
// variation, a distance map without a position or band).
std::unique_ptr<Instance> create_instance(SoundObject* sound, const SoundDefinition& cue, Voice* voice,
                                          std::vector<idstring>* keywords);

class WaveInstance final : public PlayingInstance {
public:
    WaveInstance(const VoiceControl::Setup& setup, Wave& wave);
    bool update() override;
    void set_looping(bool on) override;
    bool uses_wave(const Wave* other) const override { return other == wave; }

    bool started = false;
    Wave* wave;
};

// Plays its items gaplessly on one voice by queueing buffers: the waves a
// queue list chooses, or the blocks of one streamed or synthesized wave.
// Plain waves are queued about a second before the wave before them ends,
// stream blocks as soon as they are read; at most `lookahead` steps are
// prepared ahead of playback. Loops by walking its list again.
class QueueInstance final : public PlayingInstance {
public:
    // A step: an item (by a logical index that keeps counting up) and a
    // block of it (0 for a plain wave).
    struct Step {
        std::int32_t item = 0;
        std::int32_t block = 0;
        bool operator==(const Step&) const = default;
    };
    struct Item {
        idstring cue;
        Wave* wave = nullptr;
    };
    using QueueList = std::vector<const SoundDefinition*>;

    QueueInstance(const VoiceControl::Setup& setup, const QueueList& list);
    QueueInstance(const VoiceControl::Setup& setup, Wave& streamed);
    ~QueueInstance() override;
    bool update() override;
    void set_looping(bool on) override { loop = on; }
    bool accepts_switch() const override { return true; }
    void switch_sound(const SoundDefinition* other) override;
    idstring last_queued_wave() const override { return last_wave_name; }
    idstring last_queued_cue() const override { return last_cue_name; }
    bool uses_wave(const Wave* other) const override;

    std::vector<std::pair<const QueueList*, std::size_t>> expansion;
    std::deque<Item> items;
    std::int32_t front_index = 0;
    std::int32_t lookahead = 5;
    Step load_cursor;
    Step ready_cursor;
    Step queued_cursor;
    Step played_cursor;
    bool has_queued = false;
    Step last_queued;
    idstring last_wave_name;
    idstring last_cue_name;
    float last_wait_start = -1.0f;
    float last_duration = 0.0f;
    bool loop = false;
    idstring single_cue;
    Wave* single_wave = nullptr;
    const QueueList* queue_list = nullptr;
    bool aborted = false;
    bool started = false;

private:
    bool at_end(const Step& step) const {
        return step.item >= front_index + static_cast<std::int32_t>(items.size());
    }
    const Item& item_at(const Step& step) const {
        return items[static_cast<std::size_t>(step.item - front_index)];
    }
    bool streamed(const Step& step) const;
    Step next(const Step& step) const;
    // Steps from a to b (b not before a).
    std::int32_t between(Step a, const Step& b) const;
    void expand();
    void fill();
    void make_ready();
    void queue_onto_source();
    void unqueue();
    // Moves the played cursor over the streams without blocks that were
    // passed over in queueing.
    void pass_empty_streams();
    void take_variation(const SoundDefinition& cue);
};

class SilentInstance final : public Instance {
public:
    explicit SilentInstance(const VoiceControl::Setup& setup) { take(setup); }
    bool update() override { return true; }
    bool uses_wave(const Wave*) const override { return false; }
};

class SequenceInstance final : public Instance {
public:
    SequenceInstance(const VoiceControl::Setup& setup, const std::vector<SequenceStep>& steps);
    ~SequenceInstance() override;
    bool update() override;
    bool uses_wave(const Wave*) const override { return false; }

    const std::vector<SequenceStep>& steps;
    std::int32_t index = 0;
    float waited = 0.0f;
    float wait_time = 0.0f;
    float remaining = 0.0f;
    std::deque<std::int32_t> children;
};

class CrossfadeInstance final : public Instance {
public:
    CrossfadeInstance(const VoiceControl::Setup& setup, const Crossfade& crossfade);
    ~CrossfadeInstance() override;
    bool update() override;
    void set_looping(bool on) override;
    void set_control(idstring control, float value) override;
    bool uses_wave(const Wave*) const override { return false; }

    const Crossfade& crossfade;
    std::vector<std::int32_t> layers;
    bool complete = false;

private:
    void apply(float value);
};

class ParametricInstance final : public Instance {
public:
    struct Layer {
        bool playing = false;
        std::int32_t instance = -1;
        float pitch = 0.0f;
        float gain = -10000.0f;
    };

    ParametricInstance(const VoiceControl::Setup& setup, const std::vector<ParametricTrack>& tracks);
    ~ParametricInstance() override;
    bool update() override;
    void set_looping(bool on) override;
    void set_control(idstring control, float value) override;
    bool uses_wave(const Wave*) const override { return false; }

    const std::vector<ParametricTrack>& tracks;
    std::vector<Layer> layer_states;
    bool changed = false;
    float t = 0.0f;
};

}  // namespace openal
