#include <sys/single_threaded.h>

#include <gtest/gtest.h>

#include "platform/system/virtual_memory_page_allocator.h"
#include "utility/memory/page_allocator.h"
#include "utility/system/process_threads.h"

namespace kvr {
namespace {

// Linking the system role is all it takes: the first operator new of the
// process hands the allocators the system's pages and the C runtime's flag.
TEST(GlobalNew, HandsTheAllocatorsTheSystemsPagesAndThreadFlag) {
    EXPECT_EQ(installed_system_page_allocator(), &VirtualMemoryPageAllocator::instance());
    EXPECT_EQ(process_single_threaded.load(), &__libc_single_threaded);
}

}  // namespace
}  // namespace kvr
