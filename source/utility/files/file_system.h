// The name space of files that every file system implements.
//
// The disk, bundle, reference and virtual file systems derive from
// FileSystem. Paths handed to a file system are relative to its root (its
// mount point), use '\\' as the separator and come normalised from the
// virtual file system. Loaders go through the virtual file system only.
//
// Open modes are texts of letters; only the presence of a letter counts:
//   r  read an existing file
//   w  write: create the file, emptying an existing one
//   a  append: open or create; the archive starts at the file's end, size 0
//   +  read and write; the archive may grow
//   c  cached: with none of w, a, + the disk serves the file read-ahead
//   x  with w: only a file not there yet is made (the system's EEXIST else)
// OpenMode turns the letters into what a file store and its archive need.
//
// Failures: a file that cannot be served opens as the failed-open archive
// (an Archive without a store); a concrete file system may throw
// kvr::DiskError where the system refuses a file. make_dir and remove answer
// false on failure. File systems are used from the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/files/file_stamp.h"

namespace kvr {

struct OpenMode {
    bool read = false;    // r
    bool write = false;   // w
    bool append = false;  // a
    bool update = false;  // +
    bool cached = false;  // c
    bool exclusive = false;  // x

    static OpenMode parse(std::string_view letters);

    // A read served by the first file system that has the file; every other
    // mode is a write, served by the first one that is not read-only.
    bool is_read() const { return read && !update; }
    // Whether the disk serves the file through the cached read-ahead store.
    bool uses_cache() const { return cached && !write && !append && !update; }
    // file_read and/or file_write.
    unsigned access() const;
    // FileCreation::none (refused by the system) without r, w or a.
    FileCreation creation() const;
    // Whether the archive over the file may grow.
    bool unbounded() const { return write || append || update; }
};

class FileSystem {
public:
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;

    // Whether the path names a file or directory here.
    virtual bool exists(const std::string& path) = 0;
    virtual bool is_dir(const std::string& path);
    // The system path of the file holding the bytes of path; offset (when not
    // null) receives where they start in it, size (when not null) how many
    // they are, -1 for the whole file.
    virtual std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) = 0;
    virtual std::string system_path(const std::string& path) = 0;
    // The name under which the file system actually holding the file knows it.
    virtual std::string full_path(const std::string& path) = 0;
    // The file as an archive named path, or the failed-open archive.
    virtual Archive open(const std::string& path, const std::string& mode) = 0;
    virtual bool make_dir(const std::string& path) = 0;
    // Deletes a file or an empty directory.
    virtual bool remove(const std::string& path) = 0;
    // Gives a file a new name, replacing a file of that name in one step, so
    // that readers see either the old file or the new one. move_file answers
    // 0 or the errno value: EPERM for a path the file system refuses (out of
    // its root), EROFS where nothing may be written, ENOTSUP where it cannot
    // rename (the base never can); rename answers whether it was done.
    virtual int move_file(const std::string& from, const std::string& to);
    bool rename(const std::string& from, const std::string& to) { return move_file(from, to) == 0; }
    // Whether the path itself is a link to somewhere else (the base has none).
    virtual bool is_link(const std::string& path);
    // Appends the names of directory's entries matching patterns (wildcards
    // separated by ';'): directories when directories is true, else files.
    virtual void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
                      bool directories) = 0;
    // Whether the path names a file or directory after all, asked once
    // exists said no everywhere: a file system that answers from memory
    // looks at the disk again (the base has nothing more to look at).
    virtual bool look_again(const std::string& path);
    // Whether a bundle claims the path even where it cannot serve it.
    virtual bool in_bundle(const std::string& path);
    // Whether the file system refuses to create, write and delete.
    virtual bool is_read_only();
    // The last-write time in 100 ns ticks since 1601; 0 for a missing file.
    virtual std::uint64_t modification_time(const std::string& path) = 0;
    // The size and last-write time, as a cache records them (file_stamp.h);
    // {0, 0} for a missing file. The base opens the file for its size.
    virtual FileStamp stamp(const std::string& path);
};

}  // namespace kvr
