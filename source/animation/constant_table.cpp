#include "animation/constant_table.h"

#include <cmath>
#include <string>

#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace animation {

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
    if ((first >= '0' && first <= '9') || first == '.' || first == '-' || first == '+')
        return kvr::read_finite_float(element, out, attribute, "Animation");
    const float* constant = find(idstring(*text));
    if (constant == nullptr) return false;
    const float value = *constant;
    if (!std::isfinite(value)) {
        kvr::warn_not_finite(element, attribute, "Animation");
        return false;
    }
    out = value;
    return true;
}

}  // namespace animation
