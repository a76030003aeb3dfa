#include "utility/text/elide_lines.h"

#include <string_view>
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

namespace {

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Appends the line (without its line feed) in pieces of at most `columns`
// characters.
void wrap_line(std::string& out, std::string_view line, std::size_t columns) {
    while (true) {
        // Where the first `columns` characters end, and the last blank among them.
        std::size_t end = 0;
        std::size_t count = 0;
        std::size_t blank = std::string_view::npos;
        while (end < line.size() && count < columns) {
            if (line[end] == ' ') blank = end;
            ++end;
            while (end < line.size() && continues_character(line[end])) ++end;
            ++count;
        }
        if (end == line.size()) {
            out.append(line);
            return;
        }
        // A blank right after a full piece breaks there too.
        if (line[end] == ' ') blank = end;
        const std::size_t cut = blank != std::string_view::npos && blank > 0 ? blank : end;
        out.append(line.substr(0, cut));
        out += '\n';
        line.remove_prefix(cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
    }
}

}  // namespace

std::string wrap_lines(const std::string& text, std::size_t columns) {
    if (columns == 0) return text;
    std::string out;
    out.reserve(text.size() + text.size() / columns);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        wrap_line(out, rest.substr(0, end), columns);
        if (end == std::string_view::npos) break;
        out += '\n';
        rest.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace kvr
