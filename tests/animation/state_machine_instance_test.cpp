// A unit's state machine instance over a mixer: states entered and left,
// blends frame by frame, rule times, blocks, redirects, ends of states,
// globals, parameters and speeds.
#include "animation/state_machine_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_base.h"
#include "animation/animation_mixer.h"
#include "animation/modifier.h"
#include "animation/state_machine.h"
#include "application/start_up.h"
#include "script/script_error.h"
#include "script/script_value.h"
#include "support/started_up.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

// A still pose of a given length that puts the one bone at x.
class Clip : public AnimationBase {
public:
    Clip(const AnimatableSet& set, float length, float x) : set_(&set), length_(length), x_(x) {}
    const AnimatableSet* animatable_set() const override { return set_; }
    idstring name() const override { return {}; }
    void position(int, int, float, kvr::Vector3& out) const override { out = {x_, 0, 0}; }
    void rotation(int, int, float, kvr::GQuat& out) const override { out = kvr::GQuat{}; }
    float length() const override { return length_; }

private:
    const AnimatableSet* set_;
    float length_;
    float x_;
};

constexpr const char* walker_machine = R"xml(<state_machine name="walker" timebase="seconds">
    <segment name="base"/><segment name="upper"/>
    <global name="mood" value="0.5"/><global name="pace" value="0"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base">
      <anim name="idle"/>
      <to name="walk" time="0.5"/>
      <to name="jump" redirect="hop"/>
      <to name="sulk" redirect="(empty)"/>
      <block name="crouch"/>
      <default blend="0.2"/>
    </state>
    <state name="walk" type="once" segment="base">
      <anim name="walk"/><exit name="idle"/><default blend="0.4"/>
    </state>
    <state name="hop" type="once" segment="base"><anim name="hop"/></state>
    <state name="stride" type="mixloop" segment="base">
      <param name="w" value="1"/><anim name="idle" weight="w"/><anim name="walk" weight="1 - w"/>
    </state>
    <state name="crouch" type="once" segment="base"><anim name="hop"/></state>
    <state name="wave" type="once" segment="upper">
      <anim name="wave"/><param name="height" value="2"/><default blend_out="0.5"/>
    </state>
  </state_machine>)xml";

struct InstanceTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    InstanceTest() {
        kvr::XMLParser machine_text;
        EXPECT_TRUE(machine_text.parse_memory(walker_machine));
        machine.read(machine_text.root);
        clips[idstring("idle")] = std::make_unique<Clip>(set, 1.0f, 0.0f);
        clips[idstring("walk")] = std::make_unique<Clip>(set, 2.0f, 10.0f);
        clips[idstring("hop")] = std::make_unique<Clip>(set, 1.0f, 20.0f);
        clips[idstring("wave")] = std::make_unique<Clip>(set, 1.0f, 30.0f);
    }
    StateMachineInstance::Binding binding() {
        StateMachineInstance::Binding made;
        made.mixer = &mixer;
        made.animation = [this](idstring name) -> AnimationBase* {
            const auto found = clips.find(name);
            return found == clips.end() ? nullptr : found->second.get();
        };
        return made;
    }
    // One frame as a unit runs it: the machine, then the animator's mixer.
    void frame(StateMachineInstance& instance, float dt) {
        instance.update(dt);
        mixer.update(dt);
    }
    std::string base(const StateMachineInstance& instance) const {
        return instance.segment_state(idstring("base")).text();
    }

    // One bone, read before the mixer sizes its pose.
    struct Body : AnimatableSet {
        Body() {
            kvr::XMLParser parser;
            EXPECT_TRUE(
                parser.parse_memory(R"(<animatable_set name="body"><bone name="hand"/></animatable_set>)"));
            read(parser.root);
        }
    } set;
    StateMachine machine;
    AnimationMixer mixer{set};
    std::map<idstring, std::unique_ptr<Clip>> clips;
};

TEST_F(InstanceTest, TheDefaultStateAtOnceThenABlendFrameByFrame) {
    StateMachineInstance instance(machine, binding());
    EXPECT_EQ(base(instance), "idle");
    EXPECT_TRUE(instance.is_playing("idle"));
    frame(instance, 0.6f);
    EXPECT_EQ(mixer.channel_position(0).x, 0.0f) << "the first state fades in over 0 s";

    ASSERT_NE(instance.play(idstring("walk")), nullptr);
    EXPECT_EQ(base(instance), "walk");
    // walk fades in over its default blend of 0.4 s while idle fades out as fast.
    const float expected[] = {1.5625f, 5.0f, 8.4375f, 10.0f};
    for (const float x : expected) {
        frame(instance, 0.1f);
        EXPECT_NEAR(mixer.channel_position(0).x, x, 1e-4f);
    }
}

