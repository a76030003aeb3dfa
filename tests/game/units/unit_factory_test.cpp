// Units built by the factory from the unit database of
// tests/data/game/units/spawn, with their scene models and bodies in a
// physics world; destruction; preloading and textures.
#include "game/units/unit_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/sets/animation_database.h"
#include "animation/state_machine_instance.h"
#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/object_3d.h"
#include "script/library_helper.h"
#include "sound/nil_sound_device.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"
#include "xml/xml_node.h"

namespace kvr {
namespace {

using script::idstring;

// What the probe extensions of the crate type saw and when they went.
std::vector<std::string> probe_log;

class ProbeExtension final : public UnitExtension {
public:
    ProbeExtension(Unit* unit, UE_Description* description, std::string name)
        : UnitExtension(unit, description), name_(std::move(name)) {
        // The extensions of earlier passes exist already.
        probe_log.push_back("create " + name_ + " sees " + std::to_string(count_present(*unit)));
    }
    ~ProbeExtension() override { probe_log.push_back("destroy " + name_); }
    bool wants_update() const override { return false; }

private:
    static int count_present(const Unit& unit) {
        int present = 0;
        for (std::int32_t i = 0; i < unit.extension_count(); ++i) present += unit.extension(i) != nullptr;
        return present;
    }
    std::string name_;
};

class ProbeDescription final : public UE_Description {
public:
    explicit ProbeDescription(const XMLNode& element)
        : name_(element.parameter("name")),
          create_(static_cast<std::uint8_t>(std::stoi(element.parameter("create")))),
          destroy_(static_cast<std::uint8_t>(std::stoi(element.parameter("destroy")))),
          make_(!element.has_parameter("make")) {
        set_valid(true);
    }
    std::uint8_t creation_pass() const override { return create_; }
    std::uint8_t destruction_pass() const override { return destroy_; }
    UnitExtension* create_extension(Unit* unit) override {
        return make_ ? new ProbeExtension(unit, this, name_) : nullptr;
    }
    void preload() override { probe_log.push_back("preload " + name_); }

private:
    std::string name_;
    std::uint8_t create_;
    std::uint8_t destroy_;
    bool make_;
};

// Has every cue but "missing"; its sounds log what they are asked.
class AmbientLogDevice final : public NilSoundDevice {
public:
    class Logged final : public Sound {
    public:
        Logged(std::vector<std::string>& log, std::string cue) : log_(log), cue_(std::move(cue)) {}
        ~Logged() override { say("deleted"); }
        std::int32_t start(const std::vector<idstring>*) override {
            say("start");
            return 0;
        }
        std::int32_t play(const script::ArgumentList&) override { return 0; }
        void stop(std::int32_t instance) override { say("stop " + std::to_string(instance)); }
        bool is_playing(std::int32_t) override { return false; }
        void set_output(Object3D* output) override { say("at " + (output ? output->name().text() : "none")); }
        void set_position(const Vector3&) override {}
        void set_transform(const Matrix4&) override {}
        void set_velocity(const Vector3&) override {}
        void set_ambient(bool ambient) override { say(ambient ? "ambient" : "not ambient"); }
        void set_control(idstring, float, std::int32_t) override {}
        void set_control_ramp(idstring, float, float, float, std::int32_t) override {}
        void switch_sound(Sound*, std::int32_t) override {}
        idstring last_queued_wave(std::int32_t) override { return {}; }
        idstring last_queued_cue(std::int32_t) override { return {}; }

