// File systems over one folder of the operating system, the root.
//
// DiskFileSystem asks the operating system for every answer;
// DiskFileSystemWithFileTree keeps a tree of every directory and file below
// the root, built by one scan, and answers existence tests, directory tests
// and listings from memory. The data folder is mounted as the latter.
//
// Paths: relative to the root, '\\' or '/' separated, normally lower case
// (they come normalised from the virtual file system). The disk below is
// case-sensitive, so each component is matched case-insensitively to the name
// on disk: an exact match first, else the first matching name in byte order.
// The tree records those real names. The root keeps its case and the system
// paths handed out use '/'.
//
// Safety: no path leaves the root. A path that begins with a separator or
// holds a "." or ".." component is refused, and so is every path whose
// symbolic links lead outside the root (broken links count as missing).
// Refused paths answer false from the questions, nothing from list and 0
// from modification_time; open throws DiskError "Cannot open <path>: the
// path leaves the root", locate and system_path throw DiskError "Path
// leaves the root <path>". Removing never follows a link: the link goes.
//
// Links: a symbolic link whose target lies inside the root is followed, as
// the file or folder it leads to, under the link's own name; the data folder
// is its owner's. A link out of the root is not: data folders come from zips
// and downloads too, and one may not reach the rest of the disk through it.
//
// Nothing is passed over in silence: an entry a listing leaves out (a name
// holding '\\', which virtual paths read as a separator; a link out of the
// root or leading nowhere; a pipe, socket or device; what a write cut short
// left, file_writer.h) is said once on
// standard error, "[DiskFileSystem] <host path> is passed over: <why>", and
// so is a name that is not UTF-8 (kept: only a listing can find it). The
// tree says, once too, a name that another one hides (alike but for letter
// case), a link back to a folder that holds it, and a folder below the root
// that cannot be listed (kept empty). Each line is said once per file
// system, whatever the rescans.
//
// Other failures throw kvr::DiskError, whose message starts with the source
// location "source/utility/disk_file_system(<line>)" and ends with the
// system's reason: "Cannot determine if path exists <path>" (exists,
// modification_time), "Cannot determine if path is dir <path>", "Cannot
// list dir <directory>", and the file stores' "Cannot open <path>". make_dir
// and remove answer false. The tree's exists and is_dir never touch the
// disk; its list and look_again look at a folder's time first (below); none
// of them throws. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utility/files/file_system.h"
#include "utility/system/system_file.h"
#include "utility/text/text_hash.h"

namespace kvr {

// The tree's pattern test, one pass without backtracking: '?' is any one
// character, '*' runs to the next '.' of the name (or its end) and, ending
// the pattern, needs one character at least. a* matches abc but not abc.txt.
bool match_file_pattern(const std::string& name, const std::string& pattern);

// Wildcards as directory listings understand them: "*" and "*.*" match every
// name, '*' any run (also an empty one), '?' exactly one character. Letters
// compare as they are unless ignore_case (ASCII only).
bool match_wildcard(const std::string& name, const std::string& pattern, bool ignore_case);

class DiskFileSystem : public FileSystem {
public:
    explicit DiskFileSystem(const std::string& root);

    bool exists(const std::string& path) override;
    bool is_dir(const std::string& path) override;
    // The system path, offset 0 and size -1, also for a missing file.
    std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    // Both paths must stay inside the root (else EPERM); a link as the
    // target is followed, the file it leads to replaced.
    int move_file(const std::string& from, const std::string& to) override;
    // The last component is a symbolic link (inside the root; links out of
    // it do not exist here).
    bool is_link(const std::string& path) override;
    // Names as stored on disk, in byte order per pattern; a name that two
    // patterns match comes twice. Links out of the root are left out.
    void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
              bool directories) override;
    std::uint64_t modification_time(const std::string& path) override;
    FileStamp stamp(const std::string& path) override;

    // '\\' becomes '/', runs of separators collapse, one '/' ends it; the
    // case is kept. The empty text means the current directory.
    virtual void set_root(const std::string& root);
    const std::string& root() const { return root_; }

protected:
    // A path relative to the root with the real names of what exists on
    // disk and the given names for the rest, '/' separated; error is the
    // system's when it could not tell.
    struct Resolution {
        std::string real;
        int error = 0;
        bool in_tree = false;  // a tree knew the last component
    };

    // Whether the path may be resolved at all (see Safety above).
    static bool is_safe_relative(const std::string& path);
    static std::vector<std::string> components(const std::string& path);

