// How bodies react to contacts, movers, water and waking: which effects
// start and what the units hear, in order.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"

namespace kvr {
namespace {

using script::idstring;

struct Started {
    std::int32_t effect;
    Vector3 position;
    Vector3 normal;
};

struct Heard {
    std::string what;  // "collision <tag>", "water <tag>", "activation <tag>", "scene <0|1>"
    Body* body;
    Body* other;
};

const char unit_names[4][8] = {"none", "red", "blue", "green"};
const Unit* unit_named(int n) { return reinterpret_cast<const Unit*>(unit_names[n]); }

float event_clock = 0.0f;

class BodyEvents : public test::PhysicsTest {
protected:
    BodyEvents() {
        saved_ = physics_handlers();
        PhysicsHandlers& h = physics_handlers();
        h.find_effect = [](idstring name) -> std::int32_t {
            if (name == idstring("clink")) return 1;
            if (name == idstring("thud")) return 2;
            if (name == idstring("splash")) return 3;
            return -1;
        };
        h.spawn_effect = [this](std::int32_t effect, const Vector3& p, const Vector3& n) {
            started.push_back({effect, p, n});
        };
        h.body_collision = [this](const Unit*, const BodyCollisionEvent& e) {
            heard.push_back({"collision " + e.tag.text(), e.body, e.other_body});
            collision_speed = e.speed;
        };
        h.water_collision = [this](const Unit*, const WaterCollisionEvent& e) {
            heard.push_back({"water " + e.tag.text() + (e.entering ? " in " : " out ") + e.surface.text(),
                             e.body, nullptr});
        };
        h.body_activation = [this](const Unit*, idstring tag, Body* b, bool on) {
            heard.push_back({"activation " + tag.text() + (on ? " on" : " off"), b, nullptr});
        };
        h.scene_model_activity = [this](const Unit*, bool on) {
            heard.push_back({std::string("scene ") + (on ? "1" : "0"), nullptr, nullptr});
        };
        // Red is in slot 1, blue in 2, green in 3.
        set_unit_slot_lookup([](const Unit* u) {
            return static_cast<std::int32_t>((reinterpret_cast<const char*>(u) - unit_names[0]) / 8);
        });
        event_clock = 10.0f;
        Body::set_game_clock(nullptr, [] { return event_clock; });
    }
    ~BodyEvents() override {
        Body::set_game_clock(nullptr, nullptr);
        set_unit_slot_lookup(nullptr);
        physics_handlers() = saved_;
    }

    Body& body(const char* name, const std::string& keys, const Vector3& position = {}, float mass = 1.0f,
               const Vector3& half = {9, 9, 9}) {
        model(name, position, half);
        std::unique_ptr<Physic> made =
            describe(std::string("<body name='") + name + "' material='none' " + keys + "><s name='" + name +
                     "' collision_type='box' mass='" + std::to_string(mass) + "'/></body>")
                ->create();
        bodies_.emplace_back(static_cast<Body*>(made.release()));
        return *bodies_.back();
    }

    // A contact the kit found: `a` first, the normal from b towards a.
    static void touch(Body& a, Body& b, float speed, const Vector3& normal = {0, 0, 1}) {
        rigid_body::ContactPoint point;
        point.first = a.rigid_body();
        point.second = b.rigid_body();
        point.position = {0.5f, 0.25f, 0.125f, 0.0f};
        point.normal = {normal.x, normal.y, normal.z, 0.0f};
        point.projected_speed = speed / 100.0f;
        a.contact_point_added(point);
        b.contact_point_added(point);
    }

