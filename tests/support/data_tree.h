// A data folder on disk for file-system tests: files with their parent
// directories made on the way, read back whole, and archives read to text.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "utility/files/Archive.h"

namespace kvr::test {

class DataTree {
public:
    // The root is a folder with upper-case letters, to show it keeps its case.
    DataTree() : root_(temp_.path() / "Data Root") { std::filesystem::create_directory(root_); }

    // Root with a trailing '/'.
    std::string root() const { return root_.string() + "/"; }
    std::string path(std::string_view relative) const { return (root_ / relative).string(); }
    // A folder beside the root, outside it.
    std::filesystem::path outside() const { return temp_.path(); }

    void write(std::string_view relative, std::string_view bytes) const {
        const std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void directory(std::string_view relative) const { std::filesystem::create_directories(root_ / relative); }
    void link(std::string_view relative, const std::filesystem::path& target) const {
        std::filesystem::create_symlink(target, root_ / relative);
    }
    std::string read(std::string_view relative) const { return read_file(root_ / relative); }

    static std::string read_file(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    TempDir temp_;
    std::filesystem::path root_;
};

// The whole archive from its start, as text.
inline std::string read_all(Archive archive) {
    std::string text(static_cast<std::size_t>(archive.size()), '\0');
    archive.set_position(0, 0);
    if (!text.empty())
        text.resize(archive.checked_read(text.data(), static_cast<std::uint32_t>(text.size())));
    return text;
}

}  // namespace kvr::test
