// The script subsystem's teardown: the callback lists, which hold script
// values, go before the runtime whose programs those values refer to.
#include "application/script_subsystem.h"

#include <gtest/gtest.h>

#include <memory>

#include "application_test_support.h"
#include "script/language/script_rte.h"
#include "script/libraries/timed_callbacks.h"

namespace kvr {
namespace {

using script::idstring;

// Under the address sanitizer, a function value released after its
// program has gone fails the test.
TEST(ScriptSubsystem, ItsCallbacksGoBeforeItsRuntime) {
    test::DataFolder folder;
    const auto settings = folder.settings("<context/>");
    auto scripts = std::make_unique<ScriptSubsystem>();
    scripts->make_runtime(0);
    scripts->make_libraries();
    scripts->make_callback_lists();
    // Only the lists keep the function, as when a level has gone.
    const auto hold = [&scripts] {
        script::ScriptRTE::LoadedScript* const level =
            scripts->runtime()->load_script_text("tick(callback, clock, since) {}\ncallback() { return tick; }\n");
        const script::ScriptValue function = level->call(idstring("callback"));
        for (script::ScriptTCList* list : scripts->callback_lists()) list->add(function, 1.0f, -1);
        scripts->running_callbacks()->update(2.0f);
        scripts->runtime()->release_script(level);
    };
    hold();
    scripts->release_callbacks();
    EXPECT_EQ(scripts->running_callbacks(), nullptr);
    EXPECT_NE(scripts->runtime(), nullptr) << "the runtime stays until release";

    // The destructor on its own keeps the same order.
    scripts->make_callback_lists();
    hold();
    scripts.reset();
}

}  // namespace
}  // namespace kvr
