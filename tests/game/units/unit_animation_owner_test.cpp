// A unit carrying out the events of its animation keys: callbacks with
// their arguments, effects through the event table, effect surfaces that
// end an event, sounds, rumble, modifier permissions, globals, stats-block
// values and the debug marker.
#include "game/units/unit_animation_owner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_mixer.h"
#include "animation/modifier.h"
#include "animation/state_machine.h"
#include "animation/state_machine_instance.h"
#include "game/units/controller_extension.h"
#include "game/units/unit.h"
#include "input/input_controller.h"
#include "online/stats_block.h"
#include "render/line_object_3d.h"
#include "sound/nil_sound_device.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

// An object whose every member is a function that logs its name and
// arguments.
class LoggingObject final : public script::ScriptClass {
public:
    static LoggingObject& instance() {
        static LoggingObject* const object = new LoggingObject;
        return *object;
    }
    ScriptValue get_member(std::uint32_t, idstring member, bool) override {
        called = member.text();
        return make_value(0);
    }
    ScriptValue call(std::uint32_t, ArgumentList& arguments) override {
        std::string line = called;
        for (const ScriptValue& argument : arguments) line += " " + argument.to_string();
        log.push_back(line);
        return {};
    }
    bool to_bool(std::uint32_t) override { return true; }
    std::string type_name(std::uint32_t) override { return "<logging object>"; }

    std::string called;
    std::vector<std::string> log;
};

class Pad final : public InputController {
public:
    std::string type() const override { return "test"; }
    std::string name() const override { return "pad"; }
    void rumble(std::int32_t side, float amplitude, float duration) override {
        rumbles.push_back(std::to_string(side) + " " + std::to_string(amplitude) + " " + std::to_string(duration));
    }
    std::vector<std::string> rumbles;
};

// Asks for sounds and keeps the cues asked for.
class Sounds final : public NilSoundDevice {
public:
    Sound* create_sound_from_bank(idstring bank, idstring cue) override {
        asked.push_back(bank.text() + "/" + cue.text());
        return NilSoundDevice::create_sound_from_bank(bank, cue);
    }
    std::vector<std::string> asked;
};

class NoModifier final : public animation::Modifier {
public:
    NoModifier() : Modifier(nullptr) {}
    std::unique_ptr<animation::ModifierInstance> create_instance(animation::StateMachineInstance&) const override {
        return nullptr;
    }
};

struct UnitAnimationOwnerTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_units> {
    UnitAnimationOwnerTest() {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(R"(<state_machine name="m"><global name="mood" value="1"/></state_machine>)"));
        machine.read(parser.root);
        unit.sound_banks_ = {idstring("feet")};
        auto* block = new StatsBlock;
        block->set_name(idstring("score"));
        block->add_value(idstring("steps"), StatsBlock::kind_number);
        block->add_value(idstring("tired"), StatsBlock::kind_boolean);
        block->add_value(idstring("mark"), StatsBlock::kind_string);
        block->register_members();
        unit.set_statsblocks({block});
        pad_extension = new UE_UnitController(&unit, nullptr);
        pad_extension->set_controller(&pad);
        unit.attach_extension(pad_extension, 0);

        animation::StateMachineInstance::Binding binding;
        binding.mixer = &mixer;
        binding.modifier = [this](idstring name) -> const animation::Modifier* {
            return name == idstring("reach") ? &reach : nullptr;
        };
        binding.owner = std::make_unique<UnitAnimationOwner>(unit);
        owner = static_cast<UnitAnimationOwner*>(binding.owner.get());
        instance = std::make_unique<animation::StateMachineInstance>(machine, std::move(binding));
        instance->callback_object = LoggingObject::instance().make_value(0);
        LoggingObject::instance().log.clear();
        saved_handlers = animation::trigger_handlers();
        debug_lines[0] = &lines;
    }
    ~UnitAnimationOwnerTest() override {
        debug_lines[0] = nullptr;
        animation::trigger_handlers() = saved_handlers;
        instance.reset();
    }

    // Carries out each key of the keys element in order.
    void execute(const std::string& keys) {
        kvr::XMLParser parser;
        ASSERT_TRUE(parser.parse_memory("<keys>" + keys + "</keys>"));
        animation::TriggerSet keys_read;
        keys_read.load(parser.root, {});
        for (const animation::TriggerKey& key : keys_read.keys()) owner->execute(*instance, key.event);
    }
    std::vector<std::string>& calls() { return LoggingObject::instance().log; }

    Sounds sounds;
    Unit unit{-1};
    Pad pad;
    UE_UnitController* pad_extension = nullptr;
    animation::AnimatableSet set;
    animation::AnimationMixer mixer{set};
    animation::StateMachine machine;
    NoModifier reach;
    UnitAnimationOwner* owner = nullptr;
    std::unique_ptr<animation::StateMachineInstance> instance;
    animation::TriggerHandlers saved_handlers;
    LineObject3D lines;
};

