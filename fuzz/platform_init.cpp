// Installs the platform roles a fuzz target links (torvan_fuzz_suite's
// PLATFORM, always the system role) before its first input: libFuzzer calls
// this, and so does the replay of a test build (replay_main.cpp).
#include <cstdint>

#include "platform/platform.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kvr::platform::install_linked_roles();
    return 0;
}
