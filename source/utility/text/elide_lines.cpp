#include "utility/text/elide_lines.h"

#include <vector>

namespace kvr {

std::string elide_lines(const std::string& text, std::size_t first, std::size_t last, const std::string& noun,
                        const std::string& indent) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (starts.size() <= first + last) return text;
    const std::size_t cut_begin = starts[first];
    const std::size_t cut_end = starts[starts.size() - last];
    const std::size_t hidden = starts.size() - first - last;
    return text.substr(0, cut_begin) + indent + "... " + std::to_string(hidden) + " more " + noun + " ...\n" +
           text.substr(cut_end);
}

}  // namespace kvr
