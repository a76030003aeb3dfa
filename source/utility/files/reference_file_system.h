// One folder of the virtual file system shown at a second place in it.
//
// Mounted by VirtualFileSystem::mount_reference (owned by the virtual file
// system): every operation on a path below the mount point asks the virtual
// file system the same about prefix + path, which is resolved again from the
// top, so the target may lie on any mounted file system. The start-up lays
// "\\local\\<language>\\" over "/data/" this way.
//
// Read-only, so writes never land here; make_dir and remove still forward
// when called directly. It adds no failure of its own except that forwarding
// nested too deep (mounts that lead round in a circle) throws
// kvr::ErrorWithCStack (VirtualFileSystem::ReferenceHop). Main thread only.
#pragma once

#include <string>

#include "utility/files/file_system.h"

namespace kvr {

class VirtualFileSystem;

class VFSReferenceFileSystem : public FileSystem {
public:
    // A non-empty prefix gets a trailing '\\' when it has none.
    VFSReferenceFileSystem(VirtualFileSystem* file_system, const std::string& prefix);

    bool exists(const std::string& path) override;
    bool is_dir(const std::string& path) override;
    std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    // Normalises directory (trailing separator) before it forwards.
    void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
              bool directories) override;
    bool in_bundle(const std::string& path) override;
    bool is_read_only() override;
    std::uint64_t modification_time(const std::string& path) override;
    FileStamp stamp(const std::string& path) override;
    bool look_again(const std::string& path) override;

    const std::string& prefix() const { return prefix_; }

private:
    VirtualFileSystem* file_system_;
    std::string prefix_;
    std::string forwarded_;  // exists' prefix + path, kept for its memory
};

}  // namespace kvr
