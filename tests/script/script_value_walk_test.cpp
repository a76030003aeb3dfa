#include "script/script_value_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "script/script_error.h"

namespace kvr::script {
namespace {

using Step = ScriptValueWalk::Step;

// Containers stand as addresses of ints: a chain of `levels` nested ones,
// entered in order, answers the last step.
Step enter_chain(ScriptValueWalk& walk, const std::vector<int>& containers, int levels) {
    Step step = Step::first;
    for (int i = 0; i < levels && step == Step::first; ++i) step = walk.enter(&containers[i]);
    return step;
}

TEST(ScriptValueWalk, RefusesPastItsDepthAndWorkAtTheEdge) {
    const std::vector<int> containers(8);
    {
        ScriptValueWalk walk("Test", ScriptValueWalk::Sharing::once, 3);
        EXPECT_EQ(enter_chain(walk, containers, 3), Step::first);
        EXPECT_EQ(walk.enter(&containers[3]), Step::too_deep);
        EXPECT_EQ(walk.refusal(Step::too_deep), "[Test] The values nest deeper than 3 levels");
        walk.leave(&containers[2]);
        EXPECT_EQ(walk.enter(&containers[3]), Step::first) << "a level left is free again";
    }
    {
        // Every path walked again costs work; the budget's last visit passes.
        ScriptValueWalk walk("Test", ScriptValueWalk::Sharing::every_path, 8, 4);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(walk.enter(&containers[0]), Step::first);
            walk.leave(&containers[0]);
        }
        EXPECT_EQ(walk.enter(&containers[0]), Step::too_much_work);
        EXPECT_EQ(walk.refusal(Step::too_much_work), "[Test] The values hold more than 4 containers");
    }
}

TEST(ScriptValueWalk, SharedContainersOnceAndOpenOnesRefused) {
    const std::vector<int> containers(2);
    ScriptValueWalk walk("Test");
    {
        const ScriptValueWalk::Scope outer(walk, &containers[0]);
        EXPECT_TRUE(outer.first());
        EXPECT_EQ(walk.enter(&containers[0]), Step::holds_itself);
        try {
            const ScriptValueWalk::Scope again(walk, &containers[0]);
            ADD_FAILURE() << "an open container entered again";
        } catch (const TSError& error) {
            EXPECT_STREQ(error.what(), "[Test] A container holds itself");
        }
        const ScriptValueWalk::Scope inner(walk, &containers[1]);
        EXPECT_EQ(walk.depth(), 2);
    }
    EXPECT_EQ(walk.depth(), 0);
    const ScriptValueWalk::Scope shared(walk, &containers[1]);
    EXPECT_FALSE(shared.first()) << "walked before: skipped";
    EXPECT_EQ(walk.visits(), 2);
}

}  // namespace
}  // namespace kvr::script
