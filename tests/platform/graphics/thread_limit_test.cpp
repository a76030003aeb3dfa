// The drawing device at the limit of the user's threads (ulimit -u): Mesa's
// software rasteriser starts a thread a core with its first context, and
// one that could start fewer waited for good at its first flush for the
// threads that never started (a termination request did not end it). The
// device draws, on as many threads as the limit leaves room for, and says
// so. Mesa starts its threads once a process, so the case runs in a program
// of its own: this test program again, its one test below, in a child whose
// every clone3 fails as at the limit (a seccomp filter, kept across exec).
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d9/graphics_layer.h"
#include "support/syscall_faults.h"
#include "support/wait_until.h"

namespace kvr::platform {
namespace {

constexpr const char* child_variable = "TORVAN_GRAPHICS_THREAD_LIMIT_CHILD";

// The child's part: a clear, read back. Skipped in a plain run of the suite.
TEST(GraphicsThreadLimit, ChildDrawsWithoutThreads) {
    if (std::getenv(child_variable) == nullptr)
        GTEST_SKIP() << "run by AtTheLimitTheDeviceDrawsOnFewerThreads";
    std::string error;
    const std::unique_ptr<GraphicsDevice> device = create_graphics_device(0, 8, 8, error);
    ASSERT_NE(device, nullptr) << error;
    device->clear({0, 0, 8, 8}, 1, 0xFF336699u);
    std::vector<std::uint32_t> read(64);
    ASSERT_TRUE(device->read_back_buffer(read.data()));
    EXPECT_EQ(read[0], 0xFF336699u);
}

TEST(GraphicsThreadLimit, AtTheLimitTheDeviceDrawsOnFewerThreads) {
    if (std::getenv(child_variable) != nullptr) GTEST_SKIP() << "the child's own run";
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_ends[1], 1);
        ::dup2(pipe_ends[1], 2);
        ::setenv(child_variable, "1", 1);
        if (!test::fail_syscall_from_now_on(SYS_clone3, EAGAIN)) ::_exit(77);
        char filter[] = "--gtest_filter=GraphicsThreadLimit.ChildDrawsWithoutThreads";
        char brief[] = "--gtest_brief=1";
        char* arguments[] = {const_cast<char*>("/proc/self/exe"), filter, brief, nullptr};
        ::execv("/proc/self/exe", arguments);
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    int status = 0;
    const bool ended = test::wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::string printed;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "the system refuses a seccomp filter";
    ASSERT_TRUE(ended) << "the child still waited after a minute:\n" << printed;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find(
                  "[Graphics] The limit of the user's threads and processes (ulimit -u) leaves no room for "
                  "the software rasteriser's threads: it draws on the device's own thread, slower"),
              std::string::npos)
        << printed;
}

}  // namespace
}  // namespace kvr::platform
