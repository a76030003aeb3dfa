#include "xml/finite_attributes.h"

#include <string>

#include "script/script_warning.h"
#include "utility/text/number_reader.h"

namespace kvr {

namespace {

void warn_refused(const XMLNode& element, script::idstring name, const std::string& what,
                  std::string_view component) {
    const std::string& text = *element.find_parameter(name, nullptr);
    if (component.empty()) {
        element.warn_unread(name, text, what + "; it is ignored");
    } else {
        script::warn(component, name.text() + "=\"" + text + "\" " + what + "; it is ignored",
                     element.location_text());
    }
}

}  // namespace

void warn_not_finite(const XMLNode& element, script::idstring name, std::string_view component) {
    warn_refused(element, name, "is not a finite number", component);
}

bool read_finite_float(const XMLNode& element, float& out, script::idstring name,
                       std::string_view component) {
    return read_finite_float(element, out, name, NumberRange<float>{}, component);
}

bool read_finite_float(const XMLNode& element, float& out, script::idstring name, NumberRange<float> range,
                       std::string_view component) {
    const std::string* text = element.find_parameter(name, nullptr);
    if (text == nullptr) return false;
    const NumberReading<float> reading = read_float_number(*text, range);
    if (!reading) {
        warn_refused(element, name, number_fault_text(reading, range), component);
        return false;
    }
    out = reading.value;
    return true;
}

bool read_finite_vector3(const XMLNode& element, Vector3& out, script::idstring name,
                         std::string_view component) {
    const std::string* text = element.find_parameter(name, nullptr);
    if (text == nullptr) return false;
    float read[3] = {out.x, out.y, out.z};
    std::size_t count = 0;
    if (read_float_list(*text, read, 3, count) != NumberFault::none) {
        warn_refused(element, name, float_list_fault_text(3), component);
        return false;
    }
    out = Vector3{read[0], read[1], read[2]};
    return true;
}

}  // namespace kvr