TEST_F(InstanceTest, ARuleTimeQueuesTheSwitchAndAnEndReturnsToTheExit) {
    StateMachineInstance instance(machine, binding());
    frame(instance, 0.2f);
    EXPECT_EQ(instance.play(idstring("walk"))->name, idstring("walk")) << "answered at once";
    EXPECT_EQ(base(instance), "idle") << "but entered only after 0.5 s of idle";
    frame(instance, 0.2f);
    EXPECT_EQ(base(instance), "idle");
    frame(instance, 0.2f);
    frame(instance, 0.0f);
    EXPECT_EQ(base(instance), "walk");

    // walk lasts 2 s; idle fades in after it over 0.2 s, so the switch comes at 1.8 s.
    frame(instance, 1.7f);
    frame(instance, 0.0f);
    EXPECT_EQ(base(instance), "walk");
    frame(instance, 0.15f);
    frame(instance, 0.0f);
    EXPECT_EQ(base(instance), "idle");
}

// One definition serves many units: each instance writes its own globals
// into the shared context before its states read them, and a drawn exit is
// entered even where the ending state blocks it.
TEST_F(InstanceTest, SharedDefinitionsAndDrawnExits) {
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"xml(<state_machine name="pair" timebase="seconds">
        <global name="pace" value="1"/>
        <default state="stroll"/>
        <state name="stroll" type="loop" speed="pace"><anim name="idle"/></state>
        <state name="leap" type="once">
          <anim name="hop"/><exit name="land"/><block name="land"/><default blend_out="0.25"/>
        </state>
        <state name="land" type="loop"><anim name="walk"/></state>
      </state_machine>)xml"));
    StateMachine pair;
    pair.read(text.root);
    StateMachineInstance first(pair, binding());
    AnimationMixer other_mixer{set};
    StateMachineInstance::Binding other_binding = binding();
    other_binding.mixer = &other_mixer;
    StateMachineInstance second(pair, std::move(other_binding));
    first.set_global("pace", 2.0f);
    second.set_global("pace", 3.0f);
    for (int round = 0; round < 2; ++round) {
        first.update(0.1f);
        EXPECT_FLOAT_EQ(first.get_speed("stroll"), 2.0f) << round;
        second.update(0.1f);
        EXPECT_FLOAT_EQ(second.get_speed("stroll"), 3.0f) << round;
    }

    ASSERT_NE(first.play(idstring("leap")), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(first.play(idstring("land")), nullptr) << "leap blocks a request for land";
    testing::internal::GetCapturedStderr();
    for (int step = 0; step < 15; ++step) frame(first, 0.1f);
    EXPECT_EQ(first.segment_state(idstring("default")), idstring("land")) << "but its drawn exit goes there";
}

// A sequence starts and fades its tracks at the times of its items, several
// in one frame in file order, and forgets a track it faded to nothing; a
// time blend sets its tracks' times and weights only from the expressions
// that can change.
TEST_F(InstanceTest, SequencesAndTimeBlendsDriveTheirTracks) {
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"xml(<state_machine name="drives" timebase="seconds">
        <default state="steps"/>
        <state name="steps" type="sequence"><sequence>
          <item at="0" anim="walk" to="1" time="0.2"/>
          <item at="1" anim="walk" from="1" to="0" time="0.3"/>
          <item at="1.1" anim="hop" from="1" to="0.5" time="0"/>
          <item at="1.2" anim="walk" from="1" to="1" time="0.1"/>
        </sequence></state>
        <state name="aim" type="timeblend">
          <param name="t" value="0.25"/>
          <anim name="walk" weight="t * 2" time="t"/><anim name="hop" weight="0.5" time="0.5"/>
        </state>
      </state_machine>)xml"));
    StateMachine drives;
    drives.read(text.root);
    const auto tracks = [](const AnimationMixer& on) {
        std::vector<const AnimationInstance*> out;
        if (on.layer_count() > 0)
            for (const auto& track : on.layer(0).instances) out.push_back(track.get());
        return out;
    };
    const AnimationBase* walk = clips[idstring("walk")].get();
    const AnimationBase* hop = clips[idstring("hop")].get();

    StateMachineInstance steps(drives, binding());
    EXPECT_FLOAT_EQ(steps.state_instance(0).length, 1.3f) << "the last item's at + time";
    EXPECT_TRUE(tracks(mixer).empty()) << "no track before the first item";
    frame(steps, 0.1f);
    ASSERT_EQ(tracks(mixer).size(), 1u);
    EXPECT_EQ(tracks(mixer)[0]->animation, walk);
    EXPECT_EQ(tracks(mixer)[0]->ramp.target, 1.0f);
    steps.update(1.05f);
    ASSERT_EQ(tracks(mixer).size(), 2u) << "both items of the frame";
    EXPECT_EQ(tracks(mixer)[0]->ramp.target, 0.0f) << "walk fades out";
    EXPECT_EQ(tracks(mixer)[1]->animation, hop) << "from a track that never was: a new one";
    EXPECT_EQ(tracks(mixer)[1]->ramp.target, 0.5f);
    mixer.update(0.1f);
    steps.update(0.1f);
    const auto after = tracks(mixer);
    ASSERT_EQ(after.size(), 3u) << "the faded walk is forgotten: a new one starts";
    EXPECT_EQ(after[0]->ramp.target, 0.0f) << "the old walk goes on fading";
    EXPECT_EQ(after[2]->animation, walk);

    AnimationMixer aim_mixer{set};
    StateMachineInstance::Binding aim_binding = binding();
    aim_binding.mixer = &aim_mixer;
    StateMachineInstance aiming(drives, std::move(aim_binding));
    ASSERT_NE(aiming.play(idstring("aim")), nullptr);
    ASSERT_EQ(tracks(aim_mixer).size(), 2u);
    const AnimationInstance& moved = *tracks(aim_mixer)[0];
    const AnimationInstance& constant = *tracks(aim_mixer)[1];
    EXPECT_FLOAT_EQ(moved.time, 0.5f) << "set at start: a quarter of walk's 2 s";
    EXPECT_FLOAT_EQ(moved.weight, 0.5f);
    EXPECT_EQ(constant.time, 0.0f) << "constant programs are passed over";
    EXPECT_EQ(constant.weight, 1.0f);
    aiming.set_parameter(idstring("aim"), "t", 0.75f);
    aiming.update(0.1f);
    aim_mixer.update(0.1f);
    EXPECT_FLOAT_EQ(moved.time, 1.5f) << "the parameter, written before the expressions; no speed of its own";
    EXPECT_FLOAT_EQ(moved.weight, 1.5f);
    EXPECT_EQ(constant.time, 0.0f);
}

