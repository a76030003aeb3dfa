// State machine definitions read from "state_machine" elements: segments,
// states of every kind, transition rules, keys, globals, parameters,
// constants and time bases, through the real start-up.
#include "animation/state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/states.h"
#include "application/start_up.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

using kvr::XMLNode;
using kvr::XMLParser;

const XMLNode& first_element(const XMLNode& node) {
    for (const XMLNode* child : node.children()) {
        if (child->kind() == XMLNode::element) return *child;
    }
    ADD_FAILURE() << "no element";
    return node;
}

struct MachineTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    // Reads the only "state_machine" of text into machine.
    void read(const std::string& text) {
        ASSERT_TRUE(parser.parse_memory(text));
        machine.read(parser.root);
    }
    float evaluate(const kvr::ExpressionProgram& program) { return machine.expressions().number(program); }

    XMLParser parser;
    StateMachine machine;
};

std::vector<std::string> texts(const std::vector<idstring>& names) {
    std::vector<std::string> out;
    for (const idstring name : names) out.push_back(name.text());
    return out;
}

TEST_F(MachineTest, AFileReadIntoItsDefinitions) {
    kvr::VirtualFileSystem files;
    files.mount_disk("/", TORVAN_TEST_DATA "/animation");
    XMLParser file;
    ASSERT_TRUE(file.load_file("soldier_machines.xml"));
    ASSERT_EQ(file.root.name(), "state_machines");
    machine.read(first_element(file.root));

    EXPECT_EQ(machine.name(), idstring("soldier"));
    EXPECT_EQ(machine.default_state(), idstring("idle"));
    EXPECT_EQ(texts(machine.segments()), (std::vector<std::string>{"base", "upper"}));
    EXPECT_EQ(machine.segment_parents(), (std::vector<int>{-1, 0}));
    EXPECT_FLOAT_EQ(machine.time_scale(), 1.0f);
    EXPECT_FALSE(machine.normalized_time());
    ASSERT_NE(machine.constants().find("quick"), nullptr);
    EXPECT_FLOAT_EQ(*machine.constants().find("quick"), 0.25f);
    ASSERT_EQ(machine.global_defaults().size(), 1u);
    EXPECT_EQ(machine.global_defaults()[0].variable, machine.expressions().find_variable("aim"));
    EXPECT_FLOAT_EQ(machine.global_defaults()[0].value, 0.5f);
    EXPECT_EQ(machine.states().size(), 7u) << "the state of an unknown type is skipped";
    EXPECT_EQ(machine.find_state("ignored"), nullptr);
    EXPECT_EQ(machine.state_numbers().at("combo"), 6);
    EXPECT_EQ(machine.state_names().at(0), idstring("idle"));

    const auto& idle = dynamic_cast<const SingleState&>(*machine.find_state("idle"));
    EXPECT_TRUE(idle.loop);
    EXPECT_EQ(idle.group, idstring("stand"));
    EXPECT_EQ(idle.animation, idstring("idle_b")) << "a later anim replaces the earlier";
    EXPECT_EQ(idle.segments, (std::vector<int>{0}));
    EXPECT_FALSE(idle.speed.items.empty()) << "reads a global: never folded";
    EXPECT_FLOAT_EQ(evaluate(idle.speed), 1.5f);
    const TransitionRule& to_run = idle.transitions.to.at("run");
    EXPECT_FLOAT_EQ(to_run.time, 0.5f);
    EXPECT_FLOAT_EQ(to_run.ready, 0.25f) << "a constant name";
    EXPECT_FLOAT_EQ(to_run.blend_out, 0.2f);
    EXPECT_EQ(texts(idle.transitions.to.at("wave").redirects), (std::vector<std::string>{"(empty)"}));
    EXPECT_FLOAT_EQ(idle.transitions.from_group.at("moving"), 0.25f);
    EXPECT_FLOAT_EQ(idle.transitions.default_blend, 0.3f);
    EXPECT_FLOAT_EQ(idle.transitions.default_rule.blend_out, 0.1f);
    EXPECT_EQ(texts(idle.exits), (std::vector<std::string>{"idle", "idle", "idle", "fidget"}));
    ASSERT_EQ(idle.keys.keys().size(), 2u);
    EXPECT_EQ(idle.keys.keys()[1].kind, TriggerSet::Kind::timed);
    EXPECT_FLOAT_EQ(idle.keys.keys()[1].time, 0.5f);
    ASSERT_EQ(idle.parameters.size(), 1u);
    EXPECT_FLOAT_EQ(idle.parameters[0].value, 0.25f);
    EXPECT_EQ(idle.parameters[0].variable, machine.expressions().find_variable("lean"));
    EXPECT_EQ(texts(idle.modifiers), (std::vector<std::string>{"look"}));
    EXPECT_EQ(texts(idle.removed_modifiers), (std::vector<std::string>{"stand"}));

    const auto& run = dynamic_cast<const MixState&>(*machine.find_state("run"));
    EXPECT_FALSE(run.loop);
    EXPECT_EQ(texts(run.animations), (std::vector<std::string>{"run_slow", "run_fast"}));
    ASSERT_EQ(run.weights.size(), 2u);
    machine.expressions().variable(run.speed_variable) = {1.2f, 1.2f, 1.2f};
    EXPECT_FLOAT_EQ(evaluate(run.weights[0]), 0.6f) << "range(1.2, 0, 1, 0.5)";
    EXPECT_TRUE(run.transitions.to.at("crouch").blocked);

    const auto& wave = dynamic_cast<const SingleState&>(*machine.find_state("wave"));
    EXPECT_FALSE(wave.loop);
    EXPECT_EQ(wave.segments, (std::vector<int>{0, 1})) << "sorted; main segment first";

    const auto& blend = dynamic_cast<const TimeBlendState&>(*machine.find_state("blend"));
    EXPECT_FLOAT_EQ(blend.length, 2.0f);
    ASSERT_EQ(blend.times.size(), 1u);
    EXPECT_TRUE(blend.times[0].items.empty()) << "a number is folded";
    EXPECT_FLOAT_EQ(blend.times[0].constant.x, 0.5f);

    const auto& hold = dynamic_cast<const EmptyState&>(*machine.find_state("hold"));
    EXPECT_TRUE(hold.loop);
    EXPECT_FLOAT_EQ(hold.length, 0.25f);
    EXPECT_EQ(hold.segments, (std::vector<int>{1}));
    EXPECT_FLOAT_EQ(dynamic_cast<const SnapshotState&>(*machine.find_state("freeze")).length, 31536000.0f);

    const auto& combo = dynamic_cast<const SequenceState&>(*machine.find_state("combo"));
    ASSERT_EQ(combo.items.size(), 2u);
    EXPECT_EQ(combo.items[1].animation, idstring("kick"));
    EXPECT_FLOAT_EQ(combo.items[1].from, 0.2f);
    EXPECT_FLOAT_EQ(combo.items[1].to, 0.8f);
    EXPECT_FLOAT_EQ(combo.length, 1.15f) << "largest at + time";
    EXPECT_FALSE(combo.loop);
}

