#include "utility/files/path.h"

#include <string_view>

#include "utility/text/ascii.h"

namespace kvr {

namespace {


std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::string normalize_path(const std::string& path, bool with_trailing_separator,
                           bool keep_leading_separator) {
    std::string result;
    normalize_path_into(result, path, with_trailing_separator, keep_leading_separator);
    return result;
}

void normalize_path_into(std::string& result, const std::string& path, bool with_trailing_separator,
                         bool keep_leading_separator) {
    // Written in place: the result is never longer than the path plus one.
    result.resize(path.size() + 1);
    char* const out = result.data();
    std::size_t length = 0;
    bool previous_was_separator = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (is_path_separator(c)) {
            const bool dropped = previous_was_separator || (i == 0 && !keep_leading_separator);
            previous_was_separator = true;
            if (!dropped) out[length++] = '\\';
            continue;
        }
        previous_was_separator = false;
        out[length++] = ascii_lower(c);
    }
    if (length > 0) {
        const bool ends_in_separator = is_path_separator(path.back());
        if (ends_in_separator && !with_trailing_separator && out[length - 1] == '\\') {
            --length;
        } else if (!ends_in_separator && with_trailing_separator) {
            out[length++] = '\\';
        }
    }
    result.resize(length);
}

std::string path_directory(const std::string& path) {
    const std::size_t at = last_separator(path);
    return at == std::string::npos ? path : path.substr(0, at + 1);
}

std::string path_file_name(const std::string& path) {
    const std::size_t at = last_separator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (is_path_separator(directory.back())) return directory + name;
    return directory + '\\' + name;
}

std::string remove_extension(const std::string& text) {
    const std::size_t at = text.rfind('.');
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string path_extension(const std::string& text) {
    const std::size_t at = text.rfind('.');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

void split_string(std::vector<std::string>& pieces, const std::string& text, const std::string& separator,
                  bool keep_empty) {
    // An empty separator would match at the same place for ever.
    if (separator.empty()) {
        if (!text.empty() || keep_empty) pieces.push_back(text);
        return;
    }
    std::size_t position = 0;
    for (;;) {
        const std::size_t found = text.find(separator, position);
        const std::size_t end = found == std::string::npos ? text.size() : found;
        if (position < end || (keep_empty && position <= text.size())) {
            pieces.push_back(text.substr(position, end - position));
        }
        if (found == std::string::npos) return;
        position = found + separator.size();
    }
}

int find_name_index(const std::string& text, const char* const* table, int count) {
    for (int i = 0; i < count; ++i) {
        if (table[i] != nullptr && std::string_view(table[i]) == text) return i;
    }
    return -1;
}

int find_id_index(std::int32_t id, const std::int32_t* table, int count) {
    for (int i = 0; i < count; ++i) {
        if (table[i] == id) return i;
    }
    return -1;
}

}  // namespace kvr
