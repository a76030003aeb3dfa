#include "utility/system/system_file.h"

#include <aio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace kvr::platform {

std::string error_text(int error) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

void* allocate_aligned(std::size_t size) {
    void* block = nullptr;
    if (posix_memalign(&block, direct_alignment, size == 0 ? direct_alignment : size) != 0) {
        throw std::bad_alloc();
    }
    return block;
}

void free_aligned(void* block) { std::free(block); }

File::File(File&& other) noexcept : fd_(other.fd_), direct_(other.direct_) {
    other.fd_ = -1;
    other.direct_ = false;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        direct_ = other.direct_;
        other.fd_ = -1;
        other.direct_ = false;
    }
    return *this;
}

File::~File() { close(); }

namespace {

// Opens and refuses what is not a regular file, as the engine expects of a
// file name (a directory would open for reading here).
int open_regular(const std::string& path, int flags, int& fd) {
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0) error = errno;
    else if (S_ISDIR(status.st_mode)) error = EISDIR;
    else if (!S_ISREG(status.st_mode)) error = EINVAL;
    if (error != 0) {
        ::close(fd);
        fd = -1;
        return error;
    }
    return 0;
}

}  // namespace

int File::open(const std::string& path, unsigned access, FileCreation creation) {
    close();
    int flags = 0;
    switch (creation) {
        case FileCreation::none: return EINVAL;
        case FileCreation::open_existing: break;
        case FileCreation::create_always: flags |= O_CREAT | O_TRUNC; break;
        case FileCreation::open_always: flags |= O_CREAT; break;
    }
    const bool reads = (access & file_read) != 0 || (access & file_write) == 0;
    const bool writes = (access & file_write) != 0;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    return open_regular(path, flags, fd_);
}

int File::open_direct(const std::string& path) {
    close();
    int error = open_regular(path, O_RDONLY | O_DIRECT, fd_);
    if (error == EINVAL) error = open_regular(path, O_RDONLY, fd_);
    else direct_ = error == 0;
    return error;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    direct_ = false;
}

IoResult File::size() const {
    struct stat status;
    if (fstat(fd_, &status) != 0) return {0, errno};
    return {static_cast<std::uint64_t>(status.st_size), 0};
}

// Some file systems accept O_DIRECT at open and refuse it per read; from then
// on the file reads through the page cache.
static bool leave_direct_mode(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

IoResult File::read_at(std::uint64_t offset, void* destination, std::uint64_t count) {
    return read_from(offset, destination, count, 0);
}

IoResult File::read_from(std::uint64_t offset, void* destination, std::uint64_t count, std::uint64_t done) {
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

IoResult File::write_at(std::uint64_t offset, const void* source, std::uint64_t count) {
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

struct BackgroundRead::Request {
    std::uint64_t offset = 0;
    void* destination = nullptr;
    std::uint64_t count = 0;
    // Held apart: the system's type ends in an empty array, which may not
    // sit inside another structure.
    std::unique_ptr<aiocb> control = std::make_unique<aiocb>();
};

BackgroundRead::BackgroundRead() : request_(new Request) {}

BackgroundRead::~BackgroundRead() {
    if (active()) finish();
    delete request_;
}

int BackgroundRead::start(File& file, std::uint64_t offset, void* destination, std::uint64_t count) {
    Request& request = *request_;
    std::memset(request.control.get(), 0, sizeof *request.control);
    request.control->aio_fildes = file.fd_;
    request.control->aio_offset = static_cast<off_t>(offset);
    request.control->aio_buf = destination;
    request.control->aio_nbytes = count;
    request.control->aio_sigevent.sigev_notify = SIGEV_NONE;
    request.offset = offset;
    request.destination = destination;
    request.count = count;
    if (aio_read(request.control.get()) != 0) return errno;
    file_ = &file;
    return 0;
}

bool BackgroundRead::running() const {
    return active() && aio_error(request_->control.get()) == EINPROGRESS;
}

IoResult BackgroundRead::finish() {
    Request& request = *request_;
    const aiocb* const list[] = {request.control.get()};
    while (aio_error(request.control.get()) == EINPROGRESS) aio_suspend(list, 1, nullptr);
    File& file = *file_;
    file_ = nullptr;
    const int error = aio_error(request.control.get());
    const ssize_t n = aio_return(request.control.get());
    if (error == EINVAL && file.direct_ && leave_direct_mode(file.fd_)) {
        file.direct_ = false;
        return file.read_at(request.offset, request.destination, request.count);
    }
    if (error != 0) return {0, error};
    const auto got = static_cast<std::uint64_t>(n);
    if (got == 0 || got >= request.count) return {got, 0};
    return file.read_from(request.offset, request.destination, request.count, got);
}

FileTime modification_time(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return {false, 0, errno};
    }
    return {true, filetime_ticks(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), 0};
}

int set_modification_time(const std::string& path, std::uint64_t ticks) {
    constexpr std::uint64_t ticks_1601_to_1970 = 11'644'473'600ULL * 10'000'000;
    const std::uint64_t since_1970 = ticks > ticks_1601_to_1970 ? ticks - ticks_1601_to_1970 : 0;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(since_1970 / 10'000'000);
    times[1].tv_nsec = static_cast<long>(since_1970 % 10'000'000 * 100);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

}  // namespace kvr::platform
