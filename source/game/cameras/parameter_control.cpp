#include "game/cameras/parameter_control.h"

#include <cstdio>
#include <string_view>

#include "script/member_conversion.h"
#include "utility/text/idstring.h"
#include "utility/text/number_reader.h"
#include "xml/xml_node.h"

namespace {

// "(x, y, z)": one to three numbers apart by commas after a bracket (the
// closing one may be left out), each wholly a finite number; components not
// given keep their values. False, with `out` as it was, for anything else.
bool scan_vector(std::string_view text, kvr::Vector3& out) {
    const std::size_t open = text.find_first_not_of(" \t\n\v\f\r");
    if (open == std::string_view::npos || text[open] != '(') return false;
    text.remove_prefix(open + 1);
    if (const std::size_t close = text.find(')'); close != std::string_view::npos) {
        if (text.find_first_not_of(" \t\n\v\f\r", close + 1) != std::string_view::npos) return false;
        text = text.substr(0, close);
    }
    float read[3] = {out.x, out.y, out.z};
    for (float& component : read) {
        const std::size_t comma = text.find(',');
        const kvr::NumberReading<float> number = kvr::read_float_number(text.substr(0, comma));
        if (!number) return false;
        component = number.value;
        if (comma == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (!text.empty()) return false;
    out = {read[0], read[1], read[2]};
    return true;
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

bool ParameterControl::set_from_string(std::int32_t index, const std::string& text, std::string* fault) {
    const ParameterEntry& entry = entries_.at(static_cast<std::size_t>(index));
    // A value that is not wholly a finite number of its kind is refused:
    // the field keeps what it held, as the camera file's other numbers do.
    switch (entry.kind) {
        case ParameterKind::int_kind: {
            const kvr::NumberReading<std::int32_t> value = kvr::read_int32_number(text);
            if (!value) {
                if (fault != nullptr)
                    *fault = kvr::number_fault_text(value, kvr::NumberRange<std::int32_t>{});
                return false;
            }
            *entry.int_field = value.value;
            break;
        }
        case ParameterKind::float_kind: {
            const kvr::NumberReading<float> value = kvr::read_float_number(text);
            if (!value) {
                if (fault != nullptr) *fault = kvr::number_fault_text(value, kvr::NumberRange<float>{});
                return false;
            }
            *entry.float_field = value.value;
            break;
        }
        case ParameterKind::vector_kind:
            if (!scan_vector(text, *entry.vector_field)) {
                if (fault != nullptr) *fault = "is not \"(x, y, z)\" of finite numbers";
                return false;
            }
            break;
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
            std::string fault;
            if (!set_from_string(static_cast<std::int32_t>(i), *text, &fault))
                element.warn_unread(name, *text, fault + "; it is ignored");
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
    // Through the binding's own conversion: NaN and the infinities are
    // refused with the script's place and the field keeps its value, as the
    // camera file's numbers are.
    namespace binding = kvr::script::detail;
    switch (entry.kind) {
        case ParameterKind::int_kind:
            *entry.int_field = kvr::script::number_to_int32(binding::Param<float>::get(value));
            break;
        case ParameterKind::float_kind:
            *entry.float_field = binding::Param<float>::get(value);
            break;
        case ParameterKind::vector_kind:
            *entry.vector_field = binding::Param<kvr::Vector3>::get(value);
            break;
    }
}
