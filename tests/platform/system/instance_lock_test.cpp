#include "utility/system/system_instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kvr::platform {
namespace {

TEST(InstanceLock, OneHolderAtATime) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    InstanceLock first;
    InstanceLock second;
    EXPECT_EQ(first.acquire(folder, "game.lock"), InstanceLockResult::acquired);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.acquire(folder, "game.lock"), InstanceLockResult::held_elsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.acquire(folder + "/", "other.lock"), InstanceLockResult::acquired);
    first.release();
    EXPECT_EQ(second.acquire(folder, "game.lock"), InstanceLockResult::acquired);
    EXPECT_EQ((std::filesystem::status(dir.path() / "game.lock").permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(InstanceLock, NeverThroughALinkNorInAMissingFolder) {
    test::TempDir dir;
    const std::string target = dir.write("target", "keep");
    std::filesystem::create_symlink(target, dir.path() / "game.lock");
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(dir.path().string(), "game.lock"), InstanceLockResult::failed);
    EXPECT_EQ(lock.acquire(dir.file("missing"), "game.lock"), InstanceLockResult::failed);
    EXPECT_FALSE(lock.held());
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

TEST(InstanceLock, TheFolder) {
    struct Case {
        const char* own;
        const char* runtime;
        const char* folder;
    };
    // Without a runtime folder, copies still see each other: a private
    // folder of the user's that is always there.
    std::string fallback;
    {
        test::ScopedEnvironment own("TORVAN_INSTANCE_DIR", nullptr);
        test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
        fallback = instance_lock_folder();
    }
    EXPECT_EQ(fallback.rfind("/tmp/torvan-", 0), 0u) << fallback;
    for (const Case& c : {Case{"/tmp/a", "/run/user/1", "/tmp/a"}, Case{nullptr, "/run/user/1", "/run/user/1"},
                          Case{"", "/run/user/1", "/run/user/1"}, Case{"relative", "/run/user/1", "/run/user/1"},
                          Case{nullptr, "relative", fallback.c_str()}, Case{nullptr, nullptr, fallback.c_str()}}) {
        test::ScopedEnvironment own("TORVAN_INSTANCE_DIR", c.own);
        test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(instance_lock_folder(), c.folder);
    }
    const auto status = std::filesystem::symlink_status(fallback);
    EXPECT_TRUE(std::filesystem::is_directory(status));
    EXPECT_EQ(status.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    InstanceLock first;
    InstanceLock second;
    EXPECT_EQ(first.acquire(fallback, "instance_lock_test.lock"), InstanceLockResult::acquired);
    EXPECT_EQ(second.acquire(fallback, "instance_lock_test.lock"), InstanceLockResult::held_elsewhere);
}

}  // namespace
}  // namespace kvr::platform
