#include "script/libraries/script_libraries.h"

#include <gtest/gtest.h>

#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/libraries/containers_library.h"
#include "script/libraries/math_library.h"
#include "script/libraries/timer_manager.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

TEST(ScriptLibraries, OfferTheirGlobalNames) {
    GlobalLibraries libraries;
    offer_script_libraries(libraries);
    CombinedLibrary global;
    libraries.register_all(global);

    EXPECT_EQ(global.get_member(idstring("Math")).type_name(), "<Math>");
    EXPECT_EQ(global.get_member(idstring("Utility")).type_name(), "<ScriptUtility>");
    EXPECT_EQ(global.library("TimerManager"), &TimerManager::instance());
    // C_Containers and Containers are one object.
    ASSERT_NE(global.library("Containers"), nullptr);
    EXPECT_EQ(global.library("C_Containers"), global.library("Containers"));
    EXPECT_EQ(global.get_member(idstring("Containers")).type_name(), "<ContainersLibrary>");

    ArgumentList four{test::num(4)};
    EXPECT_EQ(global.get_member(idstring("Math.sqrt")).call(four).to_number(), 2.0f);
}

}  // namespace
}  // namespace kvr::script
