#include "online/stats_block_database.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/interned_name.h"
#include "utility/files/Archive.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/ascii.h"
#include "utility/text/number_reader.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;

[[noreturn]] void fail(const std::string& text) { throw ErrorWithCStack("[StatsBlockDatabase] " + text); }

// Bad data in a template is skipped, never fatal: one broken file must not
// stop the start-up. The line says what was skipped and where.
void warn_at(const XMLNode& node, const std::string& text) {
    std::fprintf(stderr, "[StatsBlockDatabase] %s: %s\n", node.location_text().c_str(), text.c_str());
}

// Whether the file's first bytes hold a <block> element: enough to tell a
// file of templates from other files of the folder.
bool holds_blocks(const std::string& path) {
    Archive file = VirtualFileSystem::open_file(path, "r");
    if (file.store() == nullptr) return false;
    char head[4096];
    const auto count = static_cast<std::size_t>(file.checked_read(
        head, static_cast<std::uint32_t>(std::min<std::int64_t>(file.size(), sizeof head))));
    const std::string_view text(head, count);
    for (std::size_t at = text.find("<block"); at != std::string_view::npos;
         at = text.find("<block", at + 1)) {
        const std::size_t end = at + 6;
        if (end < text.size() &&
            (text[end] == '>' || text[end] == '/' || static_cast<unsigned char>(text[end]) <= ' '))
            return true;
    }
    return false;
}

// The kind named by the lower-cased type word, or -1.
std::int32_t kind_of_word(const std::string& word) {
    static constexpr std::string_view words[StatsBlock::kind_count] = {"number", "string", "boolean", "object",
                                                                       "list",   "vector", "map"};
    for (std::int32_t kind = 0; kind < StatsBlock::kind_count; ++kind) {
        if (word == words[kind]) return kind;
    }
    return -1;
}

// Reads the `default` of the value at `index` into the block: a number when
// the text is wholly a finite one (else 0), a boolean true only for "true"
// in any letter case. A text that is not wholly of the kind is noted.
void read_default(const XMLNode& var, StatsBlock& block, std::int32_t index, const std::string& text) {
    const auto not_a = [&](const char* kind) {
        warn_at(var, "default \"" + text + "\" of value " + block.name_at(index).text() + " in template " +
                         block.name().text() + " is not a " + kind);
    };
    switch (block.value_type_at(index)) {
    case StatsBlock::kind_number: {
        const NumberReading<float> number = read_float_number(text);
        if (!number) not_a("finite number");
        block.set_number_at(index, number ? number.value : 0.0f);
        break;
    }
    case StatsBlock::kind_string:
        block.set_string_at(index, text);
        break;
    case StatsBlock::kind_boolean: {
        const std::string word = ascii_lower(text);
        if (word != "true" && word != "false") not_a("boolean");
        block.set_bool_at(index, word == "true");
        break;
    }
    default:
        break;
    }
}

// One `block` element as a locked template; null without a name or with a
// value of an unknown type.
std::unique_ptr<StatsBlock> parse_block(const XMLNode& element) {
    idstring name;
    if (!element.read_id(name, interned<"name">())) {
        element.mark_tree_read();
        warn_at(element, "a <block> without a name is not read");
        return nullptr;
    }
    auto block = std::make_unique<StatsBlock>();
    block->set_name(name);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& var = **it;
        if (var.name_id() != interned<"var">()) continue;
        idstring value_name;
        std::string type;
        // Said once here rather than each of its attributes as not read.
        if (!var.read_id(value_name, interned<"name">())) {
            var.mark_tree_read();
            warn_at(var,
                    "a <var> without a name is not read; template " + name.text() + " has no such value");
            continue;
        }
        if (!var.read_string(type, interned<"type">())) {
            var.mark_tree_read();
            warn_at(
                var,
                "value " + value_name.text() + " of template " + name.text() +
                    " has no type (number, string, boolean, object, list, vector or map); it is not read");
            continue;
        }
        const std::int32_t kind = kind_of_word(ascii_lower(type));
        if (kind < 0) {
            warn_at(var, "unknown type \"" + type + "\" of value " + value_name.text() + "; template " +
                             name.text() + " is skipped");
            element.mark_tree_read();
            return nullptr;
        }
        // Two values of one name could not both be found by it. (find_value
        // sees no names of an unlocked block of six or more.)
        bool repeated = false;
        for (std::int32_t i = 0; i < block->value_count() && !repeated; ++i) repeated = block->name_at(i) == value_name;
        if (repeated) {
            warn_at(var, "value " + value_name.text() + " is declared twice in template " + name.text() +
                             "; the second is skipped");
            continue;
        }
        const std::int32_t index = block->add_value(value_name, kind);
        std::string text;
        if (var.read_string(text, interned<"default">())) read_default(var, *block, index, text);
    }
    block->register_members();
    return block;
}

}  // namespace

