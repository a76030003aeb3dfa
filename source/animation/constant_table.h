// Named numbers of an animation definition file, and what a reader of
// times hands down to the elements it reads.
//
// A state machine's "constant" elements fill its ConstantTable; numeric
// attributes of its states, transitions and keys may then name a constant
// instead of giving a number. Animations read their keys with the empty
// table (ConstantTable::none), which no one ever fills.
//
// Main thread only; the table is filled while its file is read and only
// read afterwards.
#pragma once

#include <map>

#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

using kvr::script::idstring;

class ConstantTable {
public:
    // The process-wide table that stays empty.
    static const ConstantTable& none();

    // A later value of the same name replaces the earlier.
    void set(idstring name, float value) { values_[name] = value; }
    // Null when the table has no such name.
    const float* find(idstring name) const;
    const std::map<idstring, float>& values() const { return values_; }

    // The attribute as a number or a constant name into out: text that
    // begins with a digit, '.', '-' or '+' must be wholly a finite number;
    // any other text names a constant. False, out untouched, when the
    // attribute is absent or names no constant of the table, and when the
    // value is not wholly a finite number (reported as
    // xml/finite_attributes.h reports it). Every number
    // of the animation definition files is read through it or through
    // kvr::read_finite_float with the "Animation" prefix.
    bool read_float_attribute(float& out, const kvr::XMLNode& element, idstring attribute) const;

private:
    std::map<idstring, float> values_;
};

// The time scale of the time base "frames": 30 frames a second.
inline constexpr float frames_time_scale = 1.0f / 30.0f;

// How the times of an element are to be read: factor on written times,
// whether they are fractions of a length rather than seconds, and the
// constants that numeric attributes may name.
struct ReadContext {
    float time_scale = 1.0f;
    bool normalized_time = true;
    const ConstantTable* constants = &ConstantTable::none();
};

}  // namespace animation