    std::vector<Started> started;
    std::vector<Heard> heard;
    float collision_speed = 0.0f;
    PhysicsWorld world{PhysicsWorldSettings{}};
    std::vector<std::unique_ptr<Body>> bodies_;
    PhysicsHandlers saved_;
};

TEST_F(BodyEvents, TheLighterBodyOrTheOneHittingWhatDoesNotMoveStartsItsEffect) {
    struct Case {
        const char* what;
        float mass_a;
        float mass_b;
        bool b_fixed;
        float speed;
        std::vector<std::int32_t> effects;  // clink for a, thud for b
    };
    const Case cases[] = {
        {"light on heavy", 1, 5, false, 100, {1}},    {"heavy on light", 5, 1, false, 100, {2}},
        {"equal masses", 2, 2, false, 100, {}},       {"on the fixed ground", 2, 2, true, 100, {1, 2}},
        {"below the filter", 1, 5, false, 49.9f, {}}, {"at the filter", 1, 5, false, 50, {1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string suffix = std::to_string(n++);
        Body& a = body(("a" + suffix).c_str(), "collision_effect='clink' collision_effect_filter='50'", {},
                       c.mass_a);
        Body& b = body(("b" + suffix).c_str(), "collision_effect='thud' collision_effect_filter='50'",
                       {0, 0, -100}, c.mass_b);
        if (c.b_fixed) b.set_fixed();
        a.set_in_world(true, false);
        b.set_in_world(true, false);
        started.clear();
        touch(a, b, c.speed);
        std::vector<std::int32_t> effects;
        for (const Started& s : started) effects.push_back(s.effect);
        EXPECT_EQ(effects, c.effects) << c.what;
        a.set_in_world(false, false);
        b.set_in_world(false, false);
    }
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].position, (Vector3{50, 25, 12.5f})) << "engine units";
    EXPECT_EQ(started[0].normal, (Vector3{0, 0, 1})) << "the first body's normal stays";
}

TEST_F(BodyEvents, QuietTimesHoldBackRepeatsWithTheSameBody) {
    Body& crate = body("crate", "collision_effect='clink' collision_effect_quiet_time='1'");
    Body& wall = body("wall", "fixed='true'", {100, 0, 0});
    Body& floor = body("floor", "fixed='true'", {0, 0, -100});
    for (Body* b : {&crate, &wall, &floor}) b->set_in_world(true, false);
    const struct {
        float time;
        Body* other;
        bool starts;
    } steps[] = {
        {10.0f, &wall, true},   {10.5f, &wall, false},
        {10.75f, &floor, true}, {11.25f, &wall, false},  // within 1 s of the last contact, not the first
        {12.25f, &wall, false},                          // exactly as old as the quiet time still counts
        {13.5f, &wall, true},   {13.5f, &floor, true},
    };
    for (const auto& s : steps) {
        event_clock = s.time;
        started.clear();
        touch(crate, *s.other, 100);
        EXPECT_EQ(started.size(), s.starts ? 1u : 0u) << s.time;
    }
    // Movers share one key.
    started.clear();
    event_clock = 20.0f;
    crate.mover_contact(unit_named(1), {}, {1, 0, 0});
    crate.mover_contact(unit_named(2), {}, {1, 0, 0});
    EXPECT_EQ(started.size(), 1u);
}

// A body ended and another made at its address within the quiet time is
// a new body: its first contact is not held back as a repeat.
TEST_F(BodyEvents, ABodyMadeWhereAnEndedOneWasIsANewOtherForTheQuietTimes) {
    Body& crate = body("crate",
                       "collision_effect='clink' collision_effect_quiet_time='1' collision_script_tag='bump' "
                       "collision_script_quiet_time='1' collision_script_slot_mask='2'");
    crate.set_unit(unit_named(1));
    crate.set_in_world(true, false);
    Model& wall_model = model("wall", {100, 0, 0}, {9, 9, 9});
    const BodyDescription* wall_description = describe(
        "<body name='wall' material='none' fixed='true'><s name='wall' collision_type='box' mass='1'/></body>");
    ASSERT_NE(wall_description, nullptr);
    // The test owns the storage, so the second wall takes the first one's address.
    alignas(Body) unsigned char storage[sizeof(Body)];
    for (float time : {10.0f, 10.5f}) {
        Body* wall = new (storage) Body(*wall_description, wall_description->body_template(), &wall_model);
        wall->set_unit(unit_named(2));
        wall->set_in_world(true, false);
        event_clock = time;
        started.clear();
        heard.clear();
        touch(crate, *wall, 100);
        EXPECT_EQ(started.size(), 1u) << time;
        EXPECT_EQ(heard.size(), 1u) << time;
        wall->set_unit(nullptr);
        wall->~Body();
    }
    crate.set_unit(nullptr);
}

// Each body of a pair sees the normal pointing at itself; the effect's slot
// mask asks only of another body that has a unit.
TEST_F(BodyEvents, TheSecondBodySeesTheNormalTurnedAndTheEffectMaskAsksOnlyOfUnits) {
    Body& crate = body("crate", "collision_effect='clink' collision_effect_slot_mask='1'");
    Body& ground = body("ground", "fixed='true' collision_effect='thud'", {0, 0, -100});
    crate.set_in_world(true, false);
    ground.set_in_world(true, false);
    const struct {
        int ground_unit;
        std::vector<std::int32_t> effects;
    } cases[] = {{0, {1, 2}}, {1, {1, 2}}, {2, {2}}};
    for (const auto& c : cases) {
        ground.set_unit(c.ground_unit != 0 ? unit_named(c.ground_unit) : nullptr);
        started.clear();
        touch(crate, ground, 100, {0, 0, 1});
        std::vector<std::int32_t> effects;
        for (const Started& s : started) effects.push_back(s.effect);
        EXPECT_EQ(effects, c.effects) << "ground of unit " << c.ground_unit;
        for (const Started& s : started)
            EXPECT_EQ(s.normal, (Vector3{0, 0, s.effect == 1 ? 1.0f : -1.0f})) << "effect " << s.effect;
    }
    ground.set_unit(nullptr);
}

TEST_F(BodyEvents, UnitsHearCollisionsOfTheirBodiesWithOtherUnitsInTheMask) {
    Body& crate = body(
        "crate", "collision_script_tag='bump' collision_script_slot_mask='1 2' collision_script_filter='10'");
    Body& other = body("other", "", {0, 0, -100}, 5.0f);
    crate.set_in_world(true, false);
    other.set_in_world(true, false);
    EXPECT_TRUE(crate.hears_contacts());
    EXPECT_FALSE(other.hears_contacts());
    struct Case {
        const char* what;
        int crate_unit;
        int other_unit;
        float speed;
        bool heard;
    };
    const Case cases[] = {
        {"both in units", 1, 2, 100, true},
        {"the body of no unit", 0, 2, 100, false},
        {"the other of no unit", 1, 0, 100, false},
        {"other outside the mask", 1, 3, 100, false},
        {"too slow", 1, 2, 9, false},
    };
    for (const Case& c : cases) {
        crate.set_unit(c.crate_unit != 0 ? unit_named(c.crate_unit) : nullptr);
        other.set_unit(c.other_unit != 0 ? unit_named(c.other_unit) : nullptr);
        heard.clear();
        touch(crate, other, c.speed);
        EXPECT_EQ(heard.size(), c.heard ? 1u : 0u) << c.what;
        if (c.heard && heard.size() == 1u) {
            EXPECT_EQ(heard[0].what, "collision bump");
            EXPECT_EQ(heard[0].body, &crate);
            EXPECT_EQ(heard[0].other, &other);
            EXPECT_EQ(collision_speed, c.speed);
        }
    }
    // A mover has no body; a tag set to empty stops the kit's reports.
    heard.clear();
    crate.set_unit(unit_named(1));
    crate.set_velocity({30, 0, 0});
    crate.mover_contact(unit_named(2), {}, {0, 0, 1});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].other, nullptr);
    crate.set_collision_script_tag(idstring());
    EXPECT_FALSE(crate.hears_contacts());
    crate.set_collision_effect(idstring("clink"));
    EXPECT_TRUE(crate.hears_contacts());
    crate.set_unit(nullptr);
}

