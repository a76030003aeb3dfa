// The running subsystems: made in registration order, started stage by
// stage, stepped phase by phase, stopped in reverse; what they hand each
// other.
#include "script/subsystems.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/class.h"
#include "script/library_helper.h"
#include "script/registry.h"

namespace kvr {
namespace {

std::vector<std::string> calls;

// Notes every call as "<name> <what> <stage or phase>".
template <int tag>
class Noting final : public Subsystem {
public:
    explicit Noting(Subsystems& subsystems) : subsystems_(subsystems) { calls.push_back(name() + " made"); }
    ~Noting() override { calls.push_back(name() + " gone"); }

    void start(Stage stage) override {
        calls.push_back(name() + " start " + std::string(name_of(stage)));
        if (stage == fail_at) throw std::runtime_error("[Noting] failed");
    }
    void stop(Stage stage) override { calls.push_back(name() + " stop " + std::string(name_of(stage))); }
    void step(Phase phase, Frame& frame) override {
        calls.push_back(name() + " step " + std::string(name_of(phase)) + (frame.paused ? " paused" : ""));
        if (phase == end_at) frame.end = true;
    }

    static std::string name() { return "s" + std::to_string(tag); }
    static inline Stage fail_at = Stage::ready;
    static inline Phase end_at = Phase::loaded_device;
    Subsystems& subsystems_;
};
using First = Noting<1>;
using Second = Noting<2>;

constexpr std::array start_order{Stage::context, Stage::scripts, Stage::world, Stage::ready};
constexpr std::array frame_order{Phase::pause, Phase::world, Phase::present};

struct Running {
    Running() {
        calls.clear();
        First::fail_at = Stage::ready;
        Second::end_at = Phase::loaded_device;
        registry.add_subsystem<First>({Stage::world, Stage::context}, {Phase::present, Phase::pause});
        registry.add_subsystem<Second>({Stage::scripts, Stage::world}, {Phase::world, Phase::present});
    }
    Registry registry;
};

TEST(Subsystems, StartStepAndStopFollowTheOrdersNotTheRegistrations) {
    Running running;
    {
        Subsystems subsystems(running.registry, {start_order, frame_order, {}, {}, {}});
        subsystems.start();
        subsystems.start();  // once only
        Frame frame;
        frame.paused = true;
        EXPECT_FALSE(subsystems.frame(frame));
        subsystems.stop();
        subsystems.stop();
    }
    const std::vector<std::string> expected{
        "s1 made", "s2 made",
        "s1 start context", "s2 start scripts", "s1 start world", "s2 start world",
        "s1 step pause paused", "s2 step world paused", "s1 step present paused", "s2 step present paused",
        "s2 stop world", "s1 stop world", "s2 stop scripts", "s1 stop context",
        // Gone in the reverse order of their first stages.
        "s2 gone", "s1 gone"};
    EXPECT_EQ(calls, expected);
}

TEST(Subsystems, AFailedStartLeavesWhatStartedForStopItselfIncluded) {
    Running running;
    First::fail_at = Stage::world;
    {
        Subsystems subsystems(running.registry, {start_order, frame_order, {}, {}, {}});
        EXPECT_THROW(subsystems.start(), std::runtime_error);
        calls.clear();
    }  // the destructor stops
    const std::vector<std::string> expected{"s1 stop world", "s2 stop scripts", "s1 stop context", "s2 gone",
                                            "s1 gone"};
    EXPECT_EQ(calls, expected);
}

TEST(Subsystems, AStepThatEndsTheFrameStopsItsLaterPhases) {
    Running running;
    Second::end_at = Phase::world;
    Subsystems subsystems(running.registry, {start_order, frame_order, {}, {}, {}});
    calls.clear();
    Frame frame;
    EXPECT_TRUE(subsystems.frame(frame));
    EXPECT_EQ(calls, (std::vector<std::string>{"s1 step pause", "s2 step world"}));
}

// Asks for a safe-point action at each of its steps.
class Retiring final : public Subsystem {
public:
    explicit Retiring(Subsystems&) {}
    void start(Stage) override {}
    void step(Phase phase, Frame&) override {
        calls.push_back("r step " + std::string(name_of(phase)));
        script::at_safe_point([] { calls.push_back("safe point"); });
    }
};

TEST(Subsystems, ASafePointFollowsEveryStep) {
    Running running;
    running.registry.add_subsystem<Retiring>({}, {Phase::pause, Phase::world});
    Subsystems subsystems(running.registry, {start_order, frame_order, {}, {}, {}});
    calls.clear();
    Frame frame;
    subsystems.frame(frame);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"s1 step pause", "r step pause", "safe point", "s2 step world",
                                        "r step world", "safe point", "s1 step present", "s2 step present"}));
}

class Offered final : public Class<Offered> {
public:
    static constexpr std::string_view script_name = "Offered";
    static void register_members(script::MemberSet&) {}
};

TEST(Subsystems, FindsSubsystemsAndProvidedObjectsByType) {
    Running running;
    Subsystems subsystems(running.registry, {start_order, frame_order, {}, {}, {}});
    EXPECT_NE(subsystems.find<Second>(), nullptr);
    EXPECT_EQ(&subsystems.get<First>().subsystems_, &subsystems);
    EXPECT_EQ(subsystems.find<std::string>(), nullptr);
    EXPECT_THROW(subsystems.get<std::string>(), std::logic_error);
    std::string window = "main";
    subsystems.provide(&window);
    EXPECT_EQ(subsystems.find<std::string>(), &window);
    subsystems.provide<std::string>(nullptr);
    EXPECT_EQ(subsystems.find<std::string>(), nullptr);

    // Libraries offered in a group keep the order of their offers.
    Offered a;
    Offered b;
    subsystems.libraries().offer_in("scenes", "sky", a);
    subsystems.libraries().offer_in("scenes", "hud", b);
    subsystems.libraries().offer_in("scenes", "sky", b);
    const auto scenes = subsystems.libraries().group("scenes");
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].first, "sky");
    EXPECT_EQ(scenes[0].second, &b);
    EXPECT_EQ(scenes[1].first, "hud");
    EXPECT_TRUE(subsystems.libraries().group("other").empty());
}

TEST(Subsystems, EveryStageAndPhaseHasAName) {
    EXPECT_EQ(name_of(Stage::context), "context");
    EXPECT_EQ(name_of(Stage::ready), "ready");
    EXPECT_EQ(name_of(Phase::file_reads), "file_reads");
    EXPECT_EQ(name_of(Phase::loaded_device), "loaded_device");
}

}  // namespace
}  // namespace kvr
