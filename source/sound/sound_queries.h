// What the playing side asks of a sound definition: the variation to play
// next, durations, looping, the gain and pitch of a crossfade or a
// parametric track at a control value, the sound of a distance map at a
// distance, the length of a timed wait, and the random gain and pitch
// factors of one play.
//
// The variation choice keeps its weight totals and the last choice in the
// definition itself (its mutable caches), so every sound object that plays
// one definition shares them and avoids repeating the same variation;
// curve evaluation keeps its last interval in the curve. Nothing else is
// written.
//
// Random numbers are the engine's generator (utility/math/random.h) scaled
// to [0, 1] as draw / 32767.
//
// Nothing here fails. Main thread only: the caches are not locked.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/sound_definition.h"

namespace openal {

// Uniform in [0, 1].
float random_unit();

// The variation to play, never one that refers to another sound (such a
// reference is followed); null for a definition without variations. A
// keyword it serves is removed from *keywords.
const Variation* choose_variation(const SoundDefinition& definition, std::vector<idstring>* keywords);
// An index from the variation's next-variation list (which is not empty).
std::int32_t pick_next_variation(const Variation& variation);
// The index to use instead of `index` so the last choice is not repeated;
// records it as the last choice.
std::int32_t avoid_repeat(const SoundDefinition& definition, std::int32_t index);

// Seconds; a definition lasts at least 1.
float sound_duration(const SoundDefinition& definition);
float variation_duration(const Variation& variation);
float sequence_duration(const std::vector<SequenceStep>& steps);
bool is_looping(const SoundDefinition& definition);

CrossfadePoint crossfade_point_at(const Crossfade& crossfade, float x);
CrossfadePoint interpolate_points(const CrossfadePoint& a, const CrossfadePoint& b, float x);

struct TrackGainPitch {
    float gain = 0.0f;   // linear
    float pitch = 1.0f;  // ratio
};
TrackGainPitch track_gain_pitch(const ParametricTrack& track, float x);

// The first band, in list order, whose max_distance exceeds d; null when
// none does.
const SoundDefinition* band_sound_at(const std::vector<DistanceBand>& bands, float d);
// Seconds of a timed wait: between min and max.
float wait_time(const SequenceStep& step);

// A gain factor uniform within +-random_gain dB (0 at -50 dB or below).
float random_gain_factor(const GainPitch& block);
// A pitch ratio uniform within +-random_pitch semitones.
float random_pitch_factor(const GainPitch& block);

}  // namespace openal