TEST_F(BodyEvents, AFallOntoTheGroundIsReportedDuringTheStep) {
    Body& ground = body("ground", "fixed='true' collision_effect='thud'", {0, 0, 0}, 1.0f, {500, 500, 9});
    Body& crate = body("crate", "collision_effect='clink' collision_script_tag='landed'", {0, 0, 200});
    ground.set_in_world(true, false);
    crate.set_in_world(true, false);
    crate.set_unit(unit_named(1));
    ground.set_unit(unit_named(2));
    for (int i = 0; i < 30 && started.empty(); ++i) world.step(1.0f / 30.0f + 1e-4f);
    ASSERT_GE(started.size(), 2u);
    for (const Started& s : started) {
        EXPECT_NEAR(s.position.z, 10.0f, 5.0f) << "where they met, within a step's penetration";
        EXPECT_NEAR(std::fabs(s.normal.z), 1.0f, 1e-3f);
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].what, "collision landed");
    // Falling about 180 units under gravity: close to 590 units a second.
    EXPECT_NEAR(collision_speed, 590.0f, 60.0f);
    crate.set_unit(nullptr);
    ground.set_unit(nullptr);
}

TEST_F(BodyEvents, WaterEntriesAndExits) {
    Body& crate = body("crate",
                       "enter_water_effect='splash' enter_water_script_tag='wet' exit_water_script_tag='dry' "
                       "exit_water_effect='unknown_effect'");
    crate.set_in_world(true, false);
    crate.set_unit(unit_named(1));
    crate.set_velocity({0, 0, -300});
    const Vector3 point{1, 2, 3};
    const idstring lake("lake");
    crate.water_update(0.4f, &point, nullptr, &lake);
    EXPECT_FLOAT_EQ(crate.in_water(), 0.4f);
    crate.water_update(0.9f, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(crate.in_water(), 0.4f) << "keeps the immersion of its entry";
    crate.water_update(0.0f, nullptr, nullptr, nullptr);
    EXPECT_EQ(crate.in_water(), 0.0f);
    ASSERT_EQ(started.size(), 1u) << "an unknown exit effect starts nothing";
    EXPECT_EQ(started[0].effect, 3);
    EXPECT_EQ(started[0].position, point);
    EXPECT_EQ(started[0].normal, (Vector3{0, 0, 1}));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].what, "water wet in lake");
    EXPECT_EQ(heard[1].what, "water dry out lake");
    crate.set_unit(nullptr);
}

