#include "utility/files/file_writer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/failing_file_layer.h"
#include "support/scoped_layer.h"
#include "support/temp_dir.h"
#include "utility/files/disk_file_system.h"

namespace kvr {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ContentWriter bytes_of(std::string text) {
    return [text = std::move(text)](Archive& out) {
        out.checked_write(text.data(), static_cast<std::uint32_t>(text.size()));
    };
}

// A content larger than any small disk of these tests.
const std::string big(1 << 20, 'n');

// The names of a folder's leftovers of writes.
std::vector<std::string> partials(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (is_partial_write(entry.path().filename().string()))
            found.push_back(entry.path().filename().string());
    }
    return found;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Runs check in a child process that has its own user and mount name
// spaces, with a small memory file system (64 KiB; read-only when
// read_only, after old_file was put there) mounted on folder; the child's
// exit code is check's answer (0 for a pass). Answers 77 where the system
// grants no such name spaces (then the caller injects the failure).
int on_small_disk(const std::string& folder, bool read_only, const std::string& old_file,
                  const std::function<int()>& check) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        const bool mapped = write_text("/proc/self/setgroups", "deny") &&
                            write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                            write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        if (!mapped || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        if (!write_text(folder + "/" + old_file, "the old file")) _exit(78);
        if (read_only && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(77);
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class FileWriter : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(write_text(dir.file("save.sav"), "the old file")); }

    // The checks of a write that failed: the old file whole, nothing left
    // beside it, the path and the system's reason said. 0 when they hold.
    int failed_write(const std::string& reason) {
        DiskFileSystem files(dir.path().string());
        std::string failure;
        if (write_file_whole(files, "save.sav", bytes_of(big), failure)) return 1;
        if (read_text(dir.file("save.sav")) != "the old file") return 2;
        if (!partials(dir.path().string()).empty()) return 3;
        if (failure != dir.file("save.sav") + ": " + reason) {
            std::fprintf(stderr, "said: %s\n", failure.c_str());
            return 4;
        }
        return 0;
    }

    test::TempDir dir;
};

TEST_F(FileWriter, ReplacesTheFileWhole) {
    DiskFileSystemWithFileTree files(dir.path().string());
    std::string failure = "stale";
    ASSERT_TRUE(write_file_whole(files, "save.sav", bytes_of("the new file"), failure));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read_text(dir.file("save.sav")), "the new file");
    EXPECT_TRUE(partials(dir.path().string()).empty());
    // A file that was not there is made; the tree knows both, and no partial.
    ASSERT_TRUE(write_file_whole(files, "other.sav", bytes_of(""), failure));
    std::vector<std::string> names;
    files.list(names, "", "*", false);
    EXPECT_EQ(names, (std::vector<std::string>{"other.sav", "save.sav"}));
    // A link the folder's owner made stays, and the file it leads to is replaced.
    std::filesystem::create_directory(dir.file("slots"));
    write_text(dir.file("slots/one.sav"), "linked");
    std::filesystem::create_symlink("slots/one.sav", dir.file("one.sav"));
    ASSERT_TRUE(write_file_whole(files, "one.sav", bytes_of("through the link"), failure)) << failure;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("one.sav")));
    EXPECT_EQ(read_text(dir.file("slots/one.sav")), "through the link");
    // On a host path, outside any mounted folder.
    ASSERT_TRUE(write_host_file_whole(dir.file("save.sav"), bytes_of("host"), failure));
    EXPECT_EQ(read_text(dir.file("save.sav")), "host");
    EXPECT_TRUE(is_partial_write("a/b.sav.partial"));
    EXPECT_FALSE(is_partial_write("a/b.sav"));
}

