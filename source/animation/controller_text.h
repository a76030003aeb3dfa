// The pieces of the controllers' text forms (Controller::write_text): values
// in the stream's default float notation, and the key lines of a key list.
//
// Vectors are written "(x ,y)" and "(x ,y ,z)", rotations "( {x, y, z}, w)".
// A key line is "t: <time> cp: <value>", ended with std::endl (which flushes).
//
// Output only: nothing reads these texts back. Any thread, for its own stream.
#pragma once

#include <ostream>

#include "animation/key_list.h"
#include "utility/math/math_types.h"

namespace kvr {

std::ostream& write_value_text(std::ostream& out, float v);
std::ostream& write_value_text(std::ostream& out, const Vector2& v);
std::ostream& write_value_text(std::ostream& out, const Vector3& v);
std::ostream& write_value_text(std::ostream& out, const GQuat& q);

// One line per key in time order; to_text turns a stored value into the
// value written (a packed rotation into its rotation).
template <class T, class ToText>
std::ostream& write_key_lines(std::ostream& out, const KeyList<T>& keys, ToText to_text) {
    for (const auto& key : keys.keys()) {
        out << "t: " << key.time << " cp: ";
        write_value_text(out, to_text(key.value)) << std::endl;
    }
    return out;
}

template <class T>
std::ostream& write_key_lines(std::ostream& out, const KeyList<T>& keys) {
    return write_key_lines(out, keys, [](const T& v) -> const T& { return v; });
}

}  // namespace kvr
