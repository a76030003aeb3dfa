#include "game/units/slot_properties.h"

#include <unordered_map>
#include <vector>

#include "game/units/unit.h"

namespace unit_properties {

namespace {

struct LinkHandles {
    std::vector<Unit*> units{nullptr};  // handle 0 is "none"
    std::vector<std::uint32_t> free;
    std::unordered_map<const Unit*, std::uint32_t> handles;
};

LinkHandles& link_handles() {
    static LinkHandles table;
    return table;
}

const kvr::Properties& props(const Unit* unit) { return *unit; }
kvr::Properties& props(Unit* unit) { return *unit; }

}  // namespace

std::optional<std::int32_t> get_int(const Unit* unit, std::int32_t number) {
    std::uint32_t value = 0;
    if (!props(unit).get(number, value)) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void set_int(Unit* unit, std::int32_t number, std::int32_t value) {
    props(unit).set(number, static_cast<std::uint32_t>(value));
}

void reset(Unit* unit, std::int32_t number) { props(unit).clear(number); }

bool has(const Unit* unit, std::int32_t number) {
    std::uint32_t value = 0;
    return props(unit).get(number, value);
}

Unit* get_unit(const Unit* unit, std::int32_t number) {
    std::uint32_t value = 0;
    if (!props(unit).get(number, value)) return nullptr;
    const auto& units = link_handles().units;
    return value < units.size() ? units[value] : nullptr;
}

void set_unit(Unit* unit, std::int32_t number, Unit* value) {
    props(unit).set(number, value != nullptr ? link_handle(value) : 0u);
}

std::uint32_t link_handle(Unit* unit) {
    LinkHandles& table = link_handles();
    if (auto it = table.handles.find(unit); it != table.handles.end()) return it->second;
    std::uint32_t handle;
    if (!table.free.empty()) {
        handle = table.free.back();
        table.free.pop_back();
        table.units[handle] = unit;
    } else {
        handle = static_cast<std::uint32_t>(table.units.size());
        table.units.push_back(unit);
    }
    table.handles.emplace(unit, handle);
    return handle;
}

void release_link_handle(Unit* unit) {
    LinkHandles& table = link_handles();
    auto it = table.handles.find(unit);
    if (it == table.handles.end()) return;
    table.units[it->second] = nullptr;
    table.free.push_back(it->second);
    table.handles.erase(it);
}

std::size_t live_link_handles() { return link_handles().handles.size(); }

}  // namespace unit_properties
