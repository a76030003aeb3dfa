// Operating-system files behind a narrow interface.
//
// The engine's file data stores sit on top of this: open by access and
// creation rule, read and write at 64-bit offsets, the file's size, its
// modification time, direct (page-cache bypassing) reads with a buffered
// fallback, and one background read at a time for read-ahead.
//
// Failures are reported, never thrown: calls answer an errno value (0 on
// success) or an IoResult carrying one, and error_text turns it into the
// system's message so callers can put it into their own errors.
//
// A File is owned by one object and used by one thread at a time; a
// BackgroundRead writes only the buffer it was given, on a system thread.
//
// The engine names what it needs here as the FileLayer; the platform's
// system role implements it (platform/system/file.cpp) and installs it at
// start-up. Every call below goes to the installed layer and throws
// std::logic_error "[Platform] No file layer installed" when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kvr::platform {

struct IoResult {
    std::uint64_t bytes = 0;
    int error = 0;  // errno value; 0 when the call succeeded

    bool ok() const { return error == 0; }
};

// The system's text for an errno value ("No such file or directory"), or
// for not_a_regular_file.
std::string error_text(int error);

// The answer of an open that found a pipe, socket or device where a file
// was asked for: no errno value says that. Data is read from regular files
// only: a pipe would wait for a writer that never comes.
inline constexpr int not_a_regular_file = 0x7E5F;

enum class FileCreation {
    none,           // no rule: every open fails with EINVAL
    open_existing,  // the file must exist
    create_always,  // create, emptying an existing file
    open_always,    // open, creating a missing file
    create_new,     // create a file that is not there yet (EEXIST when it is)
};

inline constexpr unsigned file_read = 1;
inline constexpr unsigned file_write = 2;

// Direct reads need buffers, offsets and lengths that are multiples of this.
inline constexpr std::size_t direct_alignment = 4096;

// A block aligned for direct reads; throws std::bad_alloc.
void* allocate_aligned(std::size_t size);
void free_aligned(void* block);

class OpenFile;
class OpenRoot;
class PendingRead;

// A directory held open, below which files are opened in one step with the
// system itself keeping every path (links included) inside it. The
// directory stays the one that was opened, also if it is renamed later.
class FileRoot {
public:
    FileRoot();
    FileRoot(FileRoot&& other) noexcept;
    FileRoot& operator=(FileRoot&& other) noexcept;
    FileRoot(const FileRoot&) = delete;
    FileRoot& operator=(const FileRoot&) = delete;
    ~FileRoot();

    // Answers 0 or the errno value; a root already open here is closed first.
    int open(const std::string& path);
    void close();
    bool is_open() const { return root_ != nullptr; }

private:
    friend class File;

    std::unique_ptr<OpenRoot> root_;
};

class File {
public:
    File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens a regular file; access is file_read and/or file_write (neither
    // reads). Answers 0 or the errno value: EISDIR for a directory,
    // not_a_regular_file for a pipe, socket or device (at once: no open
    // waits for the other end of a pipe), EINVAL for FileCreation::none. A
    // file already open here is closed first.
    int open(const std::string& path, unsigned access, FileCreation creation);
    // Opens an existing file for reading, bypassing the page cache where the
    // file system allows it and reading through it where it does not.
    int open_direct(const std::string& path);
    // As open, for a path relative to root ('/' separated), following links
    // only while they stay below it. EXDEV when the path leads out of root or
    // through an absolute link, ENOSYS where the system cannot keep a path
    // inside (the caller then checks the path itself), EBADF for a closed root.
    int open_below(const FileRoot& root, const std::string& path, unsigned access, FileCreation creation);
    void close();

    bool is_open() const { return file_ != nullptr; }
    // Whether reads still bypass the page cache; a file system that refuses a
    // direct read turns the file to buffered reads for good.
    bool is_direct() const;

    // Reads until count bytes arrived or the file ended (short reads and
    // interruptions are retried); bytes is what arrived.
    IoResult read_at(std::uint64_t offset, void* destination, std::uint64_t count);
    // Writes all count bytes unless an error stops it; bytes is what was written.
    IoResult write_at(std::uint64_t offset, const void* source, std::uint64_t count);
    // Waits until what was written is on the disk itself (fsync); answers 0
    // or the errno value (EIO, ENOSPC: the written bytes may be lost).
    int sync();
    // The file's current length in bytes.
    IoResult size() const;
    // Its length when it was opened, known without asking the system again.
    std::uint64_t opened_size() const;
    // Makes this file, written to replace the one at `replaced`, take that
    // file's mode, and its owner and group where the process may (as root;
    // a group of its own otherwise). Answers 0, also when nothing is at
    // `replaced`; EACCES when that file is read-only: no write bit is set on
    // it (this refuses root too, whom the bits do not stop) or this process
    // may not write it; else the errno value of the failed step.
    int take_place_of(const std::string& replaced);

private:
    friend class BackgroundRead;

    std::unique_ptr<OpenFile> file_;  // null while closed: calls answer EBADF
};

// One read that runs on a system thread while the caller goes on: the
// stand-in for an overlapped read. The destructor waits for it.
class BackgroundRead {
public:
    BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;
    ~BackgroundRead();

