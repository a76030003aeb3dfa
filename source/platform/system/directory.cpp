#include "platform/system/system_layers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "utility/system/system_directory.h"

namespace kvr::platform {

namespace {

bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

PathKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::file;
    if (S_ISDIR(mode)) return PathKind::directory;
    if (S_ISLNK(mode)) return PathKind::symlink;
    return PathKind::other;
}

PathStatus status_from(int result, const struct stat& status) {
    if (result == 0) return {kind_of(status.st_mode), 0};
    if (missing(errno)) return {};
    return {PathKind::missing, errno};
}

PathStatus status_of_link(const std::string& path) {
    struct stat status;
    const int result = lstat(path.c_str(), &status);
    return status_from(result, status);
}

PathKind kind_of_entry(const std::string& directory, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return PathKind::file;
        case DT_DIR:
            return PathKind::directory;
        case DT_LNK:
            return PathKind::symlink;
        case DT_UNKNOWN:
            break;
        default:
            return PathKind::other;
    }
    // Some file systems do not fill d_type.
    const PathStatus status = status_of_link(directory + "/" + entry.d_name);
    return status.kind == PathKind::missing ? PathKind::other : status.kind;
}

class PosixDirectoryLayer final : public DirectoryLayer {
public:
    bool is_missing_error(int error) override { return missing(error); }

    PathStatus link_status(const std::string& path) override { return status_of_link(path); }

    PathStatus path_status(const std::string& path) override {
        struct stat status;
        const int result = stat(path.c_str(), &status);
        return status_from(result, status);
    }

    int list_directory(const std::string& path, std::vector<DirectoryItem>& items) override {
        DIR* const directory = opendir(path.empty() ? "." : path.c_str());
        if (directory == nullptr) return errno;
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* const entry = readdir(directory);
            if (entry == nullptr) {
                error = errno;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            items.push_back({entry->d_name, kind_of_entry(path.empty() ? "." : path, *entry)});
        }
        closedir(directory);
        return error;
    }

    int canonical_path(const std::string& path, std::string& canonical) override {
        char* const resolved = realpath(path.empty() ? "." : path.c_str(), nullptr);
        if (resolved == nullptr) return errno;
        canonical = resolved;
        std::free(resolved);
        return 0;
    }

    int read_link(const std::string& path, std::string& target) override {
        // Links are short; a longer one is read again with room for it.
        std::string buffer(256, '\0');
        for (;;) {
            const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
            if (length < 0) return errno;
            if (static_cast<std::size_t>(length) < buffer.size()) {
                target.assign(buffer.data(), static_cast<std::size_t>(length));
                return 0;
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    int make_directory(const std::string& path) override {
        return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
    }

    int remove_directory(const std::string& path) override { return rmdir(path.c_str()) == 0 ? 0 : errno; }

    int remove_file(const std::string& path) override { return unlink(path.c_str()) == 0 ? 0 : errno; }

    int rename_file(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
};

}  // namespace

DirectoryLayer& posix_directory_layer() {
    static PosixDirectoryLayer layer;
    return layer;
}

}  // namespace kvr::platform
