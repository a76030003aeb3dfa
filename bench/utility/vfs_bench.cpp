// A loader's look-up of a data file, exists + open (and the close when the
// archive goes), of 10,000 loose files through the virtual file system,
// against the system's calls for the same files, timed alternately in one
// benchmark in CPU time (support/paired.h: counters ours_us, peer_us, ratio).
//
// The files sit in mixed-case folders under "Data/" and are asked for as
// data files name them: "\\data\\units07/UNIT042.xml", the separators and
// the case mixed, so the disk file system maps each onto its real name.
// "DiskOnly" mounts the data folder alone; "StartUpMounts" adds what the
// start-up mounts over it (the bundle file system, no bundle open, and the
// two language references over "/data/").
//
// The anchors, each a whole look-up of the same file by its host path:
// - "Safe": stat, open(O_RDONLY | O_NONBLOCK), fstat, fcntl(F_SETFL), close:
//   what a program must do for the opener's safety (a pipe or device in a
//   file's place is refused at once, and reads wait again afterwards);
// - "Plain": stat, open(O_RDONLY), close.
// Ours opens with openat2, fstat, fcntl and close, relative to the data
// folder held open; the tree of the data folder answers exists.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/paired.h"
#include "utility/files/Archive.h"
#include "utility/files/bundle_file_system.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"

namespace {

constexpr int folder_count = 100;
constexpr int files_per_folder = 100;
// Look-ups a timed batch: a few milliseconds.
constexpr std::int32_t batch = 500;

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
        // The forms data files write: either separator, any case.
        static const char* const forms[] = {"\\data\\units%02d\\unit%03d.xml", "data/Units%02d/Unit%03d.XML",
                                            "\\Data\\units%02d/UNIT%03d.xml",
                                            "/data\\units%02d\\unit%03d.Xml"};
        char name[64];
        for (int folder = 0; folder < folder_count; ++folder) {
            std::snprintf(name, sizeof name, "Data Root/Data/Units%02d", folder);
            const std::filesystem::path directory = base_ / name;
            std::filesystem::create_directories(directory);
            for (int file = 0; file < files_per_folder; ++file) {
                std::snprintf(name, sizeof name, "Unit%03d.XML", file);
                std::ofstream(directory / name) << "<unit/>";
                host_.push_back((directory / name).string());
                std::snprintf(name, sizeof name, forms[(folder + file) % 4], folder, file);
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

// Each side walks the files in the same order, on a cursor of its own.
class Cursor {
public:
    explicit Cursor(const std::vector<std::string>& paths) : paths_(paths) {}
    const std::string& next() {
        const std::string& path = paths_[at_];
        at_ = at_ + 1 == paths_.size() ? 0 : at_ + 1;
        return path;
    }

private:
    const std::vector<std::string>& paths_;
    std::size_t at_ = 0;
};

[[gnu::noinline]] bool vfs_look_up(kvr::VirtualFileSystem& files, const std::string& path) {
    const bool exists = files.exists(path);
    const Archive archive = files.open(path, "r");
    return exists && archive.store() != nullptr;
}

[[gnu::noinline]] bool safe_look_up(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat opened;
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && fcntl(fd, F_SETFL, 0) == 0;
    close(fd);
    return regular;
}

[[gnu::noinline]] bool plain_look_up(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

enum class Mounts { disk_only, start_up };
enum class Anchor { safe, plain };

void look_ups(benchmark::State& state, Mounts mounts, Anchor anchor) {
    const LooseFiles& loose = LooseFiles::instance();
    kvr::VirtualFileSystem files;
    kvr::DiskFileSystemWithFileTree disk(loose.root());
    kvr::BundleFileSystem bundles(&disk);
    files.mount("/", &disk, false);
    if (mounts == Mounts::start_up) {
        files.mount("/", &bundles, false);
        files.mount_reference("/data/", "\\local\\english");
        files.mount_reference("/data/", "\\local\\german");
        bundles.open_bundle("init_game");  // none there: the loose files serve
    }
    Cursor ours(loose.virtual_paths());
    Cursor peer(loose.host_paths());
    bool all = true;
    const auto through_vfs = [&] { all &= vfs_look_up(files, ours.next()); };
    if (anchor == Anchor::safe)
        kvr::bench::time_alternately(state, batch, through_vfs, [&] { all &= safe_look_up(peer.next()); });
    else
        kvr::bench::time_alternately(state, batch, through_vfs, [&] { all &= plain_look_up(peer.next()); });
    if (!all) state.SkipWithError("a look-up failed");
    state.SetItemsProcessed(state.iterations() * batch * 2);
}

}  // namespace

BENCHMARK_CAPTURE(look_ups, disk_only_safe, Mounts::disk_only, Anchor::safe)->Name("VfsLookUp/DiskOnly/Safe");
BENCHMARK_CAPTURE(look_ups, start_up_safe, Mounts::start_up, Anchor::safe)
    ->Name("VfsLookUp/StartUpMounts/Safe");
BENCHMARK_CAPTURE(look_ups, start_up_plain, Mounts::start_up, Anchor::plain)
    ->Name("VfsLookUp/StartUpMounts/Plain");
