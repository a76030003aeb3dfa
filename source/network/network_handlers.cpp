#include "network/network_handlers.h"

#include <cstdio>

#include "script/member_conversion.h"
#include "script/registry.h"

namespace kvr {

using script::ScriptValue;

UnitReference NetworkUnitLayer::unit_reference(const ScriptValue& value, ScriptValue& unit) {
    if (!value.is_void()) script::detail::throw_not_of_type("Unit", value);
    unit = {};
    return {};
}

ScriptValue NetworkUnitLayer::find_unit(const UnitReference&) { return {}; }

UnitReference NetworkUnitLayer::body_reference(const ScriptValue& value, std::int32_t& index) {
    if (!value.is_void()) script::detail::throw_not_of_type("Body", value);
    index = -1;
    return {};
}

ScriptValue NetworkUnitLayer::find_body(const UnitReference&, std::int32_t) { return {}; }
// Without a unit there is no object to number.
std::int32_t NetworkUnitLayer::object_number(const ScriptValue&, const ScriptValue&) { return -1; }
ScriptValue NetworkUnitLayer::find_object(const ScriptValue&, std::int32_t) { return {}; }
std::int32_t NetworkUnitLayer::state_number(const ScriptValue&, const std::string&) { return -1; }
std::string NetworkUnitLayer::state_name(const ScriptValue&, std::int32_t) { return {}; }
std::int32_t NetworkUnitLayer::effect_number(const std::string& name) {
    const auto& number = network_handlers().effect_number;
    return number ? number(name) : -1;
}

std::string NetworkUnitLayer::effect_name(std::int32_t number) {
    const auto& name = network_handlers().effect_name;
    return name ? name(number) : std::string();
}

std::int32_t NetworkUnitLayer::physic_effect_number(const std::string& name) {
    const auto& number = network_handlers().physic_effect_number;
    return number ? number(name) : -1;
}

std::string NetworkUnitLayer::physic_effect_name(std::int32_t number) {
    const auto& name = network_handlers().physic_effect_name;
    return name ? name(number) : std::string();
}

NetworkHandlers& network_handlers() {
    // The process's registry and its tables live for the process.
    static NetworkHandlers& handlers = Registry::instance().handlers<NetworkHandlers>();
    return handlers;
}

NetworkUnitLayer& network_unit_layer() {
    static NetworkUnitLayer none;
    NetworkUnitLayer* const installed = network_handlers().units.get();
    return installed != nullptr ? *installed : none;
}

void network_log(const std::string& line) {
    if (const auto& log = network_handlers().log) {
        log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace kvr
