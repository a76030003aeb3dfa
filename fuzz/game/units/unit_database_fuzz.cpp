// Any bytes as the one unit definition file of the units folder, read by the
// unit database through the virtual file system: once without stats-block
// templates and once with a fixed template file, through which the units'
// `stats` elements declare their blocks. Each database either files what it
// reads or raises the XML reader's error; every filed record is then walked,
// and with templates every block it declares is made. Nothing crashes or
// leaks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "online/stats_block_declarations.h"
#include "utility/files/Archive.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr const char* units_folder = "\\data\\units\\";
constexpr std::string_view unit_file = "u_input.xml";
constexpr const char* templates_folder = "\\data\\stats";
constexpr std::string_view templates_file = "sb_fixed.xml";

// Blocks of every value kind, for the declarations to copy and override.
constexpr std::string_view templates_text = R"(<templates>
  <block name="soldier"><var name="hp" type="number" default="100"/><var name="alias" type="string" default="x"/>
    <var name="alive" type="boolean" default="true"/><var name="gear" type="list"/><var name="at" type="vector"/>
    <var name="bag" type="map"/><var name="holder" type="object"/></block>
  <block name="tank"><var name="armour" type="number" default="9"/></block>
</templates>)";

// The units folder holds the one input file; the stats folder the fixed
// templates; no folder holds folders.
struct UnitFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override {
        return path.ends_with(unit_file) || path.ends_with(templates_file);
    }
    Archive open(const std::string& path, const std::string& mode) override {
        if (!path.ends_with(templates_file) || mode != "r") return InputFileSystem::open(path, mode);
        return Archive(path, new kvr::ConstMemoryDataStore(templates_text.data(), templates_text.size()), 0,
                       static_cast<std::int64_t>(templates_text.size()), false);
    }
    void list(std::vector<std::string>& names, const std::string& folder, const std::string&,
              bool directories) override {
        if (directories) return;
        names.emplace_back(folder.find("stats") != std::string::npos ? templates_file : unit_file);
    }
};

const kvr::StatsBlockDatabase& templates() {
    static const kvr::StatsBlockDatabase* const database = new kvr::StatsBlockDatabase(templates_folder);
    return *database;
}

}  // namespace

namespace fuzz::unit_database {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    mounted<UnitFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    {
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
    }
    if (!templates().has_template(kvr::script::idstring("soldier"))) __builtin_trap();
    UnitDatabase database(&templates());
    try {
        database.load(units_folder);
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    for (const auto& [name, record] : database.units()) {
        const kvr::StatsBlockDeclarations* declarations = record->stats();
        if (declarations == nullptr) __builtin_trap();
        const std::vector<std::unique_ptr<kvr::StatsBlock>> blocks = declarations->make_blocks();
        if (blocks.size() != declarations->declarations().size()) __builtin_trap();
        for (const kvr::script::idstring declared : declarations->declared_names()) {
            std::unique_ptr<kvr::StatsBlock> block = record->make_statsblock(declared);
            if (block == nullptr) __builtin_trap();
            for (std::int32_t i = 0; i < block->value_count(); ++i) (void)block->get_value(i);
        }
    }
    return 0;
}

}  // namespace fuzz::unit_database
