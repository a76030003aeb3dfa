// Unit extensions over the definitions and the extension factory script of
// tests/data/game/units/ext: descriptions, type member tables, script and
// controller extensions running on units.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/units/controller_extension.h"
#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/script_extension.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "input/input_controller.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "scene/scene_handlers.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer_manager.h"
#include "script/member_set.h"
#include "script/script_error.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using unit_database::UnitData;

// A controller whose buttons the test presses; button 1 is named "fire".
class TestPad final : public InputController {
public:
    TestPad() {
        for (int i = 0; i < 3; ++i) append_button();
        name_button(1, idstring("fire"));
    }
    std::string type() const override { return "test"; }
    std::string name() const override { return "test pad"; }
    // One frame in which the buttons take these values (0 or 1); a tapped
    // button goes down and up again within the frame.
    void frame(const std::vector<std::pair<int, float>>& values, int tapped = -1) {
        clear_button_events();
        for (const auto& [button, value] : values) button_state(button)->set_value(value);
        if (tapped >= 0) button_state(tapped)->pressed = button_state(tapped)->released = true;
        collect_button_events();
        InputController::update();
    }
    void rumble(std::int32_t side, float amplitude, float duration) override {
        rumbles.push_back({side, amplitude, duration});
    }
    struct Rumble {
        std::int32_t side;
        float amplitude;
        float duration;
    };
    std::vector<Rumble> rumbles;
};

// A function value that runs native code.
class NativeFunction final : public script::ScriptClass {
public:
    static NativeFunction& instance() {
        static NativeFunction* const function = new NativeFunction;
        return *function;
    }
    ScriptValue call(std::uint32_t payload, ArgumentList&) override {
        payloads.push_back(payload);
        action();
        return {};
    }
    std::string type_name(std::uint32_t) override { return "<native function>"; }
    bool to_bool(std::uint32_t) override { return true; }

    std::function<void()> action;
    std::vector<std::uint32_t> payloads;  // of every call, in order
};

// A description that scripts do not see: its position is still used up.
class SilentDescription final : public UE_Description {
public:
    SilentDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit*) override { return nullptr; }
};

struct ExtensionTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_units> {
    ExtensionTest() : mount(files.mount_disk("/", std::string(TORVAN_TEST_DATA) + "/game/units/ext/")) {
        database.extension_factory().register_creator(
            idstring("silent"), [](const XMLNode&, UED_Factory&) { return new SilentDescription; });
    }
    ~ExtensionTest() override {
        units.clear();
        scene_handlers().game_paused = nullptr;
        scene_handlers().crashed = nullptr;
    }

    // Loads the factory script and the definitions; what they reported.
    std::string load(bool with_script = true) {
        ::testing::internal::CaptureStderr();
        if (with_script) database.extension_factory().load_script_class(runtime, "unit_ext\\factory");
        database.load("\\data\\units");
        return ::testing::internal::GetCapturedStderr();
    }
    std::string log() {
        return database.extension_factory().script()->call(idstring("log_text")).to_string();
    }
    const UnitData& record(const char* name) {
        const UnitData* found = database.get_unit_data(idstring(name));
        if (found == nullptr) throw std::runtime_error(std::string("no record ") + name);
        return *found;
    }

    // A unit of the type as the unit factory makes one: its member table,
    // slot, blocks, then its extensions in creation passes 0 to 7, each at
    // its description's position.
    Unit& spawn(const char* type, bool with_blocks = true) {
        const UnitData& data = record(type);
        units.push_back(std::make_unique<Unit>(-1));
        Unit& unit = *units.back();
        unit.set_member_table(data.member_table());
        unit.set_slot(static_cast<std::int32_t>(data.slot()));
        if (with_blocks && data.stats() != nullptr) {
            std::vector<StatsBlock*> blocks;
            for (auto& block : data.stats()->make_blocks()) blocks.push_back(block.release());
            unit.set_statsblocks(std::move(blocks));
        }
        const auto& descriptions = data.extensions();
        for (std::uint8_t pass = 0; pass < 8; ++pass) {
            for (std::size_t i = 0; i < descriptions.size(); ++i) {
                if (descriptions[i]->creation_pass() != pass) continue;
                unit.attach_extension(descriptions[i]->create_extension(&unit), static_cast<std::int32_t>(i));
            }
        }
        return unit;
    }
    // The extension part of the unit frame update.
    static void frame_update(Unit& unit) {
        if (!unit.extension_update()) return;
        for (std::int32_t i = 0; i < unit.extension_count(); ++i) {
            if (UnitExtension* extension = unit.extension(i)) extension->update();
        }
    }
    // A function of a script made from the text, called with the arguments.
    ScriptValue run(const std::string& source, ArgumentList arguments) {
        script::ScriptRTE::LoadedScript* script = runtime.load_script_text(source);
        scripts.push_back(script);
        return script->call_with(idstring("f"), arguments);
    }
    static ScriptValue member(const ScriptValue& value, const char* name) {
        return value.get_member(idstring(name), true).get_value();
    }

