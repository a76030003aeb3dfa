// Any bytes, loaded as a data file through the virtual file system, parse
// or raise the XML reader's own error; once as they are and once inside a
// root that defines macros, so that invocations get expanded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "utility/error.h"
#include "utility/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace {

// One file held in memory; everything else is absent.
class MemoryFileSystem : public kvr::FileSystem {
public:
    std::string name;
    std::string bytes;

    bool exists(const std::string& path) override { return path == name; }
    std::string locate(const std::string& path, std::uint64_t*, std::int64_t*) override { return path; }
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode) override {
        if (path != name || mode != "r") return Archive();
        return Archive(path, new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                       static_cast<std::int64_t>(bytes.size()), false);
    }
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, const std::string&, bool) override {}
    std::uint64_t modification_time(const std::string&) override { return 0; }
};

MemoryFileSystem& memory_files() {
    static MemoryFileSystem* const files = [] {
        auto* virtual_files = new kvr::VirtualFileSystem;
        auto* memory = new MemoryFileSystem;
        memory->name = "fuzz.xml";
        virtual_files->mount("/", memory, true);
        return memory;
    }();
    return *files;
}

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    load(input);
    load(
        "<r><xdefine name='m(a, b)' value='[$a|$b]'/><xdefine name='e' expression='2 * pi'/>"
        "<xdefine name='t'><t v=\"@e\">&amp;@m(1,2)</t></xdefine>" +
        input + "</r>");
    return 0;
}
