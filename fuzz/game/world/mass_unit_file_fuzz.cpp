// Any bytes as a mass-unit file: its records place instances of a pooled
// type (others place nothing without a world), or the read ends with the
// archive's range error, which names the file. An instance that is not
// finite is never placed. Nothing crashes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "application/start_up.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "utility/files/Archive.h"
#include "xml/xml_parser.h"

namespace fuzz::mass_unit_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::game_world>();
    MassUnitManager manager;
    kvr::XMLParser document;
    if (!document.parse_memory(R"(<mass><spawn in="10" out="20" method="pool"/></mass>)")) std::abort();
    manager.register_type(kvr::script::idstring("rock"), document.root);
    Archive archive("fuzz.mass", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size),
                    false);
    try {
        manager.load_from(archive, {1, 2, 3});
    } catch (const std::range_error& error) {
        if (std::string(error.what()).find("fuzz.mass") == std::string::npos) std::abort();
    }
    // Nothing that is not finite is placed.
    for (const auto& [p, q] : manager.instances(kvr::script::idstring("rock"))) {
        for (const float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w}) {
            if (!std::isfinite(v)) std::abort();
        }
    }
    return 0;
}

}  // namespace fuzz::mass_unit_file
