#include "utility/files/file_system.h"

#include <cerrno>

namespace kvr {

OpenMode OpenMode::parse(std::string_view letters) {
    OpenMode mode;
    for (const char letter : letters) {
        switch (letter) {
            case 'r': mode.read = true; break;
            case 'w': mode.write = true; break;
            case 'a': mode.append = true; break;
            case '+': mode.update = true; break;
            case 'c': mode.cached = true; break;
            case 'x': mode.exclusive = true; break;
            default: break;  // unknown letters are ignored
        }
    }
    return mode;
}

unsigned OpenMode::access() const {
    unsigned access = 0;
    if (read || update) access |= file_read;
    if (write || append || update) access |= file_write;
    return access;
}

FileCreation OpenMode::creation() const {
    if (read) return FileCreation::open_existing;
    if (write) return exclusive ? FileCreation::create_new : FileCreation::create_always;
    if (append) return FileCreation::open_always;
    return FileCreation::none;
}

bool FileSystem::is_dir(const std::string&) { return false; }

bool FileSystem::look_again(const std::string&) { return false; }

bool FileSystem::in_bundle(const std::string&) { return false; }

bool FileSystem::is_read_only() { return false; }

int FileSystem::move_file(const std::string&, const std::string&) { return ENOTSUP; }

FileStamp FileSystem::stamp(const std::string& path) {
    const std::uint64_t time = modification_time(path);
    if (time == 0) return {};
    const Archive archive = open(path, "r");
    return {archive.store() != nullptr ? static_cast<std::uint64_t>(archive.size()) : 0, time};
}

bool FileSystem::is_link(const std::string&) { return false; }

}  // namespace kvr
