// A read-only file system for fuzz targets whose files all hold the one input
// being run: the target says which paths exist (and may list folders), and
// mounted<T>() makes one at the root of a virtual file system once per
// process.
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
