#include "platform/system/system_layers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "utility/system/system_instance_lock.h"

namespace kvr::platform {

namespace {

class PosixInstanceLockLayer final : public InstanceLockLayer {
public:
    InstanceLockResult acquire(const std::string& folder, const std::string& name, int& descriptor) override {
        const std::string path = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
        const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0) return InstanceLockResult::failed;
        int result = 0;
        do {
            result = ::flock(file, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(file);
            return held ? InstanceLockResult::held_elsewhere : InstanceLockResult::failed;
        }
        descriptor = file;
        return InstanceLockResult::acquired;
    }

    // Closing the last descriptor of the open file drops the lock.
    void release(int descriptor) override { ::close(descriptor); }

    std::string instance_lock_folder() override {
        for (const char* variable : {"TORVAN_INSTANCE_DIR", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] == '/') return value;
        }
        return private_folder();
    }

private:
    // Without a runtime folder: /tmp/torvan-<uid>, made for this user alone.
    // One that another user made (or opened to others, or a link) is not
    // used: a lock there could be held or removed by someone else.
    static std::string private_folder() {
        const uid_t user = ::getuid();
        const std::string folder = "/tmp/torvan-" + std::to_string(user);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
            (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            return "";
        return folder;
    }
};

}  // namespace

InstanceLockLayer& posix_instance_lock_layer() {
    static PosixInstanceLockLayer layer;
    return layer;
}

}  // namespace kvr::platform
