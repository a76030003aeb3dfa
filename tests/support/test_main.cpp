// The main of every test binary: installs the platform roles the binary
// links (the system role, and those its library names in PLATFORM), stops
// the work clock, then runs the tests. After each test comes a safe point
// (script/library_helper.h), as after each step of a running engine, so
// that what a test retired is freed before the next one starts.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "utility/system/high_resolution_clock.h"

namespace kvr::script {
// Weak: binaries whose libraries hold no script objects do not link it.
[[gnu::weak]] void safe_point() noexcept;
}  // namespace kvr::script

namespace {

class SafePointAfterEachTest final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        if (&kvr::script::safe_point != nullptr) kvr::script::safe_point();
    }
};

}  // namespace

// Mesa's software rasteriser keeps a block of each context it makes until the
// driver unloads; whether LeakSanitizer still finds a pointer to it depends on
// where its worker threads stand at exit (a loaded machine), so it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

int main(int argc, char** argv) {
    kvr::platform::install_linked_roles();
    // Work bounded by its time (physics steps) never runs out of it here: a
    // loaded machine must not change what a test sees.
    kvr::work_clock().set_source([]() -> std::int64_t { return 0; }, 1);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SafePointAfterEachTest);
    return RUN_ALL_TESTS();
}