    virtual Resolution resolve(const std::string& path);
    // Goes on from real (already resolved) with components[from...].
    Resolution resolve_on_disk(std::string real, const std::vector<std::string>& parts, std::size_t from);
    std::string host(const std::string& real) const { return root_ + real; }
    // The same for a folder, "." for the current one.
    std::string folder_on_disk(const std::string& real) const {
        return root_.empty() && real.empty() ? std::string(".") : host(real);
    }
    // Whether real stays inside the root, its last component followed when
    // it is a link or not; a missing tail is no link out.
    bool inside_root(const std::string& real, bool follow_last);
    // The same by the canonical path of target (links resolved).
    bool canonical_inside(std::string target, const std::string& base);
    // The canonical root; empty when the root does not exist.
    std::string canonical_root();
    // open, also telling how the path resolved.
    Archive open_file(const std::string& path, const std::string& mode, Resolution* resolved);
    struct DiskItem {
        std::string name;  // as stored on disk
        bool directory = false;
        std::string link_target;  // canonical target of a link; empty for others
    };
    // The files and directories of a directory on disk in byte order of
    // their names; links out of the root, broken links, names holding '\\'
    // and other kinds of entries are left out, each said. A missing
    // directory gives nothing; other errors throw "Cannot list dir " + shown.
    std::vector<DiskItem> read_directory(const std::string& real, const std::string& shown);
    // The same, answering the system's error (0, or the errno value with
    // nothing listed) instead of throwing. Without say_partials, what writes
    // leave is passed over in silence: listed again while the engine runs,
    // a folder holds the new names of writes in progress, its own or
    // another engine's.
    int list_items(const std::string& real, std::vector<DiskItem>& items, bool say_partials = true);
    // Says "[DiskFileSystem] <host path of real> <what>" on standard error,
    // once per file system.
    void say(const std::string& real, const std::string& what);

private:
    // Opens an existing file below the held root in one step, the system
    // keeping it inside; false when that cannot answer (the caller then takes
    // the checked way, which also gives the errors their text).
    bool open_below_root(const std::string& real, unsigned access, platform::File& file);

    std::string root_;
    std::string canonical_root_;
    platform::FileRoot held_root_;  // opened on first use, again after a failure
    std::set<std::string> said_;    // lines said already
};

// The tree follows the disk: other programs add files while the engine runs
// (a save copied in, another engine's save). A path the tree lacks is looked
// up again (look_again, which the virtual file system asks before it calls
// a path missing), and a listing first: each looks at the modification time
// of the folder it needs, and lists the folder again when it changed since
// it was listed (or changed so shortly before that a change within the
// same tick of the folder's clock could hide). A path the tree has costs
// nothing more.
class DiskFileSystemWithFileTree : public DiskFileSystem {
public:
    // Normalised name (lower case) -> the name on disk.
    struct DirectoryEntry {
        std::map<std::string, std::string, std::less<>> files;
        std::map<std::string, std::string, std::less<>> subdirectories;
        std::uint64_t modified = 0;   // the folder's time when it was listed
        std::uint64_t listed_at = 0;  // when that was (the same ticks)
        // The folder's path below the root with the names on disk, as the
        // listing that made the entry reached it; none for entries the
        // engine's own writes made (their paths are walked).
        std::optional<std::string> real;
    };
    // Probed by whole folder keys, with views of them too.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return text_hash(key); }
    };
    using Tree = std::unordered_map<std::string, DirectoryEntry, KeyHash, std::equal_to<>>;

    // Scans the root at once; throws what the disk listing throws.
    explicit DiskFileSystemWithFileTree(const std::string& root);

    bool exists(const std::string& path) override;
    bool is_dir(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    int move_file(const std::string& from, const std::string& to) override;
    // The tree's lower-case names: "*" and "*.*" give all, other patterns
    // go through match_file_pattern.
    void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
              bool directories) override;
    void set_root(const std::string& root) override;
    // Whether path exists once the folder that would hold it is listed
    // again where it changed since.
    bool look_again(const std::string& path) override;

    // Forgets the tree and scans the root again.
    void rebuild();
    // Directory key (normalised, ending in '\\'; the root is "") -> entry.
    const Tree& tree() const { return tree_; }

protected:
    Resolution resolve(const std::string& path) override;

private:
    // resolve component by component, from the root's entry down; what the
    // tree lacks is looked up on disk.
    Resolution walk(const std::string& path);
    // Lists the folder into the tree and each folder below it that the tree
    // does not hold yet (all below it unless again); again, a folder gone
    // leaves with all below it.
    void scan(const std::string& key, const std::string& real, std::vector<std::string>& ancestors,
              bool again);
    // Lists the folder of the key (in the tree) again when it changed since.
    void refresh(const std::string& key);
    // The deepest folder of the key's path that the tree holds, refreshed.
    void refresh_deepest(std::string key);

    Tree tree_;
    // path normalised: itself when it is in normal form, else normalized_.
    const std::string& normal_form(const std::string& path);
    // Keeps path as found with its path on disk in found_real_, when a
    // listing made its folder's entry (else answers false).
    bool remember_found(const std::string& path, const DirectoryEntry& folder, const std::string& on_disk);
    void forget_found() { found_ = false; }

    std::string normalized_;  // scratch of normal_form, kept for its memory
    // The last path exists or resolve found, as it was asked, and its path
    // on disk: a look-up asks exists and open of one path in a row. Every
    // change of the tree forgets it.
    std::string found_path_;
    std::string found_real_;
    bool found_ = false;
};

}  // namespace kvr
