// The script face of bodies and phantoms: the member tables with their
// signatures, argument conversion and its errors, and a crate dropped by a
// compiled level script.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "script/combined_library.h"
#include "script/language/compiler/compile_support.h"
#include "script/language/script_vm.h"
#include "script/libraries/math_library.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/member_set.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;
using script::test::call;
using script::test::error_text;
using script::test::num;
using script::test::str;
using script::test::vec;

std::string member_names(const script::MemberSet& members) {
    std::string names;
    for (std::size_t i = 0; i < members.size(); ++i) names += members.entry(i).id.text() + " ";
    return names;
}

class PhysicMembers : public test::PhysicsTest {
protected:
    template <class T>
    std::unique_ptr<T> make(const std::string& element) {
        std::unique_ptr<Physic> made = describe(element)->create();
        return std::unique_ptr<T>(static_cast<T*>(made.release()));
    }
    std::unique_ptr<Body> crate(const char* name, const Vector3& position) {
        model(name, position, {9, 9, 9});
        return make<Body>(std::string("<body name='") + name + "' material='default'><s name='" + name +
                          "' collision_type='box' mass='3'/></body>");
    }

    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(PhysicMembers, TablesListPhysicMembersFirstThenTheirOwn) {
    const std::string physic = "name tag set_tag unit position rotation is_body is_phantom ray_mode ";
    EXPECT_EQ(member_names(script::StaticMemberSet<Physic>::members()), physic);
    EXPECT_EQ(
        member_names(script::StaticMemberSet<Body>::members()),
        physic +
            "dynamic keyframed fixed set_dynamic set_keyframed set_fixed activate_tag deactivate_tag enabled "
            "enable_with_no_velocity center_of_mass velocity set_velocity set_position mass set_mass push "
            "push_at replace set_collision_effect set_collision_effect_filter set_collision_script_tag "
            "set_collision_script_filter set_collision_script_quiet_time set_collision_effect_quiet_time "
            "set_enter_water_effect set_enter_water_effect_filter set_enter_water_script_tag "
            "set_enter_water_script_filter set_exit_water_effect set_exit_water_effect_filter "
            "set_exit_water_script_tag set_exit_water_script_filter in_water constrained_bodies landscape "
            "add_ray_type remove_ray_type has_ray_type set_disable_collision_with_unit apply_force "
            "apply_force_at apply_torque apply_lin_impulse apply_lin_impulse_at apply_ang_impulse ");
    EXPECT_EQ(member_names(script::StaticMemberSet<Phantom>::members()),
              physic + "get_overlapping_bodies get_overlapping_phantoms get_overlapping_units enabled ");
}

TEST_F(PhysicMembers, SignaturesNameTheConvertedTypes) {
    std::unique_ptr<Body> b = crate("crate", {0, 0, 0});
    model("zone", {0, 0, 0}, {20, 20, 20});
    std::unique_ptr<Phantom> p =
        make<Phantom>("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>");
    const ScriptValue body = ScriptValue::from_object(b.get());
    const ScriptValue phantom = ScriptValue::from_object(p.get());
    struct Case {
        const ScriptValue* object;
        const char* member;
        const char* type;
    };
    const Case cases[] = {
        {&body, "name", "<Body>.<member():object>"},
        {&body, "set_tag", "<Body>.<member(object)>"},
        {&body, "unit", "<Body>.<member():Unit>"},
        {&body, "position", "<Body>.<member():Vector3>"},
        {&body, "rotation", "<Body>.<member():Rotation>"},
        {&body, "has_ray_type", "<Body>.<member(object):object>"},
        {&body, "set_disable_collision_with_unit", "<Body>.<member(Unit)>"},
        {&body, "set_dynamic", "<Body>.<member()>"},
        {&body, "set_keyframed", "<Body>.<member(...)>"},
        {&body, "enabled", "<Body>.<object property>"},
        {&body, "mass", "<Body>.<member():number>"},
        {&body, "push", "<Body>.<member(number, Vector3)>"},
        {&body, "push_at", "<Body>.<member(number, Vector3, Vector3)>"},
        {&body, "apply_force_at", "<Body>.<member(Vector3, Vector3)>"},
        {&body, "replace", "<Body>.<member(Body)>"},
        {&body, "constrained_bodies", "<Body>.<member():ScriptVector>"},
        {&body, "landscape", "<Body>.<member():object>"},
        {&phantom, "get_overlapping_units", "<Phantom>.<member(...):ScriptVector>"},
        {&phantom, "enabled", "<Phantom>.<object property>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->get_member(idstring(c.member), true).type_name(), c.type) << c.member;
    }
}

TEST_F(PhysicMembers, CallsConvertTheirArgumentsAndWrapTheirResults) {
    std::unique_ptr<Body> b = crate("crate", {10, 20, 30});
    std::unique_ptr<Body> other = crate("other", {100, 0, 0});
    model("zone", {0, 0, 0}, {20, 20, 20});
    std::unique_ptr<Phantom> p =
        make<Phantom>("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>");
    const ScriptValue body = ScriptValue::from_object(b.get());
    const ScriptValue phantom = ScriptValue::from_object(p.get());

    EXPECT_EQ(call(body, "name").to_string(), "crate");
    EXPECT_EQ(call(body, "position").to_vector3(), (Vector3{10, 20, 30}));
    EXPECT_TRUE(call(body, "is_body").to_bool());
    EXPECT_FALSE(call(phantom, "is_body").to_bool());
    EXPECT_TRUE(call(phantom, "is_phantom").to_bool());
    EXPECT_EQ(call(body, "ray_mode").to_string(), "block");
    EXPECT_TRUE(call(body, "unit").is_void());
    EXPECT_TRUE(call(body, "landscape").is_void());
    EXPECT_EQ(script::to_native<script::ScriptVector>(call(body, "constrained_bodies"))->size(), 0);
    call(body, "set_tag", {num(5)});
    EXPECT_EQ(b->tag(), idstring("5"));
    call(body, "add_ray_type", {str("glass")});
    EXPECT_TRUE(call(body, "has_ray_type", {str("glass")}).to_bool());
    call(body, "set_mass", {str("7")});
    EXPECT_FLOAT_EQ(call(body, "mass").to_number(), 7.0f);
    call(body, "set_keyframed", {num(0)});
    EXPECT_TRUE(call(body, "dynamic").to_bool());
    call(body, "set_keyframed");
    EXPECT_TRUE(call(body, "keyframed").to_bool());
    call(body, "set_disable_collision_with_unit", {ScriptValue()});
    EXPECT_EQ(b->collision_exempt_unit(), nullptr);

    // Extra arguments are ignored; missing ones and wrong kinds are errors.
    call(body, "push", {num(1), vec(0, 0, 1), num(9), num(9)});
    const struct {
        const char* member;
        script::ArgumentList arguments;
        const char* error;
    } errors[] = {
        {"push",
         {num(1)},
         "To few arguments to: <Body>.<member(number, Vector3)> (Body.push takes 2 arguments, 1 given)"},
        {"set_velocity", {num(1)}, "Value is not of type <vector3>, it is of type<number> (Body.set_velocity: argument 1, a Vector3)"},
        {"replace", {phantom}, "Value is not of type <Body> it is of type <Phantom> (Body.replace: argument 1, a Body)"},
        {"set_disable_collision_with_unit", {num(2)}, "Value is not of type <Unit> it is of type <number> (in Body.set_disable_collision_with_unit)"},
        {"set_disable_collision_with_unit",
         {},
         "To few arguments to: <Body>.<member(Unit)> (Body.set_disable_collision_with_unit takes 1 argument, "
         "0 given)"},
    };
    for (const auto& e : errors) {
        EXPECT_EQ(error_text([&] { call(body, e.member, e.arguments); }), e.error) << e.member;
    }
    EXPECT_EQ(error_text([&] { call(phantom, "mass"); }), "cant find member: mass in type <Phantom>");
    call(body, "replace", {ScriptValue()});  // nothing to take the place of

    // enabled puts the object into the world and takes it out.
    ScriptValue enabled = body.get_member(idstring("enabled"), true);
    EXPECT_FALSE(enabled.get_value().to_bool());
    enabled.assign(ScriptValue::from_bool(true));
    EXPECT_EQ(b->world(), &world);
    EXPECT_TRUE(enabled.get_value().to_bool());
    enabled.assign(num(0));
    EXPECT_FALSE(b->in_world());
    ScriptValue phantom_enabled = phantom.get_member(idstring("enabled"), true);
    EXPECT_TRUE(phantom_enabled.get_value().to_bool());
    phantom_enabled.assign(ScriptValue::from_bool(false));
    EXPECT_FALSE(p->in_world());

    // The body takes the other's place in the world.
    other->set_in_world(true, false);
    call(body, "replace", {ScriptValue::from_object(other.get())});
    EXPECT_TRUE(b->in_world());
    EXPECT_FALSE(other->in_world());

    // Gone: calls fail and the property reads as void.
    const ScriptValue set_mass = body.get_member(idstring("set_mass"), true);
    b.reset();
    EXPECT_TRUE(enabled.get_value().is_void());
    EXPECT_EQ(error_text([&] { enabled.assign(ScriptValue::from_bool(true)); }), "Object already destroyed");
    script::ArgumentList arguments{num(1)};
    EXPECT_EQ(error_text([&] { set_mass.call(arguments); }), "Object already destroyed");
}

TEST_F(PhysicMembers, UnitsAndOverlapsComeThroughTheHandlers) {
    const PhysicsHandlers saved = physics_handlers();
    static char squad[2];
    const Unit* const unit = reinterpret_cast<const Unit*>(&squad[0]);
    physics_handlers().unit_value = [](const Unit* u) { return str(u == nullptr ? "none" : "squad"); };
    physics_handlers().to_unit = [unit](const ScriptValue& v) {
        return v.to_string() == "squad" ? unit : nullptr;
    };

    std::unique_ptr<Body> b = crate("crate", {0, 0, 0});
    b->set_in_world(true, false);
    model("zone", {0, 0, 0}, {20, 20, 20});
    std::unique_ptr<Phantom> p =
        make<Phantom>("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>");
    const ScriptValue body = ScriptValue::from_object(b.get());
    call(body, "set_disable_collision_with_unit", {str("squad")});
    EXPECT_EQ(b->collision_exempt_unit(), unit);
    b->set_unit(unit);
    EXPECT_EQ(call(body, "unit").to_string(), "squad");

    const ScriptValue phantom = ScriptValue::from_object(p.get());
    ScriptValue found = call(phantom, "get_overlapping_bodies");
    ASSERT_EQ(script::to_native<script::ScriptVector>(found)->size(), 0) << "no unit slot without units";
    set_unit_slot_lookup([](const Unit*) { return 4; });
    found = call(phantom, "get_overlapping_bodies", {num(4)});
    const script::ScriptVector* bodies = script::to_native<script::ScriptVector>(found);
    ASSERT_EQ(bodies->size(), 1);
    EXPECT_EQ(script::to_native<Body>(bodies->get(0)), b.get());
    EXPECT_EQ(script::to_native<script::ScriptVector>(call(phantom, "get_overlapping_units", {num(4)}))
                  ->get(0)
                  .to_string(),
              "squad");
    EXPECT_EQ(
        script::to_native<script::ScriptVector>(call(phantom, "get_overlapping_bodies", {num(5)}))->size(),
        0);
    set_unit_slot_lookup(nullptr);
    b->set_unit(nullptr);
    physics_handlers() = saved;
}

// A level script drops a crate: makes it dynamic, puts it into the world
// above the ground and throws it sideways; the world's steps do the rest.
TEST_F(PhysicMembers, ALevelScriptDropsACrateOntoTheGround) {
    const char* const source =
        "import Math;\n"
        "drop(crate) {\n"
        "  crate.set_dynamic();\n"
        "  crate.enabled := true;\n"
        "  crate.set_position(Math.Vector3(0, 0, 300));\n"
        "  crate.set_velocity(Math.Vector3(60, 0, 0));\n"
        "  return crate.dynamic();\n"
        "}\n"
        "where(crate) { return crate.position(); }\n"
        "falling(crate) { return crate.velocity().z < -1; }\n";
    script::test::Compilation compilation(source);
    ASSERT_TRUE(compilation.generated) << compilation.errors();
    script::MathLibrary math;
    script::CombinedLibrary global;
    global.add_library("Math", &math);
    script::CodeBytes code = compilation.generator.code();
    script::ScriptVM machine(&global);
    machine.start(code.data(), static_cast<std::uint32_t>(code.size()));

    model("ground", {0, 0, 0}, {500, 500, 9});
    std::unique_ptr<Body> ground =
        make<Body>("<body name='ground' fixed='true'><s name='ground' collision_type='box'/></body>");
    ground->set_in_world(true, false);
    std::unique_ptr<Body> b = crate("crate", {0, 0, 0});
    const ScriptValue value = ScriptValue::from_object(b.get());
    EXPECT_TRUE(machine.call_function(idstring("drop"), {value}).to_bool());
    EXPECT_TRUE(b->in_world());

    const float frame = 1.0f / 30.0f;
    for (int i = 0; i < 15; ++i) world.step(frame + 1e-4f);
    EXPECT_TRUE(machine.call_function(idstring("falling"), {value}).to_bool());
    const Vector3 half_way = machine.call_function(idstring("where"), {value}).to_vector3();
    EXPECT_NEAR(half_way.z, 300.0f - 0.5f * 982.0f * 0.25f, 15.0f);
    EXPECT_NEAR(half_way.x, 30.0f, 3.0f);
    for (int i = 0; i < 60; ++i) world.step(frame + 1e-4f);
    EXPECT_FALSE(machine.call_function(idstring("falling"), {value}).to_bool());
    // Ground top at 9 + 1, the crate's half height 9 + 1.
    EXPECT_NEAR(machine.call_function(idstring("where"), {value}).to_vector3().z, 20.0f, 1.5f);
}

}  // namespace
}  // namespace kvr
