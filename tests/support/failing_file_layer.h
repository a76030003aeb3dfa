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

#include "support/forwarding_file_layer.h"
#include "support/scoped_layer.h"
#include "utility/system/system_file.h"

namespace kvr::test {

class FailingFileLayer final : public ForwardingFileLayer {
public:
    FailingFileLayer(int error, std::int64_t room) : error_(error), room_(room) {}
    explicit FailingFileLayer(std::function<void()> stop) : stop_(std::move(stop)) {}

    int open(const std::string& path, unsigned access, platform::FileCreation creation,
             std::unique_ptr<platform::OpenFile>& file) override {
        if ((access & platform::file_write) == 0) return real().open(path, access, creation, file);
        if (!stop_ && room_ < 0) return error_;
        std::unique_ptr<platform::OpenFile> opened;
        const int error = real().open(path, access, creation, opened);
        if (error == 0) file = std::make_unique<Failing>(*this, std::move(opened));
        return error;
    }
    int open_below(platform::OpenRoot& root, const std::string& path, unsigned access,
                   platform::FileCreation creation, std::unique_ptr<platform::OpenFile>& file) override {
        // Writes take the plain way, so that they come here.
        if ((access & platform::file_write) != 0) return ENOSYS;
        return real().open_below(root, path, access, creation, file);
    }

private:
    class Failing final : public ForwardingOpenFile {
    public:
        Failing(FailingFileLayer& layer, std::unique_ptr<platform::OpenFile> file)
            : ForwardingOpenFile(std::move(file)), layer_(layer) {}
        platform::IoResult write_at(std::uint64_t offset, const void* source, std::uint64_t count) override {
            if (layer_.stop_) {
                if (!stopped_) {
                    stopped_ = true;
                    const platform::IoResult half = file().write_at(offset, source, count / 2);
                    if (!half.ok()) return half;
                    layer_.stop_();
                }
                return file().write_at(offset, source, count);
            }
            const std::uint64_t room = offset >= static_cast<std::uint64_t>(layer_.room_)
                                           ? 0
                                           : static_cast<std::uint64_t>(layer_.room_) - offset;
            if (count <= room) return file().write_at(offset, source, count);
            const platform::IoResult done = file().write_at(offset, source, room);
            return {done.bytes, done.ok() ? layer_.error_ : done.error};
        }

    private:
        FailingFileLayer& layer_;
        bool stopped_ = false;
    };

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
