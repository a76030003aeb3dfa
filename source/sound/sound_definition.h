// What the voices read of a sound definition: its name, category and
// priority, its positioning block and its gain and pitch block.
//
// Definitions are read from the sound banks and owned by them; voices and
// playing instances only point at them. Units: angles in degrees, gains
// linear, pitches as ratios, zero_distance in metres, reverb in decibels;
// random_gain (decibels) and random_pitch (semitones) are the half-widths
// of a per-play random offset.
//
// Nothing here fails. Main thread only (the random factors use the C
// library's generator).
#pragma once

#include <cstdint>

#include "utility/text/idstring.h"

namespace openal {

using kvr::script::idstring;

struct PositioningBlock {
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
};

struct GainPitchBlock {
    float gain = 1.0f;
    float pitch = 1.0f;
    float random_gain = 0.0f;
    float random_pitch = 0.0f;
};

// A gain factor uniform within +-random_gain dB (0 at -50 dB or below).
float random_gain_factor(const GainPitchBlock& block);
// A pitch ratio uniform within +-random_pitch semitones.
float random_pitch_factor(const GainPitchBlock& block);

struct SoundDefinition {
    idstring name;
    idstring category;
    std::int32_t priority = 0;
    PositioningBlock positioning;
    GainPitchBlock gain_pitch;
    bool loop = false;
};

}  // namespace openal
