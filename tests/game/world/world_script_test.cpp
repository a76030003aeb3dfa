// The library "World" as scripts call it.
#include "game/world/world_script.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "effects/surfaces/effect_surface.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/world.h"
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
#include "scene/model/scene_model_test_support.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/compiler/run_support.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/member_factory.h"
#include "script/member_set.h"
#include "script/registry.h"
#include "script/script_error.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"
#include "xml/xml_node.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

ScriptValue num(float x) { return ScriptValue::from_number(x); }
ScriptValue str(const char* text) { return ScriptValue::from_string(text); }
ScriptValue vec(float x, float y, float z) { return ScriptValue::from_vector3({x, y, z}); }

struct WorldScript : ::testing::Test, test::StartedUp<StartUpLibrary::game_world> {
    WorldScript() { world_in_view_options() = {}; }
    ~WorldScript() override {
        world_script_hooks() = {};
        world_in_view_options() = {};
    }

    ScriptValue call(const char* member, ArgumentList arguments = {}) {
        return self.get_member(idstring(member), true).call(arguments);
    }
    std::string error_of(const char* member, ArgumentList arguments) {
        try {
            call(member, std::move(arguments));
        } catch (const script::TSError& error) {
            return error.what();
        }
        return "no error";
    }

    struct KitStarted {
        KitStarted() { init_havok_base_system(); }
        ~KitStarted() { shutdown_havok_base_system(); }
    } kit;
    BodyTemplateDatabase templates;
    World world{""};
    ScriptValue self = world.make_value();
};

TEST_F(WorldScript, MembersFollowTheScenesWithTheirSignatures) {
    script::MemberSet& table = script::StaticMemberSet<World>::members();
    // The scene's members stay.
    EXPECT_NE(table.factory(idstring("load")), nullptr);
    EXPECT_NE(table.factory(idstring("get_object")), nullptr);
    struct Row {
        const char* member;
        const char* signature;
    };
    const Row rows[] = {
        {"project_decal", "<member(...):object>"},
        {"pick_decal_effect", "<member(...):object>"},
        {"script_data", "<member():XMLNode>"},
        {"release_constraint", "<member(object)>"},
        {"configure_constraint", "<member(object, object, Variant)>"},
        {"has_constraint", "<member(object):object>"},
        {"play_effect_simple", "<member(object, Vector3):number>"},
        {"play_effect", "<member(...):number>"},
        {"stop_effect", "<member(number)>"},
        {"stop_physic_effect", "<member(Variant)>"},
        {"preload_unit", "<member(object, object)>"},
        {"spawn_unit", "<member(object, Vector3, Rotation, object):Unit>"},
        {"delete_unit", "<member(Unit)>"},
        {"delete_all_units", "<member()>"},
        {"unit_manager", "<member():UnitManager>"},
        {"find_units_in_sphere", "<member(...):ScriptVector>"},
        {"find_phantoms", "<member(...):ScriptVector>"},
        {"body", "<member(object):Body>"},
        {"raycast", "<member(...):StatsBlock>"},
        {"ballistic_raycast", "<member(...):StatsBlock>"},
        {"enable_body_group", "<member(object, object)>"},
        {"make_slot_mask", "<member(...):object>"},
        {"set_in_view_options", "<member(number, number, number)>"},
        {"in_view", "<member(Vector3):object>"},
        {"occluded", "<member(Vector3, number):object>"},
        {"havok_delta_time", "<member():number>"},
    };
    for (const Row& row : rows) {
        auto* factory = dynamic_cast<script::TMFactoryBase*>(table.factory(idstring(row.member)));
        ASSERT_NE(factory, nullptr) << row.member;
        EXPECT_EQ(factory->signature(), row.signature) << row.member;
    }
    EXPECT_EQ(error_of("spawn_unit", {str("crate")}),
              "To few arguments to: <World>.<member(object, Vector3, Rotation, object):Unit> "
              "(World.spawn_unit takes 3 or 4 "
              "arguments, 1 given)");
}

