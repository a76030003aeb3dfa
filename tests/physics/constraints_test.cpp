// Constraints: reading `constraints` elements, resolving records, the
// manager's table with its free list, and the script-made hinge.
#include "physics/constraints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_constraints.h"
#include "scene/object_3d.h"
#include "script/script_error.h"
#include "script/variant.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using rigid_body::ConstraintKind;
using script::idstring;
using script::ScriptValue;

void expect_near(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class Constraints : public test::PhysicsTest {
protected:
    Constraints() {
        origin.update_world_transform();
        world_body.set_name(idstring("@world"));
        world_body.set_world(&world);
    }
    ~Constraints() override {
        manager.release_all();
        for (auto& body : bodies) body->set_in_world(false, false);
        world_body.set_world(nullptr);
    }

    Body& body(const char* name, const Vector3& position) {
        model(name, position, {10, 10, 10});
        std::unique_ptr<Physic> made =
            describe(std::string("<body name='") + name + "' material='none'><s name='" + name +
                     "' collision_type='box' mass='5'/></body>")
                ->create();
        bodies.emplace_back(static_cast<Body*>(made.release()));
        return *bodies.back();
    }
    Body* by_name(idstring name) {
        for (auto& b : bodies) {
            if (b->name() == name) return b.get();
        }
        return nullptr;
    }
    const ConstraintInfo& read_one(const std::string& xml) {
        init.reset(ConstraintsInit::create(element(xml), objects));
        EXPECT_FALSE(init->records().empty());
        return init->records().front();
    }
    std::vector<ConstraintsInit::NamedIndex> instantiate(const std::string& xml) {
        init.reset(ConstraintsInit::create(element(xml), objects));
        std::vector<ConstraintsInit::NamedIndex> out;
        init->instantiate([this](idstring name) { return by_name(name); }, Matrix4::identity(), out);
        return out;
    }
    std::int32_t hinge(Body& a, Body& b, bool enabled = true) {
        ResolvedConstraintInfo info;
        info.kind = idstring("hinge");
        info.body_a = &a;
        info.body_b = &b;
        return manager.add_constraint(info, enabled);
    }

    PhysicsWorld world{PhysicsWorldSettings{}};
    Object3D origin;
    Body world_body{world.kit_world()->fixed_body(), &origin};
    ConstraintManager manager{world, &world_body};
    std::vector<std::unique_ptr<Body>> bodies;
    std::unique_ptr<ConstraintsInit> init;
};

TEST_F(Constraints, VectorAttributesReadTheirKindWord) {
    Object3D& marker = model("marker", {30, 40, 50}, {1, 1, 1});
    Matrix4 turned = GQuat::from_axis_angle({0, 0, 1}, 1.5707963f).to_matrix();
    turned.m[3][0] = 30;
    turned.m[3][1] = 40;
    turned.m[3][2] = 50;
    marker.set_local_transform(turned);
    marker.update_world_transform();
    struct Case {
        std::string text;
        Vector3 pivot;
    };
    const Case cases[] = {
        {"1 2 3", {0, 0, 0}},                         // no kind word
        {"vector: 1 2 3", {1, 2, 3}},                 // three numbers
        {" vector :4 5", {4, 5, 0}},                  // blanks around the word; two numbers
        {"position:marker", {30, 40, 50}},            // an object's place
        {"xaxis:marker", {0, 1, 0}},                  // its turned x axis
        {"zaxis:nobody", {0, 0, 0}},                  // an unknown object
        {"matrix:marker", {0, 0, 0}},                 // an unknown word
        {":1 2 3", {0, 0, 0}},                        // no word at all
        {std::string(300, 'v') + ":1 2 3", {0, 0, 0}},  // a word too long
        {"vector: 1 2 3cm", {0, 0, 0}},               // not wholly numbers: said, nothing taken
        {"vector: 1 nan 3", {0, 0, 0}},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const ConstraintInfo& info = read_one(std::string("<constraints><hinge pivot='") + c.text + "'/></constraints>");
        expect_near(info.pivot, c.pivot, c.text.c_str());
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Physics] "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("pivot=\"vector: 1 2 3cm\": what follows \"vector:\" is not 1 to 3 finite numbers; it is ignored"),
              std::string::npos)
        << warnings;
}