std::vector<std::unique_ptr<StatsBlock>> parse_stats_block_templates(const XMLNode& root) {
    std::vector<std::unique_ptr<StatsBlock>> blocks;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        if ((*it)->name_id() != interned<"block">()) continue;
        if (std::unique_ptr<StatsBlock> block = parse_block(**it)) blocks.push_back(std::move(block));
    }
    return blocks;
}

StatsBlockDatabase::StatsBlockDatabase(const std::string& folder) { read_folder(folder, 0); }

StatsBlockDatabase::~StatsBlockDatabase() = default;

StatsBlockDatabase& StatsBlockDatabase::instance() {
    StatsBlockDatabase* const database = Singleton::instance();
    if (database == nullptr) {
        // Asking before the application made it is a programming error.
        std::fputs("[StatsBlockDatabase] No stats-block database exists\n", stderr);
        std::abort();
    }
    return *database;
}

const StatsBlock& StatsBlockDatabase::get_template(idstring name) const {
    const auto found = templates_.find(name);
    return found == templates_.end() ? empty_block_ : *found->second;
}

void StatsBlockDatabase::read_folder(const std::string& folder, int depth) {
    if (depth > max_folder_depth) fail("Folders nest too deep at " + folder);
    std::vector<std::string> files;
    VirtualFileSystem::list_files(files, folder, file_pattern, false);
    for (const std::string& file : files) {
        XMLParser document;
        // A file that does not read spoils only its own templates.
        if (std::string reason; !XMLFileReader::try_load(document, join_path(folder, file), &reason)) {
            std::fprintf(stderr, "[StatsBlockDatabase] Cannot read %s: %s; its templates are not read\n",
                         join_path(folder, file).c_str(), reason.c_str());
            continue;
        }
        const XMLReadCheck check("StatsBlockDatabase");
        // The first template of a name stays; another is said where written.
        const XMLNode& root = document.root;
        for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
            if ((*it)->name_id() != interned<"block">()) continue;
            std::unique_ptr<StatsBlock> block = parse_block(**it);
            if (block == nullptr) continue;
            const idstring name = block->name();
            if (templates_.try_emplace(name, std::move(block)).second) {
                template_places_[name] = (*it)->location_text();
            } else {
                warn_at(**it, "template " + name.text() + " is declared again; the first, in " +
                                  template_places_[name] + ", is kept");
            }
        }
        check.report(document.root);
    }
    // Templates in a file of another name are never read: said, since the
    // blocks then "do not exist" far from the reason.
    std::vector<std::string> others;
    VirtualFileSystem::list_files(others, folder, "*.xml", false);
    for (const std::string& file : others) {
        if (ascii_lower(file).starts_with("sb_") || !holds_blocks(join_path(folder, file))) continue;
        std::fprintf(
            stderr,
            "[StatsBlockDatabase] %s holds stats-block templates but is not read: only files named sb_*.xml "
            "are (rename it sb_%s)\n",
            join_path(folder, file).c_str(), file.c_str());
    }
    std::vector<std::string> folders;
    VirtualFileSystem::list_files(folders, folder, "*.*", true);
    for (const std::string& name : folders) read_folder(join_path(folder, name), depth + 1);
}

}  // namespace kvr