TEST_F(MachineTest, DefaultsWithoutSegmentsOrTimeBase) {
    read(R"(<state_machine>
              <state name="a" type="once"/>
              <state name="a" type="loop" length="3"/>
              <state name="e" type="empty"/>
              <state name="t" type="timeblend"/>
            </state_machine>)");
    EXPECT_EQ(machine.name(), idstring());
    EXPECT_EQ(machine.default_state(), idstring());
    EXPECT_EQ(texts(machine.segments()), (std::vector<std::string>{"default"}));
    EXPECT_EQ(machine.segment_parents(), (std::vector<int>{-1}));
    EXPECT_TRUE(machine.normalized_time());
    EXPECT_TRUE(machine.find_state("a")->loop) << "the second state of a name is found";
    EXPECT_EQ(machine.state_numbers().at("a"), 1);
    EXPECT_EQ(machine.state_names().size(), 4u) << "both got a number";
    EXPECT_EQ(machine.find_state("a")->segments, (std::vector<int>{0}));
    const State& a = *machine.find_state("a");
    EXPECT_TRUE(a.speed.items.empty());
    EXPECT_FLOAT_EQ(a.speed.constant.x, 1.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<const EmptyState&>(*machine.find_state("e")).length, 1.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<const TimeBlendState&>(*machine.find_state("t")).length, 31536000.0f);
    EXPECT_EQ(machine.find_state("nothing"), nullptr);
    const int speed = machine.expressions().find_variable("speed");
    ASSERT_GE(speed, 0);
    EXPECT_FLOAT_EQ(machine.expressions().variable(speed).x, 1.0f);
}

