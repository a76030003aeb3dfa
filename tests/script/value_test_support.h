// Helpers shared by the script value tests: short makers, a spy class that
// counts references per payload, and a callable standing in for a script
// function of the byte-code machine.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "script/number_classes.h"
#include "script/script_value.h"
#include "script/string_class.h"
#include "utility/math/math_types.h"

namespace kvr::script::test {

inline ScriptValue num(float x) { return ScriptValue::from_number(x); }
inline ScriptValue str(std::string text) { return ScriptValue::from_string(std::move(text)); }
inline ScriptValue boolean(bool b) { return ScriptValue::from_bool(b); }
inline ScriptValue vec(float x, float y, float z) { return ScriptValue::from_vector3({x, y, z}); }

// A member of a value, and a call of that member.
inline ScriptValue member(const ScriptValue& object, const char* name) {
    return object.get_member(idstring(name), true);
}
inline ScriptValue call(const ScriptValue& object, const char* name, ArgumentList arguments = {}) {
    return member(object, name).call(arguments);
}

// Counts add_ref and release per payload; every count is 0 when all values
// of the class are gone. Converts to the payload as a number.
class SpyClass final : public ScriptClass {
public:
    static SpyClass& instance() {
        static SpyClass* const object = new SpyClass;
        return *object;
    }
    void add_ref(std::uint32_t payload) override { ++counts[payload]; }
    void release(std::uint32_t payload) override { --counts[payload]; }
    float to_number(std::uint32_t payload) override { return static_cast<float>(payload); }
    std::string to_string(std::uint32_t payload) override { return "spy" + std::to_string(payload); }
    bool less(std::uint32_t payload, ScriptValue right) override {
        ++less_calls;
        return default_less(payload, right);
    }
    std::string type_name(std::uint32_t) override { return "<spy>"; }

    bool balanced() const {
        for (const auto& [payload, count] : counts) {
            if (count != 0) return false;
        }
        return true;
    }

    std::map<std::uint32_t, int> counts;
    int less_calls = 0;
};

// A callable value: call runs `body` with the arguments.
class FakeFunctionClass final : public ScriptClass {
public:
    static FakeFunctionClass& instance() {
        static FakeFunctionClass* const object = new FakeFunctionClass;
        return *object;
    }
    ScriptValue call(std::uint32_t, ArgumentList& arguments) override { return body(arguments); }
    std::string type_name(std::uint32_t) override { return "<function>"; }

    std::function<ScriptValue(ArgumentList&)> body;
};

// The text of the TSError (or other exception) that `action` throws, or
// "no error".
template <class Action>
std::string error_text(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace kvr::script::test
