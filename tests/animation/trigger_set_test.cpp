// Trigger keys: reading "keys" elements with their events, and firing
// moments and windows.
#include "animation/trigger_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/start_up.h"
#include "support/started_up.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

struct Recorder final : Trigger {
    void fire(const TriggerEvent& event) override { fired.push_back(event.name.text()); }
    std::vector<std::string> fired;
};

struct KeysTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    TriggerSet read(const std::string& text, const ReadContext& context = {}) {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(text));
        TriggerSet keys;
        keys.load(parser.root, context);
        return keys;
    }
};

TEST_F(KeysTest, KindsAndTimes) {
    ConstantTable constants;
    constants.set("half", 0.5f);
    const TriggerSet keys = read(R"(<keys>
          <key at="enter" name="a"/><key name="b"/><key at="-0.5" name="c"/><key at="EXIT" name="d"/>
          <key at="exit" name="e"/><key at="loop" name="f"/><key at="enter_strongest" name="g"/>
          <key at="exit_strongest" name="h" mix="strongest"/><key at="full_blend" name="i" mix="always"/>
          <key at="15" name="j"/><key at=".3" interval="0.25" name="k"/><note at="1"/>
        </keys>)",
                                  ReadContext{1.0f / 30.0f, false, &constants});
    using Kind = TriggerSet::Kind;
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

    // A moment of no meaning fires at enter, and is said.
    testing::internal::CaptureStderr();
    const TriggerSet odd_moments = read("<keys>\n<key at='EXIT'/><key at='-0.5'/>\n<key at='exti'/></keys>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Animation] #internal_file(2): at=\"EXIT\" is no moment nor a time from 0; the key fires at enter "
        "(did "
        "you mean exit?)\n"
        "[Animation] #internal_file(2): at=\"-0.5\" is no moment nor a time from 0; the key fires at enter\n"
        "[Animation] #internal_file(3): at=\"exti\" is no moment nor a time from 0; the key fires at enter "
        "(did "
        "you mean exit?)\n");
    for (const TriggerKey& key : odd_moments.keys()) EXPECT_EQ(key.kind, Kind::enter);

    EXPECT_TRUE(read("<keys timebase='relative'/>", ReadContext{1.0f / 30.0f, false}).relative());
    EXPECT_FLOAT_EQ(read("<keys timebase='seconds'><key at='2'/></keys>").keys()[0].time, 2.0f);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read("<keys timebase='secnds'/>").relative()) << "an unknown base keeps the context's";
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Animation] #internal_file(1): timebase=\"secnds\" is none of frames, seconds, relative; the state "
        "machine's is kept (did you mean seconds?)\n");
}

