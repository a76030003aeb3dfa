#include "physics/raycast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "physics/collectors.h"
#include "physics/collision_filter.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr {
namespace {

using script::idstring;

// Stand-ins for units: slot numbers tell them apart.
const Unit* slot_unit(int slot) {
    static char slots[64];
    return reinterpret_cast<const Unit*>(&slots[slot]);
}

std::int32_t slot_unit_number(const Unit* unit) {
    return static_cast<std::int32_t>(reinterpret_cast<const char*>(unit) -
                                     reinterpret_cast<const char*>(slot_unit(0)));
}

void expect_vector_near(const Vector3& actual, const Vector3& expected, float tolerance,
                        const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class Raycasts : public test::PhysicsTest {
protected:
    Raycasts() { set_unit_slot_lookup(&slot_unit_number); }
    ~Raycasts() override { set_unit_slot_lookup(nullptr); }

    // A fixed box of the given half size at the position, in the world;
    // `extra` goes into the body element (ray mode, ray types).
    Body& fixed(const char* name, const Vector3& position, const Vector3& half, const std::string& extra = "",
                const char* kind = "box") {
        model(name, position, half);
        BodyDescription* description =
            describe(std::string("<body name='") + name + "' fixed='true' " + extra + "><s name='" + name +
                     "' collision_type='" + kind + "'/></body>");
        EXPECT_NE(description, nullptr) << name;
        std::unique_ptr<Physic> made = description->create();
        auto* b = static_cast<Body*>(made.release());
        bodies.emplace_back(b);
        b->set_in_world(true, false);
        return *b;
    }

    static RaycastHit cast_down(RaycastParameters parameters, float x = 0.0f) {
        parameters.set_ray({x, 0, 200}, {x, 0, -200});
        return parameters.cast();
    }

    std::vector<std::unique_ptr<Body>> bodies;
    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(Raycasts, ALineStrikesEachShapeKindAtItsSurface) {
    struct Case {
        const char* kind;
        float top;  // engine units above the centre
        float tolerance;
    };
    // A 20 x 20 x 40 model: the sphere is its bounding sphere, the capsule
    // runs along its long axis; the template's extra radius adds 1 to each
    // kind but the mesh (a hull's points jitter by up to 0.01).
    const Case cases[] = {{"box", 21.0f, 0.01f},
                          {"sphere", std::sqrt(600.0f) + 1.0f, 0.01f},
                          {"capsule", 21.0f, 0.01f},
                          {"convex", 21.0f, 0.05f},
                          {"mesh_mopp", 20.0f, 0.01f}};
    float x = 0.0f;
    for (const Case& c : cases) {
        const std::string name = std::string("shape_") + c.kind;
        Body& b = fixed(name.c_str(), {x, 0, 0}, {10, 10, 20}, "", c.kind);
        const RaycastHit hit = cast_down(RaycastParameters{}, x);
        ASSERT_TRUE(hit.hit) << c.kind;
        EXPECT_EQ(hit.body, &b) << c.kind;
        EXPECT_EQ(hit.physic, &b) << c.kind;
        EXPECT_EQ(hit.phantom, nullptr) << c.kind;
        expect_vector_near(hit.position, {x, 0, c.top}, c.tolerance, c.kind);
        expect_vector_near(hit.normal, {0, 0, 1}, c.tolerance * 0.1f, c.kind);
        EXPECT_NEAR(hit.distance, 200.0f - c.top, c.tolerance) << c.kind;
        EXPECT_NEAR(hit.fraction, hit.distance / 400.0f, 1e-5f) << c.kind;
        expect_vector_near(hit.from, {x, 0, 200}, 0.0f, c.kind);
        expect_vector_near(hit.to, {x, 0, -200}, 0.0f, c.kind);
        x += 100.0f;
    }

    // A side of the box: the normal faces the ray.
    RaycastParameters side;
    side.set_ray({-100, 0, 0}, {0, 0, 0});
    const RaycastHit hit = side.cast();
    ASSERT_TRUE(hit.hit);
    expect_vector_near(hit.position, {-11, 0, 0}, 0.01f, "side");
    expect_vector_near(hit.normal, {-1, 0, 0}, 1e-3f, "side");
}

TEST_F(Raycasts, TheFirstAcceptedBodyAlongTheRayIsStruck) {
    Body& low = fixed("low", {0, 0, 0}, {10, 10, 10});
    Body& high = fixed("high", {0, 0, 100}, {10, 10, 10});
    EXPECT_EQ(cast_down({}).body, &high);

    RaycastParameters ignoring;
    ignoring.ignore_body = &high;
    EXPECT_EQ(cast_down(ignoring).body, &low);
    RaycastParameters targeting;
    targeting.target_body = &low;
    EXPECT_EQ(cast_down(targeting).body, &low);

    // Upwards from between them: the low one is behind.
    RaycastParameters up;
    up.set_ray({0, 0, 50}, {0, 0, 300});
    const RaycastHit hit = up.cast();
    EXPECT_EQ(hit.body, &high);
    EXPECT_NEAR(hit.position.z, 89.0f, 0.01f);
    expect_vector_near(hit.normal, {0, 0, -1}, 1e-3f, "from below");

    RaycastParameters short_ray;
    short_ray.set_ray({0, 0, 200}, {0, 0, 120});
    EXPECT_FALSE(short_ray.cast().hit);
}

TEST_F(Raycasts, RayModesTypesUnitsAndSlotsChooseWhatIsStruck) {
    Body& ground = fixed("ground", {0, 0, 0}, {10, 10, 10});
    Body& target = fixed("target", {0, 0, 100}, {10, 10, 10});
    auto struck = [&](RaycastParameters parameters) { return cast_down(parameters).body; };

    enum Struck { strikes_target, strikes_ground, strikes_nothing };
    struct Case {
        const char* what;
        void (*set_up)(Body& target, RaycastParameters& p);
        Struck struck;
    };
    const Case cases[] = {
        {"block by default", [](Body&, RaycastParameters&) {}, strikes_target},
        {"ignore mode",
         [](Body& t, RaycastParameters&) {
             t.kit_object()->remove_property(property_ray_response);
             t.kit_object()->add_property(property_ray_response, ray_ignore);
         },
         strikes_ground},
        {"pass mode without receiver",
         [](Body& t, RaycastParameters&) {
             t.kit_object()->remove_property(property_ray_response);
             t.kit_object()->add_property(property_ray_response, ray_pass);
         },
         strikes_ground},
        {"lacks the body ray type", [](Body& t, RaycastParameters&) { t.remove_ray_type(idstring("body")); },
         strikes_ground},
        {"a type nothing has", [](Body&, RaycastParameters& p) { p.set_ray_type("never_met_type"); },
         strikes_nothing},
        {"its own type included",
         [](Body& t, RaycastParameters& p) {
             t.remove_ray_type(idstring("body"));
             t.add_ray_type(idstring("glass"));
             p.set_ray_type("glass");
         },
         strikes_target},
        {"all types",
         [](Body& t, RaycastParameters& p) {
             t.remove_ray_type(idstring("body"));
             t.add_ray_type(idstring("glass"));
             p.set_ray_type("all");
         },
         strikes_target},
        {"an excluded type",
         [](Body& t, RaycastParameters& p) {
             t.add_ray_type(idstring("glass"));
             p.set_ray_type("body -glass");
         },
         strikes_ground},
        {"unit in the mask",
         [](Body& t, RaycastParameters& p) {
             t.set_unit(slot_unit(40));
             p.slot_mask = SlotMask{};
             p.slot_mask.set(40);
         },
         strikes_target},
        {"unit outside the mask",
         [](Body& t, RaycastParameters& p) {
             t.set_unit(slot_unit(40));
             p.slot_mask = SlotMask{};
             p.slot_mask.set(3);
         },
         strikes_ground},
        {"no unit passes any mask", [](Body&, RaycastParameters& p) { p.slot_mask = SlotMask{}; },
         strikes_target},
        {"ignored unit",
         [](Body& t, RaycastParameters& p) {
             t.set_unit(slot_unit(5));
             p.ignore_unit = slot_unit(5);
         },
         strikes_ground},
        {"another unit targeted",
         [](Body& t, RaycastParameters& p) {
             t.set_unit(slot_unit(5));
             p.target_unit = slot_unit(6);
         },
         strikes_nothing},
        {"its unit targeted",
         [](Body& t, RaycastParameters& p) {
             t.set_unit(slot_unit(5));
             p.target_unit = slot_unit(5);
         },
         strikes_target},
    };
    for (const Case& c : cases) {
        RaycastParameters parameters;
        c.set_up(target, parameters);
        Body* expected =
            c.struck == strikes_target ? &target : (c.struck == strikes_ground ? &ground : nullptr);
        EXPECT_EQ(struck(parameters), expected) << c.what;
        // Back to a plain block body of no unit.
        target.kit_object()->remove_property(property_ray_response);
        target.kit_object()->add_property(property_ray_response, ray_block);
        target.remove_ray_type(idstring("glass"));
        target.add_ray_type(idstring("body"));
        target.set_unit(nullptr);
    }
}

// The filter reads its own copies of the unit and the ray types: changes
// made after casts have run must reach the next cast, for bodies and
// phantoms alike.
TEST_F(Raycasts, ChangesOfUnitAndRayTypesReachTheNextCast) {
    Body& ground = fixed("ground", {0, 0, 0}, {10, 10, 10});
    Body& target = fixed("target", {0, 0, 100}, {10, 10, 10});
    RaycastParameters not_five;
    not_five.ignore_unit = slot_unit(5);
    EXPECT_EQ(cast_down(not_five).body, &target);
    target.set_unit(slot_unit(5));
    EXPECT_EQ(cast_down(not_five).body, &ground);
    EXPECT_EQ(cast_down({}).unit, slot_unit(5));
    target.set_unit(slot_unit(6));
    EXPECT_EQ(cast_down(not_five).unit, slot_unit(6));
    target.set_unit(nullptr);
    EXPECT_EQ(cast_down({}).unit, nullptr);

    target.remove_ray_type(idstring("body"));
    EXPECT_EQ(cast_down({}).body, &ground);
    target.add_ray_type(idstring("body"));
    EXPECT_EQ(cast_down({}).body, &target);

    model("zone", {0, 0, 200}, {20, 20, 20});
    std::unique_ptr<Physic> zone =
        describe("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>")->create();
    RaycastParameters phantoms;
    phantoms.set_ray({0, 0, 300}, {0, 0, -200});
    phantoms.set_ray_type("phantom");
    phantoms.target_unit = slot_unit(7);
    EXPECT_FALSE(phantoms.cast().hit);
    zone->set_unit(slot_unit(7));
    EXPECT_EQ(phantoms.cast().physic, zone.get());
    zone->remove_ray_type(idstring("phantom"));
    EXPECT_FALSE(phantoms.cast().hit);
}

struct Passes final : PassHitReceiver {
    void pass_hit(const RaycastHit& hit) override { hits.push_back(hit); }
    std::vector<RaycastHit> hits;
};

TEST_F(Raycasts, PassObjectsAreReportedNearestFirstUpToTheBlockingHit) {
    Body& ground = fixed("ground", {0, 0, 0}, {10, 10, 10});
    Body& lower = fixed("glass_low", {0, 0, 60}, {10, 10, 5}, "ray='pass'");
    Body& upper = fixed("glass_high", {0, 0, 120}, {10, 10, 5}, "ray='pass'");
    fixed("below", {0, 0, -100}, {10, 10, 5}, "ray='pass'");
    Passes passes;
    RaycastParameters parameters;
    parameters.passed = &passes;
    const RaycastHit hit = cast_down(parameters);
    EXPECT_EQ(hit.body, &ground);
    ASSERT_EQ(passes.hits.size(), 2u) << "nothing behind the ground";
    EXPECT_EQ(passes.hits[0].body, &upper);
    EXPECT_EQ(passes.hits[1].body, &lower);
    EXPECT_NEAR(passes.hits[0].position.z, 126.0f, 0.01f);
    EXPECT_NEAR(passes.hits[0].distance, 74.0f, 0.01f);
    expect_vector_near(passes.hits[1].normal, {0, 0, 1}, 1e-3f, "pass normal");

    // Only pass objects: all reported, nothing struck.
    Passes only;
    RaycastParameters above;
    above.passed = &only;
    above.set_ray({0, 0, 200}, {0, 0, 30});
    EXPECT_FALSE(above.cast().hit);
    EXPECT_EQ(only.hits.size(), 2u);
}

TEST_F(Raycasts, ASphereCastSweepsItsRadiusAndStopsOnlyAtBlockingObjects) {
    Body& post = fixed("post", {0, 0, 0}, {10, 10, 100});
    fixed("curtain", {-60, 0, 0}, {5, 50, 100}, "ray='pass'");
    // A line 15 units beside the post misses it; a sphere of 10 does not.
    RaycastParameters line;
    line.set_ray({-200, 15, 0}, {200, 15, 0});
    EXPECT_FALSE(line.cast().hit);

    RaycastParameters sphere = line;
    sphere.sphere_cast_radius = 10.0f;
    Passes passes;
    sphere.passed = &passes;
    const RaycastHit hit = sphere.cast();
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.body, &post);
    EXPECT_TRUE(passes.hits.empty());
    EXPECT_LT(hit.position.x, -11.0f);

    // Face on, the sphere stops its radius before the line does.
    RaycastParameters face_on = sphere;
    face_on.set_ray({-200, 0, 0}, {200, 0, 0});
    const RaycastHit touch = face_on.cast();
    ASSERT_TRUE(touch.hit);
    EXPECT_NEAR(touch.position.x, -21.0f, 0.05f);
    EXPECT_NEAR(touch.distance, 179.0f, 0.05f);
    expect_vector_near(touch.normal, {-1, 0, 0}, 1e-3f, "face on");

    RaycastParameters ignoring = sphere;
    ignoring.ignore_body = &post;
    EXPECT_FALSE(ignoring.cast().hit);

    // Ends before it touches.
    RaycastParameters short_sweep = sphere;
    short_sweep.set_ray({-200, 15, 0}, {-40, 15, 0});
    EXPECT_FALSE(short_sweep.cast().hit);

    RaycastParameters negative = line;
    negative.sphere_cast_radius = -10.0f;
    EXPECT_FALSE(negative.cast().hit) << "a negative radius casts a line";
}

TEST_F(Raycasts, PhantomsAreStruckByTheirOwnRayTypeButNeverAsATargetBody) {
    Body& ground = fixed("ground", {0, 0, 0}, {10, 10, 10});
    model("zone", {0, 0, 100}, {20, 20, 20});
    std::unique_ptr<Physic> made =
        describe("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>")->create();
    RaycastParameters bodies_only;
    EXPECT_EQ(cast_down(bodies_only).body, &ground);
    RaycastParameters phantoms;
    phantoms.set_ray_type("phantom");
    const RaycastHit hit = cast_down(phantoms);
    EXPECT_EQ(hit.physic, made.get());
    EXPECT_EQ(hit.body, nullptr);
    EXPECT_NE(hit.phantom, nullptr);
    phantoms.target_body = &ground;
    EXPECT_FALSE(cast_down(phantoms).hit);
}

TEST_F(Raycasts, TrajectoriesFollowTheirArcInSegments) {
    fixed("ground", {0, 0, 0}, {2000, 2000, 10});
    RaycastParameters thrown;
    thrown.drag = 0.0f;
    thrown.set_trajectory({0, 0, 200}, {500, 0, 0}, 5000.0f);
    const RaycastHit hit = thrown.cast();
    ASSERT_TRUE(hit.hit);
    // Falling 189 units at 982 takes 0.62 s: 310 units along x.
    // The chords run below the arc by at most the sag allowance.
    EXPECT_NEAR(hit.position.x, 500.0f * std::sqrt(2.0f * 189.0f / 982.0f), 8.0f);
    EXPECT_NEAR(hit.position.z, 11.0f, 0.01f);
    EXPECT_GT(hit.from.z, 10.0f) << "the last segment only";
    EXPECT_LT(hit.distance, 200.0f);

    RaycastParameters short_range = thrown;
    short_range.range = 100.0f;
    const RaycastHit missed = short_range.cast();
    EXPECT_FALSE(missed.hit);
    EXPECT_NEAR((missed.to - Vector3{0, 0, 200}).length(), 100.0f, 2.0f) << "ends where the range does";

    RaycastParameters no_range = thrown;
    no_range.range = 0.0f;
    EXPECT_FALSE(no_range.cast().hit);

    // Dropped from rest: the sag alone sets the first step.
    RaycastParameters dropped;
    dropped.set_trajectory({0, 0, 200}, {}, 1000.0f);
    EXPECT_TRUE(dropped.cast().hit);
    // Neither moving nor pushed: ends as a miss.
    dropped.gravity = {};
    dropped.drag = 0.0f;
    EXPECT_FALSE(dropped.cast().hit);
}

// When the range and the sag allow the same step (a tie takes the sag's),
// that step is still the last: the miss reports it.
TEST_F(Raycasts, ATrajectoryWhoseRangeEndsWithASagStepReportsThatSegment) {
    RaycastParameters tie;
    tie.drag = 0.0f;
    tie.gravity = {0, 0, -24};  // sqrt(2 x 12 / 24) = 1 s, as 100 units at 100 per s
    tie.set_trajectory({0, 0, 200}, {100, 0, 0}, 100.0f);
    const RaycastHit missed = tie.cast();
    EXPECT_FALSE(missed.hit);
    EXPECT_EQ(missed.from, Vector3(0, 0, 200));
    EXPECT_EQ(missed.to, Vector3(100, 0, 188));
}

// Script numbers at the ends of the float range end the cast without a
// segment that is no number.
TEST_F(Raycasts, TrajectoriesOfExtremeNumbersEnd) {
    fixed("ground", {0, 0, 0}, {2000, 2000, 10});
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        Vector3 velocity;
        float range, drag;
        Vector3 gravity;
    };
    const Case cases[] = {
        {{1, 0, 0}, huge, 0.0f, {0, 0, 0}},      {{500, 0, 0}, huge, 1e30f, {0, 0, -982}},
        {{huge, 0, 0}, huge, 1.0f, {0, 0, -982}}, {{0, 0, 0}, huge, 0.0f, {0, 0, -huge}},
        {{1e-30f, 0, 0}, 1e30f, 0.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        RaycastParameters cast;
        cast.drag = c.drag;
        cast.gravity = c.gravity;
        cast.set_trajectory({0, 0, 200}, c.velocity, c.range);
        const RaycastHit hit = cast.cast();
        for (const Vector3& v : {hit.from, hit.to, hit.position})
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << c.drag << " " << c.range;
    }
}

TEST_F(Raycasts, NothingIsStruckWithoutAWorldOrWithInvalidParameters) {
    fixed("ground", {0, 0, 0}, {10, 10, 10});
    RaycastParameters invalid;
    invalid.invalid = true;
    const RaycastHit hit = cast_down(invalid);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.body, nullptr);

    EXPECT_EQ(Raycaster::instance().world(), &world);
    {
        PhysicsWorld other{PhysicsWorldSettings{}};
        EXPECT_EQ(Raycaster::instance().world(), &other);
        EXPECT_FALSE(cast_down({}).hit) << "the newest world is empty";
    }
    EXPECT_EQ(Raycaster::instance().world(), nullptr);
    EXPECT_FALSE(cast_down({}).hit);
    Raycaster::instance().set_world(&world);
    EXPECT_TRUE(cast_down({}).hit);
}

}  // namespace
}  // namespace kvr
