#include "script/string_class.h"

#include <algorithm>
#include <stdexcept>

#include "script/id_method.h"
#include "script/interned_name.h"
#include "script/number_classes.h"
#include "script/string_units.h"
#include "utility/text/number_text.h"

namespace kvr::script {

void check_string_length(std::size_t length) {
    if (length > ClassString::max_length) throw TSError("String too long");
}

ScriptValue ScriptValue::from_string(std::string text) { return ClassString::make_value(std::move(text)); }
ScriptValue ScriptValue::from_idstring(idstring id) { return ClassString::make_value_from_id(id); }

ClassString& ClassString::instance() {
    static ClassString* const object = new ClassString;
    return *object;
}

ScriptValue ClassString::make_value(std::string text) {
    return instance().make_stored(StringEntry{0, std::move(text), idstring()});
}

ScriptValue ClassString::make_value_from_text(std::string_view text) {
    ClassString& strings = instance();
    const std::int32_t index = strings.store_.allocate();
    try {
        // A released entry was reset; a new one is default-made.
        StringEntry& entry = strings.store_.at(index);
        entry.text.assign(text);
        entry.state = 0;
    } catch (...) {
        // The slot goes back to the free list.
        strings.store_.add_ref(index);
        strings.store_.release(index);
        throw;
    }
    return strings.ScriptClass::make_value(static_cast<std::uint32_t>(index));
}

ScriptValue ClassString::make_value_from_id(idstring id) {
    return instance().make_stored(StringEntry{1, std::string(), id});
}

const std::string& ClassString::text(std::uint32_t payload) {
    StringEntry& entry = element(payload);
    if (entry.state == 1) {
        entry.text = entry.id.text();
        entry.state = 2;
    }
    return entry.text;
}

void ClassString::release(std::uint32_t payload) {
    if (store_.release(slot(payload)) == 0) {
        StringEntry& entry = element(payload);
        entry.state = 2;
        std::string().swap(entry.text);
        entry.id = idstring();
    }
}

float ClassString::to_number(std::uint32_t payload) {
    const std::string& s = text(payload);
    if (const auto number = parse_float_prefix(s)) return *number;
    return s.empty() ? 0.0f : -1.0f;
}

std::string ClassString::to_string(std::uint32_t payload) { return text(payload); }

bool ClassString::to_bool(std::uint32_t payload) {
    const std::string& s = text(payload);
    return !s.empty() && s != "false";
}

idstring ClassString::to_id(std::uint32_t payload) {
    StringEntry& entry = element(payload);
    if (entry.state == 0) {
        entry.id = idstring(entry.text);
        entry.state = 2;
    }
    return entry.id;
}

ScriptValue ClassString::call_method(std::uint32_t payload, idstring method, ArgumentList& arguments) {
    if (!is_string_method(method)) return ScriptClass::call_method(payload, method, arguments);
    // A copy: the method makes new strings, which may move the store.
    const std::string own = text(payload);
    return call_string_method(own, method, arguments);
}

ScriptValue ClassString::call(std::uint32_t payload, ArgumentList& arguments) {
    if (arguments.empty() || arguments.size() > 2) return ScriptClass::make_value(payload);
    const std::int32_t start = number_to_int32(arguments[0].to_number());
    const std::int32_t count = arguments.size() == 2 ? number_to_int32(arguments[1].to_number()) : -1;
    const std::string own = text(payload);
    const std::int32_t length = unit_count(own);
    if (start < 0 || start > length) throw std::out_of_range("invalid string position");
    return make_value(unit_substring(own, start, count));
}

ScriptValue ClassString::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    if (member == interned<"size">()) return ScriptValue::from_int(unit_count(text(payload)));
    if (member == interned<"good_number">())
        return ScriptValue::from_bool(parse_float_prefix(text(payload)).has_value());
    if (is_string_method(member)) return ClassIdMethod::make_value(ScriptClass::make_value(payload), member);
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

ScriptValue ClassString::add(std::uint32_t payload, ScriptValue right) {
    std::string right_text = right.to_string();
    const std::string& own = text(payload);
    check_string_length(own.size() + right_text.size());
    right_text.insert(0, own);
    return make_value(std::move(right_text));
}

ScriptValue ClassString::multiply(std::uint32_t payload, ScriptValue right) {
    const std::int32_t times = number_to_int32(right.to_number());
    const std::string own = text(payload);
    if (times < 1 || own.empty()) return make_value(std::string());
    if (static_cast<std::size_t>(times) > max_length / own.size()) throw TSError("String too long");
    // Doubling: the work follows the result's length, not the count (a
    // one-letter text times 2^28 would be 2^28 appends in one instruction).
    const std::size_t length = own.size() * static_cast<std::size_t>(times);
    std::string result;
    result.reserve(length);
    result = own;
    while (result.size() * 2 <= length) result.append(result);
    result.append(result, 0, length - result.size());
    return make_value(std::move(result));
}

bool ClassString::less(std::uint32_t payload, ScriptValue right) {
    if (right.is(*this)) return text(payload) < text(right.payload());
    return default_less(payload, right);
}

std::string ClassString::type_name(std::uint32_t) { return "<string>"; }

}  // namespace kvr::script
