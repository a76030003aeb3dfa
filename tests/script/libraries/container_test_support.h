// Helpers of the container tests: native callables standing in for script
// functions, and the contents of containers as one text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/binding_test_support.h"
#include "script/libraries/container_common.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"

namespace kvr::script::test {

// Callable values, each running its own body: make(body) answers a value
// whose call runs body with the argument list.
class Callables final : public ScriptClass {
public:
    using Body = std::function<ScriptValue(ArgumentList&)>;

    static Callables& instance() {
        static Callables* const object = new Callables;
        return *object;
    }
    static ScriptValue make(Body body) {
        Callables& callables = instance();
        callables.bodies_.push_back(std::move(body));
        return callables.make_value(static_cast<std::uint32_t>(callables.bodies_.size() - 1));
    }
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        // A copy: the body may add callables.
        const Body body = bodies_.at(payload);
        return body(arguments);
    }
    std::string type_name(std::uint32_t) override { return "<function>"; }

private:
    Callables() : ScriptClass(Counting::none) {}
    std::vector<Body> bodies_;
};

inline ScriptValue function(Callables::Body body) { return Callables::make(std::move(body)); }

// The texts of the values, joined by ",".
template <class Range>
std::string joined(const Range& values) {
    std::string text;
    for (const ScriptValue& value : values) {
        if (!text.empty()) text += ',';
        text += value.to_string();
    }
    return text;
}

inline std::string joined(const ScriptValue& container) {
    if (ScriptVector* const vector = native_or_null<ScriptVector>(container))
        return joined(vector->elements());
    if (ScriptList* const list = native_or_null<ScriptList>(container)) return joined(list->nodes());
    std::string text;
    for (const auto& [key, value] : container.to_script_map()->entries()) {
        if (!text.empty()) text += ',';
        text += key.to_string() + "=" + value.to_string();
    }
    return text;
}

// The values an iterator hands out until void (at most `limit`).
inline std::string iterated(const ScriptValue& iterator, int limit = 100) {
    std::string text;
    for (int i = 0; i < limit; ++i) {
        const ScriptValue next = call(iterator, "next");
        if (next.is_void()) break;
        if (!text.empty()) text += ',';
        text += next.to_string();
    }
    return text;
}

// One member called on a fresh container: its result's text and the
// container's contents afterwards.
struct MemberCase {
    const char* name;
    ArgumentList arguments;
    const char* result;
    const char* contents;
};

template <class Make>
void check_member_cases(Make make, const std::vector<MemberCase>& cases) {
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptValue container = make();
        EXPECT_EQ(call(container, c.name, c.arguments).to_string(), c.result);
        EXPECT_EQ(joined(container), c.contents);
    }
}

}  // namespace kvr::script::test
