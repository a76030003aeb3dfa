#include "game/world/world_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/world/world.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/script_error.h"

namespace kvr {
namespace {

// A camera at the origin looking along +x, its view a box: near x >= 10,
// sides |y| <= 1000 and |z| <= 1000, far x <= 20000 (inward normals).
ViewState box_view(float distance_factor = 1.0f) {
    ViewState view;
    view.distance_factor = distance_factor;
    view.planes = {{{{10, 0, 0}, {1, 0, 0}},
                    {{0, -1000, 0}, {0, 1, 0}},
                    {{0, 1000, 0}, {0, -1, 0}},
                    {{0, 0, -1000}, {0, 0, 1}},
                    {{0, 0, 1000}, {0, 0, -1}},
                    {{20000, 0, 0}, {-1, 0, 0}}}};
    return view;
}

TEST(InView, DefaultOptionsDecideByFirstPlaneMarginNearRadiusAndFarLimit) {
    struct Case {
        const char* what;
        Vector3 position;
        float distance_factor;
        bool seen;
    };
    const Case cases[] = {
        {"inside every plane", {5000, 0, 0}, 1.0f, true},
        {"behind the camera but within the near radius", {-1400, 0, 0}, 1.0f, true},
        {"200 outside a side plane, inside the others", {5000, -1200, 0}, 1.0f, true},
        {"400 outside a side plane, beyond the near radius", {5000, -1400, 0}, 1.0f, false},
        {"400 outside a side plane, within the near radius", {100, -1400, 0}, 1.0f, true},
        // The band of plane 1 decides before plane 3, far outside, is tested.
        {"in an earlier plane's band, far outside a later plane", {5000, -1100, -5000}, 1.0f, true},
        {"far outside a later plane only", {5000, 0, -5000}, 1.0f, false},
        {"beyond the far limit", {15001, 0, 0}, 1.0f, false},
        // A 90-degree view: 15000 / 1.732 = 8660.
        {"wide view, within 8660", {8600, 0, 0}, 1.7320508f, true},
        {"wide view, beyond 8660", {8700, 0, 0}, 1.7320508f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_in_view(box_view(c.distance_factor), c.position, InViewOptions{}), c.seen) << c.what;
    }
}

TEST(InView, ExplicitDistancesReplaceTheOptions) {
    const ViewState view = box_view();
    // Within a near radius of 500 only.
    EXPECT_FALSE(is_in_view(view, {-600, 0, 0}, 500.0f, 500.0f, 10000.0f));
    EXPECT_TRUE(is_in_view(view, {-400, 0, 0}, 500.0f, 500.0f, 10000.0f));
    // A margin of 500 takes a point 400 outside.
    EXPECT_TRUE(is_in_view(view, {5000, -1400, 0}, 500.0f, 500.0f, 10000.0f));
    EXPECT_FALSE(is_in_view(view, {12000, 0, 0}, 500.0f, 500.0f, 10000.0f));
}

TEST(InView, TheRecordedViewIsTheLastOneGiven) {
    const ViewState kept = last_world_view();
    ViewState moved = box_view(2.0f);
    moved.position = {1, 2, 3};
    record_world_view(moved);
    EXPECT_EQ(last_world_view().position, (Vector3{1, 2, 3}));
    EXPECT_EQ(last_world_view().distance_factor, 2.0f);
    record_world_view(kept);
}


using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

ScriptValue num(float x) { return ScriptValue::from_number(x); }
ScriptValue str(const char* text) { return ScriptValue::from_string(text); }
ScriptValue vec(float x, float y, float z) { return ScriptValue::from_vector3({x, y, z}); }
ScriptValue object(script::LibraryHelper* native) { return ScriptValue::from_object(native); }

// A level with units whose bodies are boxes: the world's script members
// queried as scripts call them.
struct WorldQueries : test::PhysicsTest, test::StartedUp<StartUpLibrary::game_world> {
    WorldQueries() {
        world.create_physics_world();
        // Type radius 30: find_units widens unit bodies by it.
        XMLParser parser;
        EXPECT_TRUE(parser.parse_memory("<unit radius='30'/>"));
        wide.read(parser.root);
    }
    ~WorldQueries() override {
        for (Body* body : made) body->set_in_world(false, false);
    }

