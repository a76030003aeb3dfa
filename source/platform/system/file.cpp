#include "platform/system/system_layers.h"

#include <aio.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "utility/system/system_file.h"

namespace kvr::platform {

namespace {

// Refuses what is not a regular file, as the engine expects of a file name
// (a directory would open for reading here), closing it; size is the length.
// The file was opened without waiting (O_NONBLOCK, so that a pipe in a
// file's place answers at once); its reads and writes wait again: its status
// flags become those it was opened with (open_flags sets no other than
// O_DIRECT), in one call.
int keep_regular(int& fd, std::uint64_t& size, int opened_with) {
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0) error = errno;
    else if (S_ISDIR(status.st_mode)) error = EISDIR;
    else if (!S_ISREG(status.st_mode))
        error = not_a_regular_file;
    else if (fcntl(fd, F_SETFL, opened_with & O_DIRECT) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        fd = -1;
        return error;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

// An open that did not wait: a pipe with no reader, opened for writing,
// answers ENXIO, which says only that it is no file.
int open_error(int error) { return error == ENXIO ? not_a_regular_file : error; }

int open_regular(const std::string& path, int flags, int& fd, std::uint64_t& size) {
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_error(errno);
    return keep_regular(fd, size, flags);
}

// The open flags of an access and creation rule; EINVAL for FileCreation::none.
int open_flags(unsigned access, FileCreation creation, int& flags) {
    flags = 0;
    switch (creation) {
        case FileCreation::none:
            return EINVAL;
        case FileCreation::open_existing:
            break;
        case FileCreation::create_always:
            flags |= O_CREAT | O_TRUNC;
            break;
        case FileCreation::open_always:
            flags |= O_CREAT;
            break;
        case FileCreation::create_new:
            flags |= O_CREAT | O_EXCL;
            break;
    }
    const bool reads = (access & file_read) != 0 || (access & file_write) == 0;
    const bool writes = (access & file_write) != 0;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    return 0;
}

class PosixRoot final : public OpenRoot {
public:
    explicit PosixRoot(int fd) : fd_(fd) {}
    ~PosixRoot() override { ::close(fd_); }

    int fd() const { return fd_; }

private:
    int fd_;
};

// Some file systems accept O_DIRECT at open and refuse it per read; from then
// on the file reads through the page cache.
bool leave_direct_mode(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

class PosixFile final : public OpenFile {
public:
    PosixFile(int fd, bool direct, std::uint64_t opened_size)
        : fd_(fd), direct_(direct), opened_size_(opened_size) {}
    ~PosixFile() override { ::close(fd_); }

    bool is_direct() const override { return direct_; }

    IoResult read_at(std::uint64_t offset, void* destination, std::uint64_t count) override {
        return read_from(offset, destination, count, 0);
    }

    // Goes on with a read of which done bytes arrived already.
    IoResult read_from(std::uint64_t offset, void* destination, std::uint64_t count, std::uint64_t done) {
        auto* bytes = static_cast<unsigned char*>(destination);
        while (done < count) {
            // A direct read that came back short may have hit the end of the file;
            // asking again at an unaligned offset would be refused.
            if (done > 0 && direct_) {
                const IoResult length = size();
                if (!length.ok()) return {done, length.error};
                if (offset + done >= length.bytes) break;
            }
            const ssize_t n = pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EINVAL && direct_ && leave_direct_mode(fd_)) {
                    direct_ = false;
                    continue;
                }
                return {done, errno};
            }
            if (n == 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        return {done, 0};
    }

    IoResult write_at(std::uint64_t offset, const void* source, std::uint64_t count) override {
        const auto* bytes = static_cast<const unsigned char*>(source);
        std::uint64_t done = 0;
        while (done < count) {
            const ssize_t n = pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return {done, errno};
            }
            if (n == 0) return {done, EIO};
            done += static_cast<std::uint64_t>(n);
        }
        return {done, 0};
    }

    int sync() override {
        while (fsync(fd_) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }

    IoResult size() const override {
        struct stat status;
        if (fstat(fd_, &status) != 0) return {0, errno};
        return {static_cast<std::uint64_t>(status.st_size), 0};
    }

    std::uint64_t opened_size() const override { return opened_size_; }

    int take_place_of(const std::string& replaced) override {
        struct stat old;
        if (stat(replaced.c_str(), &old) != 0) return errno == ENOENT ? 0 : errno;
        // Root may write anything; the bits still say the file is to be kept.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
        if (faccessat(AT_FDCWD, replaced.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) return EACCES;
        struct stat now;
        if (fstat(fd_, &now) != 0) return errno;
        // Only root may give a file away; a group of its own, anyone. What
        // the process may not do leaves the file its own.
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            fchown(fd_, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid)
            (void)fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
        // After the owner: a change of owner may clear bits.
        const mode_t mode = old.st_mode & 0777;
        if ((now.st_mode & 07777) != mode && fchmod(fd_, mode) != 0) return errno;
        return 0;
    }

    int fd() const { return fd_; }
    // A refused direct read turns the file to buffered reads for good.
    bool leave_direct() {
        if (!direct_ || !leave_direct_mode(fd_)) return false;
        direct_ = false;
        return true;
    }

private:
    int fd_;
    bool direct_;
    std::uint64_t opened_size_;
};

// The stand-in for an overlapped read: POSIX asynchronous I/O.
class PosixRead final : public PendingRead {
public:
    PosixRead(PosixFile& file, std::uint64_t offset, void* destination, std::uint64_t count)
        : file_(file), offset_(offset), destination_(destination), count_(count) {
        std::memset(control_.get(), 0, sizeof *control_);
        control_->aio_fildes = file.fd();
        control_->aio_offset = static_cast<off_t>(offset);
        control_->aio_buf = destination;
        control_->aio_nbytes = count;
        control_->aio_sigevent.sigev_notify = SIGEV_NONE;
    }
    // Waits for a read that was never finished: the system writes into the
    // caller's buffer until it ends.
    ~PosixRead() override {
        if (started_ && !finished_) wait();
    }

    int start() {
        if (aio_read(control_.get()) != 0) return errno;
        started_ = true;
        return 0;
    }

    bool running() const override { return aio_error(control_.get()) == EINPROGRESS; }

    IoResult finish() override {
        wait();
        finished_ = true;
        const int error = aio_error(control_.get());
        const ssize_t n = aio_return(control_.get());
        if (error == EINVAL && file_.leave_direct()) return file_.read_at(offset_, destination_, count_);
        if (error != 0) return {0, error};
        const auto got = static_cast<std::uint64_t>(n);
        if (got == 0 || got >= count_) return {got, 0};
        return file_.read_from(offset_, destination_, count_, got);
    }

private:
    void wait() {
        const aiocb* const list[] = {control_.get()};
        while (aio_error(control_.get()) == EINPROGRESS) aio_suspend(list, 1, nullptr);
    }

    PosixFile& file_;
    std::uint64_t offset_;
    void* destination_;
    std::uint64_t count_;
    // Held apart: the system's type ends in an empty array, which may not
    // sit inside another structure.
    std::unique_ptr<aiocb> control_ = std::make_unique<aiocb>();
    bool started_ = false;
    bool finished_ = false;
};

class PosixFileLayer final : public FileLayer {
public:
    std::string error_text(int error) override {
        if (error == not_a_regular_file) return "not a regular file (a pipe, socket or device)";
        char buffer[256];
        // The GNU strerror_r answers a pointer that may or may not be the buffer.
        return strerror_r(error, buffer, sizeof buffer);
    }

    void* allocate_aligned(std::size_t size) override {
        void* block = nullptr;
        if (posix_memalign(&block, direct_alignment, size == 0 ? direct_alignment : size) != 0) {
            throw std::bad_alloc();
        }
        return block;
    }

    void free_aligned(void* block) override { std::free(block); }

    int open(const std::string& path, unsigned access, FileCreation creation,
             std::unique_ptr<OpenFile>& file) override {
        int flags = 0;
        if (const int error = open_flags(access, creation, flags); error != 0) return error;
        int fd = -1;
        std::uint64_t size = 0;
        const int error = open_regular(path, flags, fd, size);
        if (error == 0) file = std::make_unique<PosixFile>(fd, false, size);
        return error;
    }

    int open_root(const std::string& path, std::unique_ptr<OpenRoot>& root) override {
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno;
        root = std::make_unique<PosixRoot>(fd);
        return 0;
    }

    int open_below(OpenRoot& root, const std::string& path, unsigned access, FileCreation creation,
                   std::unique_ptr<OpenFile>& file) override {
        open_how how{};
        int flags = 0;
        if (const int error = open_flags(access, creation, flags); error != 0) return error;
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NONBLOCK);
        how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
        // The kernel walks the path once and refuses any step out of the root,
        // so no separate check of the links on the way is needed.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // Only this layer makes the roots it is given.
        const int directory = static_cast<PosixRoot&>(root).fd();
        int fd = -1;
        do {
            fd = static_cast<int>(syscall(SYS_openat2, directory, path.c_str(), &how, sizeof how));
        } while (fd < 0 && errno == EINTR);
        // Older kernels lack the call; sandboxes that forbid it answer EPERM.
        if (fd < 0) return errno == EPERM || errno == E2BIG ? ENOSYS : open_error(errno);
        std::uint64_t size = 0;
        const int error = keep_regular(fd, size, flags);
        if (error == 0) file = std::make_unique<PosixFile>(fd, false, size);
        return error;
    }

    int open_direct(const std::string& path, std::unique_ptr<OpenFile>& file) override {
        int fd = -1;
        bool direct = true;
        std::uint64_t size = 0;
        int error = open_regular(path, O_RDONLY | O_DIRECT, fd, size);
        if (error == EINVAL) {
            direct = false;
            error = open_regular(path, O_RDONLY, fd, size);
        }
        if (error == 0) file = std::make_unique<PosixFile>(fd, direct, size);
        return error;
    }

    int start_read(OpenFile& file, std::uint64_t offset, void* destination, std::uint64_t count,
                   std::unique_ptr<PendingRead>& read) override {
        // Only this layer makes the files it is given.
        auto request = std::make_unique<PosixRead>(static_cast<PosixFile&>(file), offset, destination, count);
        const int error = request->start();
        if (error == 0) read = std::move(request);
        return error;
    }

    FileTime modification_time(const std::string& path) override {
        struct stat status;
        if (stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return {};
            return {false, 0, errno};
        }
        return {true, filetime_ticks(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), 0,
                static_cast<std::uint64_t>(status.st_size)};
    }

    int set_modification_time(const std::string& path, std::uint64_t ticks) override {
        constexpr std::uint64_t ticks_1601_to_1970 = 11'644'473'600ULL * 10'000'000;
        const std::uint64_t since_1970 = ticks > ticks_1601_to_1970 ? ticks - ticks_1601_to_1970 : 0;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(since_1970 / 10'000'000);
        times[1].tv_nsec = static_cast<long>(since_1970 % 10'000'000 * 100);
        return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
    }

    int sync_directory(const std::string& path) override {
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno;
        int error = 0;
        while (fsync(fd) != 0) {
            if (errno == EINTR) continue;
            // Some file systems cannot sync a directory; their renames are
            // as safe as they get.
            if (errno != EINVAL && errno != ENOTSUP) error = errno;
            break;
        }
        ::close(fd);
        return error;
    }
};

}  // namespace

FileLayer& posix_file_layer() {
    static PosixFileLayer layer;
    return layer;
}

}  // namespace kvr::platform
