#include "platform/system/system_layers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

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
            if (value != nullptr && value[0] != '\0') return value[0] == '/' ? value : "";
        }
        return "";
    }
};

}  // namespace

InstanceLockLayer& posix_instance_lock_layer() {
    static PosixInstanceLockLayer layer;
    return layer;
}

}  // namespace kvr::platform
