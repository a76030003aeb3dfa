// Any bytes as the one unit definition file of the units folder, read by the
// unit database through the virtual file system. The database either files
// what it reads or raises the XML reader's error; every filed record is then
// walked. Nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/units/unit_database.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr const char* units_folder = "\\data\\units\\";
constexpr std::string_view unit_file = "u_input.xml";

// Every folder holds the one file and no folders.
struct UnitFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path.ends_with(unit_file); }
    void list(std::vector<std::string>& names, const std::string&, const std::string&,
              bool directories) override {
        if (!directories) names.emplace_back(unit_file);
    }
};

}  // namespace

namespace fuzz::unit_database {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    mounted<UnitFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    UnitDatabase database;
    try {
        database.load(units_folder);
    } catch (const kvr::ErrorWithCStack&) {
    }
    for (const auto& [name, record] : database.units()) {
        // Filed under its own name, without stats templates no blocks.
        if (database.get_unit_data(name) != record.get() || record->name() != name) __builtin_trap();
        if (record->statsblock(name) != nullptr || !record->script_data().read_only()) __builtin_trap();
    }
    return 0;
}

}  // namespace fuzz::unit_database
