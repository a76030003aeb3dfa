// Any bytes as a unit definition's "mass" element: the manager files the
// type under one of its kinds, places instances of it and runs frames
// around a viewer (no world: no unit is made). Nothing crashes, whatever
// the distances (negative, infinite, not numbers).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "application/start_up.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "xml/xml_parser.h"

namespace fuzz::mass_element {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::game_world>();
    kvr::XMLParser document;
    try {
        if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    MassUnitManager manager;
    const kvr::script::idstring type("fuzzed");
    manager.register_type(type, document.root);
    for (const float x : {0.0f, 150.0f, 5000.0f, 1e9f}) manager.spawn_unit(type, {x, 0, 0}, kvr::GQuat{}, {});
    kvr::Matrix4 at;
    for (const float x : {0.0f, 3000.0f, 1e9f}) {
        at.m[3][0] = x;
        manager.collect_viewer({at, {}});
        manager.collect_viewer({at, {}});
        manager.update(1.0f / 30.0f);
    }
    (void)manager.instances(type);
    manager.delete_units(type);
    return 0;
}

}  // namespace fuzz::mass_element
