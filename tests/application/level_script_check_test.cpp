#include "application/level_script_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LevelScriptCheck, SaysWhatNeverRuns) {
    using Names = std::vector<std::string>;
    const std::string nothing_runs =
        "The level script has no function init() or update(), so nothing of it runs (the game goes on until "
        "it "
        "is asked to end)";
    const std::string inti =
        "The level script has no function init(), so its inti() is never called (did you mean init?)";
    struct Case {
        Names functions;
        Names warnings;
    };
    const Case cases[] = {
        {{"init", "update", "helper"}, {}},
        {{"update"}, {}},      // a level without init is fine
        {{"render"}, {}},      // and one that only draws
        {{}, {nothing_runs}},  // an empty script
        {{"helper", "say"}, {nothing_runs}},
        {{"inti", "update"}, {inti}},
        {{"inti"}, {nothing_runs, inti}},
        {{"init", "updaet", "rendr"},
         {"The level script has no function update(), so its updaet() is never called (did you mean update?)",
          "The level script has no function render(), so its rendr() is never called (did you mean "
          "render?)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_script_warnings(c.functions), c.warnings) << c.functions.size();
}

}  // namespace