TEST_F(InstanceTest, RefusedRedirectedAndUnknownRequests) {
    StateMachineInstance instance(machine, binding());
    frame(instance, 1.0f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(instance.play(idstring("nothing")), nullptr);
    EXPECT_EQ(instance.play(idstring("crouch")), nullptr) << "idle blocks it";
    EXPECT_EQ(instance.play(idstring("sulk")), nullptr) << "redirected to nothing";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(base(instance), "idle");
    // A top-level name that no playing state redirects plays nothing.
    EXPECT_EQ(instance.play_redirect(idstring("hop")), nullptr);
    EXPECT_EQ(instance.play_redirect(idstring("jump"))->name, idstring("hop"));
    EXPECT_EQ(base(instance), "hop");

    instance.play(idstring("idle"));
    instance.disable_blocking = true;
    EXPECT_NE(instance.play(idstring("crouch")), nullptr);
}

// Redirects that lead back to themselves are data, not a program: the
// request is refused instead of following them for ever.
TEST_F(InstanceTest, RedirectsGoingRoundAreRefused) {
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"xml(<state_machine name="loops" timebase="seconds">
        <default state="idle"/>
        <state name="idle" type="loop"><anim name="idle"/>
          <to name="a" redirect="b"/><to name="b" redirect="a"/><to name="c" redirect="hop"/>
        </state>
        <state name="a" type="once"/><state name="b" type="once"/><state name="c" type="once"/>
        <state name="hop" type="once"><anim name="hop"/></state>
      </state_machine>)xml"));
    StateMachine looping;
    looping.read(text.root);
    StateMachineInstance instance(looping, binding());
    testing::internal::CaptureStderr();
    EXPECT_EQ(instance.play(idstring("a")), nullptr);
    EXPECT_EQ(instance.play_redirect(idstring("b")), nullptr);
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("[StateMachine]"), std::string::npos) << warned;
    EXPECT_EQ(instance.segment_state(idstring("default")), idstring("idle"));
    EXPECT_EQ(instance.play(idstring("c"))->name, idstring("hop")) << "a redirect that ends still plays";
}

// A one-frame pose has length 0 (so has an empty state of length 0): its
// pass is over at the first step and it goes on to its exit.
TEST_F(InstanceTest, APassOfNoLengthEndsAtItsFirstStep) {
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"xml(<state_machine name="poses">
        <default state="pose"/>
        <state name="pose" type="once"><anim name="still"/><exit name="idle"/></state>
        <state name="gap" type="empty" length="0"><exit name="idle"/></state>
        <state name="idle" type="loop"><anim name="idle"/></state>
      </state_machine>)xml"));
    StateMachine poses;
    poses.read(text.root);
    clips[idstring("still")] = std::make_unique<Clip>(set, 0.0f, 5.0f);
    StateMachineInstance instance(poses, binding());
    for (const char* played : {"pose", "gap"}) {
        instance.play(idstring(played));
        EXPECT_EQ(instance.segment_state(idstring("default")), idstring(played));
        for (int step = 0; step < 3; ++step) frame(instance, 0.1f);
        EXPECT_EQ(instance.segment_state(idstring("default")), idstring("idle")) << played;
    }
}

