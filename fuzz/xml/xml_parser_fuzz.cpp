// Any bytes, loaded as a data file through the virtual file system, parse
// or raise the XML reader's own error; once as they are and once inside a
// root that defines macros, so that invocations get expanded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

void load(const std::string& bytes) {
    memory_files().bytes = bytes;
    kvr::XMLParser document;
    try {
        document.load_file("fuzz.xml");
    } catch (const kvr::ErrorWithCStack& error) {
        if (!is_reader_error(error.what())) std::abort();
    }
}

}  // namespace

namespace fuzz::xml_parser {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    load(input);
    load(
        "<r><xdefine name='m(a, b)' value='[$a|$b]'/><xdefine name='e' expression='2 * pi'/>"
        "<xdefine name='t'><t v=\"@e\">&amp;@m(1,2)</t></xdefine>" +
        input + "</r>");
    return 0;
}

}  // namespace fuzz::xml_parser
