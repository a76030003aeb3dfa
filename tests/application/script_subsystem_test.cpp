// The script subsystem's teardown: the callback lists, which hold script
// values, go before the runtime.
#include "application/script_subsystem.h"

#include <gtest/gtest.h>

#include <memory>

#include "application_test_support.h"
#include "script/language/script_rte.h"
#include "script/libraries/timed_callbacks.h"

namespace kvr {
namespace {

TEST(ScriptSubsystem, ItsCallbacksGoBeforeItsRuntime) {
    test::DataFolder folder;
    const auto settings = folder.settings("<context/>");
    auto scripts = std::make_unique<ScriptSubsystem>();
    const ScriptSubsystem* const watched = scripts.get();
    test::Witness::watch([watched] { return watched->runtime() != nullptr; });
    scripts->make_runtime(0);
    scripts->make_libraries();
    scripts->make_callback_lists();
    for (script::ScriptTCList* list : scripts->callback_lists()) list->add(test::Witness::make(), 1.0f, -1);

    scripts->release_callbacks();
    EXPECT_EQ(test::Witness::released, 3);
    EXPECT_NE(scripts->runtime(), nullptr) << "the runtime stays until release";

    // The destructor on its own keeps the order.
    scripts->make_callback_lists();
    scripts->running_callbacks()->add(test::Witness::make(), 1.0f, -1);
    scripts.reset();
    EXPECT_EQ(test::Witness::released, 4);
    EXPECT_EQ(test::Witness::late, 0);
    test::Witness::watch({});
}

}  // namespace
}  // namespace kvr
