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