// The first lookup of an animation whose file cannot be read throws from
// the state that begins with it; the instance stays usable.
TEST_F(InstanceTest, AStateWhoseAnimationFailsToLoadLeavesItsSegmentEmpty) {
    StateMachineInstance::Binding failing = binding();
    failing.animation = [this](idstring name) -> AnimationBase* {
        if (name == idstring("hop")) throw kvr::ErrorWithCStack("Animation load error hop.anim");
        return clips.at(name).get();
    };
    StateMachineInstance instance(machine, std::move(failing));
    frame(instance, 1.0f);
    EXPECT_THROW(instance.play(idstring("hop")), kvr::ErrorWithCStack);
    frame(instance, 0.1f);
    EXPECT_EQ(base(instance), "");
    ASSERT_NE(instance.play(idstring("walk")), nullptr);
    EXPECT_EQ(base(instance), "walk");
}

TEST_F(InstanceTest, GlobalsParametersAndSpeeds) {
    StateMachineInstance instance(machine, binding());
    EXPECT_FLOAT_EQ(instance.get_global("mood"), 0.5f);
    instance.set_global_soft("mood", 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(instance.get_global("mood"), 0.75f);
    testing::internal::CaptureStderr();
    instance.set_global("nobody", 3.0f);
    EXPECT_EQ(instance.get_global("nobody"), 0.0f);
    testing::internal::GetCapturedStderr();

    // Parameters live only while their state plays.
    instance.set_parameter(idstring("wave"), "height", 5.0f);
    EXPECT_EQ(instance.get_parameter("wave", "height"), 0.0f);
    instance.play(idstring("wave"));
    EXPECT_EQ(instance.segment_state(idstring("upper")), idstring("wave"));
    EXPECT_FLOAT_EQ(instance.get_parameter("wave", "height"), 2.0f);
    instance.set_parameter(idstring("wave"), "height", 5.0f);
    EXPECT_FLOAT_EQ(instance.get_parameter("wave", "height"), 5.0f);

    instance.set_speed("wave", 2.0f);
    instance.set_speed_soft("wave", 4.0f, 0.5f);
    EXPECT_FLOAT_EQ(instance.get_speed("wave"), 3.0f);
    EXPECT_EQ(instance.get_speed("walk"), 0.0f);

    // A once state in a child segment leaves it empty when it ends while
    // its parent plays: 1 s at speed 3, blend_out 0.5.
    frame(instance, 0.2f);
    frame(instance, 0.0f);
    EXPECT_EQ(instance.segment_state(idstring("upper")), idstring());
    EXPECT_EQ(base(instance), "idle");
}

TEST_F(InstanceTest, AMixKeepsItsAnimationsInStepAndFollowsItsWeights) {
    StateMachineInstance instance(machine, binding());
    ASSERT_NE(instance.play(idstring("stride")), nullptr);
    frame(instance, 0.1f);
    // Both complete their cycle together: the 2 s walk runs twice as fast.
    const auto& tracks = mixer.layer(0).instances;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FLOAT_EQ(tracks[1]->speed, 2.0f * tracks[0]->speed);
    EXPECT_FLOAT_EQ(instance.get_speed("stride"), 1.0f);
    EXPECT_TRUE(tracks[0]->strongest);
    EXPECT_FALSE(tracks[1]->strongest);
    EXPECT_NEAR(mixer.channel_position(0).x, 0.0f, 1e-4f);

    instance.set_parameter(idstring("stride"), "w", 0.0f);
    frame(instance, 0.1f);
    EXPECT_FLOAT_EQ(instance.get_speed("stride"), 0.5f) << "the walk's own pace";
    EXPECT_TRUE(tracks[1]->strongest);
    EXPECT_FALSE(tracks[0]->strongest);
    frame(instance, 0.0f);
    EXPECT_NEAR(mixer.channel_position(0).x, 10.0f, 1e-4f);
}

// Weights at the top of the float range: their sums overflow a float, and
// the speed scale (their weighted mean of paces) would be infinity over
// infinity, a NaN speed for good.
TEST_F(InstanceTest, AMixOfTheLargestWeightsKeepsANumberForItsSpeed) {
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"xml(<state_machine name="galloper" timebase="seconds">
        <segment name="base"/><default state="canter"/>
        <state name="canter" type="mixloop" segment="base">
          <param name="w" value="1"/><anim name="idle" weight="w"/><anim name="walk" weight="w"/>
        </state>
      </state_machine>)xml"));
    StateMachine galloper;
    galloper.read(text.root);
    StateMachineInstance instance(galloper, binding());
    ASSERT_EQ(base(instance), "canter");
    frame(instance, 0.1f);
    // The 1 s and the 2 s animation at equal weights: paces 1 and 0.5.
    EXPECT_FLOAT_EQ(instance.get_speed("canter"), 0.75f);
    instance.set_parameter(idstring("canter"), "w", std::numeric_limits<float>::max());
    frame(instance, 0.1f);
    EXPECT_FLOAT_EQ(instance.get_speed("canter"), 0.75f);
    for (const auto& track : mixer.layer(0).instances) EXPECT_TRUE(std::isfinite(track->speed));
    EXPECT_TRUE(std::isfinite(instance.state_instance(0).time));
}

