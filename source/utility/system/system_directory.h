// Directories and path checks behind a narrow interface.
//
// What the disk file system needs of the operating system besides opening
// files: listing a directory, telling files, directories and symbolic links
// apart without following links, the canonical form of a path (every link
// resolved) to check that it stays inside a root, and creating and deleting
// directories and files. Paths use '/'.
//
// Failures are reported, never thrown: calls answer an errno value (0 on
// success), error_text (system_file.h) gives the system's message. "Not
// there" (ENOENT, ENOTDIR) is told apart by is_missing_error. Any thread may
// call.
//
// The engine names what it needs here as the DirectoryLayer; the platform's
// system role implements it (platform/system/directory.cpp) and installs it
// at start-up. Every call below goes to the installed layer and throws
// std::logic_error "[Platform] No directory layer installed" when there is
// none.
#pragma once

#include <string>
#include <vector>

namespace kvr::platform {

enum class PathKind {
    missing,
    file,
    directory,
    symlink,  // only from link_status, which does not follow links
    other,    // devices, sockets, pipes
};

struct PathStatus {
    PathKind kind = PathKind::missing;
    int error = 0;  // errno when the system could not answer; missing paths are no error
};

struct DirectoryItem {
    std::string name;  // as stored on disk
    PathKind kind;     // as link_status would answer
};

// Whether error means the path (or a directory on the way) does not exist.
bool is_missing_error(int error);

// The kind of the path itself: a symbolic link is reported as a link.
PathStatus link_status(const std::string& path);
// The kind of what the path leads to, links followed.
PathStatus path_status(const std::string& path);

// Appends the entries of a directory except "." and "..", in the order the
// system gives them. Answers 0 or the errno value (items appended so far stay).
int list_directory(const std::string& path, std::vector<DirectoryItem>& items);

// The absolute path with every link, "." and ".." resolved (realpath).
// Answers 0 or the errno value; the path must exist.
int canonical_path(const std::string& path, std::string& canonical);
// What a symbolic link holds, as written (not resolved). Answers 0 or the
// errno value (EINVAL when the path is no link).
int read_link(const std::string& path, std::string& target);

int make_directory(const std::string& path);
// Deletes an empty directory.
int remove_directory(const std::string& path);
// Deletes a file or a symbolic link itself, never what a link points to.
int remove_file(const std::string& path);
// Moves a file to a new name, replacing a file of that name in one step.
int rename_file(const std::string& from, const std::string& to);

// What the platform implements: the calls above, as they describe them.
class DirectoryLayer {
public:
    virtual bool is_missing_error(int error) = 0;
    virtual PathStatus link_status(const std::string& path) = 0;
    virtual PathStatus path_status(const std::string& path) = 0;
    virtual int list_directory(const std::string& path, std::vector<DirectoryItem>& items) = 0;
    virtual int canonical_path(const std::string& path, std::string& canonical) = 0;
    virtual int read_link(const std::string& path, std::string& target) = 0;
    virtual int make_directory(const std::string& path) = 0;
    virtual int remove_directory(const std::string& path) = 0;
    virtual int remove_file(const std::string& path) = 0;
    virtual int rename_file(const std::string& from, const std::string& to) = 0;

protected:
    ~DirectoryLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
DirectoryLayer* install_directory_layer(DirectoryLayer* layer);

}  // namespace kvr::platform
