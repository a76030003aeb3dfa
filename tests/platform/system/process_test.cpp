#include "utility/system/system_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A run stuck where no script runs (a driver's wait inside the frame) is
// not stopped by stopping its script: it still ends when asked, ten graces
// after the script's stop, as the signal would have ended it. The run is a
// child process asked once (SIGTERM), then stuck.
TEST(StopSignals, ARunStuckOutsideItsScriptsStillEnds) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_ends[1], 2);
        watch_stop_signals(
            +[]() noexcept {}, +[]() noexcept {}, 1);
        ::raise(SIGTERM);
        for (;;) ::pause();
    }
    ::close(pipe_ends[1]);
    int status = 0;
    const bool ended = test::wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::string printed;
    char buffer[512];
    for (ssize_t n = 0; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    ASSERT_TRUE(ended) << "still running a minute after it was asked to end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(printed,
              "[Platform] The run did not end when asked, nor its stuck script when stopped: the process "
              "ends now\n");
}

// A closed terminal asks a run to end, as SIGTERM does; one started by
// nohup (SIGHUP ignored) goes on. Each case is a child process.
TEST(StopSignals, AHangUpAsksToEndUnlessIgnoredFromTheStart) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (ignored) ::signal(SIGHUP, SIG_IGN);
            static volatile std::sig_atomic_t asked = 0;
            watch_stop_signals(+[]() noexcept { asked = 1; });
            ::raise(SIGHUP);
            ::_exit(asked != 0 ? stop_exit_code() : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), ignored ? 0 : 129);
    }
}

}  // namespace
}  // namespace kvr::platform
