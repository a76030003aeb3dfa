#include "utility/system/system_process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/wait_until.h"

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

std::atomic<bool> asked_to_stop{false};

// A program run to its end is waited for until the user asks this one to
// end: then the wait ends (the other program goes on alone), so that the
// request ends the run.
TEST(RunProgram, ARequestToEndEndsTheWait) {
    test::TempDir dir;
    asked_to_stop = false;
    watch_stop_signals([]() noexcept { asked_to_stop = true; });
    const pthread_t waiting = pthread_self();
    std::thread asker([&] {
        if (test::wait_until([&] { return std::filesystem::exists(dir.path() / "started"); }))
            pthread_kill(waiting, SIGTERM);
    });
    const int answer = run_program("sh -c \"echo $$ > started; exec sleep 20\"", true, dir.path().string());
    asker.join();
    watch_stop_signals(nullptr);
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(asked_to_stop);
    EXPECT_EQ(stop_exit_code(), 0) << "watching ended";
    pid_t other = 0;
    std::ifstream(dir.path() / "started") >> other;
    if (other > 0) kill(other, SIGKILL);
}

}  // namespace
}  // namespace kvr::platform
