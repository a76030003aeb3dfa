#include "utility/system/process_threads.h"

namespace kvr {

namespace {

constexpr char threaded = 0;

}  // namespace

constinit std::atomic<const char*> process_single_threaded{&threaded};

void install_process_single_threaded(const char* flag) noexcept {
    process_single_threaded.store(flag, std::memory_order_relaxed);
}

}  // namespace kvr
