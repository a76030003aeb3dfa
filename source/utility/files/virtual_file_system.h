// The one mount table through which every loader and saver reaches files.
//
// VirtualFileSystem is itself a FileSystem: each operation normalises the
// virtual path ('/' and '\\' alike, A-Z as a-z, no leading or trailing
// separator), finds the mounts that cover it and forwards the rest of the
// path to one of them. The file system mounted last is asked first. A read
// (a mode with 'r' and no '+') and every question go to the first mounted
// file system that has the path, where a bundle that claims a path without
// having it ends the search; writes, make_dir and remove go to the first
// covering file system that is not read-only.
//
// A missing file is no error here: open answers the failed-open archive,
// the questions false or 0, locate, system_path and full_path the path as
// passed. Exceptions of the mounted file systems pass through. Reference
// mounts that lead round in a circle end with kvr::ErrorWithCStack
// "[VirtualFileSystem] Reference mounts nest too deep at <path>".
//
// The optional access log records every open while it is on and bundles
// are enabled, one line `   <open path="..." flags="..." />` each (values
// escaped as XML), appended to "bundles/<bundle name>.xml" under the data
// root; bundles are put together from these lists.
//
// One instance at a time, registered as the global one by its constructor;
// making a second, or asking for the global one when there is none, stops
// the program. Main thread only; no lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "utility/files/file_system.h"
#include "utility/objects/singleton.h"

namespace kvr {

class VirtualFileSystem : public FileSystem, public Singleton<VirtualFileSystem> {
public:
    struct Mount {
        std::string path;  // normalised, ending in '\\'; "/" is the empty text
        FileSystem* file_system = nullptr;
        bool owned = false;
        std::int32_t id = 0;
    };
    struct Candidate {
        FileSystem* file_system = nullptr;
        std::string path;  // the rest of the virtual path inside it
    };

    // How deep reference mounts may forward into one another.
    static constexpr int max_reference_depth = 16;

    VirtualFileSystem();
    ~VirtualFileSystem() override;

    // Ids come from one process-wide counter: the first mount gets 1.
    std::int32_t mount(const std::string& path, FileSystem* file_system, bool owned);
    // An owned DiskFileSystem over root.
    std::int32_t mount_disk(const std::string& path, const std::string& root);
    // An owned reference showing the folder target at path.
    std::int32_t mount_reference(const std::string& path, const std::string& target);
    // Removes the first mount with the id, deleting an owned file system.
    void unmount(std::int32_t id);
    // The covering mounts, last mounted first; false when there is none.
    bool resolve(const std::string& path, std::vector<Candidate>& candidates) const;
    const std::vector<Mount>& mounts() const { return mounts_; }

    bool exists(const std::string& path) override;
    // exists as the mounted file systems know it, without looking again
    // (a reference mount's question: the outer search looks again).
    bool knows(const std::string& path);
    bool is_dir(const std::string& path) override;
    std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    // Within the first writable file system that covers both paths: EROFS
    // when none does, EXDEV when they are two.
    int move_file(const std::string& from, const std::string& to) override;
    // Asked of the file system that has the path.
    bool is_link(const std::string& path) override;
    // Every covering file system's names, normalised, each once, in order of
    // first appearance (last mounted first).
    void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
              bool directories) override;
    std::uint64_t modification_time(const std::string& path) override;
    FileStamp stamp(const std::string& path) override;
    bool look_again(const std::string& path) override;

    // Opens (appending) or closes the access log. A log that cannot be
    // opened drops its lines.
    void set_access_logging(bool on);
    bool access_logging() const { return log_accesses_; }
    // The name after the last separator, normalised; reopens an open log.
    void set_bundle_name(const std::string& name);
    const std::string& bundle_name() const { return bundle_name_; }
    bool bundles_enabled() const { return bundles_enabled_; }
    void set_bundles_enabled(bool enabled) { bundles_enabled_ = enabled; }

    static VirtualFileSystem& instance();
    // Whether a virtual file system exists now.
    static bool exists();
    static Archive open_file(const std::string& path, const std::string& mode);
    static std::uint64_t file_modification_time(const std::string& path);
    static std::string file_full_path(const std::string& path);
    static std::string file_system_path(const std::string& path);
    static void list_files(std::vector<std::string>& names, const std::string& directory,
                           const std::string& patterns, bool directories);

    // Held by a reference file system while it forwards; throws when the
    // forwarding nests deeper than max_reference_depth.
    class ReferenceHop {
    public:
        ReferenceHop(VirtualFileSystem& owner, const std::string& path);
        ReferenceHop(const ReferenceHop&) = delete;
        ReferenceHop& operator=(const ReferenceHop&) = delete;
        ~ReferenceHop() { --owner_.reference_depth_; }

    private:
        VirtualFileSystem& owner_;
    };

private:
    // One resolve's answer: the first count candidates. Kept for the next
    // call so that its strings' memory is reused.
    struct Resolved {
        std::string normalized;
        std::vector<Candidate> candidates;
        std::size_t count = 0;
    };
    // A Resolved for one call; reference mounts call back in while an outer
    // call holds its own.
    class Lease;

    void resolve_into(const std::string& path, Resolved& resolved) const;
    // The read search: the candidate that has the path, or null.
    // The first candidate that has the path, looking again (look_again)
    // before answering null; find_known without looking again.
    const Candidate* find(const Resolved& resolved) const;
    const Candidate* find_known(const Resolved& resolved, std::size_t& searched) const;
    const Candidate* first_writable(const Resolved& resolved) const;
    void open_access_log();
    void log_open(const std::string& path, const std::string& mode);

    std::vector<Mount> mounts_;
    bool log_accesses_ = false;
    bool bundles_enabled_ = true;
    std::unique_ptr<std::ofstream> access_log_;
    std::unique_ptr<char[]> log_buffer_;
    std::string bundle_name_ = "script_not_set";
    int reference_depth_ = 0;
    std::vector<std::unique_ptr<Resolved>> spare_;
    std::size_t resolved_made_ = 0;
};

// Text made safe for a double-quoted XML attribute value.
std::string escape_xml_attribute(const std::string& text);

}  // namespace kvr
