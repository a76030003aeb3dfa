#include "sound/sound_queries.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "sound/category.h"
#include "sound/wave.h"
#include "utility/math/random.h"

namespace openal {

float random_unit() { return static_cast<float>(kvr::random_draw()) / static_cast<float>(kvr::random_max); }

// --- The variation choice ------------------------------------------------------

std::int32_t pick_next_variation(const Variation& variation) {
    const std::vector<NextVariation>& entries = variation.next_variations;
    const auto m = static_cast<std::int32_t>(entries.size());
    if (m == 1) return entries[0].index;
    // Summed in double: the largest float weights do not overflow it.
    double s = 0.0;
    for (const NextVariation& entry : entries) s += entry.weight;
    if (s == 0.0) return entries[kvr::random_draw() % m].index;
    const double t = static_cast<double>(kvr::random_draw()) * s / static_cast<double>(kvr::random_max);
    double sum = 0.0;
    for (const NextVariation& entry : entries) {
        sum += entry.weight;
        if (sum > t) return entry.index;
    }
    return entries.back().index;
}

std::int32_t avoid_repeat(const SoundDefinition& definition, std::int32_t index) {
    const auto n = static_cast<std::int32_t>(definition.variations.size());
    if (index == definition.last_choice) index = (index + 1) % n;
    // Bounded, for a caller that passes a keyword variation after all.
    for (std::int32_t step = 0; step < n && !definition.variations[index]->keyword.empty(); ++step) {
        index = (index + 1) % n;
    }
    definition.last_choice = index;
    return index;
}

namespace {

// One definition's choice; a `sound` variation is followed by the caller.
const Variation* choose_own_variation(const SoundDefinition& definition, std::vector<idstring>* keywords) {
    const auto& variations = definition.variations;
    const auto n = static_cast<std::int32_t>(variations.size());
    if (n == 0) return nullptr;
    if (n == 1) return variations[0].get();
    if (definition.total_weight == 0.0) {
        definition.total_weight = 0.0;
        definition.plain_weight = 0.0;
        for (const auto& variation : variations) {
            definition.total_weight += variation->weight;
            if (variation->keyword.empty()) definition.plain_weight += variation->weight;
        }
    }
    const double r = random_unit();
    std::int32_t plain_pick = -1;
    std::int32_t any_pick = -1;
    double g = 0.0;
    double p = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        const Variation& variation = *variations[i];
        if (variation.monitor) return &variation;
        if (variation.keyword.empty()) {
            if (p / definition.plain_weight <= r) plain_pick = i;
            p += variation.weight;
        }
        if (g / definition.total_weight <= r) any_pick = i;
        g += variation.weight;
    }
    if (keywords != nullptr) {
        for (auto requested = keywords->begin(); requested != keywords->end(); ++requested) {
            const auto found = definition.keyword_index.find(*requested);
            if (found == definition.keyword_index.end()) continue;
            keywords->erase(requested);
            return found->second;
        }
    }
    const std::int32_t last = definition.last_choice;
    if (last >= 0 && !variations[last % n]->next_variations.empty()) {
        const auto index =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(pick_next_variation(*variations[last % n])) %
                                      static_cast<std::uint32_t>(n));
        definition.last_choice = index;
        return variations[index].get();
    }
    if (plain_pick != -1) return variations[avoid_repeat(definition, plain_pick)].get();
    // Weights that leave no pick (all 0, say) take the first variation.
    std::int32_t index = std::max(any_pick, 0);
    if (index == definition.last_choice) index = (index + 1) % n;
    definition.last_choice = index;
    return variations[index].get();
}

}  // namespace

const Variation* choose_variation(const SoundDefinition& definition, std::vector<idstring>* keywords) {
    const Variation* chosen = choose_own_variation(definition, keywords);
    // References reach only definitions read earlier, so this ends.
    while (chosen != nullptr && chosen->sound != nullptr)
        chosen = choose_own_variation(*chosen->sound, keywords);
    return chosen;
}

// --- Durations and looping -------------------------------------------------------