    // Starts reading count bytes at offset into destination, which must stay
    // valid until finish. Answers 0 or the errno value (then nothing runs).
    // Only one read may be active.
    int start(File& file, std::uint64_t offset, void* destination, std::uint64_t count);
    bool active() const { return read_ != nullptr; }
    // Whether the active read is still running.
    bool running() const;
    // Waits for the active read and ends it. Like File::read_at, the result
    // counts until count bytes or the end of the file, so a short transfer
    // is completed here, and a refused direct read is redone buffered.
    IoResult finish();

private:
    std::unique_ptr<PendingRead> read_;
};

struct FileTime {
    bool exists = false;
    std::uint64_t ticks = 0;  // 100 ns intervals since 1 January 1601
    int error = 0;            // errno other than "no such file"
    std::uint64_t size = 0;   // bytes (of a file; a directory's is the system's)
};

// The last-write time and size of a file or directory; missing paths answer
// exists false.
FileTime modification_time(const std::string& path);

// Sets the last-write time (100 ns ticks since 1601); answers 0 or the errno
// value. Tests use it to order files in time.
int set_modification_time(const std::string& path, std::uint64_t ticks);

// Waits until the directory's entries (a file made or renamed in it) are on
// the disk itself; answers 0 or the errno value.
int sync_directory(const std::string& path);

// Seconds and nanoseconds since 1970 as 100 ns ticks since 1601.
constexpr std::uint64_t filetime_ticks(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
    return static_cast<std::uint64_t>((seconds + seconds_1601_to_1970) * 10'000'000 + nanoseconds / 100);
}

// The layer's side of an open File.
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    virtual ~OpenFile() = default;

    virtual bool is_direct() const = 0;
    virtual IoResult read_at(std::uint64_t offset, void* destination, std::uint64_t count) = 0;
    virtual IoResult write_at(std::uint64_t offset, const void* source, std::uint64_t count) = 0;
    virtual int sync() = 0;
    virtual IoResult size() const = 0;
    virtual std::uint64_t opened_size() const = 0;
    virtual int take_place_of(const std::string& replaced) = 0;
};

// The layer's side of an open FileRoot.
class OpenRoot {
public:
    OpenRoot() = default;
    OpenRoot(const OpenRoot&) = delete;
    OpenRoot& operator=(const OpenRoot&) = delete;
    virtual ~OpenRoot() = default;
};

// The layer's side of an active BackgroundRead.
class PendingRead {
public:
    PendingRead() = default;
    PendingRead(const PendingRead&) = delete;
    PendingRead& operator=(const PendingRead&) = delete;
    virtual ~PendingRead() = default;

    virtual bool running() const = 0;
    virtual IoResult finish() = 0;
};

// What the platform implements: the calls above, as they describe them.
class FileLayer {
public:
    virtual std::string error_text(int error) = 0;
    virtual void* allocate_aligned(std::size_t size) = 0;
    virtual void free_aligned(void* block) = 0;
    // File::open and File::open_direct: file is set when the answer is 0.
    virtual int open(const std::string& path, unsigned access, FileCreation creation,
                     std::unique_ptr<OpenFile>& file) = 0;
    virtual int open_direct(const std::string& path, std::unique_ptr<OpenFile>& file) = 0;
    // FileRoot::open: root is set when the answer is 0.
    virtual int open_root(const std::string& path, std::unique_ptr<OpenRoot>& root) = 0;
    // File::open_below on a root this layer opened: file is set when the
    // answer is 0.
    virtual int open_below(OpenRoot& root, const std::string& path, unsigned access, FileCreation creation,
                           std::unique_ptr<OpenFile>& file) = 0;
    // BackgroundRead::start on a file this layer opened: read is set when the
    // answer is 0.
    virtual int start_read(OpenFile& file, std::uint64_t offset, void* destination, std::uint64_t count,
                           std::unique_ptr<PendingRead>& read) = 0;
    virtual FileTime modification_time(const std::string& path) = 0;
    virtual int set_modification_time(const std::string& path, std::uint64_t ticks) = 0;
    virtual int sync_directory(const std::string& path) = 0;

protected:
    ~FileLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
FileLayer* install_file_layer(FileLayer* layer);

}  // namespace kvr::platform
