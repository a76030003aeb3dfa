// Any bytes as a tree of XML files that include each other: the input cut at
// its zero bytes into the files "0.xml", "1.xml", ..., found both at the root
// and in the folder "sub" (so that relative paths lead somewhere), of which
// "0.xml" is loaded. The load answers or raises the reader's own
// error; however the files include each other, what the includes read and
// copy stays within the tree's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "utility/files/path.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

class IncludedFiles final : public fuzz::MappedFileSystem {
public:
    std::vector<std::string> texts;

    const std::string* find(const std::string& path) const override {
        std::string name = kvr::normalize_path(path);
        if (name.compare(0, 4, "sub\\") == 0) name.erase(0, 4);
        std::size_t i = 0;
        std::size_t digits = 0;
        for (; digits < name.size() && digits < 4 && name[digits] >= '0' && name[digits] <= '9'; ++digits)
            i = i * 10 + static_cast<std::size_t>(name[digits] - '0');
        const bool named = digits > 0 && (digits == 1 || name[0] != '0') && name.substr(digits) == ".xml";
        return named && i < texts.size() ? &texts[i] : nullptr;
    }
};

bool is_reader_error(std::string_view message) {
    // "<file> (<line>): ...", "Archive <file> empty ...", "Error in archive <file>...", expressions' errors.
    for (const std::string_view prefix : {"Archive ", "Error in archive ", "[Expression] "}) {
        if (message.substr(0, prefix.size()) == prefix) return true;
    }
    const std::size_t at = message.find(".xml (");
    return at != std::string_view::npos && message.find("): ", at) != std::string_view::npos;
}

}  // namespace

namespace fuzz::xml_includes {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    IncludedFiles& files = fuzz::mounted<IncludedFiles>();
    files.texts.clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t from = 0;;) {
        const std::size_t end = input.find('\0', from);
        files.texts.emplace_back(input.substr(from, end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    kvr::XMLParser document;
    try {
        document.load_file("0.xml");
    } catch (const kvr::ErrorWithCStack& error) {
        if (!is_reader_error(error.what())) std::abort();
        return 0;
    }
    const kvr::XMLParser::IncludeWork& work = document.include_work();
    if (work.done > work.limit) std::abort();
    return 0;
}

}  // namespace fuzz::xml_includes
