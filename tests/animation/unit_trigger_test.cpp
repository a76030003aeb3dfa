// Keys of states and animations queued on their state machine instance by
// its unit trigger and carried out by the flush: which keys fire for each
// moment and window, in order, once per flush.
#include "animation/unit_trigger.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_base.h"
#include "animation/animation_mixer.h"
#include "animation/state_machine.h"
#include "animation/state_machine_instance.h"
#include "application/start_up.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

// Records the events it executes; a hook may act on the instance (and
// destroy it) while one runs.
class Recorder final : public StateMachineOwner {
public:
    Recorder(std::vector<std::string>& log, bool exists, std::function<void(const TriggerEvent&)>* hook)
        : log_(&log), exists_(exists), hook_(hook) {}
    kvr::script::ScriptValue script_value() const override {
        return exists_ ? kvr::script::ScriptValue::from_number(1) : kvr::script::ScriptValue();
    }
    void execute(StateMachineInstance&, const TriggerEvent& event) override {
        log_->push_back(event.name.text());
        if (hook_ != nullptr && *hook_) (*hook_)(event);
    }

private:
    std::vector<std::string>* log_;
    bool exists_;
    std::function<void(const TriggerEvent&)>* hook_;
};

// A still clip of a given length, with keys when given some.
class Clip : public AnimationBase {
public:
    Clip(const AnimatableSet& set, float length, const std::string& keys) : set_(&set), length_(length) {
        if (keys.empty()) return;
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(keys));
        keys_.load(parser.root, ReadContext{});
    }
    const AnimatableSet* animatable_set() const override { return set_; }
    idstring name() const override { return {}; }
    float length() const override { return length_; }
    bool has_keys() const override { return !keys_.keys().empty(); }
    const TriggerSet& keys() const override { return keys_; }

private:
    const AnimatableSet* set_;
    float length_;
    TriggerSet keys_;
};

constexpr const char* machine_text = R"xml(<state_machine name="keys">
    <default state="walk"/>
    <state name="walk" type="loop"><anim name="stride"/>
      <keys><key at="enter" name="enter"/><key at="0.5" name="half"/><key at="1" name="end"/>
        <key interval="0.25" name="tick"/><key at="loop" name="loop"/><key at="exit" name="exit"/>
        <key at="full_blend" name="full"/></keys>
    </state>
    <state name="idle" type="loop"><anim name="still"/></state>
    <state name="hop" type="once"><anim name="still"/><exit name="rest"/>
      <keys><key at="0.9" name="late"/><key at="exit" name="gone"/></keys></state>
    <state name="rest" type="loop"><anim name="still"/><default blend="0.3"/></state>
    <state name="blend" type="mixloop"><param name="w" value="1"/>
      <anim name="a" weight="w"/><anim name="b" weight="1 - w"/></state>
  </state_machine>)xml";

struct UnitTriggerTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    UnitTriggerTest() {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(machine_text));
        machine.read(parser.root);
        clips[idstring("stride")] = std::make_unique<Clip>(set, 1.0f, "");
        clips[idstring("still")] = std::make_unique<Clip>(set, 1.0f, "");
        for (const char* name : {"a", "b"}) {
            const std::string n = name;
            clips[idstring(n)] = std::make_unique<Clip>(
                set, 1.0f,
                "<keys><key at='enter' name='" + n + " in'/><key at='enter_strongest' name='" + n +
                    " strong'/><key at='exit_strongest' name='" + n + " weak'/><key at='0.5' name='" + n +
                    " half' mix='strongest'/><key at='exit' name='" + n + " out'/></keys>");
        }
    }
    std::unique_ptr<StateMachineInstance> make(bool exists = true) {
        StateMachineInstance::Binding binding;
        binding.mixer = &mixer;
        binding.animation = [this](idstring name) -> AnimationBase* {
            const auto found = clips.find(name);
            return found == clips.end() ? nullptr : found->second.get();
        };
        binding.owner = std::make_unique<Recorder>(log, exists, &hook);
        return std::make_unique<StateMachineInstance>(machine, std::move(binding));
    }
    // One frame as the unit runs it; what the flush executed.
    std::vector<std::string> frame(StateMachineInstance& instance, float dt) {
        instance.update(dt);
        mixer.update(dt);
        return flush(instance);
    }
    std::vector<std::string> flush(StateMachineInstance& instance) {
        log.clear();
        instance.flush_events();
        return log;
    }

    AnimatableSet set;
    AnimationMixer mixer{set};
    StateMachine machine;
    std::map<idstring, std::unique_ptr<Clip>> clips;
    std::vector<std::string> log;
    std::function<void(const TriggerEvent&)> hook;
};