TEST_F(UnitAnimationOwnerTest, CallbacksGetTheUnitAndTheParametersOrTheName) {
    execute(R"(<key name="step" callback="on_step" param1="3" param2="left"/>
               <key name="stomp" callback="on_stomp"/>
               <key name="quiet" callback=""/>)");
    ASSERT_EQ(calls().size(), 2u);
    const std::string unit_text = ScriptValue::from_object(&unit).to_string();
    EXPECT_EQ(calls()[0], "on_step " + unit_text + " 3 left");
    EXPECT_EQ(calls()[1], "on_stomp " + unit_text + " stomp");

    // Without a callback object, and with a class the unit lacks, nothing is
    // called; the class, a name the key gives, is said where it is written.
    instance->callback_object = ScriptValue();
    testing::internal::CaptureStderr();
    execute(R"(<key name="a" callback="on_step"/><key name="b" class_name="brian" callback="on_step"/>)");
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Unit] #internal_file(1): callback=\"on_step\" is not called: the unit has no extension or "
              "member \"brian\" "
              "(its class_name) to hold it\n");

    // A callback object that lacks the function: said once, as keys fire
    // again and again.
    instance->callback_object = ScriptValue::from_object(&unit);
    testing::internal::CaptureStderr();
    for (int fired = 0; fired < 3; ++fired) execute(R"(<key name="c" callback="on_stpe"/>)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Unit] #internal_file(1): callback=\"on_stpe\" names no function of the callback object; "
              "nothing is called\n");
}

TEST_F(UnitAnimationOwnerTest, EffectsAndSurfacesGoThroughTheEventTable) {
    std::vector<std::string> heard;
    animation::TriggerHandlers& handlers = animation::trigger_handlers();
    handlers.spawn_effect = [&](idstring effect, const Vector3& position, const Vector3& normal,
                                const Vector3& velocity) {
        heard.push_back(effect.text() + " at " + std::to_string(position.z) + " normal " +
                        std::to_string(normal.x) + "," + std::to_string(normal.z) + " speed " +
                        std::to_string(velocity.y));
    };
    bool has_surface = false;
    handlers.effect_surface = [&](const ScriptValue&, const animation::TriggerEvent& event) {
        heard.push_back("surface " + event.effect_surface.text() + " " + event.effect.text());
        return has_surface;
    };
    execute(R"(<key effect="dust" normal="x + uz" velocity="uy * 3"/>
               <key effect="sparks" effect_surface="trail" set_statsblock="score" statsblock_key="steps"
                    statsblock_value="5"/>)");
    EXPECT_EQ(heard, (std::vector<std::string>{"dust at 0.000000 normal 1.000000,1.000000 speed 3.000000",
                                               "surface trail sparks"}));
    EXPECT_EQ(unit.statsblock(0)->get_number(idstring("steps")), 0.0f) << "no surface: the event ends there";
    has_surface = true;
    execute(R"(<key effect_surface="trail" set_statsblock="score" statsblock_key="steps" statsblock_value="5"/>)");
    EXPECT_EQ(unit.statsblock(0)->get_number(idstring("steps")), 5.0f);
    // A number stat takes only a text that is wholly a finite number.
    testing::internal::CaptureStderr();
    execute(
        R"(<key effect_surface="trail" set_statsblock="score" statsblock_key="steps" statsblock_value="7OO"/>
               <key effect_surface="trail" set_statsblock="score" statsblock_key="steps" statsblock_value="nan"/>)");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(unit.statsblock(0)->get_number(idstring("steps")), 5.0f);
    EXPECT_NE(
        warnings.find("[Animation] statsblock_value=\"7OO\" for score.steps is not wholly a number; it is "
                      "ignored"),
        std::string::npos)
        << warnings;
}

// An effect's spawn may make a unit whose scripts delete this one: the
// event ends there, and the unit plays nothing more.
TEST_F(UnitAnimationOwnerTest, AnEventStopsWithTheUnitAHandlerEnded) {
    animation::trigger_handlers().spawn_effect = [this](idstring, const Vector3&, const Vector3&,
                                                        const Vector3&) { unit.retire(); };
    execute(R"(<key effect="dust" sound="thud" set_global="mood" value="2"/>)");
    EXPECT_TRUE(sounds.asked.empty());
    EXPECT_TRUE(unit.sounds_.empty());
    EXPECT_FLOAT_EQ(instance->get_global("mood"), 1.0f);
}

TEST_F(UnitAnimationOwnerTest, SoundRumbleModifiersGlobalsStatsAndMarkers) {
    execute(R"(<key sound="thud"/><key sound="thud" source="lid"/>
               <key rumble="right" amplitude="0.5" duration="0.25"/><key rumble="nope"/>
               <key force_modifier="reach"/><key forbid_modifier="nothing"/>
               <key set_global="mood" value="2"/><key set_global_soft="mood" value="4" rate="0.5"/>
               <key set_global="unknown" value="9"/>
               <key set_statsblock="score" statsblock_key="tired" statsblock_value="true"/>
               <key set_statsblock="score" statsblock_key="mark" statsblock_value="left"/>
               <key set_statsblock="score" statsblock_key="absent" statsblock_value="1"/>
               <key set_statsblock="nobody" statsblock_key="steps" statsblock_value="1"/>
               <key test="true"/>)");
    EXPECT_EQ(sounds.asked, (std::vector<std::string>{"feet/thud", "feet/thud"}))
        << "one sound object per cue and source";
    EXPECT_EQ(unit.sounds_.size(), 2u);
    EXPECT_EQ(pad.rumbles, (std::vector<std::string>{"2 0.500000 0.250000"}));
    ASSERT_NE(instance->modifier_entry(idstring("reach")), nullptr);
    EXPECT_EQ(instance->modifier_entry(idstring("reach"))->mode, 2);
    EXPECT_FLOAT_EQ(instance->get_global("mood"), 3.0f);
    const StatsBlock& block = *unit.statsblock(0);
    EXPECT_TRUE(block.get_bool(idstring("tired")));
    EXPECT_EQ(block.get_string(idstring("mark")), "left");
    EXPECT_GT(lines.vertex_count(), 0) << "a white sphere at the unit";
}

}  // namespace
}  // namespace kvr