TEST_F(Constraints, MistakesOfARecordAreSaidWithTheNameMeant) {
    model("slab", {0, 0, 0}, {1, 1, 1}).update_world_transform();
    struct Case {
        std::string record;
        std::string said;
    };
    const Case cases[] = {
        {"<hinge pivot='40 0 0'/>",
         "pivot=\"40 0 0\" has no kind word (vector:, position:, xaxis:, yaxis: or zaxis:); it is ignored"},
        {"<hinge pivot='vectr:40 0 0'/>",
         "pivot=\"vectr:40 0 0\" has no known kind word (vector:, position:, xaxis:, yaxis: or zaxis:); it "
         "is "
         "ignored (did you mean vector?)"},
        {"<hinge pivot='position:slabb'/>",
         "pivot=\"position:slabb\" names no object of the file; it is ignored (did you mean slab?)"},
        {"<limited_hing name='gate'/>",
         "<limited_hing name=\"gate\"> is no kind of constraint; it makes none "
         "(did you mean limited_hinge?)"},
        {"<hinge axis='vector:0 0 0'/>",
         "axis=\"vector:0 0 0\" is no direction (zero length); the axis (0 0 1) is taken"},
        {"<limited_hinge name='gate' min_angle='30' max_angle='-30'/>",
         "<limited_hinge name=\"gate\"> has min_angle 30 above max_angle -30; the hinge turns without limit"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        read_one("<constraints>" + c.record + "</constraints>");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << c.record << "\n" << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    }
    testing::internal::CaptureStderr();
    read_one(
        "<constraints><limited_hinge pivot='vector:1 2 3' axis='xaxis:slab' min_angle='-5' "
        "max_angle='5'/></constraints>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Constraints, BodyNamesThatNameNoBodyAreSaidOnceARecord) {
    body("gate_body", {0, 0, 0});
    init.reset(ConstraintsInit::create(
        element("<constraints><hinge body_a='gate_bdy' body_b='world'/><hinge body_a='gate_body' "
                "body_b='@world'/></constraints>"),
        objects));
    std::vector<ConstraintsInit::NamedIndex> out;
    const auto lookup = [this](idstring name) { return by_name(name); };
    const auto names = [this] {
        std::vector<std::string> known;
        for (auto& b : bodies) known.push_back(b->name().text());
        return known;
    };
    testing::internal::CaptureStderr();
    init->instantiate(lookup, Matrix4::identity(), out, names);
    init->instantiate(lookup, Matrix4::identity(), out, names);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "[ConstraintManager] #internal_file(1): body_a=\"gate_bdy\" names no body; the world body is "
              "joined in its place (did you "
              "mean gate_body?)\n"
              "[ConstraintManager] #internal_file(1): body_b=\"world\" names no body; the world body is "
              "joined in its place (did you "
              "mean @world?)\n");
}

TEST_F(Constraints, ARecordTakesDefaultsAndChildElementsOverrideItsAttributes) {
    const ConstraintInfo& plain = read_one("<constraints><ragdoll/></constraints>");
    EXPECT_EQ(plain.kind, idstring("ragdoll"));
    EXPECT_TRUE(plain.enable);
    EXPECT_EQ(plain.twist_min, -30.0f);
    EXPECT_EQ(plain.cone, 50.0f);
    EXPECT_EQ(plain.spring_constant, 1000.0f);
    EXPECT_EQ(plain.restore_stiffness, -1.0f);
    expect_near(plain.twist_axis, {0, 1, 0}, "twist axis");

    const ConstraintInfo& nested = read_one(R"(<constraints>
  <limited_hinge name='door' enable='TRUE' body_a='frame' max_angle='10'>
    <settings max_angle='20' name='other' friction='3'/>
    <settings friction='4'><deeper min_angle='-90'/></settings>
  </limited_hinge></constraints>)");
    EXPECT_EQ(nested.name, idstring("door"));
    EXPECT_FALSE(nested.enable);  // only "true" enables
    EXPECT_EQ(nested.body_a, idstring("frame"));
    EXPECT_EQ(nested.max_angle, 20.0f);
    EXPECT_EQ(nested.friction, 4.0f);
    EXPECT_EQ(nested.min_angle, 0.0f);
}

TEST_F(Constraints, ResolvingPlacesPointsAndAxesAndFindsTheWorldBodyForUnknownNames) {
    Body& door = body("door", {0, 0, 0});
    ConstraintInfo info;
    info.kind = idstring("hinge");
    info.body_a = idstring("door");
    info.body_b = idstring("nobody");
    info.pivot = {10, 0, 0};
    info.axis = {0, 0, 0};
    info.twist_axis = {2, 0, 0};
    info.min_angle = 90.0f;
    Matrix4 placement = GQuat::from_axis_angle({0, 0, 1}, 1.5707963f).to_matrix();
    placement.m[3][2] = 100.0f;
    const ResolvedConstraintInfo resolved = ResolvedConstraintInfo::resolve(
        info, [this](idstring name) { return by_name(name); }, &world_body, placement);
    EXPECT_EQ(resolved.body_a, &door);
    EXPECT_EQ(resolved.body_b, &world_body);
    expect_near(resolved.pivot, {0, 10, 100}, "pivot");
    expect_near(resolved.axis, {0, 0, 1}, "zero axis");
    expect_near(resolved.twist_axis, {0, 1, 0}, "twist axis");
    EXPECT_NEAR(resolved.min_angle, 1.5707963f, 1e-5f);
}

TEST_F(Constraints, RecordsOfUnknownKindsOrOneBodyTwiceBuildNothing) {
    body("door", {0, 0, 0});
    testing::internal::CaptureStderr();  // the unknown kind is said, and the body given twice
    const auto made = instantiate(R"(<constraints>
  <hinge name='empty'/>
  <wobble name='unknown' body_a='door'/>
  <hinge name='twice' body_a='door' body_b='door'/>
  <hinge name='door_hinge' body_a='door'/>
  <limited_hinge name='closed' body_a='door' body_b='@world' enable='false'/>
</constraints>)");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find(
            "(4): body_b=\"door\" names the body that body_a names: a constraint joins two bodies; it is "
            "left out\n"),
        std::string::npos)
        << said;
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].first, idstring("door_hinge"));
    EXPECT_EQ(made[1].first, idstring("closed"));
    EXPECT_EQ(manager.used_count(), 2);
    EXPECT_FALSE(manager.is_constraint_enabled(made[1].second));
    EXPECT_FALSE(manager.is_in_world(made[1].second));
}

