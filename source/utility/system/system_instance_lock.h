// A lock that one process at a time can hold, named by a file.
//
// The process entry refuses to run a second copy of the program through
// this: the lock is an exclusive flock on a file in the user's runtime
// folder, held while the InstanceLock lives (the system drops it when the
// process ends, however it ends). The file is opened without following a
// symbolic link, so nobody can point the lock at another file.
//
// Main thread only. Nothing throws once a layer is installed: acquire tells
// what happened.
//
// The engine names what it needs here as the InstanceLockLayer; the
// platform's system role implements it (platform/system/instance_lock.cpp)
// and installs it at start-up. The calls below go to the installed layer
// and throw std::logic_error "[Platform] No instance lock layer installed"
// when there is none.
#pragma once

#include <string>

namespace kvr::platform {

enum class InstanceLockResult {
    acquired,
    // Another holder has the lock (another process, or another
    // InstanceLock of this one).
    held_elsewhere,
    // The file could not be opened or locked (missing folder, no access, a
    // symbolic link in its place).
    failed,
};

class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() { release(); }

    // Opens or creates (mode 0600) folder/name and takes the lock without
    // waiting. A lock already held is released first.
    InstanceLockResult acquire(const std::string& folder, const std::string& name);
    void release();
    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// Where instance locks live: the folder named by the environment variable
// TORVAN_INSTANCE_DIR when it holds an absolute path (tests give each run
// its own, so that copies run side by side), else $XDG_RUNTIME_DIR when it
// does, else the private folder /tmp/torvan-<uid>, made (mode 0700) when
// missing. Empty, so that no lock is taken, only when that folder exists but
// is not this user's alone (another owner, open to others, a link).
std::string instance_lock_folder();

// What the platform implements. A held lock is a number the layer chose
// (not negative).
class InstanceLockLayer {
public:
    // As InstanceLock::acquire; descriptor is set when the lock was acquired.
    virtual InstanceLockResult acquire(const std::string& folder, const std::string& name,
                                       int& descriptor) = 0;
    virtual void release(int descriptor) = 0;
    virtual std::string instance_lock_folder() = 0;

protected:
    ~InstanceLockLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
InstanceLockLayer* install_instance_lock_layer(InstanceLockLayer* layer);

}  // namespace kvr::platform
