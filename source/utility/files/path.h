// Path and text helpers shared by the file systems and the loaders.
//
// Virtual paths use '\\' as their separator in canonical form; '/' is
// accepted everywhere as the same separator. Only the ASCII letters A-Z count
// as upper case; every other byte, including those from 0x80 up, is kept as
// it is. "." and ".." are plain names here: keeping a path inside a root is
// the disk file system's job.
//
// Free functions without state: any thread may call them. They allocate
// nothing but their results and never throw except std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// '/' or '\\'.
constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// '/' becomes '\\', A-Z become a-z, runs of separators collapse to one, and a
// leading separator is dropped unless kept. A non-empty result then ends in
// exactly one '\\' when with_trailing_separator is set, and in none when it
// is not. An empty result stays empty.
std::string normalize_path(const std::string& path, bool with_trailing_separator = false,
                           bool keep_leading_separator = false);
// The same into result (replacing what it held, never path itself), reusing
// its memory.
void normalize_path_into(std::string& result, const std::string& path, bool with_trailing_separator = false,
                         bool keep_leading_separator = false);
// Whether path is in the form normalize_path gives without either flag:
// no '/', no A-Z, no separator leading, trailing or after another.
bool is_normalized_path(std::string_view path);

// Up to and including the last '/' or '\\'; the whole path when it has none.
std::string path_directory(const std::string& path);
// After the last '/' or '\\'; the whole path when it has none.
std::string path_file_name(const std::string& path);
// name alone for an empty directory, directory + name when the directory ends
// in a separator, else directory + "\\" + name.
std::string join_path(const std::string& directory, const std::string& name);

// The text before its last '.', wherever that is (also inside a directory
// name); the whole text when it has none.
std::string remove_extension(const std::string& text);
// The text after its last '.'; empty when there is none.
std::string path_extension(const std::string& text);

// Appends to pieces the parts of text between occurrences of separator, left
// to right. Empty parts are appended only when keep_empty is set; then an
// empty text gives one empty piece. An empty separator splits nothing: the
// whole text is the one piece.
void split_string(std::vector<std::string>& pieces, const std::string& text, const std::string& separator,
                  bool keep_empty);

// The index of the first of count entries equal to text (same length, same
// bytes), or -1. Null entries match nothing.
int find_name_index(const std::string& text, const char* const* table, int count);
// The index of the first of count entries equal to id, or -1.
int find_id_index(std::int32_t id, const std::int32_t* table, int count);

}  // namespace kvr
