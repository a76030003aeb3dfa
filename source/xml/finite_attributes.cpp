#include "xml/finite_attributes.h"

#include <cmath>
#include <string>

#include "script/script_warning.h"

namespace kvr {

void warn_not_finite(const XMLNode& element, script::idstring name, std::string_view component) {
    constexpr std::string_view what = "is not a finite number; it is ignored";
    const std::string& text = *element.find_parameter(name, nullptr);
    if (component.empty()) {
        element.warn_unread(name, text, std::string(what));
    } else {
        script::warn(component, name.text() + "=\"" + text + "\" " + std::string(what),
                     element.location_text());
    }
}

bool read_finite_float(const XMLNode& element, float& out, script::idstring name,
                       std::string_view component) {
    float read = out;
    if (!element.read_float(read, name)) return false;
    if (!std::isfinite(read)) {
        warn_not_finite(element, name, component);
        return false;
    }
    out = read;
    return true;
}

bool read_finite_vector3(const XMLNode& element, Vector3& out, script::idstring name,
                         std::string_view component) {
    Vector3 read = out;
    if (!element.read_vector3(read, name)) return false;
    if (!std::isfinite(read.x) || !std::isfinite(read.y) || !std::isfinite(read.z)) {
        warn_not_finite(element, name, component);
        return false;
    }
    out = read;
    return true;
}

}  // namespace kvr
