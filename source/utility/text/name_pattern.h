// Selecting the entries of a name-keyed table by name: "prefix*" (a
// trailing '*') selects every entry whose name starts with the prefix, in
// the table's key order (ascending idstring id: the order the names were
// interned, not alphabetical); "*" selects every entry; any other name,
// the empty one and names with a '*' elsewhere included, selects the entry
// of exactly that name, if there is one. The level and scene-model loaders,
// the world and the physics set-up select objects this way.
#pragma once

#include <string_view>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

// Appends the selected values to out.
template <class Table, class Value>
void collect_by_name_pattern(const Table& table, script::idstring name, std::vector<Value>& out) {
    const std::string_view text = name.text();
    if (!text.empty() && text.back() == '*') {
        const std::string_view prefix = text.substr(0, text.size() - 1);
        for (const auto& [key, value] : table) {
            if (std::string_view(key.text()).starts_with(prefix)) out.push_back(value);
        }
    } else if (const auto found = table.find(name); found != table.end()) {
        out.push_back(found->second);
    }
}

}  // namespace kvr