    private:
        void say(const std::string& what) { log_.push_back(cue_ + " " + what); }
        std::vector<std::string>& log_;
        std::string cue_;
    };
    Sound* create_sound_from_bank(idstring bank, idstring cue) override {
        if (cue == idstring("missing")) return nullptr;
        return new Logged(log, bank.text() + "." + cue.text());
    }
    std::vector<std::string> log;
};

// Counts what the mass unit manager hears.
struct TextureListener final : MassUnitTextureListener {
    TextureListener() { set_instance(this); }
    ~TextureListener() { set_instance(nullptr); }
    void type_textures_loaded(idstring type) override { heard.push_back("loaded " + type.text()); }
    void type_textures_unloaded(idstring type) override { heard.push_back("unloaded " + type.text()); }
    std::vector<std::string> heard;
};

// The crate's model file (root, box, lid), written beside the fixture.
std::string crate_model_file() {
    test::ModelFile file;
    file.node("root");
    file.model("box", {-20, -20, -20}, {20, 20, 20});
    file.node("lid")->set_local_position({0, 0, 25});
    return file.bytes();
}

class UnitFactoryTest : public ::testing::Test, private test::StartedUp<StartUpLibrary::game_units> {
protected:
    UnitFactoryTest() {
        files.data.write("units/crate/crate.mdl", crate_model_file());
        system.set_device(&device);
        init_havok_base_system();
        probe_log.clear();
        database.extension_factory().register_creator(
            idstring("probe"), [](const XMLNode& element, UED_Factory&) { return new ProbeDescription(element); });
        database.load("\\units");
    }
    ~UnitFactoryTest() override { shutdown_havok_base_system(); }

    Unit* spawn(const char* type, Vector3 position = {}) {
        return factory.create_unit_from_type(idstring(type), position, GQuat{}, script::ScriptValue::from_number(7),
                                             -1);
    }
    std::size_t bodies_in_world() const { return world.kit_world()->bodies().size(); }