// Weights whose paces cancel (w and 1 - w over a 1 s and a 2 s animation,
// at w = -1) give a speed scale of 0; the next change of weights scaled a
// fixed speed back by dividing by it, and the state's time became NaN for
// good.
TEST_F(InstanceTest, AMixWhosePacesCancelPlaysOnAfterwards) {
    StateMachineInstance instance(machine, binding());
    ASSERT_NE(instance.play(idstring("stride")), nullptr);
    instance.set_speed("stride", 1.0f);
    frame(instance, 0.1f);
    instance.set_parameter(idstring("stride"), "w", -1.0f);
    frame(instance, 0.1f);
    EXPECT_EQ(instance.get_speed("stride"), 0.0f);
    instance.set_parameter(idstring("stride"), "w", 0.0f);
    frame(instance, 0.1f);
    frame(instance, 0.1f);
    EXPECT_FLOAT_EQ(instance.get_speed("stride"), 0.5f) << "the fixed speed at the walk's own pace";
    const float time = instance.state_instance(0).time;
    EXPECT_TRUE(std::isfinite(time)) << time;
    frame(instance, 0.1f);
    EXPECT_NEAR(instance.state_instance(0).time - time, 0.05f, 1e-5f)
        << "0.5 over the pass of the first, 1 s";
}

TEST_F(InstanceTest, ResetEmptiesTheSegmentsAndTheMixer) {
    StateMachineInstance instance(machine, binding());
    frame(instance, 0.1f);
    instance.reset();
    EXPECT_EQ(base(instance), "");
    EXPECT_FALSE(mixer.has_instances());
    EXPECT_EQ(instance.state_name(instance.state_number(idstring("walk"))), idstring("walk"));
    EXPECT_EQ(instance.state_number(idstring("nothing")), -1);
}

class Lean : public Modifier {
public:
    Lean() : Modifier(nullptr) {}
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance&) const override;
};
class LeanInstance : public ModifierInstance {
public:
    using ModifierInstance::ModifierInstance;
    void apply(Pose&) override {}
};
std::unique_ptr<ModifierInstance> Lean::create_instance(StateMachineInstance&) const {
    return std::make_unique<LeanInstance>(*this);
}