// A process killed in the middle of the write: the old file is whole, and
// what the write left is no data (the listing passes over it, saying so).
TEST_F(FileWriter, AKilledWriteLeavesTheOldFileWhole) {
    ASSERT_TRUE(test::kill_in_first_write([&] {
        DiskFileSystem files(dir.path().string());
        std::string failure;
        write_file_whole(files, "save.sav", bytes_of(big), failure);
    })) << "the child never wrote";

    EXPECT_EQ(read_text(dir.file("save.sav")), "the old file");
    const std::vector<std::string> left = partials(dir.path().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().starts_with("save.sav.")) << left.front();
    EXPECT_EQ(read_text(dir.file(left.front())).size(), big.size() / 2);
    // The name earlier engines used is a leftover too.
    write_text(dir.file("old.sav.partial"), "half");
    testing::internal::CaptureStderr();
    DiskFileSystemWithFileTree files(dir.path().string());
    std::vector<std::string> names;
    files.list(names, "", "*", false);
    EXPECT_EQ(names, std::vector<std::string>{"save.sav"});
    const std::string passed_over =
        " is passed over: a write left it, one cut short or one still running, and the file it is to "
        "replace is whole (remove it when no engine runs on the folder)\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[DiskFileSystem] " + dir.file("old.sav.partial") +
                                                          passed_over + "[DiskFileSystem] " +
                                                          dir.file(left.front()) + passed_over);
    std::string failure;
    ASSERT_TRUE(write_file_whole(files, "save.sav", bytes_of("the new file"), failure));
    EXPECT_EQ(read_text(dir.file("save.sav")), "the new file");
}

// A write past the process's file-size limit (ulimit -f) fails with the
// system's reason, as a full disk does; the signal the system sends for it
// does not end the process.
TEST_F(FileWriter, AWritePastTheFileSizeLimitLeavesTheOldFileWhole) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = failed_write("File too large");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result, 0);
}

