// The sixteen methods of script strings.
#include <array>
#include <stdexcept>
#include <string_view>

#include "script/interned_name.h"
#include "script/number_classes.h"
#include "script/string_class.h"
#include "script/string_units.h"
#include "utility/text/ascii.h"
#include "utility/text/number_text.h"

namespace kvr::script {

namespace {

using Method = ScriptValue (*)(const std::string& text, ArgumentList& arguments);

const ScriptValue& argument(const ArgumentList& arguments, std::size_t index, const char* message) {
    if (arguments.size() <= index) throw TSError(message);
    return arguments[index];
}

ScriptValue substring(const std::string& text, ArgumentList& arguments) {
    if (arguments.empty() || arguments.size() > 2) throw TSError("substring requires 1 or two arguments");
    const std::int32_t start = number_to_int32(arguments[0].to_number());
    const std::int32_t count = arguments.size() == 2 ? number_to_int32(arguments[1].to_number()) : -1;
    if (start < 0) throw std::out_of_range("invalid string position");
    return ScriptValue::from_string(unit_substring(text, std::min(start, unit_count(text)), count));
}

ScriptValue contains(const std::string& text, ArgumentList& arguments) {
    const std::string part = argument(arguments, 0, "contains requires 1 argument").to_string();
    return ScriptValue::from_bool(text.find(part) != std::string::npos);
}

ScriptValue index(const std::string& text, ArgumentList& arguments) {
    const std::string part = argument(arguments, 0, "index requires 1 argument").to_string();
    return ScriptValue::from_int(unit_index(text, part));
}

ScriptValue beginswith(const std::string& text, ArgumentList& arguments) {
    const std::string part = argument(arguments, 0, "beginswith requires 1 argument").to_string();
    return ScriptValue::from_bool(std::string_view(text).starts_with(part));
}

ScriptValue endswith(const std::string& text, ArgumentList& arguments) {
    const std::string part = argument(arguments, 0, "endswith requires 1 argument").to_string();
    return ScriptValue::from_bool(std::string_view(text).ends_with(part));
}

ScriptValue strip(const std::string& text, ArgumentList&) {
    constexpr const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return ScriptValue::from_string(std::string());
    const std::size_t last = text.find_last_not_of(blanks);
    return ScriptValue::from_string(text.substr(first, last - first + 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An odometer over digits and ASCII letters: a9 -> b0, zz -> aaa, x-9 -> x-00.
ScriptValue next(const std::string& text, ArgumentList&) {
    if (text.empty()) return ScriptValue::from_string("0");
    std::string result = text;
    for (std::size_t i = result.size(); i-- > 0;) {
        char& c = result[i];
        if (c == '9') {
            c = '0';
        } else if (c == 'z') {
            c = 'a';
        } else if (c == 'Z') {
            c = 'A';
        } else if (is_digit(c) || is_ascii_lower(c) || is_ascii_upper(c)) {
            ++c;
            return ScriptValue::from_string(std::move(result));
        } else {
            break;
        }
    }
    check_string_length(result.size() + 1);
    const char last = result.back();
    result.push_back(last == 'a' ? 'a' : last == 'A' ? 'A' : '0');
    return ScriptValue::from_string(std::move(result));
}

[[noreturn]] void format_error() { throw TSError("String formatting error."); }

// Fields wider than this, or more decimals, are taken as malformed.
constexpr int max_field = 65536;
constexpr int max_decimals = 1000;

std::string format_field(const ScriptValue& value, char conversion, int precision) {
    if (conversion == 's') return value.to_string();
    if (conversion == 'f') return format_fixed(value.to_number(), precision);
    return std::to_string(number_to_int32(value.to_number()));
}

// A small printf: "%[-][width][.precision](d|i|f|s)" and "%%".
ScriptValue format(const std::string& text, ArgumentList& arguments) {
    std::string out;
    std::size_t next_argument = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i < text.size() && text[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        enum class State { after_percent, width, precision } state = State::after_percent;
        bool left = false;
        int width = 0;
        int precision = 0;
        char conversion = 0;
        while (i < text.size() && !conversion) {
            const char d = text[i++];
            if (d == 'd' || d == 'i' || d == 'f' || d == 's') {
                conversion = d;
            } else if (is_digit(d)) {
                int& field = state == State::precision ? precision : width;
                field = field * 10 + (d - '0');
                if (field > max_field) format_error();
                if (state == State::after_percent) state = State::width;
            } else if (d == '.' && state != State::precision) {
                state = State::precision;
            } else if (d == '-' && state == State::after_percent) {
                left = true;
                state = State::width;
            } else {
                format_error();
            }
        }
        if (!conversion) break;  // an unfinished conversion at the end is dropped
        if (next_argument >= arguments.size() || precision > max_decimals) format_error();
        std::string field = format_field(arguments[next_argument++], conversion, precision);
        const std::size_t padding = field.size() < static_cast<std::size_t>(width) ? width - field.size() : 0;
        check_string_length(out.size() + field.size() + padding);
        if (!left) out.append(padding, ' ');
        out += field;
        if (left) out.append(padding, ' ');
    }
    return ScriptValue::from_string(std::move(out));
}

// Replaces every match of "prefix*suffix" (or of the whole pattern without
// a star) by the replacement's text, or by what calling it with the matched
// middle answers.
ScriptValue replace(const std::string& text, ArgumentList& arguments) {
    if (arguments.size() < 2) throw TSError("replace requires 2 arguments");
    const std::string pattern = arguments[0].to_string();
    const ScriptValue replacement = arguments[1];
    const std::size_t star = pattern.find('*');
    const std::string prefix = pattern.substr(0, star);
    const std::string suffix = star == std::string::npos ? std::string() : pattern.substr(star + 1);
    if (prefix.empty() && suffix.empty()) throw TSError("Empty pattern");
    const bool is_text = replacement.is(ClassString::instance());
    const std::string replacement_text = is_text ? replacement.to_string() : std::string();

    std::string out;
    std::size_t position = 0;
    while (true) {
        const std::size_t match = text.find(prefix, position);
        if (match == std::string::npos) break;
        out.append(text, position, match - position);
        const std::size_t middle = match + prefix.size();
        const std::size_t end = text.find(suffix, middle);
        if (end == std::string::npos) {
            position = match;
            break;
        }
        if (is_text) {
            out += replacement_text;
        } else {
            // A list of its own per call: the callee may replace again.
            ArgumentList call_arguments;
            call_arguments.push_back(ScriptValue::from_string(text.substr(middle, end - middle)));
            out += replacement.call(call_arguments).to_string();
        }
        check_string_length(out.size());
        position = end + suffix.size();
    }
    out.append(text, position);
    check_string_length(out.size());
    return ScriptValue::from_string(std::move(out));
}

ScriptValue xor_bytes(const std::string& text, ArgumentList& arguments) {
    const std::string key = argument(arguments, 0, "xor requires 1 argument").to_string();
    if (key.empty()) throw TSError("xor requires a non-empty key");
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return ScriptValue::from_string(std::move(out));
}

constexpr std::array<char, 4> white_digits = {'\t', '\n', '\r', ' '};

ScriptValue whiteout(const std::string& text, ArgumentList&) {
    check_string_length(text.size() <= ClassString::max_length / 4 ? text.size() * 4
                                                                   : ClassString::max_length + 1);
    std::string out;
    out.reserve(text.size() * 4);
    for (const char c : text) {
        unsigned byte = static_cast<unsigned char>(c);
        for (int digit = 0; digit < 4; ++digit, byte >>= 2) out.push_back(white_digits[byte & 3]);
    }
    return ScriptValue::from_string(std::move(out));
}

ScriptValue whitein(const std::string& text, ArgumentList&) {
    if (text.size() % 4 != 0) throw TSError("whitein requires a text whose length is a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned byte = 0;
        for (int digit = 3; digit >= 0; --digit) {
            unsigned value = 0;
            for (unsigned d = 0; d < white_digits.size(); ++d) {
                if (text[i + static_cast<std::size_t>(digit)] == white_digits[d]) value = d;
            }
            byte = byte * 4 + value;
        }
        out.push_back(static_cast<char>(byte));
    }
    return ScriptValue::from_string(std::move(out));
}

ScriptValue toupper(const std::string& text, ArgumentList&) {
    return ScriptValue::from_string(ascii_upper(text));
}

ScriptValue tolower(const std::string& text, ArgumentList&) {
    return ScriptValue::from_string(ascii_lower(text));
}

ScriptValue tohex(const std::string& text, ArgumentList&) {
    constexpr const char* digits = "0123456789abcdef";
    check_string_length(text.size() <= ClassString::max_length / 2 ? text.size() * 2
                                                                   : ClassString::max_length + 1);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return ScriptValue::from_string(std::move(out));
}

unsigned hex_value(char c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
}

ScriptValue fromhex(const std::string& text, ArgumentList&) {
    std::string out;
    out.reserve(text.size() / 2 + 1);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const unsigned low = i + 1 < text.size() ? hex_value(text[i + 1]) : 0;
        out.push_back(static_cast<char>(hex_value(text[i]) * 16 + low));
    }
    return ScriptValue::from_string(std::move(out));
}

struct MethodEntry {
    idstring name;
    Method method;
};

const std::array<MethodEntry, 16>& methods() {
    static const std::array<MethodEntry, 16> table = {{
        {interned<"substring">(), &substring},
        {interned<"contains">(), &contains},
        {interned<"index">(), &index},
        {interned<"beginswith">(), &beginswith},
        {interned<"endswith">(), &endswith},
        {interned<"strip">(), &strip},
        {interned<"next">(), &next},
        {interned<"format">(), &format},
        {interned<"replace">(), &replace},
        {interned<"xor">(), &xor_bytes},
        {interned<"whiteout">(), &whiteout},
        {interned<"whitein">(), &whitein},
        {interned<"toupper">(), &toupper},
        {interned<"tolower">(), &tolower},
        {interned<"tohex">(), &tohex},
        {interned<"fromhex">(), &fromhex},
    }};
    return table;
}

Method find_method(idstring name) {
    for (const MethodEntry& entry : methods()) {
        if (entry.name == name) return entry.method;
    }
    return nullptr;
}

}  // namespace

bool is_string_method(idstring name) { return find_method(name) != nullptr; }

ScriptValue call_string_method(const std::string& text, idstring method, ArgumentList& arguments) {
    const Method found = find_method(method);
    if (!found) throw TSError("cannot find method " + method.text() + " in type <string>");
    return found(text, arguments);
}

}  // namespace kvr::script