TEST_F(WorldScript, SlotMasksAndInViewOptions) {
    EXPECT_EQ(call("make_slot_mask", {num(3), num(40)}).to_string(), "[3 40]");
    EXPECT_EQ(script::to_slot_mask(call("make_slot_mask", {})), SlotMask::all());
    // Two values: the far limit goes back to 15000.
    call("set_in_view_options", {num(100), num(50), num(900)});
    EXPECT_EQ(world_in_view_options().far_limit, 900.0f);
    call("set_in_view_options", {num(200), num(10)});
    EXPECT_EQ(world_in_view_options().near_radius, 200.0f);
    EXPECT_EQ(world_in_view_options().margin, 10.0f);
    EXPECT_EQ(world_in_view_options().far_limit, 15000.0f);
    EXPECT_TRUE(call("in_view", {vec(0, 0, 14000)}).to_bool());
    EXPECT_FALSE(call("in_view", {vec(0, 0, 16000)}).to_bool());
    // No occluders yet.
    EXPECT_FALSE(call("occluded", {vec(0, 0, 0), num(1)}).to_bool());
}

TEST_F(WorldScript, GravityScriptDataBodiesAndPhysicsTime) {
    EXPECT_EQ(self.get_member(idstring("gravity"), true).get_value().to_vector3(), (Vector3{0, 0, -982}));
    self.get_member(idstring("gravity"), true).assign(vec(0, 0, -500));
    EXPECT_EQ(world.gravity(), (Vector3{0, 0, -500}));
    EXPECT_EQ(script::to_native<XMLNode>(call("script_data")), &world.script_data());
    // No level yet: no world body.
    EXPECT_TRUE(call("body", {str("@world")}).is_void());
    world.create_physics_world();
    EXPECT_EQ(script::to_native<Body>(call("body", {str("@world")})), world.world_body());
    EXPECT_TRUE(call("body", {str("nothing")}).is_void());
    EXPECT_EQ(call("havok_delta_time").to_number(), 0.0f);
    // Constraints and surfaces have nothing registered.
    EXPECT_FALSE(call("has_constraint", {str("door")}).to_bool());
    EXPECT_FALSE(call("is_constraint_enabled", {str("door")}).to_bool());
    call("enable_constraint", {str("door")});
    EXPECT_TRUE(call("effect_surface", {str("lava")}).is_void());
    EXPECT_TRUE(call("water_surface", {str("sea")}).is_void());
    call("enable_body_group", {str("no_group"), ScriptValue::from_bool(false)});

    // With a physics world, the gravity reaches it at once (in kit metres);
    // one that is not finite is refused and changes nothing (the next
    // level's world could not be made with it).
    self.get_member(idstring("gravity"), true).assign(vec(0, 100, -300));
    const rigid_body::Vector4 kit_gravity = world.physics_world()->kit_world()->gravity();
    EXPECT_FLOAT_EQ(kit_gravity.y, 1.0f);
    EXPECT_FLOAT_EQ(kit_gravity.z, -3.0f);
    EXPECT_THROW(
        self.get_member(idstring("gravity"), true).assign(vec(0, 0, std::numeric_limits<float>::quiet_NaN())),
        script::TSError);
    world.set_gravity(Vector3{0, 0, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(world.gravity(), (Vector3{0, 100, -300}));
    EXPECT_FLOAT_EQ(world.physics_world()->kit_world()->gravity().z, -3.0f);
    world.unload();
    world.create_physics_world();
    ASSERT_NE(world.physics_world()->kit_world(), nullptr);
    EXPECT_FLOAT_EQ(world.physics_world()->kit_world()->gravity().z, -3.0f);
}

TEST_F(WorldScript, EffectArgumentsReachTheEffects) {
    std::vector<EffectRequest> started;
    world_script_hooks().play_effect = [&started](const EffectRequest& request) {
        started.push_back(request);
        return static_cast<std::int32_t>(started.size());
    };
    EXPECT_EQ(call("play_effect", {str("smoke")}).to_number(), -1.0f);
    EXPECT_EQ(call("play_effect", {str("smoke"), vec(1, 2, 3)}).to_number(), 1.0f);
    EXPECT_EQ(started[0].name, idstring("smoke"));
    EXPECT_EQ(started[0].parameters.position, (Vector3{1, 2, 3}));
    EXPECT_EQ(started[0].parameters.normal, (Vector3{0, 0, 1}));
    // A third vector is the direction, normalised; a tiny one is zero; a
    // fourth is the second vector.
    call("play_effect", {str("smoke"), vec(0, 0, 0), vec(0, 10, 0), vec(4, 5, 6)});
    EXPECT_EQ(started[1].parameters.normal, (Vector3{0, 1, 0}));
    EXPECT_EQ(started[1].parameters.velocity, (Vector3{4, 5, 6}));
    call("play_effect", {str("smoke"), vec(0, 0, 0), vec(0, 0.00005f, 0)});
    EXPECT_EQ(started[2].parameters.normal, (Vector3{}));
    // Void ends the reading: the rest are the effect's extra values.
    call("play_effect", {str("smoke"), vec(0, 0, 0), ScriptValue(), vec(0, 10, 0), num(7)});
    EXPECT_EQ(started[3].parameters.normal, (Vector3{0, 0, 1}));
    ASSERT_EQ(started[3].extras.size(), 2u);
    EXPECT_EQ(started[3].extras[1].to_number(), 7.0f);
    // Viewport forms: fewer than three values answer 0.
    EXPECT_EQ(call("play_effect_viewport", {ScriptValue(), str("smoke")}).to_number(), 0.0f);
    call("play_effect_exclude_viewport", {ScriptValue(), str("fire"), vec(1, 1, 1)});
    EXPECT_EQ(started[4].name, idstring("fire"));
    EXPECT_EQ(started[4].viewport_mode, 2);
    EXPECT_TRUE(started[4].viewport.is_void());

    world_script_hooks() = {};
    EXPECT_EQ(call("play_effect_simple", {str("smoke"), vec(0, 0, 0)}).to_number(), -1.0f);
}

// The application's viewport as the world meets it: a class registered
// above the world under the script name "ApplicationViewPort".
class StandInViewport : public Class<StandInViewport> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0201;
    static constexpr std::string_view script_name = "ApplicationViewPort";
    static void register_members(script::MemberSet& /*set*/) {}
};

TEST_F(WorldScript, ViewportEffectsKeepOnlyTheApplicationsViewports) {
    std::vector<EffectRequest> started;
    world_script_hooks().play_effect = [&started](const EffectRequest& request) {
        started.push_back(request);
        return 1;
    };
    StandInViewport viewport;
    const ArgumentList in_viewport{viewport.make_value(), str("smoke"), vec(1, 1, 1)};
    // Until a library registers the class, no value is a viewport.
    call("play_effect_viewport", in_viewport);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].viewport.is_void());
    // The process registry only grows: the stand-in stays for this binary.
    Registry::instance().add_class<StandInViewport>();
    call("play_effect_viewport", in_viewport);
    call("play_effect_viewport", {self, str("smoke"), vec(1, 1, 1)});
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(script::to_native<StandInViewport>(started[1].viewport), &viewport);
    EXPECT_EQ(started[1].viewport_mode, 1);
    EXPECT_TRUE(started[2].viewport.is_void()) << "the world is no viewport";
}

