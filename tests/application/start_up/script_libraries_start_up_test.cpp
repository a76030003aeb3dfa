// Scripts through the engine's whole start-up: what the compiler says of a
// main script with a syntax error, and what the "SilhouetteTexturizer"
// library answers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "render/d3d9/adapters.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

class ScriptStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    ScriptStartUp() { write_world_scene(); }

    // What running the folder's main script throws; empty when it runs.
    std::string run_error() {
        EngineApplication engine(window);
        if (!engine.init()) return "init failed";
        try {
            engine.run();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

// The driver says "syntax error" at the line, and the rule that recovers
// says what it found.
TEST_F(ScriptStartUp, ASyntaxErrorIsSaidBesideTheRulesMessage) {
    folder.tree.write("data/main.tsf",
                      "import Application;\nobject a;\ninit() {\n    a := 1 < 2 < 3;\n}\n"
                      "update(t, s) { Application.quit(); }\n");
    const std::string error = run_error();
    EXPECT_NE(
        error.find(
            "data\\main.tsf(4):syntax error (token:<)\ndata\\main.tsf(4):Non valid statement (token:<)"),
        std::string::npos)
        << error;
}

// Nothing says what a silhouette texture holds: the member is there, draws
// nothing and answers false, warning once at each line that asks.
TEST_F(ScriptStartUp, TheSilhouetteTexturizerAnswersFalse) {
    folder.tree.write("data/main.tsf", R"(import Application, File, SilhouetteTexturizer;
init() {
    object out := File.open("/console/out", "w");
    out.print(SilhouetteTexturizer.texturize(), " ", SilhouetteTexturizer.texturize("unit", 1, 2), "\n");
    SilhouetteTexturizer.texturize();
}
update(t, s) { Application.quit(); }
)");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string error = run_error();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "false false\n");
    EXPECT_EQ(error, "");
    const std::string warning = "[SilhouetteTexturizer] data\\main.tsf(4): texturize draws no silhouettes";
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_EQ(errors.find(warning), errors.rfind(warning)) << "once";
    const std::string next = "[SilhouetteTexturizer] data\\main.tsf(5): texturize draws no silhouettes";
    EXPECT_NE(errors.find(next), std::string::npos) << errors;
}

}  // namespace
}  // namespace kvr
