// Runs string methods on arbitrary text and arguments: every outcome is a
// value or a TSError (or the out-of-range error of a bad position), never a
// crash, a hang or an absurd allocation.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "script/string_class.h"

using kvr::script::ArgumentList;
using kvr::script::ScriptValue;

namespace fuzz::string_methods {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static const char* const methods[] = {
        "substring", "contains", "index",    "beginswith", "endswith", "strip",   "next",  "format",
        "replace",   "xor",      "whiteout", "whitein",    "toupper",  "tolower", "tohex", "fromhex"};
    if (size < 2) return 0;
    const char* method = methods[data[0] % 16];
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t split = input.size() * data[1] / 256;
    ArgumentList arguments{ScriptValue::from_string(input.substr(split)),
                           ScriptValue::from_number(data[1] % 7)};
    try {
        const ScriptValue text = ScriptValue::from_string(input.substr(0, split));
        (void)text.call_method(kvr::script::idstring(method), arguments).to_string();
        (void)text.to_number();
        (void)text.get_member(kvr::script::idstring("size"), true).to_number();
    } catch (const kvr::script::TSError&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}

}  // namespace fuzz::string_methods
