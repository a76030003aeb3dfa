// Helpers of the XML tests: a text picture of a tree and parsing from text.
#pragma once

#include <string>
#include <string_view>

#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr::test {

// One line a node: indentation, kind, name, line, parameters, text.
inline void dump_node(const XMLNode& node, std::string& out, int depth = 0) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += std::to_string(node.kind()) + " " + node.name() + " @" + std::to_string(node.line());
    for (const auto& [name, value] : node.parameters()) out += " " + name.text() + "=[" + value + "]";
    if (!node.text().empty()) out += " text=[" + node.text() + "]";
    if (!node.macro().empty()) out += " macro=[" + node.macro().signature + "]";
    out += "\n";
    for (const XMLNode* child : node.children()) dump_node(*child, out, depth + 1);
}

inline std::string dump(const XMLNode& node) {
    std::string out;
    dump_node(node, out);
    return out;
}

// The message of the error that parsing the text raises; empty when none.
inline std::string parse_error(std::string_view text) {
    XMLParser document;
    try {
        document.parse_memory(text);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace kvr::test
