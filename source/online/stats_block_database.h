// The stats-block template database: one locked template block per name,
// read once at start-up; whoever needs a block copies a template.
//
// Templates are the "sb_*.xml" files of the template folder and of every
// folder below it, read through the global virtual file system: the files
// of a folder (in the listing's order) before its subfolders, so that a name
// read earlier wins over the same name read later. In a file, each `block`
// child of the root (whose name is not examined) with a `name` is a
// template; its `var` children with a `name` and a `type` are its values in
// document order, and an optional `default` gives the initial datum:
//
//     <templates>
//       <block name="soldier">
//         <var name="hp" type="number" default="100"/>
//         <var name="callsign" type="string" default="alpha"/>
//         <var name="alive" type="boolean" default="true"/>
//         <var name="inventory" type="list"/>
//       </block>
//     </templates>
//
// Types: "number", "string", "boolean", "object", "list", "vector", "map"
// in any letter case. A number default is read as the C "%f" conversion
// reads it (0 when nothing converts), a boolean default is true only for
// "true" in any letter case; the other kinds ignore it. Other elements, and
// `block` or `var` elements missing a required attribute, are skipped.
//
// Bad data never stops the reading; it is skipped with one line on stderr
// ("[StatsBlockDatabase] <file>(<line>): ..."): a `var` of an unknown type
// drops its whole template, a `var` that repeats a value name is dropped,
// and a default that is not wholly of its kind is noted (its value is
// still read as above).
//
// Failures: the constructor throws kvr::ErrorWithCStack
// "[StatsBlockDatabase] Folders nest too deep at <folder>" for folders more
// than max_folder_depth below the template folder (a link that leads back
// up). Errors of listing folders and loading files pass through unchanged.
//
// The application makes the one database early in its start-up and destroys
// it at shutdown; a second live one, or asking for the instance when none
// exists, ends the process. Main thread only; read-only after construction.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "online/stats_block.h"
#include "utility/objects/singleton.h"

namespace kvr {

class XMLNode;

// The templates of one file's root, in document order, each locked and
// named with its template name. Bad data is skipped as the database skips
// it, naming the elements' own source file and line.
std::vector<std::unique_ptr<StatsBlock>> parse_stats_block_templates(const XMLNode& root);

class StatsBlockDatabase : public Singleton<StatsBlockDatabase> {
public:
    // The template folder unless the context file names another.
    static constexpr const char* default_folder = "\\data\\sb_templates";
    static constexpr const char* file_pattern = "sb_*.xml";
    static constexpr int max_folder_depth = 16;

    // Reads every template under the folder (see above).
    explicit StatsBlockDatabase(const std::string& folder);
    ~StatsBlockDatabase();

    static StatsBlockDatabase& instance();

    bool has_template(script::idstring name) const { return templates_.count(name) != 0; }
    // The template of that name, or the empty block (no values, empty name,
    // unlocked, so copies have no script members). Copy it; never change it.
    const StatsBlock& get_template(script::idstring name) const;
    std::size_t template_count() const { return templates_.size(); }
    // The names has_template finds, for messages.
    std::vector<std::string_view> template_names() const {
        std::vector<std::string_view> names;
        for (const auto& [name, block] : templates_) names.push_back(name.text());
        return names;
    }

private:
    void read_folder(const std::string& folder, int depth);

    // Declared first, so it goes after the templates.
    StatsBlock empty_block_;
    std::map<script::idstring, std::unique_ptr<StatsBlock>> templates_;
    // Where each template was declared, "<file>(<line>)".
    std::map<script::idstring, std::string> template_places_;
};

}  // namespace kvr
