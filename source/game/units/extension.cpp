#include "game/units/extension.h"

#include <cstdio>

#include "xml/xml_node.h"

namespace kvr {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

void report_extension_problem(const char* kind, const XMLNode& node, const std::string& text) {
    // The texts end with their own line feed.
    std::fprintf(stderr, "[UnitExtension] %s: %s: %s", node.location_text().c_str(), kind, text.c_str());
}

}  // namespace

void UE_Description::warning_in_xml(const XMLNode& node, const std::string& text) {
    report_extension_problem("warning", node, text);
}

void UE_Description::error_in_xml(const XMLNode& node, const std::string& text) {
    report_extension_problem("error", node, text);
}

bool UE_Description::is_valid_name(idstring name) {
    const std::string& text = name.text();
    if (text.empty() || !is_letter(text[0])) return false;
    for (const char c : text) {
        if (!is_letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

}  // namespace kvr