TEST_F(Constraints, TheTableReusesTheLastFreedIndexFirst) {
    Body& a = body("a", {0, 0, 0});
    Body& b = body("b", {30, 0, 0});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hinge(a, b), i);
    manager.release_constraint(2);
    EXPECT_EQ(hinge(a, b), 2);
    manager.release_constraint(0);
    manager.release_constraint(1);
    EXPECT_EQ(hinge(a, b), 1);
    EXPECT_EQ(hinge(a, b), 0);
    EXPECT_EQ(hinge(a, b), 3);
    manager.release_all();
    EXPECT_EQ(manager.used_count(), 0);
    EXPECT_EQ(hinge(a, b), 0);
    // A released index is out of use: its operations do nothing.
    manager.release_constraint(0);
    manager.enable_constraint(0);
    EXPECT_FALSE(manager.is_constraint_enabled(0));
}

TEST_F(Constraints, AConstraintIsInTheWorldWhileEnabledAndBothBodiesAreThere) {
    Body& a = body("a", {0, 0, 0});
    Body& b = body("b", {30, 0, 0});
    a.set_in_world(true, false);
    const std::int32_t index = hinge(a, b);
    EXPECT_TRUE(manager.is_constraint_enabled(index));
    EXPECT_FALSE(manager.is_in_world(index));  // b is out
    b.set_in_world(true, false);
    EXPECT_TRUE(manager.is_in_world(index));
    manager.disable_constraint(index);
    EXPECT_FALSE(manager.is_in_world(index));
    manager.enable_constraint(index);
    EXPECT_TRUE(manager.is_in_world(index));
    a.set_in_world(false, false);
    EXPECT_FALSE(manager.is_in_world(index));
    a.set_in_world(true, false);
    EXPECT_TRUE(manager.is_in_world(index));
    Body* first = nullptr;
    Body* second = nullptr;
    manager.constraint_bodies(index, first, second);
    EXPECT_EQ(first, &a);
    EXPECT_EQ(second, &b);
}