TEST_F(MachineTest, TimeBasesScaleTheTimesThatAreGiven) {
    struct Case {
        const char* base;
        float ready;
        bool normalized;
    };
    for (const Case& c : {Case{"timebase='frames'", 0.5f, false}, Case{"timebase='seconds'", 15.0f, false},
                          Case{"", 15.0f, true}, Case{"timebase='ticks'", 15.0f, true}}) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(std::string("<state_machine ") + c.base +
                                          "><state name='s' type='empty' length='30'>"
                                          "<to name='x' ready='15'/><keys><key at='15'/></keys></state>"
                                          "</state_machine>"));
        StateMachine read;
        read.read(document.root);
        const auto& s = dynamic_cast<const EmptyState&>(*read.find_state("s"));
        EXPECT_FLOAT_EQ(s.transitions.to.at("x").ready, c.ready) << c.base;
        EXPECT_FLOAT_EQ(s.transitions.to.at("x").time, 0.0f) << "not given: not scaled";
        EXPECT_FLOAT_EQ(s.length, c.ready * 2) << c.base;
        EXPECT_FLOAT_EQ(s.keys.keys()[0].time, c.ready) << c.base;
        EXPECT_EQ(read.normalized_time(), c.normalized) << c.base;
    }
}

TEST_F(MachineTest, TransitionRules) {
    read(R"(<state_machine timebase="seconds">
              <segment name="legs"/><segment name="arms"/>
              <state name="stand" type="loop" group="still">
                <block name="x"/><to name="x" time="1"/>
                <to name="y" redirect="a"/><to name="y" redirect="b"/>
                <to_group name="moving" ready="2" redirect="c"/>
                <from name="walk" blend="0.4"/><from name="run"/>
                <from_group name="moving" blend="0.6"/>
                <default time="0.1" ready="0.2" blend_out="0.7" blend="0.9"/>
              </state>
              <state name="x" type="once"/>
              <state name="walk" type="once" group="moving"/>
              <state name="run" type="once" group="moving"/>
              <state name="jog" type="once" group="moving"/>
              <state name="wave" type="once" segment="arms"/>
            </state_machine>)");
    const State& stand = *machine.find_state("stand");
    const TransitionTable& t = stand.transitions;
    const TransitionRule& x = t.rule_for(machine.find_state("x"));
    EXPECT_TRUE(x.blocked);
    EXPECT_FLOAT_EQ(x.time, 1.0f);
    EXPECT_FLOAT_EQ(x.blend_out, 0.0f) << "a rule starts from zero, not from the default";
    EXPECT_EQ(&t.rule_for(machine.find_state("walk")), &t.to_group.at("moving"));
    EXPECT_EQ(&t.rule_for(machine.find_state("wave")), &t.default_rule);
    EXPECT_EQ(&t.rule_for(nullptr), &t.default_rule);
    EXPECT_FLOAT_EQ(t.default_rule.time, 0.1f);
    EXPECT_FLOAT_EQ(t.default_rule.ready, 0.2f);

    EXPECT_FLOAT_EQ(t.blend_from(machine.find_state("walk")), 0.4f);
    EXPECT_FLOAT_EQ(t.blend_from(machine.find_state("run")), 0.0f) << "an entry of 0 without blend";
    EXPECT_FLOAT_EQ(t.blend_from(machine.find_state("jog")), 0.6f);
    EXPECT_FLOAT_EQ(t.blend_from(machine.find_state("wave")), 0.9f);
    EXPECT_FLOAT_EQ(t.blend_from(nullptr), 0.9f);
    EXPECT_FLOAT_EQ(t.blend_from(first_state), 0.0f);

    EXPECT_EQ(texts(t.to.at("y").redirects), (std::vector<std::string>{"a", "b"}));
    for (int draw = 0; draw < 20; ++draw) {
        const idstring picked = t.pick_redirect("y");
        EXPECT_TRUE(picked == idstring("a") || picked == idstring("b"));
    }
    EXPECT_EQ(t.pick_redirect("x"), idstring()) << "no redirects";
    EXPECT_EQ(t.pick_redirect("moving"), idstring()) << "group redirects are not consulted";

    // Toward a state of the same main segment: its blend-in after this one.
    EXPECT_FLOAT_EQ(stand.blend_toward(machine.find_state("walk")),
                    machine.find_state("walk")->transitions.blend_from(&stand));
    EXPECT_FLOAT_EQ(stand.blend_toward(machine.find_state("wave")), 0.7f) << "another segment: blend_out";
    EXPECT_FLOAT_EQ(stand.blend_toward(nullptr), 0.7f);
}

