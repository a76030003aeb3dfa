#include "platform/rigid_body/kit_base.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rigid_body/kit_shapes.h"

namespace kvr::rigid_body {
namespace {

// Stops the kit however a test ends.
struct StoppedAfter {
    ~StoppedAfter() { stop(); }
};

TEST(KitBase, StartRestartStopAreIdempotentAndSilent) {
    StoppedAfter guard;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    stop();
    EXPECT_FALSE(is_started());
    start();
    MemoryManager* first = memory_manager();
    start();
    EXPECT_TRUE(is_started());
    EXPECT_EQ(memory_manager(), first) << "a second start changes nothing";
    restart();
    EXPECT_TRUE(is_started());
    EXPECT_NE(memory_manager(), nullptr);
    stop();
    stop();
    EXPECT_FALSE(is_started());
    EXPECT_EQ(memory_manager(), nullptr);
    EXPECT_EQ(streambuf_factory(), nullptr);
    EXPECT_EQ(console(), nullptr);
    EXPECT_EQ(error_handler(), nullptr);
    report_error(1, "dropped while stopped", __FILE__, __LINE__);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(KitBase, DefaultHandlerPrintsReportsOnTheConsole) {
    StoppedAfter guard;
    start();
    testing::internal::CaptureStdout();
    report_error(7, "went wrong", "kit.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kit.cpp(12): [7] Error: went wrong\n");
}

TEST(KitBase, BlocksKeepTheirManagerAliveAfterItIsReplaced) {
    StoppedAfter guard;
    start();
    MemoryManager* manager = memory_manager();
    manager->add_reference();  // to look at it
    SphereShape* sphere = SphereShape::create(1.0f);
    ASSERT_NE(sphere, nullptr);
    restart();
    EXPECT_NE(memory_manager(), manager);
    // The singletons it held went with the restart; the sphere's blocks and
    // our reference still hold the manager.
    EXPECT_GE(manager->blocks_in_use(), 2);
    EXPECT_EQ(manager->reference_count(), 1 + manager->blocks_in_use());
    sphere->remove_reference();
    EXPECT_EQ(manager->blocks_in_use(), 0);
    EXPECT_EQ(manager->bytes_in_use(), 0);
    EXPECT_EQ(manager->reference_count(), 1);
    manager->remove_reference();
}

TEST(KitBase, FailedFileStreamReadsAndWritesNothing) {
    FileStreambuf missing("/nonexistent-folder/file", "r");
    EXPECT_FALSE(missing.is_ok());
    char buffer[4];
    EXPECT_EQ(missing.read(buffer, 4), 0);
    EXPECT_EQ(missing.write("abc", 3), 0);
}

}  // namespace
}  // namespace kvr::rigid_body
