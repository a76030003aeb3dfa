// Any bytes as a stats-block template file, read by the template database
// through the virtual file system (once in the template folder and once in a
// folder below it), then the templates it holds copied, compared and
// written, and the file's `stats` elements read as a unit type's
// declarations and made into blocks. The readers either take the data or
// raise their component's error; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "online/stats_block_database.h"
#include "online/stats_block_declarations.h"
#include "script/libraries/script_map.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

using kvr::script::idstring;

constexpr const char* top_file = "templates\\sb_fuzz.xml";
constexpr const char* nested_file = "templates\\deeper\\sb_more.xml";

// The template folder with one file, and one subfolder with the same bytes
// under another name.
struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == top_file || path == nested_file; }
    void list(std::vector<std::string>& names, const std::string& directory, const std::string&,
              bool directories) override {
        if (directory == "templates") names.push_back(directories ? "deeper" : "sb_fuzz.xml");
        if (directory == "templates\\deeper" && !directories) names.push_back("sb_more.xml");
    }
};

MemoryFileSystem& memory_files() { return fuzz::mounted<MemoryFileSystem>(); }

// Copies, compares and writes a template the ways units and scripts do.
void use_template(const kvr::StatsBlock& source) {
    kvr::StatsBlock copy(source);
    copy.compare(source);
    std::unique_ptr<kvr::script::ScriptMap> values(copy.get_values_as_map());
    copy.set_values_from_map(*values);
    for (std::int32_t i = 0; i < copy.value_count(); ++i) {
        // Containers refuse both; the other kinds take one or both.
        try {
            copy.set_value_from_script(i, kvr::script::ScriptValue::from_number(1.0f));
        } catch (const kvr::script::TSError&) {
        }
        try {
            copy.set_string_at(i, "1");
        } catch (const kvr::script::TSError&) {
        }
        copy.find_value(copy.name_at(i));
    }
    kvr::StatsBlock other;
    other.copy_from(copy);
    other.assign(source);
}

}  // namespace

namespace fuzz::stats_block_templates {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    memory_files().bytes.assign(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<kvr::StatsBlockDatabase> database;
    try {
        database = std::make_unique<kvr::StatsBlockDatabase>("\\templates");
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }

    kvr::XMLParser document;
    try {
        if (!document.parse_memory(memory_files().bytes)) return 0;
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    kvr::StatsBlockDeclarations declarations(*database, idstring("fuzz_unit"));
    const kvr::XMLNode& root = document.root;
    for (auto it = root.children_begin(kvr::XMLNode::element); it != root.children_end(); ++it) {
        const kvr::XMLNode& element = **it;
        if (element.name() == "block") {
            use_template(database->get_template(idstring(element.parameter("name"))));
        } else if (element.name() == "stats") {
            try {
                declarations.read_stats_element(element);
            } catch (const kvr::ErrorWithCStack&) {
            }
        }
    }
    for (const auto& block : declarations.make_blocks()) use_template(*block);
    return 0;
}

}  // namespace fuzz::stats_block_templates