TEST_F(WorldScript, PhysicsEffectsByIdOrName) {
    std::vector<std::string> heard;
    WorldScriptHooks& hooks = world_script_hooks();
    hooks.stop_physic_effect = [&heard](const ScriptValue& key) {
        heard.push_back("stop " + key.to_string());
    };
    hooks.is_playing_physic_effect = [](const ScriptValue& key) { return key.to_string() == "quake"; };
    hooks.set_physic_effect_parameter = [&heard](const ScriptValue& key, std::int32_t parameter,
                                                 const ScriptValue& value) {
        heard.push_back(key.to_string() + " " + std::to_string(parameter) + " " + value.to_string());
    };
    call("stop_physic_effect", {num(4.7f)});
    call("stop_physic_effect", {str("quake")});
    call("stop_physic_effect", {ScriptValue::from_bool(true)});
    EXPECT_TRUE(call("is_playing_physic_effect", {str("quake")}).to_bool());
    EXPECT_FALSE(call("is_playing_physic_effect", {ScriptValue::from_bool(true)}).to_bool());
    call("set_physic_effect_parameter", {num(3), num(1), num(0.5f)});
    call("set_physic_effect_parameter", {str("quake"), num(2), str("x")});
    call("set_physic_effect_parameter", {str("quake"), num(2)});
    // Numbers past the int range saturate.
    call("set_physic_effect_parameter", {num(3), num(1e10f), num(1)});
    call("set_physic_effect_parameter", {num(-1e10f), num(-1e10f), num(1)});
    EXPECT_EQ(heard, (std::vector<std::string>{"stop 4", "stop quake", "3 0 0.5", "quake 1 x", "3 2147483647 1",
                                               "-2147483648 -2147483648 1"}));
}

