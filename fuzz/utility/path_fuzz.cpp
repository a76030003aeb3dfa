// Path normalisation is idempotent and leaves no '/' and no A-Z; splitting
// with empty pieces kept gives back the text when joined again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "utility/files/path.h"

namespace fuzz::path {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the options and the separator's length.
    const bool trailing = data[0] & 1;
    const bool leading = data[0] & 2;
    const std::size_t separator_size = (data[0] >> 2) & 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string normal = kvr::normalize_path(text, trailing, leading);
    if (kvr::normalize_path(normal, trailing, leading) != normal) std::abort();
    for (char c : normal) {
        if (c == '/' || (c >= 'A' && c <= 'Z')) std::abort();
    }
    if (normal.find("\\\\") != std::string::npos) std::abort();

    const std::string separator = text.substr(0, separator_size);
    std::vector<std::string> pieces;
    kvr::split_string(pieces, text, separator, true);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined += separator;
        joined += pieces[i];
    }
    if (joined != text) std::abort();
    std::vector<std::string> non_empty;
    kvr::split_string(non_empty, text, separator, false);
    for (const std::string& piece : non_empty) {
        if (piece.empty()) std::abort();
    }
    return 0;
}

}  // namespace fuzz::path
