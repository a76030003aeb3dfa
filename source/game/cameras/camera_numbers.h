// Numbers of the camera descriptions, read from the camera file.
//
// As the XML reader reads them (text that is no number warns and reads as
// 0), except that a value that is not finite ("nan" and "inf" are numbers
// to the C readers) is refused with a warning and the field keeps what it
// held: it would carry NaN or infinity into every placement the controller
// makes. A vector is refused whole when any
// of its components is not finite. Answers whether the attribute was
// present and taken.
#pragma once

#include <cmath>

#include "utility/math/math_types.h"
#include "xml/xml_node.h"

namespace camera_numbers {

inline bool read_finite(const kvr::XMLNode& element, float& out, kvr::script::idstring name) {
    float read = out;
    if (!element.read_float(read, name)) return false;
    if (!std::isfinite(read)) {
        element.warn_unread(name, *element.find_parameter(name, nullptr),
                            "is not a finite number; it is ignored");
        return false;
    }
    out = read;
    return true;
}

inline bool read_finite(const kvr::XMLNode& element, kvr::Vector3& out, kvr::script::idstring name) {
    kvr::Vector3 read = out;
    if (!element.read_vector3(read, name)) return false;
    if (!std::isfinite(read.x) || !std::isfinite(read.y) || !std::isfinite(read.z)) {
        element.warn_unread(name, *element.find_parameter(name, nullptr),
                            "is not a finite vector; it is ignored");
        return false;
    }
    out = read;
    return true;
}

}  // namespace camera_numbers
