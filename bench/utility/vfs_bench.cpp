// exists + open of 10,000 loose files through the virtual file system
// against the plain system calls (stat, open, close) on the same files.
// The files sit in mixed-case folders under "Data/", asked for by their
// lower-case virtual paths, so the disk file system maps each onto its real
// name; "StartUpMounts" adds what the start-up mounts over "/data/" (the
// bundle file system and two language references).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "utility/files/bundle_file_system.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/system_directory.h"
#include "utility/system/system_file.h"

namespace {

constexpr int folder_count = 100;
constexpr int files_per_folder = 100;

class LooseFiles {
public:
    static LooseFiles& instance() {
        static LooseFiles files;
        return files;
    }
    LooseFiles(const LooseFiles&) = delete;
    LooseFiles& operator=(const LooseFiles&) = delete;
    ~LooseFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    std::string root() const { return (base_ / "Data Root").string(); }
    const std::vector<std::string>& virtual_paths() const { return virtual_; }
    const std::vector<std::string>& host_paths() const { return host_; }

private:
    LooseFiles() {
        std::random_device random;
        base_ = std::filesystem::temp_directory_path() / ("torvan-vfs-bench-" + std::to_string(random()));
        char name[64];
        for (int folder = 0; folder < folder_count; ++folder) {
            std::snprintf(name, sizeof name, "Data Root/Data/Units%02d", folder);
            const std::filesystem::path directory = base_ / name;
            std::filesystem::create_directories(directory);
            for (int file = 0; file < files_per_folder; ++file) {
                std::snprintf(name, sizeof name, "Unit%03d.XML", file);
                std::ofstream(directory / name) << "<unit/>";
                host_.push_back((directory / name).string());
                std::snprintf(name, sizeof name, "data\\units%02d\\unit%03d.xml", folder, file);
                virtual_.push_back(name);
            }
        }
        // The order a level's loaders would not follow.
        std::mt19937 shuffle(7);
        std::vector<std::size_t> order(virtual_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<std::string> v, h;
        for (const std::size_t i : order) {
            v.push_back(virtual_[i]);
            h.push_back(host_[i]);
        }
        virtual_.swap(v);
        host_.swap(h);
    }

    std::filesystem::path base_;
    std::vector<std::string> virtual_;
    std::vector<std::string> host_;
};

void raw_stat_open(benchmark::State& state) {
    const auto& paths = LooseFiles::instance().host_paths();
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& path = paths[next];
        next = next + 1 == paths.size() ? 0 : next + 1;
        const bool exists = kvr::platform::path_status(path).kind == kvr::platform::PathKind::file;
        kvr::platform::File file;
        const int error =
            file.open(path, kvr::platform::file_read, kvr::platform::FileCreation::open_existing);
        benchmark::DoNotOptimize(exists);
        benchmark::DoNotOptimize(error);
    }
    state.SetItemsProcessed(state.iterations());
}

void through_vfs(benchmark::State& state, kvr::VirtualFileSystem& files) {
    const auto& paths = LooseFiles::instance().virtual_paths();
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& path = paths[next];
        next = next + 1 == paths.size() ? 0 : next + 1;
        const bool exists = files.exists(path);
        const Archive archive = files.open(path, "r");
        benchmark::DoNotOptimize(exists);
        benchmark::DoNotOptimize(archive.store());
    }
    state.SetItemsProcessed(state.iterations());
}

void vfs_disk_only(benchmark::State& state) {
    kvr::VirtualFileSystem files;
    kvr::DiskFileSystemWithFileTree disk(LooseFiles::instance().root());
    files.mount("/", &disk, false);
    through_vfs(state, files);
}

void vfs_start_up_mounts(benchmark::State& state) {
    kvr::VirtualFileSystem files;
    kvr::DiskFileSystemWithFileTree disk(LooseFiles::instance().root());
    kvr::BundleFileSystem bundles(&disk);
    files.mount("/", &disk, false);
    files.mount("/", &bundles, false);
    files.mount_reference("/data/", "\\local\\english");
    files.mount_reference("/data/", "\\local\\german");
    bundles.open_bundle("init_game");  // none there: the loose files serve
    through_vfs(state, files);
}

}  // namespace

BENCHMARK(raw_stat_open)->Name("RawStatOpen");
BENCHMARK(vfs_disk_only)->Name("VfsExistsOpen/DiskOnly");
BENCHMARK(vfs_start_up_mounts)->Name("VfsExistsOpen/StartUpMounts");
