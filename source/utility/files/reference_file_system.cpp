#include "utility/files/reference_file_system.h"

#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

VFSReferenceFileSystem::VFSReferenceFileSystem(VirtualFileSystem* file_system, const std::string& prefix)
    : file_system_(file_system), prefix_(prefix) {
    if (!prefix_.empty() && prefix_.back() != '\\') prefix_ += '\\';
}

bool VFSReferenceFileSystem::exists(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    // Safe to reuse when a nested question comes back here: the virtual file
    // system has read the path before it asks any file system.
    forwarded_.assign(prefix_).append(path);
    return file_system_->knows(forwarded_);
}

bool VFSReferenceFileSystem::is_dir(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->is_dir(prefix_ + path);
}

std::string VFSReferenceFileSystem::locate(const std::string& path, std::uint64_t* offset,
                                           std::int64_t* size) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->locate(prefix_ + path, offset, size);
}

std::string VFSReferenceFileSystem::system_path(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->system_path(prefix_ + path);
}

std::string VFSReferenceFileSystem::full_path(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->full_path(prefix_ + path);
}

Archive VFSReferenceFileSystem::open(const std::string& path, const std::string& mode) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->open(prefix_ + path, mode);
}

bool VFSReferenceFileSystem::make_dir(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->make_dir(prefix_ + path);
}

bool VFSReferenceFileSystem::remove(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->remove(prefix_ + path);
}

void VFSReferenceFileSystem::list(std::vector<std::string>& names, const std::string& directory,
                                  const std::string& patterns, bool directories) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, directory);
    file_system_->list(names, prefix_ + normalize_path(directory, true), patterns, directories);
}

bool VFSReferenceFileSystem::in_bundle(const std::string&) { return false; }

bool VFSReferenceFileSystem::is_read_only() { return true; }

std::uint64_t VFSReferenceFileSystem::modification_time(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->modification_time(prefix_ + path);
}

bool VFSReferenceFileSystem::look_again(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->look_again(prefix_ + path);
}

FileStamp VFSReferenceFileSystem::stamp(const std::string& path) {
    const VirtualFileSystem::ReferenceHop hop(*file_system_, path);
    return file_system_->stamp(prefix_ + path);
}

}  // namespace kvr
