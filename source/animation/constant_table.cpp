#include "animation/constant_table.h"

#include <cmath>
#include <string>

#include "script/script_warning.h"
#include "utility/text/c_number.h"
#include "xml/xml_node.h"

namespace animation {

namespace {

// False (reported) for a value that is not finite.
bool finite_value(float value, const kvr::XMLNode& element, idstring attribute, const std::string& text) {
    if (std::isfinite(value)) return true;
    kvr::script::warn("Animation",
                      attribute.text() + "=\"" + text + "\" is not a finite number; it is ignored",
                      element.location_text());
    return false;
}

}  // namespace

bool read_finite_float(float& out, const kvr::XMLNode& element, idstring attribute) {
    float value = 0.0f;
    if (!element.read_float(value, attribute)) return false;
    if (!finite_value(value, element, attribute, *element.find_parameter(attribute, nullptr))) return false;
    out = value;
    return true;
}

const ConstantTable& ConstantTable::none() {
    static const ConstantTable empty;
    return empty;
}

const float* ConstantTable::find(idstring name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

bool ConstantTable::read_float_attribute(float& out, const kvr::XMLNode& element, idstring attribute) const {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) return false;
    const char first = text->empty() ? '\0' : (*text)[0];
    float value = 0.0f;
    if ((first >= '0' && first <= '9') || first == '.' || first == '-' || first == '+') {
        value = static_cast<float>(kvr::c_atof(*text));
    } else {
        const float* constant = find(idstring(*text));
        if (constant == nullptr) return false;
        value = *constant;
    }
    if (!finite_value(value, element, attribute, *text)) return false;
    out = value;
    return true;
}

}  // namespace animation