TEST_F(KeysTest, FiringMomentsAndWindows) {
    const TriggerSet keys = read(R"(<keys>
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
        keys.fire_window(c.from, c.to, 4.0f, recorder, c.strongest);
        EXPECT_EQ(recorder.fired, c.fired) << c.from << " " << c.to;
    }
    Recorder moments;
    keys.fire_enter(moments, false);
    keys.fire_enter(moments, true);
    keys.fire_exit(moments, true);
    keys.fire_loop(moments, true);
    EXPECT_EQ(moments.fired, (std::vector<std::string>{"in", "in", "in_strong", "out"}));

    // Timed keys alone are found by their time and still fire in key order.
    const TriggerSet only_timed = read(R"(<keys>
          <key at="0.6" name="late"/><key at="0.2" name="early"/><key at="0.4" name="strong" mix="strongest"/>
          <key at="0.2" name="again"/><key at="enter" name="in"/>
        </keys>)");
    const Case timed_cases[] = {
        {0.2f, 0.7f, true, {"late", "early", "strong", "again"}},
        {0.2f, 0.7f, false, {"late", "early", "again"}},
        {0.3f, 0.6f, true, {"strong"}},
        {0.6f, 0.61f, true, {"late"}},
        {0.0f, 0.2f, true, {}},
        {0.7f, 0.2f, true, {}},
    };
    for (const Case& c : timed_cases) {
        Recorder recorder;
        only_timed.fire_window(c.from, c.to, 4.0f, recorder, c.strongest);
        EXPECT_EQ(recorder.fired, c.fired) << c.from << " " << c.to;
    }

    // Seconds: fractions turn into seconds with the length.
    const TriggerSet timed = read("<keys timebase='seconds'><key at='2' name='two'/></keys>");
    Recorder seconds;
    timed.fire_window(0.4f, 0.6f, 4.0f, seconds, true);
    timed.fire_window(0.6f, 0.9f, 4.0f, seconds, true);
    EXPECT_EQ(seconds.fired, (std::vector<std::string>{"two"}));

    // An interval that is not wholly a finite number is said and never fires.
    testing::internal::CaptureStderr();
    const TriggerSet odd = read("<keys>\n<key interval='0.25s' name='s'/></keys>");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Animation] "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("(2): interval=\"0.25s\" is not wholly a number; it is ignored"),
              std::string::npos)
        << warnings;
    Recorder none;
    odd.fire_window(0.0f, 1.0f, 1.0f, none, true);
    EXPECT_TRUE(none.fired.empty());

    // An interval of no time or less is said and never fires.
    for (const char* interval : {"0", "-0.5"}) {
        testing::internal::CaptureStderr();
        const TriggerSet none_keys =
            read(std::string("<keys>\n<key interval='") + interval + "' name='z'/></keys>");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[Animation] #internal_file(2): interval=\"") + interval +
                      "\" is no time above 0; the key never fires\n");
        Recorder silent;
        none_keys.fire_window(0.0f, 1.0f, 1.0f, silent, true);
        EXPECT_TRUE(silent.fired.empty()) << interval;
    }

    // A tiny interval over a long window stops at its cap.
    const TriggerSet dense = read("<keys><key interval='0.0000001' name='d'/></keys>");
    Recorder capped;
    dense.fire_window(0.0f, 1.0f, 1.0f, capped, true);
    EXPECT_EQ(capped.fired.size(), 4096u);
    EXPECT_TRUE(TriggerSet::none().keys().empty());
}