using Names = std::vector<std::string>;

TEST_F(UnitTriggerTest, StateKeysFireForEachMomentAndWindow) {
    auto instance = make();
    // Flushes: after the start, then after frames of 0.35 s of a 1 s loop,
    // then after a change of state.
    struct Case {
        const char* step;
        Names executed;
    };
    const Case cases[] = {
        {"start", {"enter"}},
        {"[0, 0.35)", {"tick", "tick", "full"}},
        {"[0.35, 0.7)", {"half", "tick"}},
        {"[0.7, 1.05) and the loop", {"end", "tick", "tick", "loop"}},
        {"[0, 0.4) after the loop", {"tick", "tick"}},
        {"leaving", {"exit"}},
    };
    for (const Case& c : cases) {
        const std::string step = c.step;
        Names executed;
        if (step == "start") {
            executed = flush(*instance);
        } else if (step == "leaving") {
            ASSERT_NE(instance->play(idstring("idle")), nullptr);
            executed = flush(*instance);
        } else {
            executed = frame(*instance, 0.35f);
        }
        EXPECT_EQ(executed, c.executed) << step;
    }
    // With the exit keys switched off, leaving fires nothing.
    instance->play(idstring("walk"));
    flush(*instance);
    instance->disable_exit_keys = true;
    instance->play(idstring("idle"));
    EXPECT_TRUE(flush(*instance).empty());
}

// A state left for its drawn exit while it blends out still fires the timed
// keys of the rest of its pass, before its exit keys.
TEST_F(UnitTriggerTest, LeavingForADrawnExitFiresTheRestOfThePass) {
    auto instance = make();
    ASSERT_NE(instance->play(idstring("hop")), nullptr);
    flush(*instance);
    // rest fades in over 0.3 s: hop's blend out begins at 0.7 of its 1 s.
    EXPECT_TRUE(frame(*instance, 0.75f).empty());
    EXPECT_EQ(frame(*instance, 0.01f), (Names{"late", "gone"}));
    EXPECT_EQ(instance->current(0)->name, idstring("rest"));
}

TEST_F(UnitTriggerTest, AnimationKeysFollowTheStrongestOfAMix) {
    auto instance = make();
    flush(*instance);
    instance->play(idstring("blend"));
    EXPECT_EQ(flush(*instance), (Names{"exit", "a in", "b in"}));
    struct Case {
        float w;
        Names executed;
    };
    const Case cases[] = {
        {1.0f, {"a strong"}}, {1.0f, {"a half"}}, {0.2f, {"a weak", "b strong"}},
        {0.2f, {}},           {0.2f, {"b half"}},
    };
    for (const Case& c : cases) {
        instance->set_parameter(idstring("blend"), "w", c.w);
        EXPECT_EQ(frame(*instance, 0.35f), c.executed) << c.w;
    }
}

TEST_F(UnitTriggerTest, QueuesLiveAsLongAsTheirUnitAndInstance) {
    // A unit that is gone queues nothing.
    auto gone = make(false);
    EXPECT_TRUE(gone->queued_events().empty());
    gone.reset();

    // Events fired while a flush runs wait for the next flush.
    auto instance = make();
    hook = [&](const TriggerEvent& event) {
        if (event.name == idstring("enter")) instance->play(idstring("idle"));
    };
    EXPECT_EQ(flush(*instance), (Names{"enter"}));
    EXPECT_EQ(flush(*instance), (Names{"exit"}));

    // A callback that destroys the instance ends the flush.
    hook = nullptr;
    instance->play(idstring("walk"));
    frame(*instance, 0.3f);
    hook = [&](const TriggerEvent&) { instance.reset(); };
    instance->update(0.3f);
    mixer.update(0.3f);
    ASSERT_GE(instance->queued_events().size(), 2u);
    log.clear();
    instance->flush_events();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(instance, nullptr);
}

}  // namespace
}  // namespace animation