// Which segment list a state takes, and which name a segment is known by:
// data files rely on both to say where a state plays.
TEST_F(MachineTest, SegmentElementsAndTheListsThatNameThem) {
    read(R"(<state_machine>
              <segment name="base"/><segment name="ignored" parent="upper"/><segment name="hand"/>
              <default state="first"/><default state="second"/>
              <state name="reversed" type="once" segment="hand upper"/>
              <state name="fallback" type="once" segment="" segments="upper"/>
              <state name="spaces" type="once" segment="   " segments="upper"/>
              <state name="padded" type="once" segment="  hand  "/>
            </state_machine>)");
    EXPECT_EQ(texts(machine.segments()), (std::vector<std::string>{"base", "upper", "hand"}))
        << "a parent takes the name's place";
    EXPECT_EQ(machine.segment_parents(), (std::vector<int>{-1, 0, 1})) << "always the segment before";
    EXPECT_EQ(machine.default_state(), idstring("second")) << "a later default replaces";
    struct Case {
        const char* state;
        std::vector<int> segments;
    };
    for (const Case& c :
         {Case{"reversed", {1, 2}}, Case{"fallback", {1}}, Case{"spaces", {0}}, Case{"padded", {2}}}) {
        ASSERT_NE(machine.find_state(c.state), nullptr) << c.state;
        EXPECT_EQ(machine.find_state(c.state)->segments, c.segments) << c.state;
    }
    EXPECT_EQ(machine.find_state("reversed")->main_segment(), 1) << "the lowest index is the main one";
}

TEST_F(MachineTest, GlobalsAndParametersShareTheContext) {
    machine.expressions().add_variable("wind", {3.0f, 3.0f, 3.0f});
    read(R"(<state_machine>
              <global name="wind" value="7"/>
              <global name="gust"/>
              <state name="s" type="mix" speed="wind">
                <param name="p" value="2"/><param name="gust" value="4"/>
                <anim name="a"/>
              </state>
              <state name="t" type="once" speed="p * 2"/>
            </state_machine>)");
    const int wind = machine.expressions().find_variable("wind");
    EXPECT_EQ(machine.global_defaults()[0].variable, wind);
    EXPECT_FLOAT_EQ(machine.global_defaults()[0].value, 7.0f);
    EXPECT_FLOAT_EQ(machine.expressions().variable(wind).x, 3.0f) << "an existing variable keeps its value";
    EXPECT_FLOAT_EQ(machine.expressions().variable(machine.expressions().find_variable("gust")).x, 0.0f);
    const auto& s = dynamic_cast<const MixState&>(*machine.find_state("s"));
    EXPECT_EQ(s.parameters[1].variable, machine.expressions().find_variable("gust"));
    EXPECT_TRUE(s.weights[0].items.empty()) << "an empty weight is the empty program";
    EXPECT_FLOAT_EQ(evaluate(machine.find_state("t")->speed), 4.0f);
    EXPECT_EQ(s.speed_variable, machine.expressions().find_variable("speed"));
}

TEST_F(MachineTest, RangeFallsOffOutsideItsInterval) {
    struct Case {
        float x, low, high, fade, expected;
    };
    for (const Case& c :
         {Case{0.5f, 0, 1, 0.2f, 1}, Case{-0.1f, 0, 1, 0.2f, 0.5f}, Case{1.1f, 0, 1, 0.2f, 0.5f},
          Case{2, 0, 1, 0.2f, 0}, Case{1, 0, 1, 0.2f, 1}, Case{0, 0, 0, 0, 1}, Case{2, 0, 1, 0, 0}}) {
        EXPECT_FLOAT_EQ(range_weight(c.x, c.low, c.high, c.fade), c.expected) << c.x << " " << c.fade;
    }
}

// NaN and infinity read as numbers; as times they would stop a state for
// good or leave fades that never end. They are ignored, with a warning.
TEST_F(MachineTest, NumbersThatAreNotFiniteAreIgnoredWithTheirFileAndLine) {
    testing::internal::CaptureStderr();
    read(
        "<state_machine name='m' timebase='seconds'>\n"
        "  <constant name='never' value='1e999'/>\n"
        "  <state name='e' type='empty' length='+nan'>\n"
        "    <to name='x' time='never' ready='+inf' blend_out='-inf'/>\n"
        "  </state>\n"
        "  <state name='s' type='sequence'><sequence><item at='nan' anim='a' "
        "time='0.5'/></sequence></state>\n"
        "</state_machine>");
    const std::string log = testing::internal::GetCapturedStderr();
    const auto& empty = static_cast<const EmptyState&>(*machine.find_state("e"));
    EXPECT_EQ(empty.length, 1.0f);
    EXPECT_EQ(empty.transitions.to.at("x").time, 0.0f) << "the constant reads as 0";
    EXPECT_EQ(empty.transitions.to.at("x").ready, 0.0f);
    EXPECT_EQ(empty.transitions.to.at("x").blend_out, 0.0f);
    const auto& sequence = static_cast<const SequenceState&>(*machine.find_state("s"));
    EXPECT_EQ(sequence.items.front().at, 0.0f);
    EXPECT_EQ(sequence.length, 0.5f);
    for (const char* warned : {"#internal_file(2): value=\"1e999\" is not a finite number; it is ignored",
                               "#internal_file(3): length=\"+nan\"", "#internal_file(4): ready=\"+inf\"",
                               "#internal_file(4): blend_out=\"-inf\"", "#internal_file(6): at=\"nan\""}) {
        EXPECT_NE(log.find(std::string("[Animation] ") + warned), std::string::npos) << warned << "\n" << log;
    }
}

