#include "physics/body_query.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"

namespace kvr {
namespace {

// Stand-ins for units: the slot is the offset into a small array.
const Unit* query_unit(int slot) {
    static char slots[64];
    return reinterpret_cast<const Unit*>(&slots[slot]);
}

std::int32_t query_unit_slot(const Unit* unit) {
    return static_cast<std::int32_t>(reinterpret_cast<const char*>(unit) -
                                     reinterpret_cast<const char*>(query_unit(0)));
}

class BodyQueries : public test::PhysicsTest {
protected:
    BodyQueries() { set_unit_slot_lookup(&query_unit_slot); }
    ~BodyQueries() override { set_unit_slot_lookup(nullptr); }

    // A fixed box in the world, of the unit in `slot` (none for -1).
    Body& box(const char* name, const Vector3& position, const Vector3& half, int slot) {
        model(name, position, half);
        BodyDescription* description =
            describe(std::string("<body name='") + name + "' fixed='true'><s name='" + name +
                     "' collision_type='box'/></body>");
        std::unique_ptr<Physic> made = description->create();
        auto* b = static_cast<Body*>(made.release());
        bodies.emplace_back(b);
        if (slot >= 0) b->set_unit(query_unit(slot));
        b->set_in_world(true, false);
        return *b;
    }

    std::vector<Body*> bodies_of(BodyQuery& query) {
        std::vector<Body*> found;
        VectorCollector<Body*> collector(found);
        query.collect_sorted_bodies(collector);
        return found;
    }