TEST_F(Constraints, WrappersFollowTheRecordAndOnlyPlainPoweredHingesAreConfigured) {
    body("arm", {0, 0, 0});
    const auto made = instantiate(R"(<constraints>
  <powered_hinge name='plain' body_a='arm'/>
  <powered_hinge name='soft' body_a='arm' restore_stiffness='0'/>
  <powered_hinge name='fragile' body_a='arm' restore_damping='0.5' breaking_threshold='40'/>
  <hinge name='free' body_a='arm'/>
</constraints>)");
    ASSERT_EQ(made.size(), 4u);
    rigid_body::Constraint* plain = manager.kit_constraint(made[0].second);
    rigid_body::Constraint* soft = manager.kit_constraint(made[1].second);
    rigid_body::Constraint* fragile = manager.kit_constraint(made[2].second);
    EXPECT_EQ(plain->kind(), ConstraintKind::powered_hinge);
    EXPECT_EQ(soft->kind(), ConstraintKind::malleable);
    EXPECT_EQ(soft->stiffness(), 1.0f);  // a stiffness of 0 keeps the kit's
    EXPECT_EQ(fragile->kind(), ConstraintKind::breakable);
    EXPECT_EQ(fragile->threshold(), 1600.0f);
    EXPECT_TRUE(fragile->remove_when_broken());
    EXPECT_EQ(fragile->inner()->kind(), ConstraintKind::malleable);
    EXPECT_EQ(fragile->inner()->damping(), 0.5f);

    manager.configure_constraint(made[0].second, idstring("target_angle"), script::Variant(ScriptValue::from_number(90)));
    manager.configure_constraint(made[0].second, idstring("spring_constant"), script::Variant(ScriptValue::from_number(50)));
    manager.configure_constraint(made[0].second, idstring("max_force"), script::Variant(ScriptValue::from_number(7)));
    EXPECT_NEAR(plain->motor()->target, 1.5707963f, 1e-5f);
    EXPECT_FLOAT_EQ(plain->motor()->spring_term, 0.02f);
    EXPECT_EQ(plain->motor()->max_force, 7.0f);
    // Wrapped or not powered: nothing, also for a value of the wrong kind.
    for (std::size_t i = 1; i < made.size(); ++i)
        manager.configure_constraint(made[i].second, idstring("max_force"), script::Variant(ScriptValue::from_string("x")));
    EXPECT_THROW(manager.configure_constraint(made[0].second, idstring("max_force"),
                                              script::Variant(ScriptValue::from_string("x"))),
                 script::TSError);
}

// What each kind hands the kit: limits in kit units (slides scaled by
// 0.01, angles in radians), the spring's rest length from its two pivots,
// and motors with 1 / spring constant and their own target.
TEST_F(Constraints, EachKindHandsTheKitItsLimitsInKitUnits) {
    body("arm", {0, 0, 0});
    const auto made = instantiate(R"(<constraints>
  <limited_hinge body_a='arm' min_angle='-90' max_angle='45' friction='2'/>
  <prismatic body_a='arm' min_limit='-50' max_limit='150' friction='3'/>
  <fixed body_a='arm' min_limit='-50' max_limit='150'/>
  <stiff_spring body_a='arm' pivot_a='vector:0 0 0' pivot_b='vector:300 400 0'/>
  <ragdoll body_a='arm' twist_min='-10' twist_max='20' friction='4'/>
  <powered_prismatic body_a='arm' min_limit='-50' max_limit='150' target_position='20' spring_constant='4'
                     max_force='9' damping='0.5'/>
  <powered_hinge body_a='arm' target_angle='180' spring_constant='8'/>
  <powered_ragdoll body_a='arm' target_angle='180' spring_constant='2'/>
</constraints>)");
    ASSERT_EQ(made.size(), 8u);
    struct Expected {
        ConstraintKind kind;
        float lower, upper, friction;
    };
    const float pi = 3.14159265f;
    const Expected expected[] = {
        {ConstraintKind::limited_hinge, -pi / 2, pi / 4, 2},
        {ConstraintKind::prismatic, -0.5f, 1.5f, 3},
        {ConstraintKind::prismatic, -0.5f, 1.5f, 0},
        {ConstraintKind::stiff_spring, 5.0f, 5.0f, 0},
        {ConstraintKind::ragdoll, -10 * pi / 180, 20 * pi / 180, 4},
        {ConstraintKind::generic, -0.5f, 1.5f, 0},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const rigid_body::Constraint& c = *manager.kit_constraint(made[i].second);
        EXPECT_EQ(c.kind(), expected[i].kind) << i;
        EXPECT_NEAR(c.lower_limit(), expected[i].lower, 1e-4f) << i;
        EXPECT_NEAR(c.upper_limit(), expected[i].upper, 1e-4f) << i;
        EXPECT_NEAR(c.friction(), expected[i].friction, 1e-4f) << i;
    }
    const rigid_body::SpringDamperMotor* slide = manager.kit_constraint(made[5].second)->motor();
    ASSERT_NE(slide, nullptr);
    EXPECT_NEAR(slide->target, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(slide->spring_term, 0.25f);
    EXPECT_EQ(slide->max_force, 9.0f);
    EXPECT_EQ(slide->damping, 0.5f);
    const rigid_body::SpringDamperMotor* hinge_motor = manager.kit_constraint(made[6].second)->motor();
    ASSERT_NE(hinge_motor, nullptr);
    EXPECT_NEAR(hinge_motor->target, pi, 1e-5f);
    EXPECT_FLOAT_EQ(hinge_motor->spring_term, 0.125f);
    // The ragdoll's target is its rotation; its motor aims at 0.
    const rigid_body::SpringDamperMotor* ragdoll_motor = manager.kit_constraint(made[7].second)->motor();
    ASSERT_NE(ragdoll_motor, nullptr);
    EXPECT_EQ(ragdoll_motor->target, 0.0f);
    EXPECT_FLOAT_EQ(ragdoll_motor->spring_term, 0.5f);
}

// A script's motor setting that is not finite would reach the solver and
// turn the joined bodies NaN: it is refused and the motor keeps its value.
TEST_F(Constraints, MotorSettingsThatAreNotFiniteAreRefused) {
    Body& arm = body("arm", {0, 0, 0});
    arm.set_in_world(true, false);
    const auto made = instantiate(
        "<constraints><powered_hinge name='motor' body_a='arm' pivot='vector:0 0 0' "
        "axis='vector:0 0 1'/></constraints>");
    ASSERT_EQ(made.size(), 1u);
    const std::int32_t index = made[0].second;
    const rigid_body::SpringDamperMotor& motor = *manager.kit_constraint(index)->motor();
    const float before[3] = {motor.target, motor.max_force, motor.spring_term};
    for (const char* parameter : {"target_angle", "max_force", "spring_constant"}) {
        for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
            EXPECT_THROW(manager.configure_constraint(index, idstring(parameter),
                                                      script::Variant(ScriptValue::from_number(bad))),
                         ErrorWithCStack)
                << parameter << " " << bad;
        }
    }
    EXPECT_EQ(motor.target, before[0]);
    EXPECT_EQ(motor.max_force, before[1]);
    EXPECT_EQ(motor.spring_term, before[2]);
    arm.apply_angular_impulse({0, 0, 5});
    for (int i = 0; i < 10; ++i) world.step(1.0f / 30.0f);
    const Vector3 p = arm.position();
    EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
}