// Names that the machine lacks are said, with the name meant, and change
// nothing; a state known but not playing says nothing.
TEST_F(InstanceTest, NamesOfNothingAreSaid) {
    StateMachineInstance instance(machine, binding());
    const std::string in = " in the state machine \"walker\"; ";
    const struct {
        std::function<void()> call;
        std::string said;
    } cases[] = {
        {[&] { EXPECT_EQ(instance.play(idstring("wlak")), nullptr); },
         "No state \"wlak\"" + in + "nothing plays (did you mean walk?)"},
        {[&] { instance.set_global("mod", 1.0f); },
         "No global \"mod\"" + in + "nothing changes (did you mean mood?)"},
        {[&] { instance.set_global_soft("paec", 1.0f, 0.5f); },
         "No global \"paec\"" + in + "nothing changes (did you mean pace?)"},
        {[&] { EXPECT_EQ(instance.get_global("nobody"), 0.0f); },
         "No global \"nobody\"" + in + "the answer is 0"},
        {[&] { EXPECT_EQ(instance.get_parameter("wavee", "height"), 0.0f); },
         "No state \"wavee\"" + in + "the answer is 0 (did you mean wave?)"},
        {[&] { instance.set_speed("hopp", 2.0f); },
         "No state \"hopp\"" + in + "nothing changes (did you mean hop?)"},
        {[&] { instance.set_speed_soft("hopp", 2.0f, 0.5f); },
         "No state \"hopp\"" + in + "nothing changes (did you mean hop?)"},
        {[&] { EXPECT_EQ(instance.get_speed("nothing"), 0.0f); },
         "No state \"nothing\"" + in + "the answer is 0"},
        {[&] { EXPECT_EQ(instance.segment_state(idstring("uper")), idstring()); },
         "No segment \"uper\"" + in + "the answer is empty (did you mean upper?)"},
        {[&] { instance.force_modifier(idstring("lean")); }, "No modifier \"lean\"" + in + "nothing changes"},
        {[&] { EXPECT_EQ(instance.get_modifier(idstring("lean")), nullptr); },
         "No modifier \"lean\"" + in + "the answer is void"},
        {[&] { EXPECT_EQ(instance.get_speed("walk"), 0.0f); }, ""},
        {[&] { EXPECT_EQ(instance.get_parameter("wave", "height"), 0.0f); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.said.empty() ? "" : "[StateMachine] " + c.said + "\n");
    }
    EXPECT_EQ(instance.get_global("mood"), 0.5f);
    EXPECT_EQ(base(instance), "idle");
}

TEST_F(InstanceTest, ModifiersSwitchedOnAndOffAndAfterAReset) {
    Lean lean;
    StateMachineInstance::Binding with_lean = binding();
    with_lean.modifier = [&lean](idstring name) -> const Modifier* {
        return name == idstring("lean") ? &lean : nullptr;
    };
    StateMachineInstance instance(machine, std::move(with_lean));
    EXPECT_EQ(instance.modifier_entry(idstring("nothing")), nullptr);
    instance.force_modifier(idstring("lean"));
    frame(instance, 0.1f);
    ASSERT_EQ(mixer.modifiers().size(), 1u);
    EXPECT_EQ(mixer.modifiers()[0], instance.get_modifier(idstring("lean")));
    EXPECT_EQ(instance.get_modifier(idstring("lean"))->weight(), 1.0f);

    // A forced modifier comes back after a reset empties the mixer.
    instance.reset();
    EXPECT_TRUE(mixer.modifiers().empty());
    frame(instance, 0.1f);
    EXPECT_EQ(mixer.modifiers().size(), 1u);

    instance.forbid_modifier(idstring("lean"));
    frame(instance, 0.1f);
    EXPECT_TRUE(instance.get_modifier(idstring("lean"))->is_finished());
}

// The mixer outlives a unit's state machine (a script switches machines): a
// modifier instance still fading out when its machine goes must leave the
// mixer's list with it, and the next machine's instance takes its place.
TEST_F(InstanceTest, AModifierFadingOutLeavesTheMixerWithItsMachine) {
    Lean lean;
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"(<modifier name="lean" blend_out="1"/>)"));
    lean.read(text.root);
    const auto with_lean = [&] {
        StateMachineInstance::Binding made = binding();
        made.modifier = [&lean](idstring name) -> const Modifier* {
            return name == idstring("lean") ? &lean : nullptr;
        };
        return made;
    };
    {
        StateMachineInstance first(machine, with_lean());
        first.force_modifier(idstring("lean"));
        frame(first, 0.1f);
        first.forbid_modifier(idstring("lean"));
        frame(first, 0.1f);
        ASSERT_EQ(mixer.modifiers().size(), 1u) << "still fading out";
        EXPECT_FALSE(first.get_modifier(idstring("lean"))->is_finished());
    }
    EXPECT_TRUE(mixer.modifiers().empty()) << "gone with the instance that owned it";
    StateMachineInstance second(machine, with_lean());
    second.force_modifier(idstring("lean"));
    frame(second, 0.1f);
    ASSERT_EQ(mixer.modifiers().size(), 1u);
    EXPECT_EQ(mixer.modifiers()[0], second.get_modifier(idstring("lean")));
}

// Switched on again while it fades out, a modifier starts over from no
// weight instead of jumping back in from where its fade had got to, and the
// mixer still lists it once.
TEST_F(InstanceTest, AModifierSwitchedOnWhileFadingOutStartsOver) {
    Lean lean;
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(R"(<modifier name="lean" blend_in="0.5" blend_out="1"/>)"));
    lean.read(text.root);
    StateMachineInstance::Binding with_lean = binding();
    with_lean.modifier = [&lean](idstring name) -> const Modifier* {
        return name == idstring("lean") ? &lean : nullptr;
    };
    StateMachineInstance instance(machine, std::move(with_lean));
    const auto step = [&](float dt) {
        instance.update(dt);
        run_modifiers(mixer.modifiers(), mixer.pose(), dt);
    };
    instance.force_modifier(idstring("lean"));
    step(0.5f);
    const ModifierInstance& running = *instance.get_modifier(idstring("lean"));
    EXPECT_EQ(running.weight(), 1.0f);
    instance.forbid_modifier(idstring("lean"));
    step(0.1f);
    EXPECT_GT(running.weight(), 0.9f) << "fading out";
    instance.force_modifier(idstring("lean"));
    step(0.125f);
    EXPECT_FLOAT_EQ(running.weight(), 0.15625f) << "a quarter of the way in, eased, from 0";
    EXPECT_EQ(mixer.modifiers().size(), 1u);
}

