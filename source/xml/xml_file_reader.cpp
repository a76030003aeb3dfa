#include "xml/xml_file_reader.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string_view>
#include <utility>

#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {

namespace {

const script::idstring attribute_name("name");

}  // namespace

void XMLFileReader::fail(const std::string& text) const {
    throw ErrorWithCStack("[" + std::string(component_) + "] " + text);
}

void XMLFileReader::load(XMLParser& parser, const std::string& file, const std::string& what) const {
    bool read = false;
    try {
        read = parser.load_file(file);
    } catch (const std::exception& error) {
        fail("Cannot read " + what + file + ": " + error_text(error));
    }
    if (!read) fail("Cannot read " + what + file);
}

bool XMLFileReader::try_load(XMLParser& parser, const std::string& file, std::string* reason) {
    // Raised, a parse error keeps its words, file and line.
    const ScopedFlagRestore restore(xml_rethrow_enabled(), &set_xml_rethrow);
    set_xml_rethrow(true);
    std::string why;
    try {
        if (parser.load_file(file)) return true;
        const bool there = VirtualFileSystem::exists() && VirtualFileSystem::instance().exists(file);
        why = there ? "not readable or not XML" : no_such_file;
    } catch (const std::exception& error) {
        why = error_text(error);
    }
    if (reason != nullptr) *reason = std::move(why);
    return false;
}

std::string XMLFileReader::root_element_name(const std::string& file) {
    Archive archive = VirtualFileSystem::open_file(file, "r");
    if (archive.store() == nullptr) return {};
    char head[1024];
    const auto count = static_cast<std::size_t>(archive.checked_read(
        head, static_cast<std::uint32_t>(std::min<std::int64_t>(archive.size(), sizeof head))));
    const std::string_view text(head, count);
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 >= text.size() || text[at + 1] == '?' || text[at + 1] == '!') continue;
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != '>' && text[end] != '/' &&
               static_cast<unsigned char>(text[end]) > ' ')
            ++end;
        return std::string(text.substr(at + 1, end - at - 1));
    }
    return {};
}

void XMLFileReader::expect_root(const XMLNode& root, script::idstring tag, const std::string& file,
                                const char* what) const {
    if (root.name_id() != tag) fail(file + " is not a " + what + " file");
}

script::idstring XMLFileReader::required_name(const XMLNode& element, const char* what) const {
    const std::string* value = element.find_parameter(attribute_name, nullptr);
    if (value == nullptr || value->empty()) {
        // A misspelt "name" is the likely cause: say the word written.
        std::string near;
        for (const auto& [parameter, text] : element.parameters()) {
            if (value == nullptr && !nearest_name(parameter.text(), {"name"}).empty()) {
                near = " (" + parameter.text() + "=\"" + text + "\": did you mean name?)";
                break;
            }
        }
        fail(element.location_text() + ": " + what + " without a name" + near);
    }
    return script::idstring(*value);
}

std::int32_t XMLFileReader::number(const XMLNode& element, script::idstring attribute, std::int32_t low,
                                   std::int32_t high, std::int32_t fallback, bool required) const {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) {
        if (required) fail(element.location_text() + ": " + attribute.text() + " is missing");
        return fallback;
    }
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || text->empty() || value < low || value > high)
        fail(element.location_text() + ": " + attribute.text() + " \"" + *text + "\" is not a number from " +
             std::to_string(low) + " to " + std::to_string(high));
    return static_cast<std::int32_t>(value);
}

}  // namespace kvr
