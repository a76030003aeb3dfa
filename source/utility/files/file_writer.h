// The one writer of files that the engine writes over.
//
// Saves, settings, caches, energy and lightmap files are replaced whole or
// not at all: the content goes to a new name beside the file, is flushed to
// the disk, and is renamed over the old file in one step; the folder is
// flushed after. A reader, a crash or a kill at any moment finds the old
// file whole or the new one whole.
//
// The new name is the write's own, "<file>.<process token>.<count>.partial",
// made only where no file has it: two engines on one data folder may write
// the same file at once, and each write then replaces it whole (the last
// rename wins). The new file takes the old one's mode (a private save stays
// private), and its owner and group where the process may (as root).
//
// Failures: a write that fails (the file cannot be made there, a full disk,
// a read-only folder, the file-size limit) leaves the old file as it was,
// removes the new name, answers false and puts "<path>: <the system's
// reason>" into failure; it throws nothing for that, and the caller says it
// with its own prefix. A read-only file (no write bit set on it, which
// refuses root too, or none for this process) is not written over: "<path>:
// the file is read-only, and is not written over". An exception of the
// content writer other than kvr::DiskError passes through, after the new
// name is removed.
//
// Leftovers: a write killed before its rename leaves its new name behind.
// No loader asks for it, and the data folder's listing passes over every
// name that ends in partial_write_suffix (saying so); removing it is safe.
//
// Main thread only, as the file systems are.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "utility/files/Archive.h"

namespace kvr {

class FileSystem;

// Ends the name of a write in progress (and "<file>.partial", the name
// earlier engines used).
inline constexpr std::string_view partial_write_suffix = ".partial";

// Whether a file name (or path) is that of a write in progress.
bool is_partial_write(std::string_view name);

// Puts the whole content into the archive it is given (empty, unbounded).
using ContentWriter = std::function<void(Archive&)>;

// Replaces path, a path of files, with what write puts into its archive.
bool write_file_whole(FileSystem& files, const std::string& path, const ContentWriter& write,
                      std::string& failure);
// The same through the virtual file system (false, said, when there is none).
bool write_file_whole(const std::string& path, const ContentWriter& write, std::string& failure);
// Replaces path with the bytes.
bool write_bytes_whole(const std::string& path, std::string_view bytes, std::string& failure);
// Replaces a file named by its host path (outside the mounted folders).
bool write_host_file_whole(const std::string& host_path, const ContentWriter& write, std::string& failure);

}  // namespace kvr
