// A file layer over the installed one whose files opened for writing fail
// as a disk does: after `room` bytes a write stops with `error` (ENOSPC, a
// full disk), or opening for writing fails with it at once (room < 0: a
// read-only folder). With a stop hook instead, the first write puts half its
// bytes down, calls the hook (which may never return: a test kills the
// process there) and goes on. Install it for a scope:
//   FailingFileLayer full(ENOSPC, 16);
//   ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &full);
// kill_in_first_write runs a write in a child process and kills it there.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_layer.h"
#include "utility/system/system_file.h"

namespace kvr::test {

class FailingFileLayer final : public platform::FileLayer {
public:
    FailingFileLayer(int error, std::int64_t room) : real_(current()), error_(error), room_(room) {}
    explicit FailingFileLayer(std::function<void()> stop) : real_(current()), stop_(std::move(stop)) {}

    std::string error_text(int error) override { return real_.error_text(error); }
    void* allocate_aligned(std::size_t size) override { return real_.allocate_aligned(size); }
    void free_aligned(void* block) override { real_.free_aligned(block); }
    int open(const std::string& path, unsigned access, platform::FileCreation creation,
             std::unique_ptr<platform::OpenFile>& file) override {
        if ((access & platform::file_write) == 0) return real_.open(path, access, creation, file);
        if (!stop_ && room_ < 0) return error_;
        std::unique_ptr<platform::OpenFile> opened;
        const int error = real_.open(path, access, creation, opened);
        if (error == 0) file = std::make_unique<Failing>(*this, std::move(opened));
        return error;
    }
    int open_direct(const std::string& path, std::unique_ptr<platform::OpenFile>& file) override {
        return real_.open_direct(path, file);
    }
    int open_root(const std::string& path, std::unique_ptr<platform::OpenRoot>& root) override {
        return real_.open_root(path, root);
    }
    int open_below(platform::OpenRoot& root, const std::string& path, unsigned access,
                   platform::FileCreation creation, std::unique_ptr<platform::OpenFile>& file) override {
        // Writes take the plain way, so that they come here.
        if ((access & platform::file_write) != 0) return ENOSYS;
        return real_.open_below(root, path, access, creation, file);
    }
    int start_read(platform::OpenFile& file, std::uint64_t offset, void* destination, std::uint64_t count,
                   std::unique_ptr<platform::PendingRead>& read) override {
        return real_.start_read(file, offset, destination, count, read);
    }
    platform::FileTime modification_time(const std::string& path) override {
        return real_.modification_time(path);
    }
    int set_modification_time(const std::string& path, std::uint64_t ticks) override {
        return real_.set_modification_time(path, ticks);
    }
    int sync_directory(const std::string& path) override { return real_.sync_directory(path); }

private:
    class Failing final : public platform::OpenFile {
    public:
        Failing(FailingFileLayer& layer, std::unique_ptr<platform::OpenFile> file)
            : layer_(layer), file_(std::move(file)) {}
        bool is_direct() const override { return file_->is_direct(); }
        platform::IoResult read_at(std::uint64_t offset, void* destination, std::uint64_t count) override {
            return file_->read_at(offset, destination, count);
        }
        platform::IoResult write_at(std::uint64_t offset, const void* source, std::uint64_t count) override {
            if (layer_.stop_) {
                if (!stopped_) {
                    stopped_ = true;
                    const platform::IoResult half = file_->write_at(offset, source, count / 2);
                    if (!half.ok()) return half;
                    layer_.stop_();
                }
                return file_->write_at(offset, source, count);
            }
            const std::uint64_t room = offset >= static_cast<std::uint64_t>(layer_.room_)
                                           ? 0
                                           : static_cast<std::uint64_t>(layer_.room_) - offset;
            if (count <= room) return file_->write_at(offset, source, count);
            const platform::IoResult done = file_->write_at(offset, source, room);
            return {done.bytes, done.ok() ? layer_.error_ : done.error};
        }
        int sync() override { return file_->sync(); }
        platform::IoResult size() const override { return file_->size(); }
        std::uint64_t opened_size() const override { return file_->opened_size(); }

    private:
        FailingFileLayer& layer_;
        std::unique_ptr<platform::OpenFile> file_;
        bool stopped_ = false;
    };

    static platform::FileLayer& current() {
        platform::FileLayer* installed = platform::install_file_layer(nullptr);
        platform::install_file_layer(installed);
        return *installed;
    }

    platform::FileLayer& real_;
    int error_ = 0;
    std::int64_t room_ = 0;
    std::function<void()> stop_;
};

// Runs `write` in a forked child whose first write of file data puts half
// its bytes down and stops there; the child is then killed. Answers whether
// the child got that far and was ended by the kill.
inline bool kill_in_first_write(const std::function<void()>& write) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        FailingFileLayer stop([&] {
            const char byte = 's';
            if (::write(ready[1], &byte, 1) == 1) {
                for (;;) pause();
            }
        });
        ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &stop);
        write();
        _exit(3);
    }
    close(ready[1]);
    char byte = 0;
    const ssize_t got = child > 0 ? read(ready[0], &byte, 1) : 0;
    close(ready[0]);
    if (child <= 0) return false;
    kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return got == 1 && WIFSIGNALED(status);
}

}  // namespace kvr::test