    std::vector<std::unique_ptr<Body>> bodies;
    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(BodyQueries, SphereFindsUnitBodiesNearestFirstWithinMaskAndNotIgnored) {
    Body& far = box("far", {80, 0, 0}, {5, 5, 5}, 1);
    Body& near = box("near", {20, 0, 0}, {5, 5, 5}, 2);
    box("level", {10, 0, 0}, {5, 5, 5}, -1);  // no unit: never found
    box("outside", {300, 0, 0}, {5, 5, 5}, 1);
    Body& other_slot = box("other_slot", {-40, 0, 0}, {5, 5, 5}, 7);

    BodyQuery query;
    query.set_sphere({0, 0, 0}, 100.0f);
    EXPECT_EQ(bodies_of(query), (std::vector<Body*>{&near, &other_slot, &far}));

    BodyQuery masked;
    masked.set_sphere({0, 0, 0}, 100.0f);
    masked.slot_mask = SlotMask();
    masked.slot_mask.set(1);
    masked.slot_mask.set(2);
    masked.ignored_unit = query_unit(2);
    EXPECT_EQ(bodies_of(masked), std::vector<Body*>{&far});

    BodyQuery nothing;  // shape none
    EXPECT_TRUE(bodies_of(nothing).empty());
}

TEST_F(BodyQueries, PointTestsOfEachShape) {
    Model& holder = model("holder", {100, 0, 0}, {10, 20, 30});
    struct Case {
        const char* what;
        std::function<void(BodyQuery&)> set;
        Vector3 inside;
        Vector3 outside;
    };
    const Case cases[] = {
        {"sphere",
         [](BodyQuery& q) {
             q.set_sphere({0, 0, 0}, 10);
         },
         {0, 0, 10},
         {0, 0, 10.1f}},
        // Narrow near the apex, wide at the base.
        {"cone",
         [](BodyQuery& q) {
             q.set_cone({0, 0, 0}, {0, 0, 100}, 50);
         },
         {0, 40, 90},
         {0, 40, 50}},
        {"cone beyond its base",
         [](BodyQuery& q) {
             q.set_cone({0, 0, 0}, {0, 0, 100}, 50);
         },
         {0, 0, 99},
         {0, 0, 101}},
        {"cylinder",
         [](BodyQuery& q) {
             q.set_cylinder({0, 0, 0}, {0, 0, 100}, 20);
         },
         {0, 19, 1},
         {0, 21, 50}},
        {"cylinder has no caps",
         [](BodyQuery& q) {
             q.set_cylinder({0, 0, 0}, {0, 0, 100}, 20);
         },
         {0, 0, 50},
         {0, 0, -1}},
        {"capsule side",
         [](BodyQuery& q) {
             q.set_capsule({0, 0, 0}, {0, 0, 100}, 20);
         },
         {19, 0, 50},
         {21, 0, 50}},
        {"capsule caps",
         [](BodyQuery& q) {
             q.set_capsule({0, 0, 0}, {0, 0, 100}, 20);
         },
         {0, 0, 119},
         {0, 15, -15}},
        {"aabb",
         [](BodyQuery& q) {
             q.set_box({10, 10, 10}, {-10, -10, -10});
         },
         {10, -10, 0},
         {10.5f, 0, 0}},
        {"object", [&holder](BodyQuery& q) { q.set_object(holder); }, {109, -19, 29}, {89, 0, 0}},
    };
    for (const Case& c : cases) {
        BodyQuery query;
        c.set(query);
        EXPECT_TRUE(query.contains_point(c.inside, 0.0f)) << c.what;
        EXPECT_FALSE(query.contains_point(c.outside, 0.0f)) << c.what;
    }

    BodyQuery inverted;
    inverted.set_box({-10, -10, -10}, {10, 10, 10});
    EXPECT_FALSE(inverted.contains_point({0, 0, 0}, 0.0f));

    BodyQuery touching;
    touching.shape = BodyQuery::touching_sphere;
    touching.radius = 10.0f;
    EXPECT_FALSE(touching.contains_point({0, 0, 14}, 0.0f));
    EXPECT_TRUE(touching.contains_point({0, 0, 14}, 5.0f));
}

TEST_F(BodyQueries, IntersectFindsBodiesThatReachIntoTheShape) {
    // Centre 60 from the query's centre, surface 10 from it.
    Body& wall = box("wall", {60, 0, 0}, {50, 50, 50}, 1);
    box("apart", {0, 400, 0}, {50, 50, 50}, 1);
    struct Case {
        const char* what;
        std::function<void(BodyQuery&)> set;
    };
    const Case cases[] = {
        {"sphere",
         [](BodyQuery& q) {
             q.set_sphere({-20, 0, 0}, 40);
         }},
        {"cone",
         [](BodyQuery& q) {
             q.set_cone({-100, 0, 0}, {30, 0, 0}, 40);
         }},
        {"cylinder",
         [](BodyQuery& q) {
             q.set_cylinder({-100, 0, 0}, {30, 0, 0}, 40);
         }},
        {"capsule",
         [](BodyQuery& q) {
             q.set_capsule({-100, 0, 0}, {-10, 0, 0}, 30);
         }},
        {"aabb",
         [](BodyQuery& q) {
             q.set_box({30, 10, 10}, {-10, -10, -10});
         }},
    };
    for (const Case& c : cases) {
        BodyQuery by_position;
        c.set(by_position);
        EXPECT_TRUE(bodies_of(by_position).empty()) << c.what;
        BodyQuery exact;
        c.set(exact);
        exact.intersect = true;
        EXPECT_EQ(bodies_of(exact), std::vector<Body*>{&wall}) << c.what;
    }

    // A shape that stops short of the wall.
    BodyQuery short_of;
    short_of.set_sphere({-20, 0, 0}, 25);
    short_of.intersect = true;
    EXPECT_TRUE(bodies_of(short_of).empty());
}

TEST_F(BodyQueries, UnitsComeOnceNearestFirstAndAllTakesEveryUnitBody) {
    box("a1", {50, 0, 0}, {5, 5, 5}, 3);
    box("a2", {-50, 0, 0}, {5, 5, 5}, 3);
    box("b", {30, 0, 0}, {5, 5, 5}, 4);
    box("distant", {5000, 0, 0}, {5, 5, 5}, 5);
    box("level", {0, 0, 0}, {5, 5, 5}, -1);

    BodyQuery query;
    query.set_sphere({0, 0, 0}, 100.0f);
    std::vector<const Unit*> units;
    VectorCollector<const Unit*> collector(units);
    query.collect_sorted_units(collector);
    EXPECT_EQ(units, (std::vector<const Unit*>{query_unit(4), query_unit(3)}));

    BodyQuery every;
    every.shape = BodyQuery::all;
    const std::vector<Body*> found = bodies_of(every);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.back()->position().x, 5000.0f);  // nearest the origin first
}

// Units of slots 1 and 3 reach 50 around their bodies; others not at all.
float query_unit_radius(const Unit* unit) {
    const std::int32_t slot = query_unit_slot(unit);
    return slot == 1 || slot == 3 ? 50.0f : 0.0f;
}

// A unit touches a sphere that its reach meets, wherever its body's place
// lies: the search for decals on units.
TEST_F(BodyQueries, UnitsTouchASphereWithTheirReach) {
    set_unit_radius_lookup(&query_unit_radius);
    box("long", {40, 0, 0}, {35, 5, 5}, 1);
    box("short", {40, 0, 0}, {35, 5, 5}, 2);
    box("too_far", {80, 0, 0}, {75, 5, 5}, 3);
    BodyQuery query;
    query.set_sphere({0, 0, 0}, 10.0f);
    query.shape = BodyQuery::touching_sphere;
    std::vector<const Unit*> units;
    VectorCollector<const Unit*> collector(units);
    query.collect_units(collector);
    set_unit_radius_lookup(nullptr);
    EXPECT_EQ(units, (std::vector<const Unit*>{query_unit(1)}));
}

TEST_F(BodyQueries, PhantomsAtAPointLeaveOutTheDroppedUnitAndBodies) {
    model("zone", {0, 0, 0}, {50, 50, 50});
    model("other_zone", {20, 0, 0}, {50, 50, 50});
    std::unique_ptr<Physic> zone =
        describe("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>")->create();
    std::unique_ptr<Physic> other =
        describe("<phantom name='other_zone'><s name='other_zone' collision_type='box'/></phantom>")
            ->create();
    other->set_unit(query_unit(6));
    box("body_here", {0, 0, 0}, {50, 50, 50}, 1);

    std::vector<Phantom*> found;
    VectorCollector<Phantom*> collector(found);
    collect_phantoms_at({10, 0, 0}, collector);
    EXPECT_EQ(found.size(), 2u);

    found.clear();
    collect_phantoms_at({10, 0, 0}, collector, query_unit(6));
    EXPECT_EQ(found, std::vector<Phantom*>{static_cast<Phantom*>(zone.get())});

    found.clear();
    collect_phantoms_at({0, 900, 0}, collector);
    EXPECT_TRUE(found.empty());
}

// A unit file may give the largest finite masses: their sum stays a number,
// the largest one, not infinity.
TEST_F(BodyQueries, MassSumsOfTheLargestMassesStayFinite) {
    model("heavy", {}, {50, 50, 50});
    std::unique_ptr<Physic> made =
        describe("<body name='heavy' material='none'><s name='heavy' collision_type='box' mass='3e38'/></body>")
            ->create();
    auto& heavy = static_cast<Body&>(*made);
    ASSERT_GT(heavy.mass(), 1e38f);
    MassCollector sum;
    sum.sum = heavy.mass();
    sum.collect(&heavy);
    sum.collect(&heavy);
    EXPECT_EQ(sum.sum, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace kvr