// Entering and leaving water compare the body's speed with each group's
// own filters; an entry exactly at a filter passes it.
TEST_F(BodyEvents, WaterFiltersHoldBackSlowEntriesAndExits) {
    Body& crate = body("crate",
                       "enter_water_effect='splash' enter_water_effect_filter='100' enter_water_script_tag='wet' "
                       "enter_water_script_filter='200' exit_water_effect='clink' exit_water_effect_filter='300' "
                       "exit_water_script_tag='dry' exit_water_script_filter='50'");
    crate.set_in_world(true, false);
    crate.set_unit(unit_named(1));
    const struct {
        float speed;
        float immersion;
        std::vector<std::int32_t> effects;
        std::vector<std::string> heard;
    } steps[] = {
        {99, 0.5f, {}, {}},      {0, 0.0f, {}, {}},           // too slow either way
        {100, 0.5f, {3}, {}},    {250, 0.0f, {}, {"water dry out "}},
        {200, 0.5f, {3}, {"water wet in "}}, {300, 0.0f, {1}, {"water dry out "}},
    };
    for (const auto& s : steps) {
        crate.set_velocity({0, 0, -s.speed});
        started.clear();
        heard.clear();
        crate.water_update(s.immersion, nullptr, nullptr, nullptr);
        std::vector<std::int32_t> effects;
        for (const Started& e : started) effects.push_back(e.effect);
        std::vector<std::string> what;
        for (const Heard& h : heard) what.push_back(h.what);
        EXPECT_EQ(effects, s.effects) << s.speed << " " << s.immersion;
        EXPECT_EQ(what, s.heard) << s.speed << " " << s.immersion;
    }
    crate.set_unit(nullptr);
}

TEST_F(BodyEvents, SleepAndWakeReachTheUnit) {
    Body& crate = body("crate", "activate_tag='woke' deactivate_tag='slept'");
    Body& door = body("door", "keyframed='true' activate_tag='opened'", {100, 0, 0});
    crate.set_unit(unit_named(1));
    door.set_unit(unit_named(1));
    crate.entity_deactivated(*crate.rigid_body());
    crate.entity_activated(*crate.rigid_body());
    door.entity_activated(*door.rigid_body());
    std::vector<std::string> seen;
    for (const Heard& h : heard) seen.push_back(h.what);
    EXPECT_EQ(seen, (std::vector<std::string>{"scene 0", "activation slept off", "scene 1",
                                              "activation woke on", "activation opened on"}));
    crate.set_unit(nullptr);
    door.set_unit(nullptr);
}

}  // namespace
}  // namespace kvr