// The new file is the old one's to the user: its mode, and its owner where
// the process may give it (as root); a read-only file is not written over,
// root's writes included, since the bits do not stop root.
TEST_F(FileWriter, TheNewFileTakesTheOldOnesModeAndOwner) {
    DiskFileSystemWithFileTree files(dir.path().string());
    std::string failure;
    struct stat status {};
    for (const mode_t mode : {0600, 0640, 0666}) {
        ASSERT_EQ(chmod(dir.file("save.sav").c_str(), mode), 0);
        ASSERT_TRUE(write_file_whole(files, "save.sav", bytes_of("private"), failure)) << failure;
        ASSERT_EQ(stat(dir.file("save.sav").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
    // A new file takes the process's own default.
    const mode_t mask = umask(022);
    ASSERT_TRUE(write_file_whole(files, "new.sav", bytes_of("new"), failure)) << failure;
    umask(mask);
    ASSERT_EQ(stat(dir.file("new.sav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    for (const mode_t mode : {0444, 0400, 0}) {
        ASSERT_EQ(chmod(dir.file("save.sav").c_str(), mode), 0);
        EXPECT_FALSE(write_file_whole(files, "save.sav", bytes_of("over it"), failure));
        EXPECT_EQ(failure, dir.file("save.sav") + ": the file is read-only, and is not written over");
        EXPECT_EQ(read_text(dir.file("save.sav")), "private");
        EXPECT_TRUE(partials(dir.path().string()).empty());
    }
    ASSERT_EQ(chmod(dir.file("save.sav").c_str(), 0600), 0);

    if (geteuid() != 0) {
        std::printf("Not root: a file of another owner is not made here\n");
        return;
    }
    ASSERT_EQ(chown(dir.file("save.sav").c_str(), 4321, 4322), 0);
    ASSERT_TRUE(write_file_whole(files, "save.sav", bytes_of("the user's"), failure)) << failure;
    ASSERT_EQ(stat(dir.file("save.sav").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Two engines on one folder write the same file: each write has its own
// new name, so neither takes the other's, and each answers true.
TEST_F(FileWriter, TwoWritesOfOneFileAtOnceBothSucceed) {
    DiskFileSystemWithFileTree files(dir.path().string());
    std::string inner_failure;
    bool inner = false;
    // A second write of the file starts and ends while the first is writing.
    const ContentWriter outer = [&](Archive& out) {
        out.checked_write("first", 5);
        inner = write_file_whole(files, "save.sav", bytes_of("second"), inner_failure);
    };
    std::string failure;
    EXPECT_TRUE(write_file_whole(files, "save.sav", outer, failure)) << failure;
    EXPECT_TRUE(inner) << inner_failure;
    EXPECT_EQ(read_text(dir.file("save.sav")), "first");
    EXPECT_TRUE(partials(dir.path().string()).empty());

    // Two processes, each writing the file over and over (a fork shares
    // the writer's name, so only the exclusive make keeps them apart).
    constexpr int writes = 50;
    const auto writer = [&](char mark) {
        DiskFileSystem own(dir.path().string());
        std::string said;
        for (int i = 0; i < writes; ++i) {
            if (!write_file_whole(own, "save.sav", bytes_of(std::string(4096, mark)), said)) {
                std::fprintf(stderr, "%s\n", said.c_str());
                return 1;
            }
        }
        return 0;
    };
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        if (children[i] == 0) _exit(writer(static_cast<char>('a' + i)));
        ASSERT_GT(children[i], 0);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write answered false";
    }
    const std::string last = read_text(dir.file("save.sav"));
    EXPECT_TRUE(last == std::string(4096, 'a') || last == std::string(4096, 'b'));
    EXPECT_TRUE(partials(dir.path().string()).empty());
}

// A disk that fills up: a real small one where the system lends a mount
// name space, else a file layer that runs out of room.
TEST_F(FileWriter, AFullDiskLeavesTheOldFileWhole) {
    const std::string folder = dir.file("disk");
    std::filesystem::create_directory(folder);
    const int on_disk = on_small_disk(folder, false, "save.sav", [&] {
        DiskFileSystem files(folder);
        std::string failure;
        if (write_file_whole(files, "save.sav", bytes_of(big), failure)) return 1;
        if (read_text(folder + "/save.sav") != "the old file") return 2;
        if (!partials(folder).empty()) return 3;
        if (failure != folder + "/save.sav: No space left on device") return 4;
        return 0;
    });
    if (on_disk != 77)
        EXPECT_EQ(on_disk, 0) << "on a small memory disk";
    else
        std::printf("No mount name space here: the full disk is injected only\n");
    test::FailingFileLayer full(ENOSPC, 1000);
    test::ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &full);
    EXPECT_EQ(failed_write("No space left on device"), 0);
}

TEST_F(FileWriter, AReadOnlyFolderLeavesTheOldFileWhole) {
    const std::string folder = dir.file("disk");
    std::filesystem::create_directory(folder);
    const int on_disk = on_small_disk(folder, true, "save.sav", [&] {
        DiskFileSystem files(folder);
        std::string failure;
        if (write_file_whole(files, "save.sav", bytes_of(big), failure)) return 1;
        if (read_text(folder + "/save.sav") != "the old file") return 2;
        if (failure != folder + "/save.sav: Read-only file system") return 4;
        return 0;
    });
    if (on_disk != 77)
        EXPECT_EQ(on_disk, 0) << "on a read-only memory disk";
    else
        std::printf("No mount name space here: the read-only folder is injected only\n");
    test::FailingFileLayer read_only(EACCES, -1);
    test::ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &read_only);
    EXPECT_EQ(failed_write("Permission denied"), 0);
}

// A content writer's own error passes through; the old file stays.
TEST_F(FileWriter, AContentWriterThatThrowsLeavesTheOldFileWhole) {
    DiskFileSystem files(dir.path().string());
    std::string failure;
    const ContentWriter half = [](Archive& out) {
        out.checked_write("half", 4);
        throw std::logic_error("stop");
    };
    EXPECT_THROW(write_file_whole(files, "save.sav", half, failure), std::logic_error);
    EXPECT_EQ(read_text(dir.file("save.sav")), "the old file");
    EXPECT_TRUE(partials(dir.path().string()).empty());
    // A path the file system refuses is said in its words, of the file.
    EXPECT_FALSE(write_file_whole(files, "..\\save.sav", bytes_of("x"), failure));
    EXPECT_EQ(failure, "Cannot open ..\\save.sav: the path leaves the root");
    EXPECT_FALSE(write_host_file_whole(dir.file("none/save.sav"), bytes_of("x"), failure));
    EXPECT_EQ(failure, dir.file("none/save.sav") + ": No such file or directory");
}

}  // namespace
}  // namespace kvr