TEST_F(KeysTest, EveryEventAttributeAndItsDefault) {
    ConstantTable constants;
    constants.set("loud", 0.75f);
    const TriggerSet set = read(R"(<keys>
          <key name="full" object="hand" callback="on_step" class_name="brain" param1="3" param2="thud"
               param3="2.5x" effect="dust" normal="z" velocity="p * 2" effect_surface="trail" spawnrate="4"
               sustain="2" release="0.5" decal="print" physic_effect="shove" rumble="both" amplitude="loud"
               duration="0.25" sound="step" source="foot" parameter="pitch" value="1.5" force_modifier="reach"
               forbid_modifier="stand" allow_modifier="drop" set_global="mood" set_global_soft="pace" rate="0.2"
               test="true" slot_mask="2 40" set_statsblock="score" statsblock_key="steps"
               statsblock_value="7"/>
          <key name="bare"/>
          <key name="gap" param1="1" param3="3" callback="call"/>
          <key name="lost" param1="1" class_name="brain" rumble="Left" test="yes"/>
        </keys>)",
                                ReadContext{1.0f, true, &constants});
    ASSERT_EQ(set.keys().size(), 4u);
    const TriggerEvent& full = set.keys()[0].event;
    EXPECT_EQ(set.keys()[0].name, "full");
    EXPECT_EQ(full.name, idstring("full"));
    EXPECT_EQ(full.object, idstring("hand"));
    EXPECT_EQ(full.callback, idstring("on_step"));
    EXPECT_EQ(full.class_name, idstring("brain"));
    ASSERT_EQ(full.parameters.size(), 3u);
    EXPECT_EQ(full.parameters[0].to_number(), 3.0f);
    EXPECT_EQ(full.parameters[1].to_string(), "thud");
    EXPECT_EQ(full.parameters[2].to_string(), "2.5x") << "not wholly a number: the text";
    EXPECT_EQ(full.effect, idstring("dust"));
    EXPECT_FALSE(full.normal.items.empty()) << "z is a variable: evaluated when the key acts";
    EXPECT_EQ(full.effect_surface, idstring("trail"));
    EXPECT_EQ(full.spawn_rate, 4.0f);
    EXPECT_EQ(full.sustain, 2.0f);
    EXPECT_EQ(full.release, 0.5f);
    EXPECT_EQ(full.decal, idstring("print"));
    EXPECT_EQ(full.physics_effect, idstring("shove"));
    EXPECT_TRUE(full.rumble);
    EXPECT_EQ(full.rumble_side, 3);
    EXPECT_EQ(full.amplitude, 0.75f) << "a named constant";
    EXPECT_EQ(full.duration, 0.25f);
    EXPECT_EQ(full.sound, idstring("step"));
    EXPECT_EQ(full.source, idstring("foot"));
    EXPECT_EQ(full.parameter, idstring("pitch"));
    EXPECT_EQ(full.value, 1.5f);
    EXPECT_EQ(full.force_modifier, idstring("reach"));
    EXPECT_EQ(full.forbid_modifier, idstring("stand"));
    EXPECT_EQ(full.allow_modifier, idstring("drop"));
    EXPECT_EQ(full.global, idstring("mood"));
    EXPECT_EQ(full.soft_global, idstring("pace"));
    EXPECT_EQ(full.rate, 0.2f);
    EXPECT_TRUE(full.test);
    EXPECT_EQ(full.slot_mask, (std::uint64_t{1} << 2) | (std::uint64_t{1} << 40));
    EXPECT_EQ(full.statsblock, idstring("score"));
    EXPECT_EQ(full.statsblock_key, idstring("steps"));
    EXPECT_EQ(full.statsblock_value, "7");

    const TriggerEvent& bare = set.keys()[1].event;
    EXPECT_EQ(bare.spawn_rate, 10.0f);
    EXPECT_EQ(bare.sustain, 1.0f);
    EXPECT_EQ(bare.release, 0.0f);
    EXPECT_EQ(bare.amplitude, 1.0f);
    EXPECT_EQ(bare.duration, 1.0f);
    EXPECT_EQ(bare.value, 0.0f);
    EXPECT_EQ(bare.rate, 1.0f) << "a soft global without a rate takes the value at once";
    EXPECT_FALSE(bare.rumble);
    EXPECT_EQ(bare.rumble_side, 0);
    EXPECT_FALSE(bare.test);
    EXPECT_EQ(bare.slot_mask, ~std::uint64_t{0}) << "every slot";
    EXPECT_TRUE(bare.normal.items.empty());
    EXPECT_EQ(bare.normal.constant, (kvr::Vector3{0, 0, 1}));
    EXPECT_EQ(bare.velocity.constant, (kvr::Vector3{0, 0, 0}));
    EXPECT_EQ(bare.callback, idstring());

    EXPECT_EQ(set.keys()[2].event.parameters.size(), 1u) << "param3 without param2 is not read";
    const TriggerEvent& lost = set.keys()[3].event;
    EXPECT_TRUE(lost.parameters.empty()) << "parameters only with a callback";
    EXPECT_EQ(lost.class_name, idstring());
    EXPECT_FALSE(lost.rumble) << "the words are compared exactly";
    EXPECT_FALSE(lost.test);

    // The seven variables of the expressions, in their order.
    kvr::Expression& context = trigger_expressions();
    const TriggerVariables& v = trigger_variables();
    const char* names[] = {"x", "y", "z", "ux", "uy", "uz", "p"};
    const std::int32_t slots[] = {v.x, v.y, v.z, v.ux, v.uy, v.uz, v.p};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(context.find_variable(names[i]), slots[i]) << names[i];
        EXPECT_EQ(slots[i], slots[0] + i) << names[i];
    }
    context.variable(v.p) = {1, 2, 3};
    EXPECT_EQ(context.value(full.velocity), (kvr::Vector3{2, 4, 6}));
}

TEST_F(KeysTest, TextsThatCannotMeanAnythingFailTheRead) {
    EXPECT_THROW(read(R"(<keys><key velocity="q + 1"/></keys>)"), kvr::ErrorWithCStack);
    // Both name the file and line of the key, so that the key can be found.
    for (const char* text :
         {"<keys>\n<key velocity='q + 1'/></keys>", "<keys>\n<key slot_mask='3 64'/></keys>"}) {
        try {
            read(text);
            ADD_FAILURE() << text << " was read";
        } catch (const kvr::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("#internal_file"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace animation