TEST_F(Constraints, AScriptMakesOnlyALimitedHingeOfEightValues) {
    Body& a = body("a", {0, 0, 0});
    a.set_in_world(true, false);
    const ScriptValue pivot = ScriptValue::from_vector3({0, 0, 10});
    const ScriptValue axis = ScriptValue::from_vector3({0, 0, 1});
    script::ArgumentList seven{ScriptValue::from_string("h"), a.make_value(), ScriptValue{}, pivot, axis,
                               ScriptValue::from_number(-45), ScriptValue::from_number(45)};
    auto error_of = [](idstring kind, const script::ArgumentList& values) -> std::string {
        try {
            ResolvedConstraintInfo::from_script_arguments(kind, values);
        } catch (const ErrorWithCStack& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(error_of(idstring("hinge"), seven), "[ConstraintManager] Can only script create limited hinge.");
    EXPECT_EQ(error_of(idstring("limited_hinge"), seven),
              "[ConstraintManager] Need 8 arguments to make a limited hinge.");
    script::ArgumentList eight = seven;
    eight.push_back(ScriptValue::from_number(2));
    const ResolvedConstraintInfo info = ResolvedConstraintInfo::from_script_arguments(idstring("limited_hinge"), eight);
    EXPECT_EQ(info.name, idstring("h"));
    EXPECT_EQ(info.body_a, &a);
    EXPECT_EQ(info.body_b, nullptr);
    EXPECT_NEAR(info.max_angle, 0.7853982f, 1e-6f);
    // A void body builds nothing.
    EXPECT_EQ(manager.add_constraint(info, true), -1);

    // Numbers that are not finite are refused as the binding refuses them.
    for (const std::size_t at : {std::size_t{3}, std::size_t{5}, std::size_t{7}}) {
        SCOPED_TRACE(at);
        script::ArgumentList bad = eight;
        bad[at] = at == 3 ? ScriptValue::from_vector3({0, std::numeric_limits<float>::infinity(), 0})
                          : ScriptValue::from_number(std::numeric_limits<float>::quiet_NaN());
        EXPECT_THROW(ResolvedConstraintInfo::from_script_arguments(idstring("limited_hinge"), bad),
                     script::TSError);
    }
}

}  // namespace
}  // namespace kvr
