// Read-only file systems for fuzz targets. In an InputFileSystem every file
// holds the one input being run: the target says which paths exist (and may
// list folders); in a MappedFileSystem the target maps each path to the text
// that file holds. mounted<T>() makes one at the root of a virtual file
// system once per process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"

namespace fuzz {

class InputFileSystem : public kvr::FileSystem {
public:
    std::string bytes;

    std::string locate(const std::string& path, std::uint64_t*, std::int64_t*) override { return path; }
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode) override {
        if (!exists(path) || mode != "r") return Archive();
        return Archive(path, new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                       static_cast<std::int64_t>(bytes.size()), false);
    }
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, const std::string&, bool) override {}
    std::uint64_t modification_time(const std::string&) override { return 0; }
};

class MappedFileSystem : public kvr::FileSystem {
public:
    // The file's bytes; null when there is no such file.
    virtual const std::string* find(const std::string& path) const = 0;

    bool exists(const std::string& path) override { return find(path) != nullptr; }
    std::string locate(const std::string& path, std::uint64_t*, std::int64_t*) override { return path; }
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode) override {
        const std::string* bytes = find(path);
        if (bytes == nullptr || mode != "r") return Archive();
        return Archive(path, new kvr::ConstMemoryDataStore(bytes->data(), bytes->size()), 0,
                       static_cast<std::int64_t>(bytes->size()), false);
    }
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, const std::string&, bool) override {}
    std::uint64_t modification_time(const std::string&) override { return 0; }
};

// Never destroyed: targets run until the process ends.
template <class Files>
Files& mounted() {
    static Files* const files = [] {
        auto* virtual_files = new kvr::VirtualFileSystem;
        auto* input = new Files;
        virtual_files->mount("/", input, true);
        return input;
    }();
    return *files;
}

}  // namespace fuzz