// A state's modifier that the unit's animatable set lacks is said where it
// is written, with the name meant, once for every unit that plays it.
TEST_F(InstanceTest, AStatesModifierThatNamesNoneIsSaidWhereItIsWrittenOnce) {
    kvr::XMLParser text;
    ASSERT_TRUE(text.parse_memory(
        "<state_machine name=\"leaner\">\n<segment name=\"base\"/><default state=\"idle\"/>\n"
        "<state name=\"idle\" type=\"loop\" segment=\"base\"><anim name=\"idle\"/>\n"
        "<modifier name=\"laen\"/><modifier name=\"lean\"/>\n<remove_modifier name=\"tilt\"/></state>\n"
        "</state_machine>"));
    StateMachine leaner;
    leaner.read(text.root);
    Lean lean;
    testing::internal::CaptureStderr();
    for (int unit = 0; unit < 2; ++unit) {
        StateMachineInstance::Binding with_lean = binding();
        with_lean.modifier = [&lean](idstring name) -> const Modifier* {
            return name == idstring("lean") ? &lean : nullptr;
        };
        with_lean.modifier_names = [] { return std::vector<std::string_view>{"lean"}; };
        StateMachineInstance instance(leaner, std::move(with_lean));
        frame(instance, 0.1f);
        EXPECT_EQ(mixer.modifiers().size(), 1u) << "the modifier that is there runs";
        instance.play(idstring("idle"));
        frame(instance, 0.1f);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "[StateMachine] #internal_file(4): name=\"laen\" names no modifier of the unit's animatable "
              "set; the state goes "
              "without it (did you mean lean?)\n"
              "[StateMachine] #internal_file(5): name=\"tilt\" names no modifier of the unit's animatable "
              "set; the state goes "
              "without it\n");
}

using kvr::script::ArgumentList;
using kvr::script::ScriptValue;

ScriptValue call_member(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}
ScriptValue script_text(const char* value) { return ScriptValue::from_string(value); }
ScriptValue script_number(float value) { return ScriptValue::from_number(value); }

TEST_F(InstanceTest, DrivenThroughItsScriptMembers) {
    StateMachineInstance instance(machine, binding());
    const ScriptValue value = instance.make_value();
    EXPECT_EQ(call_member(value, "play", {script_text("walk")}).to_id(), idstring("walk"));
    EXPECT_EQ(call_member(value, "play", {script_text("nothing")}).to_id(), idstring());
    // Queued behind idle's rule time.
    EXPECT_EQ(call_member(value, "segment_state", {script_text("base")}).to_id(), idstring("idle"));
    EXPECT_FALSE(call_member(value, "is_playing", {script_text("walk")}).to_bool());

    call_member(
        value, "set_global_soft",
        {script_text("mood"), script_number(1), script_text("pace"), script_number(2), script_number(0.5f)});
    EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("mood")}).to_number(), 0.75f);
    EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("pace")}).to_number(), 1.0f);
    call_member(value, "set_global_soft", {script_number(0.5f), script_text("mood"), script_number(1)});
    EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("mood")}).to_number(), 0.875f);
    call_member(value, "set_global", {script_text("pace"), script_number(4), script_text("unpaired")});
    EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("pace")}).to_number(), 4.0f);

    call_member(value, "play", {script_text("wave")});
    call_member(value, "set_parameter", {script_text("wave"), script_text("height"), script_number(7)});
    EXPECT_FLOAT_EQ(
        call_member(value, "get_parameter", {script_text("wave"), script_text("height")}).to_number(), 7.0f);
    call_member(value, "set_parameter_soft",
                {script_text("wave"), script_number(0.5f), script_text("height"), script_number(1)});
    EXPECT_FLOAT_EQ(
        call_member(value, "get_parameter", {script_text("wave"), script_text("height")}).to_number(), 4.0f);

    // A number that is not finite is refused before any pair is set: a
    // blend weight of NaN would spread through the pose for good.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<const char*, ArgumentList>> refused = {
        {"set_global", {script_text("pace"), script_number(9), script_text("mood"), script_number(nan)}},
        {"set_global_soft", {script_text("pace"), script_number(9), script_number(inf)}},
        {"set_global_soft", {script_number(0.5f), script_text("pace"), script_number(-inf)}},
        {"set_parameter", {script_text("wave"), script_text("height"), script_number(nan)}},
        {"set_parameter_soft",
         {script_text("wave"), script_text("height"), script_number(2), script_number(nan)}},
    };
    for (const auto& [member, arguments] : refused) {
        SCOPED_TRACE(member);
        EXPECT_THROW(call_member(value, member, arguments), kvr::script::TSError);
    }
    EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("pace")}).to_number(), 4.0f);
    EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("mood")}).to_number(), 0.875f);
    EXPECT_FLOAT_EQ(
        call_member(value, "get_parameter", {script_text("wave"), script_text("height")}).to_number(), 4.0f);

    call_member(value, "set_enabled", {ScriptValue::from_bool(false)});
    EXPECT_FALSE(call_member(value, "enabled").to_bool());
    EXPECT_EQ(call_member(value, "play", {script_text("idle")}).to_id(), idstring())
        << "a disabled instance plays nothing";
    EXPECT_EQ(call_member(value, "get_modifier", {script_text("nothing")}).is_void(), true);
}

