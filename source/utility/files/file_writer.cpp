#include "utility/files/file_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <string_view>

#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/system_directory.h"
#include "utility/system/system_file.h"

namespace kvr {

namespace {

// Where the user finds the file: its host path where a folder above it is
// known there, else the path as given.
std::string shown_path(FileSystem& files, const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    try {
        if (!files.is_dir(folder)) return path;
        std::string host = files.system_path(folder);
        if (host.empty() || host == folder) return path;
        if (host.back() != '/') host += '/';
        return host + name;
    } catch (const DiskError&) {
        return path;
    }
}

// The engine's own refusals (a path out of the root) name the file
// already: said as they stand, of the file itself.
std::string refusal_of(const DiskError& error, const std::string& partial, const std::string& path) {
    std::string text = error_text(error);
    for (std::size_t at = text.find(partial); at != std::string::npos;
         at = text.find(partial, at + path.size()))
        text.replace(at, partial.size(), path);
    return text;
}

void remove_partial(FileSystem& files, const std::string& partial) {
    try {
        files.remove(partial);
    } catch (const DiskError&) {
        // Left behind, as a killed write leaves it.
    }
}

// Another engine may write the same file at the same moment: each write
// takes a name no other takes, this process's token and a count, and makes
// it only where no file has it (a forked copy of the process shares both).
std::uint32_t process_token() {
    try {
        return std::random_device()();
    } catch (const std::exception&) {
        return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                          reinterpret_cast<std::uintptr_t>(&process_token));
    }
}

std::string partial_name(const std::string& path) {
    static const std::uint32_t token = process_token();
    static std::atomic<std::uint32_t> count{0};
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%08x.%u", token, ++count);
    return path + tail + std::string(partial_write_suffix);
}

// The file on disk that the write replaces, when the new one is made beside
// it (where neither is on disk, or another file system holds it, nothing).
std::string replaced_on_disk(FileSystem& files, const std::string& path, const std::string& partial_on_disk) {
    std::string host;
    try {
        host = files.system_path(path);
    } catch (const DiskError&) {
        return {};
    }
    const std::size_t cut = partial_on_disk.find_last_of('/');
    const std::string_view folder =
        std::string_view(partial_on_disk).substr(0, cut == std::string::npos ? 0 : cut + 1);
    if (!host.starts_with(folder) || host.find('/', folder.size()) != std::string::npos) return {};
    return host;
}

}  // namespace

bool is_partial_write(std::string_view name) { return name.ends_with(partial_write_suffix); }

bool write_file_whole(FileSystem& files, const std::string& path, const ContentWriter& write,
                      std::string& failure) {
    failure.clear();
    std::string partial;
    bool made = false;
    const auto fail = [&](const std::string& reason) {
        if (made) remove_partial(files, partial);
        failure = shown_path(files, path) + ": " + reason;
        return false;
    };
    std::string folder_on_disk;
    try {
        Archive archive;
        for (int tries = 1;; ++tries) {
            partial = partial_name(path);
            try {
                archive = files.open(partial, "wx");
                break;
            } catch (const DiskError& error) {
                if (error.system_error() != EEXIST || tries == 100) throw;
            }
        }
        if (archive.store() == nullptr)
            return fail("the file cannot be made there (no folder that may be written)");
        made = true;
        // Only a file on disk has a mode to keep and anything to flush.
        auto* file = dynamic_cast<FileDataStore*>(archive.store());
        if (file != nullptr) {
            const std::string replaced = replaced_on_disk(files, path, file->path());
            if (const int error = replaced.empty() ? 0 : file->take_place_of(replaced); error != 0)
                return fail(error == EACCES ? std::string("the file is read-only, and is not written over")
                                            : platform::error_text(error));
        }
        write(archive);
        if (file != nullptr) {
            if (const int error = file->sync(); error != 0) return fail(platform::error_text(error));
            const std::size_t cut = file->path().find_last_of('/');
            folder_on_disk = cut == std::string::npos ? std::string(".") : file->path().substr(0, cut + 1);
        }
    } catch (const DiskError& error) {
        if (error.system_error() != 0) return fail(platform::error_text(error.system_error()));
        if (made) remove_partial(files, partial);
        failure = refusal_of(error, partial, path);
        return false;
    } catch (...) {
        if (made) remove_partial(files, partial);
        throw;
    }
    if (const int error = files.move_file(partial, path); error != 0)
        return fail(platform::error_text(error));
    // The rename itself reaches the disk with its folder. Should that flush
    // fail, the new file is in place all the same: only a power cut could
    // still bring back the old one, whole.
    if (!folder_on_disk.empty()) platform::sync_directory(folder_on_disk);
    return true;
}

bool write_file_whole(const std::string& path, const ContentWriter& write, std::string& failure) {
    if (!VirtualFileSystem::exists()) {
        failure = path + ": no data folder is mounted";
        return false;
    }
    return write_file_whole(VirtualFileSystem::instance(), path, write, failure);
}

bool write_bytes_whole(const std::string& path, std::string_view bytes, std::string& failure) {
    return write_file_whole(
        path,
        [bytes](Archive& archive) {
            for (std::size_t done = 0; done < bytes.size();) {
                const auto count =
                    static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
                archive.checked_write(bytes.data() + done, count);
                done += count;
            }
        },
        failure);
}

bool write_host_file_whole(const std::string& host_path, const ContentWriter& write, std::string& failure) {
    const std::size_t cut = host_path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : host_path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? host_path : host_path.substr(cut + 1);
    // A folder that is not there is no root to stay in: said as the system says it.
    const platform::PathStatus status = platform::path_status(folder.empty() ? std::string(".") : folder);
    if (status.kind != platform::PathKind::directory) {
        const int error = status.error != 0                            ? status.error
                          : status.kind == platform::PathKind::missing ? ENOENT
                                                                       : ENOTDIR;
        failure = host_path + ": " + platform::error_text(error);
        return false;
    }
    // A file system over the file's own folder, so that the name alone is
    // its path there; "/name" keeps its root.
    DiskFileSystem folder_files(folder);
    const bool written = write_file_whole(folder_files, name, write, failure);
    if (!written) failure = host_path + failure.substr(std::min(failure.size(), failure.find(": ")));
    return written;
}

}  // namespace kvr