    VirtualFileSystem files;
    std::int32_t mount;
    script::ScriptRTE runtime{"\\data\\lib", 0};
    StatsBlockDatabase templates{"\\sb_templates"};
    std::optional<UnitDatabase> storage{std::in_place, &templates};
    UnitDatabase& database = *storage;
    std::vector<script::ScriptRTE::LoadedScript*> scripts;
    std::vector<std::unique_ptr<Unit>> units;
};

std::vector<std::string> member_names(const UnitData& data) {
    std::vector<std::string> names;
    for (const auto& description : data.extensions()) names.push_back(description->member_name().text());
    return names;
}

TEST(UEDescription, ValidNames) {
    const std::pair<const char*, bool> cases[] = {
        {"_a1", true},     {"pad", true},        {"Brain_2", true}, {"_", true},
        {"9lives", false}, {"left-hand", false}, {"", false},       {"a b", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(UE_Description::is_valid_name(idstring(name)), valid) << name;
}

// Valid descriptions are kept in file order; every rejected element says
// why, except an "editor" extension outside editor mode and an unknown
// element; an "init" that sets "valid" to false drops its description.
TEST_F(ExtensionTest, DefinitionsKeepTheirValidDescriptions) {
    const std::string reported = load();

    EXPECT_EQ(member_names(record("walker")), (std::vector<std::string>{"brain", "pad"}));
    const auto& walker = record("walker").extensions();
    EXPECT_EQ(walker[0]->creation_pass(), 7);
    EXPECT_EQ(walker[0]->destruction_pass(), 7);
    EXPECT_EQ(walker[1]->creation_pass(), 0);
    for (const auto& description : walker) {
        EXPECT_TRUE(description->is_method());
        EXPECT_FALSE(description->is_property());
    }
    EXPECT_EQ(member_names(record("odd")), (std::vector<std::string>{"_pad2"}));
    EXPECT_EQ(member_names(record("idle")), (std::vector<std::string>{"brain"}));

    for (const char* text : {
             "controller extension must have name parameter.\n",
             "parameter name 9lives is not valid.\n",
             "parameter name left-hand is not valid.\n",
             "script_class extension must have class parameter.\n",
             "script_class extension must have name parameter.\n",
             "Script Extension Factory did not return a valid class for class=\"unknown\"; the extension is "
             "left "
             "out.\n",
             "warning: Script Extension Class idle does not have the init function.\n",
         }) {
        EXPECT_NE(reported.find(text), std::string::npos) << text << " in\n" << reported;
    }
    EXPECT_EQ(reported.find("editor"), std::string::npos) << reported;
    // The factory script ran "init" once, then "create_descriptor" per
    // element that got that far, and each class's "init" with the element.
    const std::string ran = log();
    EXPECT_EQ(ran.rfind("factory init;descriptor walker;init script_class true;descriptor walker;", 0), 0u)
        << ran;
    EXPECT_NE(ran.find("descriptor unknown;descriptor rejecting;"), std::string::npos) << ran;
}

TEST_F(ExtensionTest, WithoutAFactoryScriptScriptClassesAreDropped) {
    const std::string reported = load(false);
    EXPECT_FALSE(database.extension_factory().has_script());
    EXPECT_EQ(member_names(record("walker")), (std::vector<std::string>{"pad"}));
    EXPECT_NE(reported.find("Script Extension Factory did not return a valid class for class=\"walker\" (no "
                            "factory script is loaded); the extension is left out."),
              std::string::npos)
        << reported;
}

TEST_F(ExtensionTest, TypesOfOneMakeUpShareTheirMemberTable) {
    load();
    EXPECT_EQ(record("walker").member_table(), record("runner").member_table());
    EXPECT_NE(record("walker").member_table(), record("swapped").member_table());
    EXPECT_EQ(record("crate").member_table(), record("barrel").member_table());
    // Only the Unit members, none of its own.
    EXPECT_EQ(record("crate").member_table()->size(), script::StaticMemberSet<Unit>::members().size());
    EXPECT_EQ(record("walker").member_table()->size(), script::StaticMemberSet<Unit>::members().size() + 4);
    for (const char* name : {"health", "ammo", "brain", "pad", "slot"}) {
        EXPECT_NE(record("walker").member_table()->factory(idstring(name)), nullptr) << name;
    }
}

// Scripts reach a unit's blocks and extensions by name: blocks by their
// position in the type's list, extensions by their description's.
TEST_F(ExtensionTest, ScriptsReachBlocksAndExtensionsByName) {
    load();
    Unit& walker = spawn("walker");
    const ScriptValue unit = ScriptValue::from_object(&walker);
    EXPECT_EQ(run("f(u) { return u.health.hp + u.ammo.rounds; }", {unit}).to_number(), 80.0f + 30.0f);
    EXPECT_EQ(run("f(u) { return u.brain().steps; }", {unit}).to_number(), 0.0f);
    EXPECT_EQ(run("f(u) { return u.pad(); }", {unit}).cast_to(UE_UnitController::class_id),
              static_cast<script::ScriptInterface*>(static_cast<UE_UnitController*>(walker.extension(1))));
    // Assigning a block copies its values into the unit's own.
    run("f(u) { object other := u.health.make_new(); other.hp := 5; u.health := other; }", {unit});
    EXPECT_EQ(run("f(u) { return u.health.hp; }", {unit}).to_number(), 5.0f);

    // A unit whose list is shorter than the table's index reads void.
    const ScriptValue bare = ScriptValue::from_object(&spawn("runner", false));
    EXPECT_TRUE(run("f(u) { return u.ammo; }", {bare}).is_void());
}

// Every call makes a block of the scripts' own; the type keeps nothing.
TEST_F(ExtensionTest, UnitDataMakesANewBlockPerCall) {
    load(false);
    const ScriptValue data = ScriptValue::from_object(database.get_unit_data(idstring("walker")));
    const char* const source =
        "f(d) {\n"
        "  object a := d.statsblock(\"health\");\n"
        "  object b := d.statsblock(\"health\");\n"
        "  b.hp := 1;\n"
        "  return \"\" + a.hp + \" \" + b.hp + \" \" + d.statsblock(\"missing\");\n"
        "}\n";
    EXPECT_EQ(run(source, {data}).to_string(), "80 1 ");
    // No unit factory offers its scene models here.
    EXPECT_TRUE(run("f(d) { return d.model_script_data(); }", {data}).is_void());
}

TEST_F(ExtensionTest, ADescriptionScriptsDoNotSeeStillUsesItsPosition) {
    load(false);
    const std::string definition = "<unit name='quiet'><silent/><controller name='pad'/></unit>";
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(definition));
    database.read_unit(document.root);
    Unit& quiet = spawn("quiet");
    EXPECT_EQ(quiet.extension(0), nullptr);
    ASSERT_NE(quiet.extension(1), nullptr);
    const ScriptValue pad = run("f(u) { return u.pad(); }", {ScriptValue::from_object(&quiet)});
    EXPECT_EQ(pad.cast_to(UE_UnitController::class_id),
              static_cast<script::ScriptInterface*>(static_cast<UE_UnitController*>(quiet.extension(1))));
}

// The script extension's instance is updated with its unit's timer while
// the game runs, with the wall timer while it is paused, and only while
// the unit's slot is in its mask.
TEST_F(ExtensionTest, ScriptExtensionsRunOnTheirUnits) {
    load();
    Unit& first = spawn("walker");
    Unit& second = spawn("walker");
    auto& brain = *static_cast<UE_ScriptExtension*>(first.extension(0));
    const ScriptValue instance = brain.instance();
    ASSERT_TRUE(instance.to_bool());
    EXPECT_TRUE(first.extension_update());

    TimerManager& timers = TimerManager::instance();
    timers.game.advance(0.25f);
    for (int i = 0; i < 3; ++i) {
        frame_update(first);
        frame_update(second);
    }
    EXPECT_EQ(member(instance, "steps").to_number(), 3.0f);
    EXPECT_EQ(member(instance, "last_time").to_number(), timers.game.time());
    EXPECT_EQ(member(static_cast<UE_ScriptExtension*>(second.extension(0))->instance(), "steps").to_number(),
              3.0f);

    // Out of the mask: no more updates, and the unit stops wanting them;
    // set back, they resume.
    run("f(u) { u.brain().ext.set_slot(2, false); }", {ScriptValue::from_object(&first)});
    EXPECT_FALSE(brain.get_slot(2));
    EXPECT_TRUE(brain.get_slot(3));
    frame_update(first);
    EXPECT_EQ(member(instance, "steps").to_number(), 3.0f);
    first.set_slot(3);
    frame_update(first);
    EXPECT_EQ(member(instance, "steps").to_number(), 4.0f);
    brain.clear_slot_mask();
    for (int slot : {0, 3, 63}) EXPECT_FALSE(brain.get_slot(slot));
    brain.set_all_slot_mask();
    for (int slot : {0, 3, 63}) EXPECT_TRUE(brain.get_slot(slot));
    // Slots outside the mask's 64 change nothing and read false.
    brain.set_slot(64, false);
    brain.set_slot(-1, false);
    EXPECT_EQ(brain.slot_mask(), ~std::uint64_t{0});
    EXPECT_FALSE(brain.get_slot(64));

    // Paused: only "paused_update", with the wall timer's values.
    scene_handlers().game_paused = [] { return true; };
    timers.wall.advance(0.5f);
    frame_update(first);
    EXPECT_EQ(member(instance, "steps").to_number(), 4.0f);
    EXPECT_EQ(member(instance, "paused_steps").to_number(), 1.0f);
    EXPECT_EQ(member(instance, "last_time").to_number(), timers.wall.time());
    EXPECT_EQ(member(instance, "last_step").to_number(), 0.5f);

    // Destroying the unit runs the instance's "destroy", then clears it.
    units.erase(units.begin());
    EXPECT_NE(log().find("walker destroyed;"), std::string::npos);
    EXPECT_TRUE(member(instance, "unit").is_void());
}

// Once a fatal error ended the run, a unit that goes runs no "destroy" of
// its script extension's instance; the instance is still cleared.
TEST_F(ExtensionTest, AfterAFatalErrorNoDestroyScriptRuns) {
    load();
    const ScriptValue instance = static_cast<UE_ScriptExtension*>(spawn("walker").extension(0))->instance();
    scene_handlers().crashed = [] { return true; };
    units.clear();
    scene_handlers().crashed = nullptr;
    EXPECT_EQ(log().find("walker destroyed"), std::string::npos) << log();
    EXPECT_TRUE(member(instance, "unit").is_void());
}

// A callback named through an extension reaches the extension's instance:
// the unit's member is called and the function looked up on its answer, as
// the mass units' spawn callbacks name their class.
TEST_F(ExtensionTest, CallbacksThroughAnExtensionsNameReachItsInstance) {
    load();
    Unit& unit = spawn("walker");
    const ScriptValue instance = static_cast<UE_ScriptExtension*>(unit.extension(0))->instance();
    ArgumentList arguments{ScriptValue::from_string("fire"), ScriptValue::from_bool(false),
                           ScriptValue::from_string("a")};
    unit.invoke_callback(idstring("brain"), {}, idstring("pressed"), arguments);
    EXPECT_EQ(member(instance, "presses").to_string(), "fire:false:a ");
    // No such member or function: void, and nothing runs.
    EXPECT_TRUE(unit.invoke_callback(idstring("nobody"), {}, idstring("pressed"), arguments).is_void());
    EXPECT_TRUE(unit.invoke_callback(idstring("brain"), {}, idstring("nothing"), arguments).is_void());
    EXPECT_EQ(member(instance, "presses").to_string(), "fire:false:a ");
}

TEST_F(ExtensionTest, AnInstanceWithoutUpdatesNeverNeedsThem) {
    load();
    Unit& idle = spawn("idle");
    ASSERT_NE(idle.extension(0), nullptr);
    EXPECT_FALSE(idle.extension(0)->wants_update());
    EXPECT_FALSE(idle.extension_update());
}

// An error in one unit's script reaches the caller of its update with the
// script's position; the other units keep running.
TEST_F(ExtensionTest, AFailingScriptReportsItsPositionAndOthersRunOn) {
    load();
    Unit& faulty = spawn("faulty");
    Unit& walker = spawn("walker");
    for (int frame = 0; frame < 2; ++frame) {
        try {
            frame_update(faulty);
            ADD_FAILURE() << "no error";
        } catch (const script::VMError& error) {
            // As the application reports it.
            const std::string text = runtime.format_error(error);
            EXPECT_NE(text.find("factory.tsf(65): cant find member: no_such_member"), std::string::npos)
                << text;
        }
        frame_update(walker);
    }
    EXPECT_EQ(member(static_cast<UE_ScriptExtension*>(walker.extension(0))->instance(), "steps").to_number(),
              2.0f);

    // A "destroy" that fails is reported when its unit goes, and so is the
    // factory script's; neither ends the process.
    database.extension_factory().script()->call(idstring("fail_when_destroyed"));
    ::testing::internal::CaptureStderr();
    units.clear();
    storage.reset();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("destroy failed: data\\unit_ext\\factory.tsf(68): cant find member"),
              std::string::npos)
        << reported;
    EXPECT_NE(reported.find("the extension factory's destroy failed"), std::string::npos) << reported;
}

