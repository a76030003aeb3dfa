// Reading a component's own XML formats (the render core's, docs/; scene
// and world files): the document, required names and bounded whole numbers,
// each failure raised as that component's error, "[<component>] <text>",
// with the element's file and line where an element is at fault.
//
// Stateless; any thread that owns the documents.
#pragma once

#include <cstdint>
#include <string>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;
class XMLParser;

class XMLFileReader {
public:
    explicit constexpr XMLFileReader(const char* component) : component_(component) {}

    // Throws kvr::ErrorWithCStack "[<component>] <text>".
    [[noreturn]] void fail(const std::string& text) const;
    // Loads the file through the virtual file system, or fails with
    // "Cannot read <what><file>" (and the parser's reason when it gave one).
    void load(XMLParser& parser, const std::string& file, const std::string& what) const;
    // Loads the file; false, instead of an error, when it cannot be read,
    // with the reason in `reason` when given (no_such_file, or the parser's
    // message with the file and line).
    static bool try_load(XMLParser& parser, const std::string& file, std::string* reason = nullptr);
    static constexpr const char* no_such_file = "no such file";
    // The name of the file's root element, from its first kilobyte (empty
    // when there is none there, or the file does not open): enough to tell
    // a file of one format from others that share its folder.
    static std::string root_element_name(const std::string& file);
    // Fails unless the root element has the tag.
    void expect_root(const XMLNode& root, script::idstring tag, const std::string& file,
                     const char* what) const;

    // The non-empty "name" attribute, or "<line>: <what> without a name" (with
    // an attribute written near "name", and its value, when there is one).
    script::idstring required_name(const XMLNode& element, const char* what) const;
    // The attribute as a whole decimal number from low to high; `fallback`
    // when it is absent and not required.
    std::int32_t number(const XMLNode& element, script::idstring attribute, std::int32_t low,
                        std::int32_t high, std::int32_t fallback, bool required) const;

private:
    const char* component_;
};

}  // namespace kvr