    Unit& unit(std::int32_t slot, bool wide_type = false) {
        auto& made_unit = units.emplace_back(std::make_unique<Unit>(0));
        made_unit->set_slot(slot);
        if (wide_type) made_unit->set_unit_data(&wide);
        return *made_unit;
    }

    // A fixed box of 10 units around the position, of the unit (none for
    // null).
    Body& box(const std::string& name, const Vector3& position, Unit* owner) {
        model(name.c_str(), position, {5, 5, 5});
        BodyDescription* description = describe("<body name='" + name + "' fixed='true'><s name='" + name +
                                                "' collision_type='box'/></body>");
        auto* body = static_cast<Body*>(description->create().release());
        bodies.emplace_back(body);
        made.push_back(body);
        body->set_unit(owner);
        body->set_in_world(true, false);
        return *body;
    }

    ScriptValue call(const char* member, ArgumentList arguments = {}) {
        return self.get_member(idstring(member), true).call(arguments);
    }

    // The natives of a result vector.
    template <class T>
    std::vector<const T*> natives(const ScriptValue& result) {
        std::vector<const T*> out;
        auto* vector = script::to_native<script::ScriptVector>(result);
        for (int i = 0; vector != nullptr && i < vector->size(); ++i)
            out.push_back(script::to_native<T>(vector->get(i)));
        return out;
    }

