// Any bytes as the level files of a levels folder: the input cut at its zero
// bytes (into at most 32 pieces), the first piece the folder's own
// "level.xml", each further piece the "level.xml" of a sub-folder ("l1",
// "l2", ...). The levels document holds at most one copy of the root of
// each file, and nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "application/levels_document.h"
#include "utility/files/path.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* levels_folder = "\\data\\levels\\";
constexpr std::size_t max_files = 32;

class LevelFolders final : public fuzz::MappedFileSystem {
public:
    // Cuts the input into its files; the last takes the rest of the input.
    void hold(std::string_view input) {
        texts.clear();
        files_.clear();
        for (std::size_t from = 0;;) {
            const std::size_t end = texts.size() + 1 < max_files ? input.find('\0', from) : std::string_view::npos;
            texts.emplace_back(input.substr(from, end - from));
            if (end == std::string_view::npos) break;
            from = end + 1;
        }
        files_["data\\levels\\level.xml"] = 0;
        folders_ = {"data\\levels"};
        for (std::size_t i = 1; i < texts.size(); ++i) {
            const std::string sub_folder = "data\\levels\\l" + std::to_string(i);
            folders_.insert(sub_folder);
            files_[sub_folder + "\\level.xml"] = i;
        }
    }

    const std::string* find(const std::string& path) const override {
        const auto found = files_.find(kvr::normalize_path(path));
        return found != files_.end() ? &texts[found->second] : nullptr;
    }
    bool exists(const std::string& path) override { return find(path) != nullptr || is_dir(path); }
    bool is_dir(const std::string& path) override { return folders_.count(kvr::normalize_path(path)) != 0; }
    void list(std::vector<std::string>& names, const std::string& directory, const std::string&,
              bool directories) override {
        if (!directories || kvr::normalize_path(directory) != "data\\levels") return;
        for (std::size_t i = 1; i < texts.size(); ++i) names.push_back("l" + std::to_string(i));
    }

    std::vector<std::string> texts;

private:
    std::map<std::string, std::size_t> files_;
    std::set<std::string> folders_;
};

}  // namespace

namespace fuzz::levels_document {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    LevelFolders& files = fuzz::mounted<LevelFolders>();
    files.hold(std::string_view(reinterpret_cast<const char*>(data), size));
    kvr::XMLParser document;
    kvr::read_levels_document(document.root, levels_folder);
    if (document.root.name() != "levels" ||
        document.root.num_children() > static_cast<std::int32_t>(files.texts.size()))
        std::abort();
    return 0;
}

}  // namespace fuzz::levels_document
