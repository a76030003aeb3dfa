#include "sound/category.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "script/interned_name.h"

namespace openal {

using kvr::script::interned;

// Past the float range (a script's 1000 dB) the largest float: an infinite
// gain read back as inf dB, and times a silent factor made NaN.
float gain_from_decibels(float decibels) {
    return decibels <= -50.0f ? 0.0f : std::min(std::pow(10.0f, decibels / 20.0f), std::numeric_limits<float>::max());
}

float decibels_from_gain(float gain) {
    if (gain == 0.0f) return -100.0f;
    if (gain == 1.0f) return 0.0f;
    return 20.0f * std::log10(gain);
}

float pitch_from_semitones(float semitones) {
    return std::min(std::pow(2.0f, semitones / 12.0f), std::numeric_limits<float>::max());
}

float semitones_from_pitch(float pitch) { return 12.0f * std::log2(pitch); }

void Category::set_control(idstring control, float value) {
    if (control == interned<"gain">()) {
        gain = gain_from_decibels(value);
    } else if (control == interned<"pitch">()) {
        pitch = pitch_from_semitones(value);
    }
}

float Category::control(idstring control) const {
    if (control == interned<"gain">()) return decibels_from_gain(gain);
    if (control == interned<"pitch">()) return semitones_from_pitch(pitch);
    return -1.0f;
}

}  // namespace openal
