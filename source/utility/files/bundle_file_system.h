// Bundles: one file holding many data files and a directory tree naming them.
//
// Format (little-endian): "BNDL", version (int32, 1 or 2), two uint32 words
// of no meaning, then the root directory's records up to its end record,
// then the file data. A directory record is followed by its children's
// records and its own end record. Names end with one zero byte and must be
// lower case to be found.
//   version 2: 1 directory (u8 type, u8 present, name) | 2 file (u8 type,
//              i64 offset, u32 size, u8 present, name) | 3 end | other
//              type bytes are skipped as one-byte records
//   version 1: int32 word -1 directory (word, u8 present, name) | -2 end |
//              any other word: a file at that offset (as uint32), then u32
//              size, u8 present, name
// Any other version holds an empty tree. Of two records with one name in a
// directory the first counts. A record whose present flag is clear hides the
// path: the virtual file system then looks no further.
//
// BundleFileSystem serves the bundle in use, "bundles\\<name>.bundle" or,
// when that cannot be opened, "bundles\\quick.bundle", read through the
// virtual file system; what the bundle does not serve goes to the fallback
// (the data folder's disk file system). It is read-only and sits at "/"
// above the disk, so bundled files win. open and locate follow one rule:
// a present bundle entry of more than 0 bytes is served from the bundle,
// everything else by the fallback, so a reader given locate's file range
// reads what open would have.
//
// A damaged bundle (truncated, directories nested deeper than
// BundleIndex::max_depth, or a file it would serve whose bytes lie outside
// the bundle) throws std::range_error "[BundleFileSystem]
// Damaged bundle <path>: <reason>" out of open_bundle, which then leaves the
// bundle in use as it was, so the switch may be tried again. The index is
// built apart and put in place only once the whole tree has been read.
//
// Main thread only: lookups write the lookup cache.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/files/file_system.h"
#include "utility/memory/shared_ptr.h"

namespace kvr {

class BundleIndex {
public:
    struct Entry;
    using Directory = std::map<std::string, Entry>;
    struct Entry {
        SharedPtr<Directory> children;  // null for a file
        bool present = false;
        std::int64_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Header {
        char magic[4] = {'B', 'N', 'D', 'L'};
        std::int32_t version = 2;
        std::uint32_t words[2] = {0, 0};
    };

    static constexpr int max_depth = 128;

    BundleIndex();

    // Reads the header and the tree of the bundle in archive, keeping a copy
    // of it for open_entry. Throws std::range_error on a damaged tree.
    void load(const Archive& archive);

    // Throws std::range_error "the file <path> lies outside the bundle's
    // <size> bytes" for the first file it would serve (present, more than 0
    // bytes) whose bytes are not all among the archive's first size.
    void check_ranges(std::int64_t size) const { check_ranges(root_, std::string(), size); }

    // The entry of a path (normalised here); a path below an absent
    // directory finds that directory. Null when there is none.
    const Entry* lookup(const std::string& path);
    // The entry exists and is present.
    bool contains(const std::string& path);
    bool is_directory(const std::string& path);
    // A present file of more than 0 bytes.
    bool is_file(const std::string& path);
    // As is_file; stores the file's range where the pointers are not null,
    // 0 and 0 when it is not a file.
    bool entry_range(const std::string& path, std::uint64_t* offset, std::int64_t* size);
    // A bounded section of the bundle named path, or the failed-open archive.
    // A damaged entry pointing outside the bundle throws std::range_error.
    Archive open_entry(const std::string& path);
    // The present children of a present directory (or of the root, for the
    // empty path), in name order.
    void list_directory(const std::string& path, bool directories, std::vector<std::string>& names);
    // Writes the records of directory and its subdirectories, then its end
    // record, in the header's version, adding base to each file offset.
    // Throws std::range_error for an offset version 1 cannot hold.
    void write_directory(Archive& archive, const Directory& directory, std::int64_t base) const;

    Header& header() { return header_; }
    const Header& header() const { return header_; }
    Directory& root() { return root_; }

private:
    void parse(Archive& archive, Directory& directory, int depth);
    static void check_ranges(const Directory& directory, const std::string& prefix, std::int64_t size);

    std::string cache_path_;
    const Entry* cache_result_ = nullptr;
    Directory root_;
    Archive archive_;
    Header header_;
};

class BundleFileSystem : public FileSystem {
public:
    // fallback (not owned) may be null.
    explicit BundleFileSystem(FileSystem* fallback);

    // Switches to the bundle of name (folder and case dropped; the caller
    // removes the extension). False when name is the bundle in use already,
    // or when neither its bundle nor the quick bundle could be opened (the
    // file system then serves through its fallback only). Throws on a
    // damaged bundle (see above).
    bool open_bundle(const std::string& name);

    bool exists(const std::string& path) override;
    bool is_dir(const std::string& path) override;
    std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) override;
    // The fallback's answer when it has the path, else "bundle_" + path.
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    // Present children matching the patterns (';' separated, case-sensitive),
    // grouped by the first pattern each matches.
    void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
              bool directories) override;
    bool in_bundle(const std::string& path) override;
    bool is_read_only() override;
    // The bundle file's time, for every path.
    std::uint64_t modification_time(const std::string& path) override;

    static bool match_pattern(const std::string& name, const std::string& pattern);

    const std::string& bundle_name() const { return bundle_name_; }
    const std::string& bundle_path() const { return bundle_path_; }
    bool loaded() const { return loaded_; }
    BundleIndex& index() { return *index_; }

private:
    bool serving() const;
    bool fallback_has(const std::string& path) const;

    std::string bundle_name_;
    std::string bundle_path_;
    std::unique_ptr<BundleIndex> index_;
    std::uint64_t bundle_time_ = 0;
    FileSystem* fallback_;
    bool loaded_ = true;
};

}  // namespace kvr
