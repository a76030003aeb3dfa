#include "xml/finite_attributes.h"

#include <cmath>
#include <string>

namespace kvr {

namespace {

void warn_not_finite(const XMLNode& element, script::idstring name) {
    element.warn_unread(name, *element.find_parameter(name, nullptr),
                        "is not a finite number; it is ignored");
}

}  // namespace

bool read_finite_float(const XMLNode& element, float& out, script::idstring name) {
    float read = out;
    if (!element.read_float(read, name)) return false;
    if (std::isfinite(read)) {
        out = read;
    } else {
        warn_not_finite(element, name);
    }
    return true;
}

bool read_finite_vector3(const XMLNode& element, Vector3& out, script::idstring name) {
    Vector3 read = out;
    if (!element.read_vector3(read, name)) return false;
    if (std::isfinite(read.x) && std::isfinite(read.y) && std::isfinite(read.z)) {
        out = read;
    } else {
        warn_not_finite(element, name);
    }
    return true;
}

}  // namespace kvr
