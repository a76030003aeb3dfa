#include "utility/system/system_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace kvr::platform {
namespace {

TEST(ExecutablePath, IsThisTestProgram) {
    const std::string path = executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

TEST(RunProgram, WaitsForTheExitStatus) {
    test::TempDir dir;
    EXPECT_EQ(run_program("true", true, dir.path().string()), 0);
    EXPECT_EQ(run_program("sh -c \"exit 7\"", true, dir.path().string()), 7);
    // A signal leaves no exit status.
    EXPECT_EQ(run_program("sh -c \"kill -9 $$\"", true, dir.path().string()), -1);
}

TEST(RunProgram, StartsInTheWorkingDirectoryWithoutAShell) {
    test::TempDir dir;
    // Without a shell, ';' and '>' are plain arguments of touch.
    EXPECT_EQ(run_program("touch made \"two words\" ;x >y", true, dir.path().string()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "made"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "two words"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ";x"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ">y"));
}

TEST(RunProgram, FailuresToStart) {
    test::TempDir dir;
    EXPECT_EQ(run_program("", true, dir.path().string()), -1);
    EXPECT_EQ(run_program("   ", false, dir.path().string()), -1);
    EXPECT_EQ(run_program("torvan-no-such-program", true, dir.path().string()), -1);
    EXPECT_EQ(run_program("torvan-no-such-program", false, dir.path().string()), -1);
    EXPECT_EQ(run_program("true", true, dir.file("missing")), -1);
}

// In a folder that outlives the programs, which nobody waits for.
TEST(RunProgram, WithoutWaitingAnswersOne) {
    EXPECT_EQ(run_program("false", false, "/"), 1);
    EXPECT_EQ(run_program("sh -c \"exit 3\"", false, "/"), 1);
}

}  // namespace
}  // namespace kvr::platform