// A length below none would end a state before it began: refused with its
// place, the default kept (one of none is a one-frame pose).
TEST_F(MachineTest, ALengthBelowNoneIsRefusedWithItsPlace) {
    testing::internal::CaptureStderr();
    read(
        "<state_machine name='m' timebase='seconds'>\n"
        "  <state name='none' type='empty' length='0'/>\n"
        "  <state name='back' type='empty' length='-2'/>\n"
        "  <state name='two' type='empty' length='2'/>\n"
        "</state_machine>");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[Animation] #internal_file(3): length=\"-2\" is below 0; it stays 1\n");
    for (const auto& [name, length] : {std::pair{"none", 0.0f}, {"back", 1.0f}, {"two", 2.0f}})
        EXPECT_EQ(static_cast<const EmptyState&>(*machine.find_state(name)).length, length) << name;
}

// Names that name nothing are said where written, with the name meant: a
// state type (the state is left out, its attributes not said again), the
// default state, an exit, a time base, and a state named twice.
TEST_F(MachineTest, NamesOfNothingAreSaidWithTheNameMeant) {
    testing::internal::CaptureStderr();
    read(
        "<state_machine name='m' timebase='secnds'>\n"
        "  <state name='shot' type='snapshoot' length='2'><keys/></state>\n"
        "  <default state='reachng'/>\n"
        "  <state name='reaching' type='loop'><exit name='reachin'/><exit name='reaching'/></state>\n"
        "  <state name='reaching' type='once'/>\n"
        "</state_machine>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[StateMachine] #internal_file(1): timebase=\"secnds\" is none of frames, seconds, relative; times "
        "are relative (did you mean seconds?)\n"
        "[StateMachine] #internal_file(2): type=\"snapshoot\" is no state type; the state is left out (did "
        "you mean snapshot?)\n"
        "[StateMachine] #internal_file(5): name=\"reaching\" names a state that the machine \"m\" has "
        "already; this one replaces it\n"
        "[StateMachine] #internal_file(3): state=\"reachng\" names no state of the machine \"m\"; it starts "
        "in none (did you mean reaching?)\n"
        "[StateMachine] #internal_file(4): name=\"reachin\" names no state of the machine \"m\"; when drawn, "
        "no state follows (did you mean reaching?)\n");
    EXPECT_EQ(machine.find_state("shot"), nullptr);
    EXPECT_FALSE(static_cast<const SingleState&>(*machine.find_state("reaching")).loop);
}

TEST_F(MachineTest, MalformedElementsAreRefusedWithTheirFileAndLine) {
    testing::internal::CaptureStderr();
    read(
        "<state_machine name='m'>\n"
        "  <segment name='legs'/>\n"
        "  <state name='early' type='once' segment='legs arms'/>\n"
        "  <segment name='arms'/>\n"
        "  <state name='late' type='once' segment='legs arms'/>\n"
        "</state_machine>");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        log,
        "[StateMachine] #internal_file(3): state \"early\" of \"m\" names undeclared segments \"arms\"; "
        "skipped\n");
    EXPECT_EQ(machine.find_state("early"), nullptr);
    ASSERT_NE(machine.find_state("late"), nullptr);
    EXPECT_EQ(machine.find_state("late")->segments, (std::vector<int>{0, 1}));
    EXPECT_EQ(machine.state_numbers().at("late"), 0);

    XMLParser bad;
    ASSERT_TRUE(
        bad.parse_memory("<state_machine>\n\n  <state name='s' type='once' speed='1 + nowhere'/>\n"
                         "</state_machine>"));
    StateMachine refused;
    try {
        refused.read(bad.root);
        FAIL() << "an unknown identifier compiles";
    } catch (const kvr::ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "[Expression] #internal_file (3): Unknown identifier nowhere");
    }
}

}  // namespace
}  // namespace animation
