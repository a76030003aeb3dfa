// Any bytes as a localization file, loaded by the localizer through the
// virtual file system: the load answers true or false and throws nothing. A
// file it took holds, under each id, the value of the last "string" element
// with both attributes non-empty, and loads again at once; a file it
// refused leaves no text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "application/localizer.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

using kvr::script::idstring;
using kvr::script::interned;

constexpr const char* file = "text\\fuzz.xml";

struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == file; }
};

// The texts the file should give, read the way the localizer documents.
std::map<idstring, std::string> expected_texts(const std::string& bytes) {
    std::map<idstring, std::string> texts;
    kvr::XMLParser document;
    if (!document.parse_memory(bytes)) return texts;
    const kvr::XMLNode& root = document.root;
    for (auto element = root.children_begin(kvr::XMLNode::element); element != root.children_end();
         ++element) {
        if ((*element)->name_id() != interned<"string">()) continue;
        const std::string* id = (*element)->find_parameter(interned<"id">(), nullptr);
        const std::string* value = (*element)->find_parameter(interned<"value">(), nullptr);
        if (id != nullptr && value != nullptr && !id->empty() && !value->empty())
            texts[idstring(*id)] = *value;
    }
    return texts;
}

}  // namespace

namespace fuzz::localizer {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    kvr::set_xml_rethrow(false);
    MemoryFileSystem& files = fuzz::mounted<MemoryFileSystem>();
    files.bytes.assign(reinterpret_cast<const char*>(data), size);
    Localizer& localizer = Localizer::instance();
    localizer.flush();

    const bool loaded = localizer.load("text/fuzz.xml");
    const std::map<idstring, std::string> texts = expected_texts(files.bytes);
    if (!loaded) {
        for (const auto& [id, value] : texts) {
            if (!localizer.lookup(id).empty()) std::abort();
        }
        return 0;
    }
    for (const auto& [id, value] : texts) {
        if (localizer.lookup(id) != value) std::abort();
    }
    files.bytes.clear();
    if (!localizer.load("text/fuzz.xml")) std::abort();  // already loaded: not read again
    for (const auto& [id, value] : texts) {
        if (localizer.lookup(id) != value) std::abort();
    }
    return 0;
}

}  // namespace fuzz::localizer