TEST_F(WorldScript, DecalsGetATangentAcrossTheirDirection) {
    std::vector<DecalRequest> projected;
    world_script_hooks().project_decal = [&projected](const DecalRequest& request) {
        projected.push_back(request);
        return request.name;
    };
    // An up vector across the direction is kept, made perpendicular.
    EXPECT_EQ(
        call("project_decal", {str("scorch"), vec(0, 0, 0), vec(0, 0, -1), vec(0, 3, 1), num(4)}).to_string(),
        "scorch");
    EXPECT_EQ(projected[0].tangent, (Vector3{0, 1, 0}));
    EXPECT_EQ(projected[0].slots.to_string(), "[4]");
    // Parallel or no up vector: a random spin about the normalised
    // direction, always across it.
    for (int i = 0; i < 2; ++i)
        call("project_decal", {str("scorch"), vec(0, 0, 0), vec(0, 0, -1), vec(0, 0, 5)});
    for (int i = 0; i < 2; ++i) call("project_decal", {str("scorch"), vec(0, 0, 0), vec(0, 0, -2)});
    for (std::size_t i = 1; i < projected.size(); ++i) {
        EXPECT_EQ(projected[i].direction, (Vector3{0, 0, -1}));
        EXPECT_NEAR(projected[i].tangent.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(Vector3::dot(projected[i].tangent, projected[i].direction), 0.0f, 1e-5f);
        EXPECT_EQ(projected[i].slots, SlotMask::all());
    }
    Vector3 direction{0, 0, 1};
    const Vector3 quarter = decal_tangent(direction, {}, 8192);
    EXPECT_NEAR(Vector3::dot(quarter, decal_tangent(direction, {}, 0)), 0.0f, 1e-4f);

    EXPECT_EQ(call("pick_decal_effect", {str("scorch"), vec(0, 0, 0)}).to_string(), "");
    EXPECT_EQ(error_of("pick_decal_effect", {num(1), vec(0, 0, 0), vec(0, 0, -1)}),
              "Unexpected type in variant call. A text is wanted, not a number (in World.pick_decal_effect)");
}

TEST_F(WorldScript, RayCastListsThatCannotBeReadMissAndWrongValuesRaise) {
    world.create_physics_world();
    EXPECT_TRUE(call("raycast", {vec(0, 0, 100), vec(0, 0, -100)}).is_void());
    EXPECT_TRUE(
        call("raycast", {str("ray"), vec(0, 0, 100), vec(0, 0, -100), str("no_such_key"), num(1)}).is_void());
    EXPECT_TRUE(call("ballistic_raycast", {vec(0, 0, 100), vec(0, 0, -100), num(10)}).is_void());
    EXPECT_EQ(error_of("raycast", {str("ray"), num(1), vec(0, 0, 0)}), "Unexpected type in variant call. A vector is wanted, not a number (in World.raycast)");
}

// The crate model of tests/data/game/units/spawn: a box of 40 around the
// root.
std::string crate_model() {
    test::ModelFile file;
    file.node("root");
    file.model("box", {-20, -20, -20}, {20, 20, 20});
    file.node("lid")->set_local_position({0, 0, 25});
    return file.bytes();
}

// A World with a unit manager over the unit types of
// tests/data/game/units/spawn ("crate": slot 5, radius 30, a box body;
// "pallet": slot 0, no radius), as a level script sees it.
struct WorldUnits : ::testing::Test, test::StartedUp<StartUpLibrary::game_world> {
    WorldUnits() {
        files.data.write("units/crate/crate.mdl", crate_model());
        system.set_device(&device);
        test::register_test_extensions(database);
        database.load("\\units");
        world.make_unit_manager(database, {});
        world.create_physics_world();
        Registry::instance().offer_libraries(libraries);
        libraries.offer("World", world);
        libraries.register_all(global);
    }
    ~WorldUnits() override { world.unload(); }

    test::XMLFiles files;
    std::int32_t fixture = files.files.mount_disk("/", std::string(TORVAN_TEST_DATA) + "/game/units/spawn/");
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    struct KitStarted {
        KitStarted() { init_havok_base_system(); }
        ~KitStarted() { shutdown_havok_base_system(); }
    } kit;
    BodyTemplateDatabase body_templates;
    StatsBlockDatabase templates{"\\sb_templates"};
    UnitDatabase database{&templates};
    World world{""};
    script::GlobalLibraries libraries;
    script::CombinedLibrary global;
};

TEST_F(WorldUnits, ALevelScriptSpawnsFindsAndDeletesUnits) {
    const char* const source =
        "import World, Math;\n"
        "object a, b, c;\n"
        "names(units) {\n"
        "  object text := \"\";\n"
        "  for (u in units) { text := text + \" \" + u.name(); }\n"
        "  return text;\n"
        "}\n"
        "spawn() {\n"
        "  object still := Math.RotationYPR(0, 0, 0);\n"
        "  a := World.spawn_unit(\"crate\", Math.Vector3(0, 0, 0), still);\n"
        "  b := World.spawn_unit(\"crate\", Math.Vector3(300, 0, 0), still, 7);\n"
        "  c := World.spawn_unit(\"pallet\", Math.Vector3(60, 0, 0), still);\n"
        "  return \"\" + World.unit_manager().slot_size() + \" nothing:\" + World.spawn_unit(\"nothing\",\n"
        "      Math.Vector3(0, 0, 0), still);\n"
        "}\n"
        "find() {\n"
        "  return \"quick\" + names(World.find_units_in_sphere(Math.Vector3(0, 0, 0), 100))\n"
        "      + \" | slot 5\" + names(World.find_units_in_sphere(Math.Vector3(0, 0, 0), 100, 5))\n"
        "      + \" | not a\" + names(World.find_units_quick(a, \"sphere\", Math.Vector3(0, 0, 0), 100))\n"
        "      + \" | by body\" + names(World.find_units_with_body_in_sphere(Math.Vector3(250, 0, 0), 30))\n"
        "      + \" | all\" + names(World.find_units_quick(\"all\", World.make_slot_mask(5)));\n"
        "}\n"
        "remove() {\n"
        "  World.delete_unit(a);\n"
        "  object left := names(World.find_units_in_sphere(Math.Vector3(0, 0, 0), 1000));\n"
        "  World.delete_all_units();\n"
        "  return left + \" then \" + World.unit_manager().slot_size();\n"
        "}\n";
    script::test::CompiledProgram program(source, &global);
    ASSERT_EQ(program.errors(), "");
    EXPECT_EQ(program.run("spawn"), "\"3 nothing:\"");
    EXPECT_EQ(program.run("find"),
              "\"quick crate pallet | slot 5 crate | not a pallet | by body crate | all crate crate\"");
    EXPECT_EQ(program.run("remove"), "\" pallet crate then 0\"");
}

// A unit's own queries leave the unit out; its slot test reads the slot
// values as the slot masks do.
TEST_F(WorldUnits, AUnitsQueriesFromALevelScriptAnswerOtherUnits) {
    const char* const source =
        "import World, Math;\n"
        "names(units) {\n"
        "  object text := \"\";\n"
        "  for (u in units) { text := text + \" \" + u.name(); }\n"
        "  return text;\n"
        "}\n"
        "run() {\n"
        "  object still := Math.RotationYPR(0, 0, 0);\n"
        "  object origin := Math.Vector3(0, 0, 0);\n"
        "  object a := World.spawn_unit(\"crate\", origin, still);\n"
        "  World.spawn_unit(\"crate\", Math.Vector3(300, 0, 0), still);\n"
        "  World.spawn_unit(\"pallet\", Math.Vector3(60, 0, 0), still);\n"
        "  return \"units\" + names(a.find_units(\"sphere\", origin, 1000))\n"
        "      + \" | quick\" + names(a.find_units_quick(\"sphere\", origin, 100))\n"
        "      + \" | slot 5\" + names(a.find_units(\"all\", 5))\n"
        "      + \" | bodies \" + a.find_bodies(\"sphere\", origin, 1000).size()\n"
        "      + \" | own \" + a.find_bodies_in_sphere(origin, 50).size()\n"
        "      + \" \" + a.find_bodies_in_sphere(Math.Vector3(300, 0, 0), 50).size()\n"
        "      + \" | in slot \" + a.in_slot(5) + \" \" + a.in_slot(0, 7) + \" \" + a.in_slot()\n"
        "      + \" \" + a.in_slot(World.make_slot_mask(1, 5));\n"
        "}\n";
    script::test::CompiledProgram program(source, &global);
    ASSERT_EQ(program.errors(), "");
    // The other crate lies beyond the quick query's 100 + its radius 30;
    // the second sphere holds only the other crate's body.
    EXPECT_EQ(
        program.run("run"),
        "\"units pallet crate | quick pallet | slot 5 crate | bodies 2 | own 1 0 | in slot true false true "
        "true\"");
}

// A unit's casts never strike its own bodies, whatever its list names.
TEST_F(WorldUnits, AUnitsRayCastIgnoresTheUnitItself) {
    UnitManager& units = *world.unit_manager();
    Unit* caster = units.spawn_unit(idstring("crate"), {0, 0, 0}, GQuat{}, {});
    Unit* target = units.spawn_unit(idstring("crate"), {300, 0, 0}, GQuat{}, {});
    ASSERT_TRUE(caster && target);
    const auto unit_hit = [](const ScriptValue& self, const char* member, ArgumentList arguments) {
        const ScriptValue hit = self.get_member(idstring(member), true).call(arguments);
        auto* table = script::to_native<StatsBlock>(hit);
        return table != nullptr ? script::to_native<Unit>(table->get_value(1)) : nullptr;
    };
    const ScriptValue from_caster = ScriptValue::from_object(caster);
    const ArgumentList across{vec(-200, 0, 0), vec(500, 0, 0), ScriptValue()};
    EXPECT_EQ(unit_hit(world.make_value(), "raycast", across), caster);
    EXPECT_EQ(unit_hit(from_caster, "raycast", across), target);
    // The list's own ignored unit gives way to the caster.
    EXPECT_EQ(unit_hit(from_caster, "raycast",
                       {str("ray"), vec(-200, 0, 0), vec(500, 0, 0), str("ignore_unit"),
                        ScriptValue::from_object(target)}),
              target);
    // A ray through the caster alone misses; too short a list misses too.
    EXPECT_EQ(unit_hit(from_caster, "raycast", {vec(-200, 0, 0), vec(100, 0, 0), ScriptValue()}), nullptr);
    EXPECT_EQ(unit_hit(from_caster, "raycast", {vec(-200, 0, 0), vec(500, 0, 0)}), nullptr);
    // A throw straight along the ground (no gravity, no wind, no drag).
    EXPECT_EQ(unit_hit(from_caster, "ballistic_raycast",
                       {vec(-200, 0, 0), vec(100, 0, 0), num(700), vec(0, 0, 0), vec(0, 0, 0), num(0),
                        ScriptValue()}),
              target);
}

// The "unit" shape is the unit's model's box where its root stands,
// whatever the unit type's radius.
TEST_F(WorldUnits, TheUnitShapeIsTheBoxOfTheUnitsModel) {
    UnitManager& units = *world.unit_manager();
    Unit* pallet = units.spawn_unit(idstring("pallet"), {15, 0, 0}, GQuat{}, {});
    Unit* crate = units.spawn_unit(idstring("crate"), {0, 0, 0}, GQuat{}, {});
    Unit* far = units.spawn_unit(idstring("crate"), {300, 0, 0}, GQuat{}, {});
    ASSERT_TRUE(pallet && crate && far);
    const auto found = [this](const char* member, Unit* unit) {
        ArgumentList arguments{str("unit"), ScriptValue::from_object(unit)};
        const ScriptValue result = world.make_value().get_member(idstring(member), true).call(arguments);
        auto* vector = script::to_native<script::ScriptVector>(result);
        return vector != nullptr ? vector->size() : -1;
    };
    // The pallet's box (40 wide) holds its own body and the crate's, 15
    // away; a pallet has no radius, which the shape does not read.
    EXPECT_EQ(found("find_bodies", pallet), 2);
    EXPECT_EQ(found("find_units", pallet), 2);
    EXPECT_EQ(found("find_bodies", far), 1);
}

// Deletions asked for while every unit is being deleted (a destruction
// callback, say) are refused, also after a nested "delete_all_units".
TEST_F(WorldUnits, DeletionsDuringDeleteAllUnitsAreIgnored) {
    UnitManager& units = *world.unit_manager();
    Unit* first = units.spawn_unit(idstring("pallet"), {}, GQuat{}, {});
    Unit* second = units.spawn_unit(idstring("pallet"), {100, 0, 0}, GQuat{}, {});
    ASSERT_TRUE(first && second);
    const ScriptValue self = world.make_value();
    struct Deleter final : UnitWatcher {
        void unit_destroyed(Unit&) override {
            ArgumentList none;
            self.get_member(idstring("delete_all_units"), true).call(none);
            ArgumentList arguments{other};
            self.get_member(idstring("delete_unit"), true).call(arguments);
            ++heard;
        }
        ScriptValue self;
        ScriptValue other;
        int heard = 0;
    } deleter;
    deleter.self = self;
    deleter.other = ScriptValue::from_object(second);
    first->add_watcher(&deleter);
    ArgumentList none;
    self.get_member(idstring("delete_all_units"), true).call(none);
    EXPECT_EQ(deleter.heard, 1);
    EXPECT_TRUE(units.units().empty());
}

// tests/data/game/units/manager's "sparkler": its box model carries one
// effect surface.
struct WorldUnitObjects : ::testing::Test, test::StartedUp<StartUpLibrary::game_world> {
    WorldUnitObjects() {
        files.data.write("units/box/box.mdl", test::box_model_file());
        system.set_device(&device);
        test::register_test_extensions(database);
        database.load("\\units");
        world.make_unit_manager(database, {});
    }
    ~WorldUnitObjects() override { world.unload(); }

    test::XMLFiles files;
    std::int32_t fixture =
        files.files.mount_disk("/", std::string(TORVAN_TEST_DATA) + "/game/units/manager/");
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    struct KitStarted {
        KitStarted() { init_havok_base_system(); }
        ~KitStarted() { shutdown_havok_base_system(); }
    } kit;
    BodyTemplateDatabase body_templates;
    UnitDatabase database;
    World world{""};
};

TEST_F(WorldUnitObjects, ObjectsByTypeListTheScenesEffectSurfacesToo) {
    Unit* unit = world.unit_manager()->spawn_unit(idstring("sparkler"), {}, GQuat{}, {});
    ASSERT_NE(unit, nullptr);
    const ScriptValue self = ScriptValue::from_object(unit);
    const auto count_of = [&](const char* type, ScriptValue* first = nullptr) {
        ArgumentList arguments{str(type)};
        const ScriptValue list = self.get_member(idstring("get_objects_by_type"), true).call(arguments);
        const auto* vector = script::native_or_null<script::ScriptVector>(list);
        if (vector == nullptr) return -1;
        if (first != nullptr && vector->size() > 0) *first = vector->get(0);
        return vector->size();
    };
    ScriptValue surface;
    EXPECT_EQ(count_of("effect_surface", &surface), 1);
    EXPECT_EQ(script::to_native<EffectSurface>(surface),
              kind_cast<EffectSurface>(unit->scene_model()->effect_surfaces().at(0)));
    // The other kinds stay the unit's own.
    EXPECT_EQ(count_of("model"), 1);
    EXPECT_EQ(count_of("sofa"), 0);
}

}  // namespace
}  // namespace kvr
