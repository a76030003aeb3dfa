#include "utility/system/system_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace kvr::platform {

InstanceLockResult InstanceLock::acquire(const std::string& folder, const std::string& name) {
    release();
    const std::string path = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return InstanceLockResult::failed;
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? InstanceLockResult::held_elsewhere : InstanceLockResult::failed;
    }
    descriptor_ = descriptor;
    return InstanceLockResult::acquired;
}

void InstanceLock::release() {
    if (descriptor_ < 0) return;
    // Closing the last descriptor of the open file drops the lock.
    ::close(descriptor_);
    descriptor_ = -1;
}

std::string instance_lock_folder() {
    for (const char* variable : {"TORVAN_INSTANCE_DIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value[0] == '/' ? value : "";
    }
    return "";
}

}  // namespace kvr::platform
