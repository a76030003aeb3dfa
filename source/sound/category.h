// A volume category: the gain and pitch that apply to every sound of the
// category, and the conversions between the linear values kept here and
// the decibels and semitones that scripts and data files speak.
//
// The OpenAL device owns its categories (made the first time anything names
// them); instances point at them. Nothing here fails. Main thread only.
#pragma once

#include "utility/text/idstring.h"

namespace openal {

using kvr::script::idstring;

// -50 dB or less is silence (0); otherwise 10^(dB/20).
float gain_from_decibels(float decibels);
// 0 gives -100, 1 exactly 0, otherwise 20 log10(gain).
float decibels_from_gain(float gain);
float pitch_from_semitones(float semitones);
float semitones_from_pitch(float pitch);

struct Category {
    idstring name;
    float gain = 1.0f;
    float pitch = 1.0f;

    // "gain" in decibels, "pitch" in semitones; other controls are ignored.
    void set_control(idstring control, float value);
    // The control in its own units; -1 for any other control.
    float control(idstring control) const;
};

}  // namespace openal