// The database's records went out of its map one by one while their
// classes' "destroy" could still ask the map for a record.
TEST_F(ExtensionTest, ClassesDestroyedWithTheDatabaseFindItEmpty) {
    load();
    auto* sink = new script::ScriptVector(true);
    const ScriptValue kept = sink->make_value();
    database.extension_factory().script()->call_with(idstring("watch_database"),
                                                     ArgumentList{ScriptValue::from_object(&database), kept});
    storage.reset();
    ASSERT_EQ(sink->size(), 3u);
    for (const ScriptValue& told : sink->elements()) EXPECT_EQ(told.to_string(), "records 0 walker false");
}

TEST_F(ExtensionTest, EditorExtensionsOnlyInEditorMode) {
    database.extension_factory().set_editor_mode(true);
    load();
    EXPECT_EQ(member_names(record("odd")), (std::vector<std::string>{"editor", "_pad2"}));
}

TEST_F(ExtensionTest, AFactoryScriptThatDoesNotCompileStopsTheLoad) {
    VirtualFileSystem::instance().unmount(mount);
    const std::int32_t broken =
        files.mount_disk("/", std::string(TORVAN_TEST_DATA) + "/game/units/ext_broken/");
    try {
        database.extension_factory().load_script_class(runtime, "unit_ext\\factory");
        ADD_FAILURE() << "no error";
    } catch (const script::ScriptRTE::Error& error) {
        EXPECT_NE(std::string(error.what()).find("factory.tsf(3)"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(database.extension_factory().has_script());
    VirtualFileSystem::instance().unmount(broken);
}

// The pad's callbacks run after both lists are walked, presses first, with
// the button's index, direction and name; the callback moves its unit.
TEST_F(ExtensionTest, TheControllerExtensionCallsBackOnItsButtons) {
    load();
    Unit& walker = spawn("walker");
    auto& extension = *static_cast<UE_UnitController*>(walker.extension(1));
    TestPad pad;
    const ScriptValue unit = ScriptValue::from_object(&walker);
    // Before binding: the empty controller, silent.
    EXPECT_EQ(extension.controller()->num_buttons(), 0);
    run("f(u, pad) {\n"
        "  object list := u.pad().callbacks(1);\n"
        "  list.push_back(u.brain().member(\"pressed\"));\n"
        "  u.pad().ctrlr := pad;\n"
        "  return u.pad().callbacks(1) = list;\n"
        "}\n",
        {unit, ScriptValue::from_object(&pad)});
    EXPECT_EQ(extension.controller(), &pad);
    EXPECT_EQ(extension.callbacks(1)->size(), 1);
    EXPECT_EQ(extension.callbacks(1), extension.callbacks(1));

    const ScriptValue brain = static_cast<UE_ScriptExtension*>(walker.extension(0))->instance();
    pad.frame({{0, 1.0f}, {1, 1.0f}});
    extension.update();
    EXPECT_EQ(member(brain, "presses").to_string(), "1:true:fire ");
    EXPECT_EQ(walker.slot(), 3);
    // Pressed and released in one frame: twice, pressed first.
    pad.frame({{1, 0.0f}});
    pad.frame({}, 1);
    extension.update();
    EXPECT_EQ(member(brain, "presses").to_string(), "1:true:fire 1:true:fire 1:false:fire ");
    EXPECT_EQ(walker.slot(), 4);

    // Paused, the frame's presses are lost.
    extension.set_paused(true);
    pad.frame({{1, 1.0f}});
    extension.update();
    extension.set_paused(false);
    pad.frame({{1, 1.0f}});
    extension.update();
    EXPECT_EQ(walker.slot(), 4);

    // Null binds the empty controller; clearing drops the lists.
    run("f(u, none) { u.pad().controller := none; }", {unit, ScriptValue()});
    EXPECT_EQ(extension.controller()->num_buttons(), 0);
    extension.set_controller(&pad);
    extension.clear_callbacks();
    pad.frame({{1, 0.0f}});
    pad.frame({{1, 1.0f}});
    extension.update();
    EXPECT_EQ(walker.slot(), 4);
    EXPECT_EQ(extension.callbacks(-1), nullptr);
}

// A script may ask for the list of any button index: only the lists asked
// for take room, and the buttons without one stay quiet.
TEST_F(ExtensionTest, ACallbackListOfAnyIndexTakesTheRoomOfOne) {
    load();
    Unit& walker = spawn("walker");
    auto& extension = *static_cast<UE_UnitController*>(walker.extension(1));
    constexpr std::int32_t last = std::numeric_limits<std::int32_t>::max();
    script::ScriptVector* list = extension.callbacks(last);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(extension.callbacks(last), list);
    list->push_back(static_cast<UE_ScriptExtension*>(walker.extension(0))
                        ->instance()
                        .get_member(script::idstring("pressed"), true));
    TestPad pad;
    extension.set_controller(&pad);
    const std::int32_t slot = walker.slot();
    pad.frame({{1, 1.0f}});
    extension.update();
    EXPECT_EQ(walker.slot(), slot);
}

// The unit's rumble goes to the controller its controller extension binds;
// its other extensions are passed over.
TEST_F(ExtensionTest, TheUnitsRumbleReachesItsBoundController) {
    load();
    Unit& walker = spawn("walker");
    TestPad pad;
    static_cast<UE_UnitController*>(walker.extension(1))->set_controller(&pad);
    EXPECT_EQ(walker.extension(0)->unit_controller(), nullptr);
    walker.rumble(1, 0.5f, 2.0f);
    ASSERT_EQ(pad.rumbles.size(), 1u);
    EXPECT_EQ(pad.rumbles[0].side, 1);
    EXPECT_EQ(pad.rumbles[0].amplitude, 0.5f);
    EXPECT_EQ(pad.rumbles[0].duration, 2.0f);
}

// A controller that goes away leaves the extension silent, not dangling.
TEST_F(ExtensionTest, AControllerDestroyedWhileBoundLeavesTheExtensionSilent) {
    load();
    Unit& walker = spawn("walker");
    auto& extension = *static_cast<UE_UnitController*>(walker.extension(1));
    auto pad = std::make_unique<TestPad>();
    extension.set_controller(pad.get());
    extension.callbacks(1)->push_back(static_cast<UE_ScriptExtension*>(walker.extension(0))
                                          ->instance()
                                          .get_member(idstring("pressed"), true));
    pad.reset();
    EXPECT_EQ(extension.controller()->num_buttons(), 0);
    extension.update();
    EXPECT_EQ(walker.slot(), 2);
}

// A callback that deletes the unit ends the update without touching it.
TEST_F(ExtensionTest, ACallbackMayDeleteItsUnit) {
    load();
    spawn("walker");
    auto& extension = *static_cast<UE_UnitController*>(units.back()->extension(1));
    TestPad pad;
    extension.set_controller(&pad);
    int calls = 0;
    NativeFunction::instance().action = [&] {
        ++calls;
        units.clear();
    };
    extension.callbacks(1)->push_back(NativeFunction::instance().make_value(0));
    pad.frame({{1, 1.0f}});
    extension.update();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(units.empty());
}

// A failing callback leaves the update with the calls behind it kept: the
// next update runs it again first, then them, then its own presses.
TEST_F(ExtensionTest, AFailingCallbackRunsAgainFirstAtTheNextUpdate) {
    load();
    auto& extension = *static_cast<UE_UnitController*>(spawn("walker").extension(1));
    TestPad pad;
    extension.set_controller(&pad);
    NativeFunction& native = NativeFunction::instance();
    native.payloads.clear();
    bool fail = true;
    native.action = [&] {
        if (std::exchange(fail, false)) throw script::TSError("fails once");
    };
    extension.callbacks(1)->push_back(native.make_value(1));
    extension.callbacks(1)->push_back(native.make_value(2));
    pad.frame({{1, 1.0f}});
    EXPECT_THROW(extension.update(), script::TSError);
    pad.frame({{1, 0.0f}});
    extension.update();
    EXPECT_EQ(native.payloads, (std::vector<std::uint32_t>{1, 1, 2, 1, 2}));
    native.action = [] {};
}

}  // namespace
}  // namespace kvr
