// Sound definitions: the named sounds of the sound banks, each with its
// positioning block, its gain and pitch block, and its variations (a wave,
// another sound, a sequence, a crossfade, a parametric mix, a queue, a
// distance map, or silence).
//
// A definition is read once from a "sound" element of its bank file
// (sound_bank.h) and is immutable afterwards except for the variation
// choice's caches (total_weight, plain_weight, last_choice) and each
// curve's cached interval, which the queries of sound_queries.h write; they
// are `mutable` so that playing code holds definitions as const. References
// to other definitions and to waves are resolved while reading and held as
// plain pointers: a definition can only reach definitions read before it,
// so the graph has no cycles, and none nests deeper than max_sound_depth
// (a reference that would is dropped, with a warning once per bank), so
// playing and querying a definition recurse a bounded number of times.
//
// Ownership: the bank owns its definitions, a definition its variations and
// what they hold (step lists, crossfade, tracks, bands); waves and the
// definitions they point at are not owned.
//
// Units: angles in degrees, gains linear (files give decibels, -50 dB or
// less is silence), pitches as ratios (files give semitones), zero_distance
// in metres; random_gain (decibels) and random_pitch (semitones) are the
// half-widths of a per-play random offset.
//
// Nothing here fails: absent attributes keep their defaults, text that is
// not a number reads as 0, a number that is not finite ("nan", "inf") is
// ignored with a warning naming the file and line (a curve key holding one
// is skipped), references not found are dropped or left empty per element
// kind. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}

namespace openal {

using kvr::script::idstring;

// The most definitions one definition may nest, itself included: a chain
// of sounds, sequences, crossfades, parametric tracks, queues and distance
// maps, each referring to the next.
constexpr std::int32_t max_sound_depth = 64;

class SoundBank;
class Wave;
struct SoundDefinition;

// A group of sounds declared by the settings file ("groups").
struct SoundGroup {
    idstring name;
    idstring category;
    std::int32_t priority = 0;
    float reference_distance = 1.0f;
    float zero_distance = 10.0f;
    float reverb = 0.0f;
    float air_absorption_factor = 0.0f;
};

struct Positioning {
    enum Mode : std::int32_t { two_d = 0, three_d = 1 };
    enum Attenuation : std::int32_t { linear = 0, none = 1 };

    float cone_inner_angle = 360.0f;
    float cone_outer_angle = 360.0f;
    float cone_outer_gain = 0.0f;
    float min_gain = 0.0f;
    float max_gain = 1.0f;
    float zero_distance = 10.0f;
    float reverb = 0.0f;
    std::int32_t positioning = three_d;
    std::int32_t attenuation = linear;
    bool occlusion = true;
    bool inverted_occlusion = false;
    bool disable_direct_path = false;
    float air_absorption_factor = 0.0f;
    bool noise = false;

    // With a group, the zero distance, the added reverb and the air
    // absorption come from it.
    void read(const kvr::XMLNode& element, const SoundGroup* group);
};

struct GainPitch {
    float gain = 1.0f;
    float pitch = 1.0f;
    float random_gain = 0.0f;
    float random_pitch = 0.0f;

    void read(const kvr::XMLNode& element);
};

struct NextVariation {
    std::int32_t index = 0;
    float weight = 0.0f;
};

struct SequenceStep {
    enum Kind : std::int32_t { sound_step = 0, wait_for_sounds = 1, timed_wait = 2 };

    std::int32_t kind = sound_step;
    const SoundDefinition* sound = nullptr;
    float min = 0.0f;
    float max = 0.0f;

    // A "sound" or "wait" element; false when the step is dropped (a sound
    // that the bank does not have yet).
    bool read(const kvr::XMLNode& element, SoundBank& bank);
};

struct CrossfadePoint {
    float at = 0.0f;
    float blend_1 = 1.0f;
    float blend_2 = 1.0f;
    float pitch_1 = 1.0f;
    float pitch_2 = 1.0f;
};

struct Crossfade {
    // Slots filled, found or not; a third sound is ignored.
    std::int32_t filled = 0;
    std::array<const SoundDefinition*, 2> sounds{};
    // In the order written, never sorted.
    std::vector<CrossfadePoint> points;
};

struct CurveKey {
    float t = 0.0f;
    float pitch = 0.0f;  // semitones
    float blend = 0.0f;
};

class ParameterCurve {
public:
    struct Evaluation {
        CurveKey lower;
        CurveKey upper;
        float f = 0.0f;
        float span = 0.0f;
    };

    // Sorted by t; a key at a t already there replaces its values. A key at
    // a t that is not finite is ignored (it would leave the keys unordered).
    void insert_key(float t, float pitch, float blend);
    // None when the curve has no key. Keeps the interval it found, so a
    // value that stays within it needs no search.
    std::optional<Evaluation> evaluate(float x) const;

    float min_t = 0.0f;
    float max_t = 0.0f;
    bool empty = true;
    std::vector<CurveKey> keys;

private:
    mutable std::int32_t cached_lower_ = -1;
    mutable std::int32_t cached_upper_ = -1;
};

struct ParametricTrack {
    const SoundDefinition* sound = nullptr;
    ParameterCurve curve;
};

struct DistanceBand {
    float max_distance = 1.0f;
    const SoundDefinition* sound = nullptr;
};

struct Variation {
    // One child element of a "sound" element.
    void read(const kvr::XMLNode& element, SoundBank& bank);

    const SoundDefinition* owner = nullptr;
    Wave* wave = nullptr;
    const SoundDefinition* sound = nullptr;
    std::optional<std::vector<SequenceStep>> sequence;
    std::optional<Crossfade> crossfade;
    std::optional<std::vector<ParametricTrack>> parametric;
    std::optional<std::vector<const SoundDefinition*>> queue;
    std::optional<std::vector<DistanceBand>> distance_map;
    bool silent = true;
    float weight = 1.0f;
    bool monitor = false;
    idstring keyword;
    std::vector<NextVariation> next_variations;
};

struct SoundDefinition {
    // Fills a fresh definition from a "sound" element; the bank resolves
    // sound and wave references and the group.
    void read(const kvr::XMLNode& element, SoundBank& bank);
    // Appends; a keyword enters keyword_index (a later one of the same
    // keyword replaces the earlier there).
    void add_variation(std::unique_ptr<Variation> variation);

    idstring name;
    // The bank whose file held it.
    idstring bank_name;
    idstring category;
    idstring echo;
    idstring group;
    // Definitions nested in it, itself included (max_sound_depth at most).
    std::int32_t depth = 1;
    bool has_custom_distances = false;
    std::int32_t priority = 0;
    Positioning positioning;
    GainPitch gain_pitch;
    bool loop = false;
    std::vector<std::unique_ptr<Variation>> variations;
    // The variation choice's caches (sound_queries.h).
    // Sums of float weights, kept wide enough that the largest ones do not
    // overflow.
    mutable double total_weight = 0.0;
    mutable double plain_weight = 0.0;
    std::map<idstring, const Variation*> keyword_index;
    mutable std::int32_t last_choice = -1;
};

}  // namespace openal