// The switches, the aliases and the soft forms with their factor last, as a
// script reaches them.
TEST_F(InstanceTest, SwitchesAndAliasesThroughItsScriptMembers) {
    Lean lean;
    StateMachineInstance::Binding with_lean = binding();
    with_lean.modifier = [&lean](idstring name) -> const Modifier* {
        return name == idstring("lean") ? &lean : nullptr;
    };
    StateMachineInstance instance(machine, std::move(with_lean));
    const ScriptValue value = instance.make_value();
    frame(instance, 1.0f);
    EXPECT_EQ(call_member(value, "play", {script_text("crouch")}).to_id(), idstring()) << "idle blocks it";
    call_member(value, "disable_blocking", {ScriptValue::from_bool(true)});
    EXPECT_EQ(call_member(value, "play", {script_text("crouch")}).to_id(), idstring("crouch"));
    call_member(value, "disable_blocking", {ScriptValue::from_bool(false)});
    call_member(value, "play", {script_text("idle")});
    EXPECT_EQ(call_member(value, "play_redirect", {script_text("jump")}).to_id(), idstring("hop"));

    call_member(value, "play", {script_text("wave")});
    call_member(value, "set_parameter_soft",
                {script_text("wave"), script_text("height"), script_number(4), script_number(0.5f)});
    EXPECT_FLOAT_EQ(
        call_member(value, "get_parameter", {script_text("wave"), script_text("height")}).to_number(), 3.0f)
        << "from its default 2, the factor last";
    call_member(value, "set_speed", {script_text("wave"), script_number(2)});
    call_member(value, "set_speed_soft", {script_text("wave"), script_number(4), script_number(0.25f)});
    EXPECT_FLOAT_EQ(call_member(value, "get_speed", {script_text("wave")}).to_number(), 2.5f);

    call_member(value, "add_modifier", {script_text("lean")});
    frame(instance, 0.1f);
    ASSERT_EQ(mixer.modifiers().size(), 1u) << "added as forced";
    call_member(value, "remove_modifier", {script_text("lean")});
    frame(instance, 0.1f);
    EXPECT_TRUE(instance.get_modifier(idstring("lean"))->is_finished()) << "removed as forbidden";

    call_member(value, "set_enabled", {ScriptValue::from_bool(false)});
    EXPECT_EQ(call_member(value, "play_redirect", {script_text("jump")}).to_id(), idstring())
        << "a disabled instance follows no redirect";
    EXPECT_EQ(base(instance), "hop");
}

// A parameter or global that is no number would spread through every blend
// that reads it: refused as a member's parameter is, and nothing changes.
TEST_F(InstanceTest, ScriptNumbersThatAreNotFiniteAreRefused) {
    StateMachineInstance instance(machine, binding());
    const ScriptValue value = instance.make_value();
    call_member(value, "play", {script_text("wave")});
    call_member(value, "set_parameter", {script_text("wave"), script_text("height"), script_number(7)});
    call_member(value, "set_global", {script_text("mood"), script_number(0.25f)});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* member;
        ArgumentList arguments;
    } cases[] = {
        {"set_parameter", {script_text("wave"), script_text("height"), script_number(nan)}},
        {"set_parameter_soft",
         {script_text("wave"), script_number(0.5f), script_text("height"), script_number(inf)}},
        {"set_parameter_soft",
         {script_text("wave"), script_number(nan), script_text("height"), script_number(1)}},
        {"set_parameter_soft",
         {script_text("wave"), script_text("height"), script_number(1), script_number(-inf)}},
        {"set_global", {script_text("mood"), script_number(inf)}},
        {"set_global_soft", {script_text("mood"), script_number(nan), script_number(0.5f)}},
        {"set_global_soft", {script_number(inf), script_text("mood"), script_number(1)}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(call_member(value, c.member, c.arguments), kvr::script::TSError) << c.member;
        EXPECT_FLOAT_EQ(
            call_member(value, "get_parameter", {script_text("wave"), script_text("height")}).to_number(),
            7.0f)
            << c.member;
        EXPECT_FLOAT_EQ(call_member(value, "get_global", {script_text("mood")}).to_number(), 0.25f)
            << c.member;
    }
}

}  // namespace
}  // namespace animation
