// The mass-unit file: the instances of the pooled types, placed again by
// load. Little-endian, no padding: magic 0xABCDEF00 and version 2, then
// type records to the end of the file, each the zero-terminated type name,
// a uint32 count and count records of position (3 floats) and rotation (4
// floats, x y z w). A file without the header holds type records only.
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "game/world/mass_units/mass_unit_manager.h"
#include "game/world/world.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_manager.h"
#include "script/member_conversion.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace {

constexpr std::uint32_t magic = 0xABCDEF00u;
constexpr std::uint32_t version = 2;

void write_floats(Archive& archive, std::initializer_list<float> values) {
    for (const float value : values) kvr::write_value(archive, value);
}

std::string read_name(Archive& archive) {
    std::string name;
    for (char c = kvr::read_value<char>(archive); c != '\0'; c = kvr::read_value<char>(archive)) name.push_back(c);
    return name;
}

}  // namespace

void MassUnitManager::save(const std::string& path) const {
    const auto write = [this](Archive& archive) {
        kvr::write_value(archive, magic);
        kvr::write_value(archive, version);
        for (const idstring type : pooled_types_with_instances()) {
            const std::string& name = type.text();
            archive.checked_write(name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
            const kvr::mass_units::Placements placements = instances(type);
            kvr::write_value(archive, static_cast<std::uint32_t>(placements.size()));
            for (const auto& [p, q] : placements) write_floats(archive, {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
    };
    std::string failure;
    if (!kvr::write_file_whole(path, write, failure))
        throw kvr::ErrorWithCStack("[MassUnitManager] Cannot open '" + path + "' for writing: " + failure);
}

void MassUnitManager::load(const kvr::script::ArgumentList& arguments) {
    if (arguments.empty()) throw kvr::ErrorWithCStack("[MassUnitManager] load needs a file name");
    const std::string path = arguments[0].to_id().text();
    const kvr::Vector3 offset =
        arguments.size() > 1 ? kvr::script::detail::Param<kvr::Vector3>::get(arguments[1]) : kvr::Vector3{};
    Archive archive = kvr::VirtualFileSystem::open_file(path, "r");
    if (archive.store() == nullptr) throw kvr::ErrorWithCStack("[MassUnitManager] Cannot open '" + path + "'");
    load_from(archive, offset);
}

void MassUnitManager::load_from(Archive& archive, const kvr::Vector3& offset) {
    if (archive.size() >= 8 && kvr::read_value<std::uint32_t>(archive) == magic) {
        kvr::read_value<std::uint32_t>(archive);  // any version reads alike
    } else {
        archive.set_position(0, 0);
    }
    World* const world = World::instance();
    UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
    while (archive.position() != archive.size()) {
        const idstring type(read_name(archive));
        acquire_type_resources(type);
        if (units != nullptr) units->factory().preload_unit(type, true);
        const auto count = kvr::read_value<std::uint32_t>(archive);
        for (std::uint32_t i = 0; i < count; ++i) {
            float v[7];
            kvr::read_bytes(archive, v, sizeof v);
            const kvr::Vector3 position = kvr::Vector3{v[0], v[1], v[2]} + offset;
            // A non-finite instance would be placed and saved again; the
            // squared length also catches components that overflow it.
            const float turn = v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6];
            if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
                !std::isfinite(turn))
                throw std::range_error("[MassUnitManager] Instance " + std::to_string(i) + " of " +
                                       type.text() + " in " + archive.name() +
                                       " holds a position or rotation that is not finite");
            spawn_unit(type, position, kvr::GQuat{v[3], v[4], v[5], v[6]}, {});
        }
    }
}
