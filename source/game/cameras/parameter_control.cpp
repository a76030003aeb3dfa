#include "game/cameras/parameter_control.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "utility/text/c_number.h"
#include "utility/text/idstring.h"
#include "xml/xml_node.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What sscanf(text, "(%f, %f, %f)") stores: each component as soon as it is
// read, up to the first mismatch.
void scan_vector(std::string_view text, kvr::Vector3& out) {
    std::size_t at = 0;
    if (at >= text.size() || text[at] != '(') return;
    ++at;
    float* const components[] = {&out.x, &out.y, &out.z};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ',') return;
            ++at;
            while (at < text.size() && is_blank(text[at])) ++at;
        }
        const kvr::CFloat read = kvr::read_c_float(text.substr(at));
        if (read.length == 0) return;
        *components[i] = read.value;
        at += read.length;
    }
}

// Truncated toward zero and saturated; NaN gives 0.
std::int32_t truncated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

void ParameterControl::add_int(const std::string& name, std::int32_t* field, std::int32_t value,
                               const std::string& description) {
    *field = value;
    ParameterEntry entry{name, ParameterKind::int_kind, description};
    entry.int_field = field;
    entries_.push_back(std::move(entry));
}

void ParameterControl::add_float(const std::string& name, float* field, float value,
                                 const std::string& description) {
    *field = value;
    ParameterEntry entry{name, ParameterKind::float_kind, description};
    entry.float_field = field;
    entries_.push_back(std::move(entry));
}

void ParameterControl::add_vector(const std::string& name, kvr::Vector3* field, const kvr::Vector3& value,
                                  const std::string& description) {
    *field = value;
    ParameterEntry entry{name, ParameterKind::vector_kind, description};
    entry.vector_field = field;
    entries_.push_back(std::move(entry));
}

std::int32_t ParameterControl::find(const std::string& name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool ParameterControl::set_from_string(std::int32_t index, const std::string& text) {
    const ParameterEntry& entry = entries_.at(static_cast<std::size_t>(index));
    switch (entry.kind) {
        case ParameterKind::int_kind:
            *entry.int_field = kvr::c_atoi(text);
            break;
        // A value that is not finite ("nan", "inf", or past float) is
        // refused: the field keeps what it held, as the camera file's other
        // numbers do (xml/finite_attributes.h).
        case ParameterKind::float_kind: {
            const auto value = static_cast<float>(kvr::c_atof(text));
            if (!std::isfinite(value)) return false;
            *entry.float_field = value;
            break;
        }
        case ParameterKind::vector_kind: {
            kvr::Vector3 value = *entry.vector_field;
            scan_vector(text, value);
            if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z)) return false;
            *entry.vector_field = value;
            break;
        }
    }
    return true;
}

std::string ParameterControl::to_string(std::int32_t index) const {
    const ParameterEntry& entry = entries_.at(static_cast<std::size_t>(index));
    // The printed form of any int and float fits; a vector of components of
    // 1e20 or more is cut to the buffer.
    char text[80];
    switch (entry.kind) {
        case ParameterKind::int_kind:
            std::snprintf(text, sizeof text, "%d", *entry.int_field);
            break;
        case ParameterKind::float_kind:
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*entry.float_field));
            break;
        case ParameterKind::vector_kind: {
            const kvr::Vector3& v = *entry.vector_field;
            std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", static_cast<double>(v.x),
                          static_cast<double>(v.y), static_cast<double>(v.z));
            break;
        }
    }
    return text;
}

void ParameterControl::load(const kvr::XMLNode& element) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const kvr::script::idstring name(entries_[i].name);
        if (const std::string* text = element.find_parameter(name, nullptr)) {
            if (!set_from_string(static_cast<std::int32_t>(i), *text))
                element.warn_unread(name, *text, "is not finite; it is ignored");
        }
    }
}

kvr::script::ScriptValue ParameterControl::get(const std::string& name) const {
    const std::int32_t index = find(name);
    if (index < 0) return {};
    const ParameterEntry& entry = entries_[static_cast<std::size_t>(index)];
    switch (entry.kind) {
        case ParameterKind::int_kind:
            return kvr::script::ScriptValue::from_number(static_cast<float>(*entry.int_field));
        case ParameterKind::float_kind:
            return kvr::script::ScriptValue::from_number(*entry.float_field);
        case ParameterKind::vector_kind:
            return kvr::script::ScriptValue::from_vector3(*entry.vector_field);
    }
    return {};
}

void ParameterControl::set(const std::string& name, const kvr::script::ScriptValue& value) {
    const std::int32_t index = find(name);
    if (index < 0) return;
    const ParameterEntry& entry = entries_[static_cast<std::size_t>(index)];
    switch (entry.kind) {
        case ParameterKind::int_kind:
            *entry.int_field = truncated(value.to_number());
            break;
        case ParameterKind::float_kind:
            *entry.float_field = value.to_number();
            break;
        case ParameterKind::vector_kind:
            *entry.vector_field = value.to_vector3();
            break;
    }
}
