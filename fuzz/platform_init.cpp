// Installs the platform roles a fuzz target links (torvan_fuzz_suite's
// PLATFORM, always the system role) before its first input: libFuzzer calls
// this, and so does the replay of a test build (replay_main.cpp).
//
// A libFuzzer program whose target names flags of its own in
// TORVAN_FUZZ_DEFAULT_FLAGS (fuzz/CMakeLists.txt) gets them before the
// command line's, which still win: libFuzzer takes a flag's last value.
#include <cstdint>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerInitialize([[maybe_unused]] int* argc, [[maybe_unused]] char*** argv) {
#ifdef TORVAN_FUZZ_DEFAULT_FLAGS
    static const char* const defaults[] = {TORVAN_FUZZ_DEFAULT_FLAGS};
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + 1);
    for (const char* flag : defaults) arguments.push_back(const_cast<char*>(flag));
    arguments.insert(arguments.end(), *argv + 1, *argv + *argc);
    *argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    *argv = arguments.data();
#endif
    kvr::platform::install_linked_roles();
    return 0;
}
