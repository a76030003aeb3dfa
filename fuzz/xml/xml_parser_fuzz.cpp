// Any bytes, loaded as a data file through the virtual file system, parse
// or raise the XML reader's own error; once as they are and once inside a
// root that defines macros, so that invocations get expanded. ASCII text
// reads alike in place and in UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/files/file_stamp.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

// One file held in memory; everything else is absent.
struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == "fuzz.xml"; }
};

MemoryFileSystem& memory_files() { return fuzz::mounted<MemoryFileSystem>(); }

bool is_reader_error(std::string_view message) {
    for (const std::string_view prefix :
         {"fuzz.xml (", "Archive fuzz.xml", "Error in archive fuzz.xml", "[Expression] "}) {
        if (message.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

// What the load gave: its answer or error, and the tree as its cache holds
// it (without the record of the text's size and time).
std::string load(const std::string& bytes) {
    memory_files().bytes = bytes;
    kvr::XMLParser document;
    std::string outcome;
    try {
        outcome = document.load_file("fuzz.xml") ? "parsed" : "failed";
    } catch (const kvr::ErrorWithCStack& error) {
        if (!is_reader_error(error.what())) std::abort();
        outcome = error.what();
    }
    Archive cache("fuzz.xml.bin", new kvr::MemoryDataStore, 0, 0, true);
    document.write_cache(cache);
    std::string records(static_cast<std::size_t>(cache.size()), '\0');
    cache.set_position(0, 0);
    cache.checked_read(records.data(), static_cast<std::uint32_t>(records.size()));
    return outcome + "\n" + records.substr(4 + kvr::file_stamp_bytes);
}

// Plain ASCII is read from its bytes in place; the same text in UTF-16 is
// decoded a character at a time. Both must read alike. Limits that grow
// with the input's bytes (macro work, include work) may tell them apart.
void compare_with_utf16(const std::string& input) {
    if (input.size() < 4) return;
    for (const char c : input) {
        if (c <= 0) return;
    }
    std::string utf16("\xFF\xFE");
    for (const char c : input) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    const std::string direct = load(input);
    const std::string decoded = load(utf16);
    if (direct == decoded) return;
    for (const std::string& outcome : {direct, decoded}) {
        if (outcome.find("Macro expansion") != std::string::npos ||
            outcome.find("Includes expand") != std::string::npos)
            return;
    }
    std::abort();
}

}  // namespace

namespace fuzz::xml_parser {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    load(input);
    compare_with_utf16(input);
    load(
        "<r><xdefine name='m(a, b)' value='[$a|$b]'/><xdefine name='e' expression='2 * pi'/>"
        "<xdefine name='t'><t v=\"@e\">&amp;@m(1,2)</t></xdefine>" +
        input + "</r>");
    return 0;
}

}  // namespace fuzz::xml_parser