    // The generated model file beside the fixture, mounted before the
    // templates are read.
    test::XMLFiles files;
    std::int32_t fixture = files.files.mount_disk("/", std::string(TORVAN_TEST_DATA) + "/game/units/spawn/");
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase body_templates;
    PhysicsWorld world{PhysicsWorldSettings{}};
    StatsBlockDatabase templates{"\\sb_templates"};
    UnitDatabase database{&templates};
    UnitFactory factory{database};
};

TEST_F(UnitFactoryTest, BuildsAUnitAroundItsSceneModelWithItsTypeData) {
    Unit* unit = spawn("crate", {100, 50, 10});
    ASSERT_NE(unit, nullptr);
    SceneModel* model = unit->scene_model();
    ASSERT_NE(model, nullptr);

    // Placed at the spawn point, the unit takes the root's transform.
    EXPECT_NEAR(unit->position().x, 100.0f, 1e-4f);
    EXPECT_NEAR(unit->requested_position().y, 50.0f, 1e-4f);
    EXPECT_NEAR(model->object_by_name(idstring("lid"))->world_position().z, 35.0f, 1e-4f);

    // The type's data.
    EXPECT_EQ(unit->name(), idstring("crate"));
    EXPECT_EQ(unit->type(), idstring("prop"));
    EXPECT_EQ(unit->slot(), 5);
    EXPECT_FLOAT_EQ(unit->radius(), 30.0f);
    EXPECT_EQ(unit->unit_data(), database.get_unit_data(idstring("crate")));
    EXPECT_EQ(unit->network_sync(), "spawn");
    EXPECT_EQ(unit->script_data(), database.get_unit_data(idstring("crate"))->script_data_node());
    EXPECT_EQ(unit->mass_unit_data().to_number(), 7.0f);
    EXPECT_EQ(unit->driving_mode(), Unit::driven_by_orientation_object);
    EXPECT_EQ(&unit->member_set(), database.get_unit_data(idstring("crate"))->member_table());
    // An unknown state machine leaves none.
    EXPECT_EQ(unit->anim_state_machine(), nullptr);

    // Stats blocks in declaration order, with the declared values.
    ASSERT_EQ(unit->statsblock_count(), 2u);
    EXPECT_EQ(unit->find_statsblock(idstring("cargo")), 1);
    EXPECT_EQ(unit->statsblock(0)->get_value(0).to_number(), 250.0f);
    EXPECT_EQ(unit->sound_banks_, std::vector<idstring>{idstring("crate_bank")});
    EXPECT_EQ(unit->default_sound_object_, idstring("lid"));

    // The body names the unit and entered the physics world.
    ASSERT_EQ(model->bodies().size(), 1u);
    EXPECT_EQ(model->bodies().front()->unit(), unit);
    EXPECT_TRUE(model->bodies().front()->in_world());
    EXPECT_EQ(bodies_in_world(), 1u);

    factory.destroy_unit(unit);
}

// A type whose model has an animator gets a running copy of its state
// machine, which goes with the unit, and scales the animator by its
// skeleton scale.
TEST_F(UnitFactoryTest, AStateMachineRunsOverTheModelsAnimator) {
    animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
    animations.read_definition_file("\\anims\\turntable.xml");
    animations.read_state_machine_file("\\anims\\turntable_machines.xml");
    Unit* unit = spawn("turntable");
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->scene_model()->animator(), nullptr);
    ASSERT_NE(unit->anim_state_machine(), nullptr);
    EXPECT_EQ(&unit->anim_state_machine()->machine(), animations.state_machine(idstring("turntable_machine")));
    EXPECT_EQ(unit->scene_model()->skeleton_scale(), 1.5f);
    factory.destroy_unit(unit);
}

// The bodies leave the physics world at once; the clones go back at the
// safe point.
TEST_F(UnitFactoryTest, DestroyingReleasesTheUnitThenItsSceneModel) {
    Unit* first = spawn("crate");
    Unit* second = spawn("pallet");
    ASSERT_TRUE(first && second);
    // One clone group per scene model.
    const CloneManager& clones = factory.scene_models().clone_manager();
    EXPECT_EQ(bodies_in_world(), 2u);
    EXPECT_EQ(clones.group_count(), 2u);

    factory.destroy_unit(first);
    EXPECT_EQ(bodies_in_world(), 1u);
    EXPECT_EQ(clones.group_count(), 2u);
    script::safe_point();
    EXPECT_EQ(clones.group_count(), 1u);
    factory.destroy_unit(second);
    factory.destroy_unit(nullptr);
    EXPECT_EQ(bodies_in_world(), 0u);
    script::safe_point();
    EXPECT_EQ(clones.group_count(), 0u);
}

// A model's ambient sounds follow its objects, play while it is active and
// stop with the unit's cue; they go with the model.
TEST_F(UnitFactoryTest, ASceneModelPlaysItsAmbientSoundsWhileActive) {
    AmbientLogDevice sounds;
    Unit* unit = spawn("clock");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    EXPECT_EQ(sounds.log, (std::vector<std::string>{"crate_bank.tick at lid", "crate_bank.tick ambient",
                                                    "crate_bank.hum at none", "crate_bank.hum ambient",
                                                    "crate_bank.tick start", "crate_bank.hum start"}));
    ASSERT_EQ(model.ambient_sounds().size(), 2u);
    sounds.log.clear();
    model.set_active(false);
    model.set_active(true);
    EXPECT_EQ(sounds.log, (std::vector<std::string>{"crate_bank.tick stop -1", "crate_bank.hum stop -1",
                                                    "crate_bank.tick start", "crate_bank.hum start"}));
    sounds.log.clear();
    unit->stop(idstring("tick"));
    EXPECT_EQ(sounds.log, (std::vector<std::string>{"crate_bank.tick stop -1", "crate_bank.tick deleted"}));
    EXPECT_EQ(model.ambient_sounds().size(), 1u);
    sounds.log.clear();
    factory.destroy_unit(unit);
    EXPECT_EQ(sounds.log, std::vector<std::string>{"crate_bank.hum deleted"});
}

// A script's play_at names an object of the unit's model; one it lacks is
// said with the name meant, and nothing plays.
TEST_F(UnitFactoryTest, PlayAtAnObjectTheModelLacksIsSaid) {
    AmbientLogDevice sounds;
    Unit* unit = spawn("clock");
    ASSERT_NE(unit, nullptr);
    sounds.log.clear();
    const auto play_at = [unit](const char* object) {
        return unit->play_at(
            {script::ScriptValue::from_string("tick"), script::ScriptValue::from_string(object)});
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(play_at("lidd"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Unit] play_at: No object \"lidd\" in the unit's model; nothing plays (did you mean lid?)\n");
    EXPECT_TRUE(sounds.log.empty());
    testing::internal::CaptureStderr();
    play_at("box");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sounds.log.front(), "crate_bank.tick at box");
    factory.destroy_unit(unit);
}

// Bodies, movers and objects a script names that the unit lacks are said
// with the name meant, once, and change nothing.
TEST_F(UnitFactoryTest, NamesTheUnitLacksAreSaid) {
    Unit* unit = spawn("crate");
    ASSERT_NE(unit, nullptr);
    const std::string in = " in the unit \"crate\"; ";
    const struct {
        std::function<void()> call;
        std::string said;
    } cases[] = {
        {[unit] { EXPECT_EQ(unit->body(idstring("box_bdy")), nullptr); },
         "body: No body \"box_bdy\"" + in + "the answer is void (did you mean box_body?)"},
        {[unit] { unit->switch_body_off(idstring("lid_body")); },
         "switch_body_off: No body \"lid_body\"" + in + "nothing changes"},
        {[unit] { EXPECT_EQ(unit->mover_by_name(idstring("walk")), nullptr); },
         "mover_by_name: No mover \"walk\"" + in + "the answer is void"},
        {[unit] { unit->activate_mover(idstring("walk"), {}); },
         "activate_mover: No mover \"walk\"" + in + "the unit keeps its mover"},
        // A name a script asks for at every spawn or frame is said once.
        {[unit] { unit->activate_mover(idstring("walk"), {}); }, ""},
        {[unit] { unit->set_object_visibility(idstring("lidd"), false); },
         "set_object_visibility: No object \"lidd\"" + in + "nothing changes (did you mean lid?)"},
        {[unit] { EXPECT_NE(unit->body(idstring("box_body")), nullptr); }, ""},
        {[unit] { unit->set_object_visibility(idstring("lid"), true); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said.empty() ? "" : "[Unit] " + c.said + "\n");
    }
    EXPECT_TRUE(unit->body(idstring("box_body"))->in_world());
    factory.destroy_unit(unit);
}

// A scene model that is not there is said with the unit type's line that
// names it, once.
TEST_F(UnitFactoryTest, UnknownTypesAndMissingModelsGiveNoUnit) {
    EXPECT_EQ(spawn("no_such_type"), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(spawn("ghost"), nullptr);
    EXPECT_EQ(spawn("ghost"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string place = "(in \\units\\u_spawn.xml(36): file=\"units\\ghost\\ghost.xml\")";
    ASSERT_NE(said.find(place), std::string::npos) << said;
    EXPECT_EQ(said.find(place, said.find(place) + 1), std::string::npos) << said;
    EXPECT_EQ(bodies_in_world(), 0u);
    EXPECT_EQ(factory.scene_models().definition_count(), 0u);
}

// A body its model cannot make (free, and its shapes add no mass) is said
// once at its element and left out; the unit is made with its other bodies,
// and a script that asks for the missing one is not offered it as the name
// meant.
TEST_F(UnitFactoryTest, ABodyThatCannotBeMadeIsLeftOutOfItsUnit) {
    testing::internal::CaptureStderr();
    Unit* first = spawn("hollow");
    Unit* second = spawn("hollow");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string left_out =
        "[Body] units\\crate\\hollow.xml(6): <body name=\"hollow_body\"> is left out: Mass properties not "
        "valid to create rigid body\n";
    ASSERT_NE(said.find(left_out), std::string::npos) << said;
    EXPECT_EQ(said.find(left_out, said.find(left_out) + 1), std::string::npos) << said;
    EXPECT_EQ(first->num_bodies(), 1);
    EXPECT_NE(first->body(idstring("box_body")), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(first->body(idstring("hollow_body")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Unit] body: No body \"hollow_body\" in the unit \"hollow\"; the answer is void\n");
    factory.destroy_unit(first);
    factory.destroy_unit(second);
}

TEST_F(UnitFactoryTest, ExtensionsAreMadeByCreationPassAndGoByDestructionPass) {
    Unit* unit = spawn("crate");
    ASSERT_NE(unit, nullptr);
    // Each at its description's index; a description that makes nothing
    // leaves an empty entry.
    ASSERT_EQ(unit->extension_count(), 3);
    EXPECT_NE(unit->extension(0), nullptr);
    EXPECT_EQ(unit->extension(1), nullptr);
    EXPECT_NE(unit->extension(2), nullptr);
    EXPECT_FALSE(unit->extension_update());
    factory.destroy_unit(unit);
    EXPECT_EQ(probe_log, (std::vector<std::string>{"create early sees 0", "create late sees 1", "destroy late",
                                                   "destroy early"}));
}

TEST_F(UnitFactoryTest, PreloadingWalksDependenciesOnceAndLoadsEachModelOnce) {
    TextureListener listener;
    // crate and pallet depend on each other: the walk ends.
    factory.preload_unit(idstring("crate"), true);
    const auto* crate = database.get_unit_data(idstring("crate"));
    const auto* pallet = database.get_unit_data(idstring("pallet"));
    EXPECT_TRUE(crate->preloaded && crate->textures_loaded);
    EXPECT_TRUE(pallet->preloaded && pallet->textures_loaded);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loaded pallet", "loaded crate"}));
    EXPECT_EQ(factory.scene_models().definition_count(), 1u);
    EXPECT_EQ(factory.scene_models().model_file_total(), 1u);
    EXPECT_EQ(probe_log, (std::vector<std::string>{"preload late", "preload none", "preload early"}));

    // Preloaded with textures: a plain preload does nothing more.
    factory.preload_unit(idstring("crate"), false);
    EXPECT_EQ(probe_log.size(), 3u);

    // Textures go and come back only for a preloaded type.
    factory.unload_textures(idstring("crate"));
    factory.unload_textures(idstring("crate"));
    EXPECT_FALSE(crate->textures_loaded);
    factory.load_textures(idstring("crate"));
    EXPECT_TRUE(crate->textures_loaded);
    factory.load_textures(idstring("ghost"));
    factory.preload_unit(idstring("nobody"), true);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loaded pallet", "loaded crate", "unloaded crate",
                                                        "loaded crate"}));

    // A level unload: nothing counts as preloaded, the cache is empty.
    factory.reset();
    EXPECT_FALSE(crate->preloaded || pallet->preloaded);
    EXPECT_EQ(factory.scene_models().definition_count(), 0u);
}

// A device of one sound bank, "crate_bank".
class CrateBankDevice final : public NilSoundDevice {
public:
    bool knows_soundbank(idstring bank) override { return bank == idstring("crate_bank"); }
};

// A type that names a bank the device lacks says so once, with the line
// of its file that names it, however often it is preloaded or spawned.
TEST_F(UnitFactoryTest, ASoundBankTheDeviceLacksIsNamedOnceWithItsPlace) {
    const CrateBankDevice sound;
    testing::internal::CaptureStderr();
    factory.preload_unit(idstring("pallet"), false);
    factory.destroy_unit(spawn("pallet"));
    factory.destroy_unit(spawn("crate"));
    factory.reset();
    factory.preload_unit(idstring("pallet"), false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[UnitFactory] \\units\\u_spawn.xml(20): No sound bank \"pallet_bank\" for the unit type \"pallet\"\n");
}

// Names a type gives its model's objects and its state machine that name
// nothing are said once a type, each where it is written, with the name
// meant; right names say nothing.
TEST_F(UnitFactoryTest, NamesOfObjectsAndStateMachinesThatAreNotThereAreSaidOnce) {
    animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
    animations.read_definition_file("\\anims\\turntable.xml");
    animations.read_state_machine_file("\\anims\\turntable_machines.xml");
    files.data.write("units/u_slips.xml",
                     "<units>\n"
                     "  <unit name=\"slips\" type=\"prop\">\n"
                     "    <model file=\"units\\crate\\turntable.xml\"/>\n"
                     "    <anim_state_machine name=\"turntable_machin\"/>\n"
                     "    <sounds>\n"
                     "      <default_soundsource source=\"lidd\"/>\n"
                     "      <soundsource cue=\"creak\" source=\"hinge\"/>\n"
                     "      <soundsource cue=\"knock\" source=\"box\"/>\n"
                     "    </sounds>\n"
                     "  </unit>\n"
                     "</units>\n");
    testing::internal::CaptureStderr();
    database.load("\\units");
    factory.destroy_unit(spawn("slips"));
    factory.destroy_unit(spawn("slips"));
    factory.destroy_unit(spawn("turntable"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[UnitFactory] \\units\\u_slips.xml(4): name=\"turntable_machin\" names no animation state machine; "
        "the unit type \"slips\" has none (did you mean turntable_machine?)\n"
        "[UnitFactory] \\units\\u_slips.xml(6): source=\"lidd\" names no object of the unit's model; its "
        "sounds do not play (did you mean lid?)\n"
        "[UnitFactory] \\units\\u_slips.xml(7): source=\"hinge\" names no object of the unit's model; its "
        "cue \"creak\" does not play\n");
}

}  // namespace
}  // namespace kvr
