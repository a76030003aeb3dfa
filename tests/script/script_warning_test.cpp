#include "script/script_warning.h"

#include <gtest/gtest.h>

#include "script/registry.h"

namespace kvr::script {
namespace {

std::string fixed_position() { return "data\\main.tsf(12)"; }

TEST(ScriptWarning, NamesTheCallingScriptLineWhenAScriptRuns) {
    ScriptPosition& handler = Registry::instance().handlers<ScriptPosition>();
    const ScriptPosition kept = handler;
    handler.calling = nullptr;
    EXPECT_EQ(warning_text("World", "Cannot load the level \"x.xml\": no such file"),
              "[World] Cannot load the level \"x.xml\": no such file");
    handler.calling = &fixed_position;
    EXPECT_EQ(warning_text("Sound", "No sound \"bell\" in the sound banks"),
              "[Sound] data\\main.tsf(12): No sound \"bell\" in the sound banks");
    // A position kept from the request that an asynchronous read answers.
    EXPECT_EQ(warning_text("WAV", "a.wav: no such file", "data\\lib.tsf(3)"),
              "[WAV] data\\lib.tsf(3): a.wav: no such file");
    EXPECT_EQ(warning_text("WAV", "a.wav: no such file", ""), "[WAV] a.wav: no such file");
    handler = kept;
}

}  // namespace
}  // namespace kvr::script