namespace {

// What one query found of each definition it met: a definition reached
// along many paths (two references to one sound, repeated over a chain of
// definitions) is worked out once, not once per path.
struct Memo {
    std::unordered_map<const SoundDefinition*, float> durations;
    std::unordered_map<const SoundDefinition*, bool> looping;
};

float sound_duration(const SoundDefinition& definition, Memo& memo);

float sequence_duration(const std::vector<SequenceStep>& steps, Memo& memo) {
    float total = 0.0f;
    float pending = 0.0f;
    for (const SequenceStep& step : steps) {
        switch (step.kind) {
            case SequenceStep::sound_step:
                if (step.sound != nullptr) pending = std::max(pending, sound_duration(*step.sound, memo));
                break;
            case SequenceStep::timed_wait:
                total += step.max;
                pending -= step.max;
                break;
            default:
                if (pending > 0.0f) total += pending;
                pending = 0.0f;
                break;
        }
    }
    return total;
}

float variation_duration(const Variation& variation, Memo& memo) {
    if (variation.wave != nullptr) return variation.wave->duration();
    if (variation.sound != nullptr) return sound_duration(*variation.sound, memo);
    if (variation.sequence) return sequence_duration(*variation.sequence, memo);
    if (variation.crossfade) {
        float longest = 1.0f;
        for (std::int32_t slot = 0; slot < std::min(variation.crossfade->filled, 2); ++slot) {
            if (const SoundDefinition* sound = variation.crossfade->sounds[slot]) {
                longest = std::max(longest, sound_duration(*sound, memo));
            }
        }
        return longest;
    }
    if (variation.queue) {
        float total = 0.0f;
        for (const SoundDefinition* sound : *variation.queue) total += sound_duration(*sound, memo);
        return total;
    }
    if (variation.distance_map) {
        float longest = 1.0f;
        for (const DistanceBand& band : *variation.distance_map) {
            longest = std::max(longest, sound_duration(*band.sound, memo));
        }
        return longest;
    }
    // Parametric, silent or empty.
    return 0.0f;
}

float sound_duration(const SoundDefinition& definition, Memo& memo) {
    const auto known = memo.durations.find(&definition);
    if (known != memo.durations.end()) return known->second;
    float longest = 1.0f;
    for (const auto& variation : definition.variations)
        longest = std::max(longest, variation_duration(*variation, memo));
    memo.durations.emplace(&definition, longest);
    return longest;
}

bool is_looping(const SoundDefinition& definition, Memo& memo) {
    if (definition.loop) return true;
    const auto known = memo.looping.find(&definition);
    if (known != memo.looping.end()) return known->second;
    const auto loops = [&memo](const SoundDefinition* sound) {
        return sound != nullptr && is_looping(*sound, memo);
    };
    bool found = false;
    for (const auto& variation : definition.variations) {
        found = loops(variation->sound);
        if (!found && variation->sequence) {
            found = std::any_of(variation->sequence->begin(), variation->sequence->end(),
                                [&](const SequenceStep& step) { return loops(step.sound); });
        }
        if (!found && variation->crossfade) {
            const Crossfade& fade = *variation->crossfade;
            found =
                std::any_of(fade.sounds.begin(), fade.sounds.begin() + std::clamp(fade.filled, 0, 2), loops);
        }
        if (!found && variation->queue)
            found = std::any_of(variation->queue->begin(), variation->queue->end(), loops);
        if (!found && variation->distance_map) {
            found = std::any_of(variation->distance_map->begin(), variation->distance_map->end(),
                                [&](const DistanceBand& band) { return loops(band.sound); });
        }
        if (found) break;
    }
    memo.looping.emplace(&definition, found);
    return found;
}

}  // namespace

float sequence_duration(const std::vector<SequenceStep>& steps) {
    Memo memo;
    return sequence_duration(steps, memo);
}

float variation_duration(const Variation& variation) {
    Memo memo;
    return variation_duration(variation, memo);
}

float sound_duration(const SoundDefinition& definition) {
    Memo memo;
    return sound_duration(definition, memo);
}

bool is_looping(const SoundDefinition& definition) {
    Memo memo;
    return is_looping(definition, memo);
}

// --- Control values ----------------------------------------------------------------

CrossfadePoint interpolate_points(const CrossfadePoint& a, const CrossfadePoint& b, float x) {
    if (x < a.at) return a;
    if (x > b.at) return b;
    const float span = b.at - a.at;
    const float f = span != 0.0f ? (x - a.at) / span : 0.0f;
    const float g = 1.0f - f;
    return {x, g * a.blend_1 + f * b.blend_1, g * a.blend_2 + f * b.blend_2, g * a.pitch_1 + f * b.pitch_1,
            g * a.pitch_2 + f * b.pitch_2};
}

CrossfadePoint crossfade_point_at(const Crossfade& crossfade, float x) {
    const std::vector<CrossfadePoint>& points = crossfade.points;
    if (points.empty()) return {};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (x < points[i + 1].at) return interpolate_points(points[i], points[i + 1], x);
    }
    return points.back();
}

TrackGainPitch track_gain_pitch(const ParametricTrack& track, float x) {
    const auto evaluation = track.curve.evaluate(x);
    if (!evaluation) return {0.0f, 1.0f};
    const float f = evaluation->f;
    const float semitones = (1.0f - f) * evaluation->lower.pitch + f * evaluation->upper.pitch;
    return {(1.0f - f) * evaluation->lower.blend + f * evaluation->upper.blend, pitch_from_semitones(semitones)};
}

const SoundDefinition* band_sound_at(const std::vector<DistanceBand>& bands, float d) {
    for (const DistanceBand& band : bands) {
        if (d < band.max_distance) return band.sound;
    }
    return nullptr;
}

float wait_time(const SequenceStep& step) {
    if (step.min == step.max) return step.min;
    const float r = random_unit();
    return (1.0f - r) * step.min + r * step.max;
}

float random_gain_factor(const GainPitch& block) {
    return gain_from_decibels(random_unit() * 2.0f * block.random_gain - block.random_gain);
}

float random_pitch_factor(const GainPitch& block) {
    return pitch_from_semitones(random_unit() * 2.0f * block.random_pitch - block.random_pitch);
}

}  // namespace openal