    World world{""};
    ScriptValue self = world.make_value();
    unit_database::UnitData wide{idstring("wide")};
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<Body*> made;
};

TEST_F(WorldQueries, BodiesAndUnitsInASphereNearestFirstEachUnitOnce) {
    Unit& tank = unit(2);
    Unit& crate = unit(5);
    Body& tank_front = box("tank_front", {40, 0, 0}, &tank);
    Body& tank_back = box("tank_back", {20, 0, 0}, &tank);
    Body& crate_body = box("crate", {-30, 0, 0}, &crate);
    box("wall", {10, 0, 0}, nullptr);  // of no unit: never found
    box("far", {500, 0, 0}, &crate);

    EXPECT_EQ(natives<Body>(call("find_bodies", {str("sphere"), vec(0, 0, 0), num(100)})),
              (std::vector<const Body*>{&tank_back, &crate_body, &tank_front}));
    EXPECT_EQ(natives<Unit>(call("find_units_with_body_in_sphere", {vec(0, 0, 0), num(100)})),
              (std::vector<const Unit*>{&tank, &crate}));
    // Slot values after the shape; a leading unit is left out.
    EXPECT_EQ(natives<Unit>(call("find_units", {str("sphere"), vec(0, 0, 0), num(100), num(5)})),
              std::vector<const Unit*>{&crate});
    EXPECT_EQ(natives<Unit>(call("find_units", {object(&tank), str("sphere"), vec(0, 0, 0), num(100)})),
              std::vector<const Unit*>{&crate});
    EXPECT_EQ(natives<Body>(
                  call("find_bodies", {object(&crate), str("aabb"), vec(-50, -50, -50), vec(25, 50, 50)})),
              std::vector<const Body*>{&tank_back});
    // The sphere form is the same query with "sphere" put in front.
    EXPECT_EQ(natives<Body>(call("find_bodies_in_sphere", {vec(0, 0, 0), num(35)})),
              natives<Body>(call("find_bodies", {str("sphere"), vec(0, 0, 0), num(35)})));
    // A shape of no such name finds nothing, and is said.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(natives<Body>(call("find_bodies", {str("pyramid"), vec(0, 0, 0), num(35)})).empty());
    EXPECT_TRUE(natives<Unit>(call("find_units", {str("shpere"), vec(0, 0, 0), num(35)})).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[World] No query shape \"pyramid\"; nothing is found\n"
              "[World] No query shape \"shpere\"; nothing is found (did you mean sphere?)\n");
    EXPECT_THROW(call("find_bodies", {str("sphere"), num(0), num(35)}), script::TSError);
    // A size that is no finite number is refused as a member's parameter is.
    EXPECT_THROW(call("find_bodies", {str("sphere"), vec(0, 0, 0), num(std::nanf(""))}), script::TSError);
    EXPECT_THROW(call("find_units", {str("capsule"), vec(0, 0, 0), vec(0, 0, 10),
                                     num(std::numeric_limits<float>::infinity())}),
                 script::TSError);
}

// A place that is no finite vector is refused as a member's vector
// parameter is; the largest finite size reaches every body.
TEST_F(WorldQueries, PlacesThatAreNotFiniteAreRefusedAndTheLargestSizeFindsAll) {
    Unit& crate = unit(5);
    Body& crate_body = box("crate", {-30, 0, 0}, &crate);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const std::vector<ScriptValue> refused[] = {
        {str("sphere"), vec(nan, 0, 0), num(100)},
        {str("aabb"), vec(0, 0, 0), vec(inf, 0, 0)},
        {str("capsule"), vec(0, 0, 0), vec(0, nan, 0), num(10)},
        {str("cone"), vec(-inf, 0, 0), vec(0, 0, 10), num(10)},
    };
    for (const auto& arguments : refused) {
        EXPECT_THROW(call("find_bodies", arguments), script::TSError) << arguments[0].to_string();
        EXPECT_THROW(call("find_units", arguments), script::TSError) << arguments[0].to_string();
    }
    EXPECT_THROW(call("find_phantoms", {vec(0, nan, 0)}), script::TSError);
    EXPECT_EQ(natives<Body>(call("find_bodies", {str("sphere"), vec(0, 0, 0), num(largest)})),
              std::vector<const Body*>{&crate_body});
    EXPECT_EQ(natives<Unit>(call("find_units", {str("capsule"), vec(0, 0, 0), vec(0, 0, 1), num(largest)})),
              std::vector<const Unit*>{&crate});
}

TEST_F(WorldQueries, UnitsAreFoundWithinTheirTypesRadiusOfTheQuery) {
    Unit& wide_unit = unit(1, true);
    Unit& narrow_unit = unit(1);
    box("wide", {120, 0, 0}, &wide_unit);
    box("narrow", {-120, 0, 0}, &narrow_unit);
    // 120 from the centre: inside 100 + 30, not inside 100 + 0.
    EXPECT_EQ(natives<Unit>(call("find_units", {str("sphere"), vec(0, 0, 0), num(100)})),
              std::vector<const Unit*>{&wide_unit});
    EXPECT_TRUE(natives<Body>(call("find_bodies", {str("sphere"), vec(0, 0, 0), num(100)})).empty());
}

TEST_F(WorldQueries, UnitsThatAreNotEnabledAreFoundOnlyWhenAskedFor) {
    Unit& awake = unit(1);
    Unit& resting = unit(1);
    box("awake", {10, 0, 0}, &awake);
    box("resting", {-20, 0, 0}, &resting);
    resting.set_enabled(false);
    EXPECT_EQ(natives<Unit>(call("find_units", {str("sphere"), vec(0, 0, 0), num(100)})),
              std::vector<const Unit*>{&awake});
    EXPECT_EQ(natives<Unit>(call("find_units", {str("disabled"), str("sphere"), vec(0, 0, 0), num(100)})),
              (std::vector<const Unit*>{&awake, &resting}));
}

TEST_F(WorldQueries, RayCastsAnswerTheUnitHitAndAUnitIgnoredIsPassed) {
    Unit& near_unit = unit(3);
    Unit& far_unit = unit(4);
    Body& near_body = box("near", {0, 0, 50}, &near_unit);
    Body& far_body = box("far", {0, 0, -50}, &far_unit);
    const ScriptValue hit = call("raycast", {vec(0, 0, 200), vec(0, 0, -200), ScriptValue()});
    auto* table = script::to_native<StatsBlock>(hit);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(script::to_native<Body>(table->get_value(0)), &near_body);
    EXPECT_EQ(script::to_native<Unit>(table->get_value(1)), &near_unit);
    EXPECT_NEAR(table->get_value(2).to_number(), 145.0f, 2.0f);

    const ScriptValue past = call(
        "raycast", {str("ray"), vec(0, 0, 200), vec(0, 0, -200), str("ignore_unit"), object(&near_unit)});
    table = script::to_native<StatsBlock>(past);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(script::to_native<Body>(table->get_value(0)), &far_body);
    EXPECT_EQ(script::to_native<Unit>(table->get_value(1)), &far_unit);
    // A slot mask without either unit's slot.
    EXPECT_TRUE(call("raycast", {vec(0, 0, 200), vec(0, 0, -200), ScriptValue(), num(9)}).is_void());
}

}  // namespace
}  // namespace kvr
