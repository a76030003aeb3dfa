// Any bytes read as an XML binary cache either fail to read or give a tree;
// a tree that was read writes a cache that reads back and writes the same
// bytes again. Allocation stays within a multiple of the input's size: run
// with -malloc_limit_mb to hold it to that.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utility/files/Archive.h"
#include "xml/xml_parser.h"

namespace {

std::string write(const kvr::XMLParser& document) {
    Archive archive("fuzz.xml.bin", new kvr::MemoryDataStore, 0, 0, true);
    document.write_cache(archive);
    std::string bytes(static_cast<std::size_t>(archive.size()), '\0');
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

bool read(kvr::XMLParser& document, const void* data, std::size_t size) {
    Archive archive("fuzz.xml.bin", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size),
                    false);
    document.set_file_name("fuzz.xml");
    return document.read_cache(archive);
}

}  // namespace

namespace fuzz::xml_cache {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_rethrow(false);
    kvr::XMLParser document;
    if (!read(document, data, size)) return 0;
    const std::string first = write(document);
    kvr::XMLParser again;
    if (!read(again, first.data(), first.size())) std::abort();
    if (write(again) != first) std::abort();
    return 0;
}

}  // namespace fuzz::xml_cache
