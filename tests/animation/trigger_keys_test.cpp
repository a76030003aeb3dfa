// Trigger keys: reading "keys" elements and firing moments and windows.
#include "animation/trigger_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/start_up.h"
#include "support/started_up.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

struct Recorder final : Trigger {
    void fire(const TriggerEvent& event) override { fired.push_back(event.name.text()); }
    std::vector<std::string> fired;
};

struct KeysTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    TriggerKeys read(const std::string& text, const ReadContext& context = {}) {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(text));
        TriggerKeys keys;
        keys.read(parser.root, context);
        return keys;
    }
};

TEST_F(KeysTest, KindsAndTimes) {
    ConstantTable constants;
    constants.set("half", 0.5f);
    const TriggerKeys keys = read(R"(<keys>
          <key at="enter" name="a"/><key name="b"/><key at="-0.5" name="c"/><key at="EXIT" name="d"/>
          <key at="exit" name="e"/><key at="loop" name="f"/><key at="enter_strongest" name="g"/>
          <key at="exit_strongest" name="h" mix="strongest"/><key at="full_blend" name="i" mix="always"/>
          <key at="15" name="j"/><key at=".3" interval="0.25" name="k"/><note at="1"/>
        </keys>)",
                                  ReadContext{1.0f / 30.0f, false, &constants});
    using Kind = TriggerKeys::Kind;
    const std::vector<Kind> kinds = {
        Kind::enter,           Kind::enter,          Kind::enter,      Kind::enter, Kind::exit,    Kind::loop,
        Kind::enter_strongest, Kind::exit_strongest, Kind::full_blend, Kind::timed, Kind::interval};
    ASSERT_EQ(keys.keys().size(), kinds.size()) << "other children are ignored";
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(keys.keys()[i].kind, kinds[i]) << i;
    EXPECT_FLOAT_EQ(keys.keys()[9].time, 0.5f) << "frames";
    EXPECT_FLOAT_EQ(keys.keys()[10].interval, 0.25f) << "intervals are not scaled";
    EXPECT_TRUE(keys.keys()[7].strongest_only);
    EXPECT_FALSE(keys.keys()[8].strongest_only);
    EXPECT_FALSE(keys.relative());

    EXPECT_TRUE(read("<keys timebase='relative'/>", ReadContext{1.0f / 30.0f, false}).relative());
    EXPECT_FLOAT_EQ(read("<keys timebase='seconds'><key at='2'/></keys>").keys()[0].time, 2.0f);
    EXPECT_TRUE(read("<keys timebase='weeks'/>").relative()) << "an unknown base keeps the context's";
}

TEST_F(KeysTest, FiringMomentsAndWindows) {
    const TriggerKeys keys = read(R"(<keys>
          <key at="0.5" name="middle"/><key interval="0.25" name="tick"/>
          <key at="enter" name="in"/><key at="enter" name="in_strong" mix="strongest"/>
          <key at="exit" name="out"/><key at="0" name="start"/>
        </keys>)");
    struct Case {
        float from, to;
        bool strongest;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {0.2f, 0.8f, true, {"middle", "tick", "tick", "tick"}},
        {0.0f, 0.1f, true, {"tick", "start"}},
        {0.5f, 0.5f, true, {}},
        {0.8f, 0.2f, true, {}},
        {0.9f, 1.1f, false, {"tick"}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        keys.fire_between(c.from, c.to, 4.0f, recorder, c.strongest);
        EXPECT_EQ(recorder.fired, c.fired) << c.from << " " << c.to;
    }
    Recorder moments;
    keys.fire_enter(moments, false);
    keys.fire_enter(moments, true);
    keys.fire_exit(moments, true);
    keys.fire_loop(moments, true);
    EXPECT_EQ(moments.fired, (std::vector<std::string>{"in", "in", "in_strong", "out"}));

    // Seconds: fractions turn into seconds with the length.
    const TriggerKeys timed = read("<keys timebase='seconds'><key at='2' name='two'/></keys>");
    Recorder seconds;
    timed.fire_between(0.4f, 0.6f, 4.0f, seconds, true);
    timed.fire_between(0.6f, 0.9f, 4.0f, seconds, true);
    EXPECT_EQ(seconds.fired, (std::vector<std::string>{"two"}));

    // A tiny interval over a long window stops at its cap.
    const TriggerKeys dense = read("<keys><key interval='0.0000001' name='d'/></keys>");
    Recorder capped;
    dense.fire_between(0.0f, 1.0f, 1.0f, capped, true);
    EXPECT_EQ(capped.fired.size(), 4096u);
    EXPECT_TRUE(TriggerKeys::none().keys().empty());
}

}  // namespace
}  // namespace animation
