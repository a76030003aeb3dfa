// Any bytes as the level files of a levels folder: the input cut at its zero
// bytes, the first piece the folder's own "level.xml", each further piece
// the "level.xml" of a sub-folder ("l1", "l2", ...). The levels document
// holds at most one copy of the root of each file, and reading it again
// gives the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "application/levels_document.h"
#include "utility/files/path.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* folder = "\\data\\levels\\";

class LevelFolders final : public fuzz::MappedFileSystem {
public:
    std::vector<std::string> texts;

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (name == file_of(i)) return &texts[i];
        return nullptr;
    }
    bool exists(const std::string& path) override { return find(path) != nullptr || is_dir(path); }
    bool is_dir(const std::string& path) override {
        const std::string name = kvr::normalize_path(path);
        for (std::size_t i = 1; i < texts.size(); ++i)
            if (name == folder_of(i)) return true;
        return name == "data\\levels";
    }
    void list(std::vector<std::string>& names, const std::string& directory, const std::string&,
              bool directories) override {
        if (!directories || kvr::normalize_path(directory) != "data\\levels") return;
        for (std::size_t i = 1; i < texts.size(); ++i) names.push_back("l" + std::to_string(i));
    }

    static std::string folder_of(std::size_t i) { return "data\\levels\\l" + std::to_string(i); }
    static std::string file_of(std::size_t i) {
        return (i == 0 ? std::string("data\\levels") : folder_of(i)) + "\\level.xml";
    }
};

}  // namespace

namespace fuzz::levels_document {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    LevelFolders& files = fuzz::mounted<LevelFolders>();
    files.texts.clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t from = 0;;) {
        const std::size_t end = input.find('\0', from);
        files.texts.emplace_back(input.substr(from, end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    kvr::XMLParser document;
    kvr::read_levels_document(document.root, folder);
    if (document.root.name() != "levels" ||
        document.root.num_children() > static_cast<std::int32_t>(files.texts.size()))
        std::abort();
    // Reading replaces what the document held.
    const std::int32_t levels = document.root.num_children();
    kvr::read_levels_document(document.root, folder);
    if (document.root.num_children() != levels) std::abort();
    return 0;
}

}  // namespace fuzz::levels_document
