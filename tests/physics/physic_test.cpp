#include "physics/physic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "physics/collectors.h"
#include "physics/collision_filter.h"
#include "physics/physics_handlers.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/timed_deactivation_table.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer_manager.h"

namespace kvr {
namespace {

namespace rb = rigid_body;
using script::idstring;

// Stand-ins for units, which only their slot numbers tell apart here.
const Unit* unit_at(int slot) {
    static char slots[64];
    return reinterpret_cast<const Unit*>(&slots[slot]);
}

std::int32_t slot_of(const Unit* unit) {
    return static_cast<std::int32_t>(reinterpret_cast<const char*>(unit) - reinterpret_cast<const char*>(unit_at(0)));
}

class Physics : public test::PhysicsTest {
protected:
    Physics() { set_unit_slot_lookup(&slot_of); }
    ~Physics() override {
        set_unit_slot_lookup(nullptr);
        Body::set_game_clock(nullptr, nullptr);
    }

    std::unique_ptr<Body> body(const std::string& element) {
        BodyDescription* description = describe(element);
        EXPECT_NE(description, nullptr) << element;
        std::unique_ptr<Physic> made = description->create();
        return std::unique_ptr<Body>(static_cast<Body*>(made.release()));
    }

    std::unique_ptr<Phantom> phantom(const std::string& element) {
        std::unique_ptr<Physic> made = describe(element)->create();
        return std::unique_ptr<Phantom>(static_cast<Phantom*>(made.release()));
    }

    // Frames of the given time: the animation pass before and after the
    // physics steps, as the level's update runs them.
    void run(std::initializer_list<Body*> bodies, int frames, float frame_time = 0.05f) {
        for (int i = 0; i < frames; ++i) {
            world.set_frame_time(frame_time);
            for (Body* b : bodies) {
                if (!b->is_dynamic()) b->apply_animation();
            }
            world.step(frame_time);
            for (Body* b : bodies) {
                if (b->is_dynamic()) b->apply_animation();
            }
        }
    }

    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(Physics, ABoxFallingOnAFixedBodyComesToRestOnIt) {
    model("ground", {0, 0, 0}, {200, 200, 9});
    Model& crate_mesh = model("crate", {30, 0, 100}, {9, 9, 9});
    std::unique_ptr<Body> ground =
        body("<body name='ground' fixed='true'><s name='ground' collision_type='box'/></body>");
    std::unique_ptr<Body> crate =
        body("<body name='crate' material='default'><s name='crate' collision_type='box'/></body>");
    ground->set_in_world(true, false);
    crate->set_in_world(true, false);
    run({ground.get(), crate.get()}, 90);
    // Ground top at 9 + 1, crate half height 9 + 1: centre at 20.
    EXPECT_NEAR(crate_mesh.world_position().z, 20.0f, 1.5f);
    EXPECT_NEAR(crate_mesh.world_position().x, 30.0f, 1.0f);
    EXPECT_NEAR(crate->position().z, crate_mesh.world_position().z, 1.0f);
    EXPECT_LT(std::fabs(crate->velocity().z), 5.0f);
}

TEST_F(Physics, AFixedTemplateIsKeyframedUntilItEntersAWorld) {
    model("slab", {0, 0, 0}, {10, 10, 10});
    std::unique_ptr<Body> slab = body("<body name='slab' fixed='true' ray='pass'><s name='slab' collision_type='box'/></body>");
    EXPECT_TRUE(slab->is_keyframed());
    EXPECT_FALSE(slab->is_fixed());
    slab->set_in_world(true, true);
    EXPECT_TRUE(slab->is_fixed());
    EXPECT_EQ(slab->rigid_body()->motion_type(), rb::MotionType::fixed);
    EXPECT_EQ(slab->ray_mode(), idstring("pass"));
    LineObject3D lines;
    slab->draw_debug_state(lines);
    EXPECT_EQ(lines.vertex_count(), 24);

    Body world_body(world.kit_world()->fixed_body(), nullptr);
    EXPECT_EQ(world_body.ray_mode(), idstring("block"));
    EXPECT_EQ(world_body.motion_type(), Body::none);
}

TEST_F(Physics, ADynamicBodyTakesItsOwnerOutFromUnderItsParentWhileInAWorld) {
    Object3D parent;
    parent.set_local_position({5, 0, 0});
    parent.update_world_transform();
    Model& wheel = model("wheel", {1, 2, 3}, {5, 5, 5});
    wheel.set_parent(&parent);
    wheel.update_world_transform();
    std::unique_ptr<Body> b = body("<body name='wheel' material='default'><s name='wheel' collision_type='box'/></body>");
    const Vector3 where = wheel.world_position();
    b->set_in_world(true, false);
    EXPECT_EQ(wheel.parent(), nullptr);
    EXPECT_EQ(wheel.world_position(), where);
    b->set_in_world(false, false);
    EXPECT_EQ(wheel.parent(), &parent);
    wheel.update_world_transform();
    EXPECT_NEAR(wheel.world_position().x, where.x, 1e-4f);

    // An owner given another parent meanwhile keeps it, and the old parent
    // is forgotten: a later stay in the world without a parent leaves the
    // owner without one.
    Object3D carrier;
    b->set_in_world(true, false);
    wheel.set_parent(&carrier);
    b->set_in_world(false, false);
    EXPECT_EQ(wheel.parent(), &carrier);
    wheel.unlink();
    b->set_in_world(true, false);
    b->set_in_world(false, false);
    EXPECT_EQ(wheel.parent(), nullptr);
}

TEST_F(Physics, EnteringWithVelocityTakesTheOwnersLastFrame) {
    Model& ball = model("ball", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> b = body("<body name='ball' material='default'><s name='ball' collision_type='sphere'/></body>");
    world.step(0.1f);  // the frame time the owner's history records
    b->apply_animation();
    ball.set_local_position({10, 0, 0});
    ball.update_world_transform();
    b->apply_animation();
    b->set_in_world(true, true);
    EXPECT_NEAR(b->velocity().x, 100.0f, 1e-3f);  // 10 units in 0.1 s
    b->set_in_world(false, false);
    b->set_in_world(true, false);
    EXPECT_EQ(b->velocity().x, 0.0f);
}

// The box of a body is its shape's box in engine units, placed where the
// body is: by its owner while out of the world, by the simulation in it.
TEST_F(Physics, TheOrientedBoxFollowsTheBodyInAndOutOfTheWorld) {
    Model& slab = model("slab", {40, 0, 0}, {10, 20, 30}, {0, 0, 5});
    slab.set_local_rotation(GQuat::from_axis_angle({0, 0, 1}, 1.5707964f));
    slab.update_world_transform();
    std::unique_ptr<Body> b = body("<body name='slab' keyframed='true'><s name='slab' collision_type='box'/></body>");
    const auto check = [&](const Vector3& centre, const char* where) {
        const OrientedBox box = b->oriented_bounding_box();
        EXPECT_NEAR(box.center.x, centre.x, 1e-3f) << where;
        EXPECT_NEAR(box.center.y, centre.y, 1e-3f) << where;
        EXPECT_NEAR(box.center.z, centre.z, 1e-3f) << where;
        EXPECT_NEAR(box.half_size.x, 11.0f, 1e-3f) << where;  // the collision radius around the model's box
        EXPECT_NEAR(box.half_size.y, 21.0f, 1e-3f) << where;
        EXPECT_NEAR(box.half_size.z, 31.0f, 1e-3f) << where;
        EXPECT_NEAR(box.axis[0].y, 1.0f, 1e-5f) << where;  // the slab's x axis, turned onto y
        EXPECT_NEAR(box.axis[1].x, -1.0f, 1e-5f) << where;
    };
    check({40, 0, 5}, "out of the world");
    b->set_in_world(true, false);
    slab.set_local_position({0, 100, 0});
    slab.update_world_transform();
    check({40, 0, 5}, "in the world, before the body follows");
    run({b.get()}, 1);
    check({0, 100, 5}, "in the world, after");
}

// The turn of the owner's last frame becomes the body's spin about world
// axes, the shorter way round, over the frame's time: whichever sign the
// two rotations were read with, and whatever the owner's rotation before.
TEST_F(Physics, EnteringWithVelocityTakesTheOwnersLastTurn) {
    const Vector3 x{1, 0, 0};
    const Vector3 y{0, 1, 0};
    const Vector3 z{0, 0, 1};
    const struct {
        const char* name;
        Vector3 from_axis;
        float from;
        Vector3 turn_axis;
        float turn;
        Vector3 spin;
    } cases[] = {
        {"top_z", z, 0.0f, z, 0.2f, {0, 0, 2.0f}},
        {"top_x", x, 2.0f, x, 0.8f, {8.0f, 0, 0}},  // read back on opposite sides
        {"top_xy", x, 1.0f, y, 0.3f, {0, 3.0f, 0}},
        {"top_y", y, 0.0f, y, 0.00001f, {0, 0, 0}},  // too small a turn to tell: at rest
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        Model& top = model(c.name, {0, 0, 0}, {5, 5, 5});
        const Matrix4 before = GQuat::from_axis_angle(c.from_axis, c.from).to_matrix();
        top.set_local_rotation(GQuat::from_axis_angle(c.from_axis, c.from));
        top.update_world_transform();
        std::unique_ptr<Body> b = body("<body name='" + name + "' material='default'><s name='" + name +
                                       "' collision_type='box'/></body>");
        world.step(0.1f);
        b->apply_animation();
        // Turned about the world's axis after the rotation before.
        GQuat after;
        after.set_from_matrix(Matrix4::multiply(before, GQuat::from_axis_angle(c.turn_axis, c.turn).to_matrix()));
        top.set_local_rotation(after);
        top.update_world_transform();
        b->apply_animation();
        b->set_in_world(true, true);
        const Vector3 spin = b->angular_velocity();
        EXPECT_NEAR(spin.x, c.spin.x, 2e-3f) << c.name;
        EXPECT_NEAR(spin.y, c.spin.y, 2e-3f) << c.name;
        EXPECT_NEAR(spin.z, c.spin.z, 2e-3f) << c.name;
        b->set_in_world(false, false);
    }
}

// One body takes another's place in the world, pose and motion, only when
// both are of one unit, the other is in the world and this one is not.
TEST_F(Physics, ReplaceTakesTheOthersPlaceOnlyWhenItMay) {
    struct Case {
        const char* name;
        int new_slot;
        bool new_in_world;
        bool old_in_world;
        bool takes;
    } cases[] = {
        {"same unit", 1, false, true, true},
        {"another unit", 2, false, true, false},
        {"already in the world", 1, true, true, false},
        {"the other out of it", 1, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string old_name = std::string("old ") + c.name;
        const std::string new_name = std::string("new ") + c.name;
        model(old_name.c_str(), {0, 0, 0}, {5, 5, 5});
        model(new_name.c_str(), {300, 0, 0}, {5, 5, 5});
        std::unique_ptr<Body> old_body = body("<body name='" + old_name + "' material='default'><s name='" +
                                              old_name + "' collision_type='box'/></body>");
        std::unique_ptr<Body> new_body = body("<body name='" + new_name + "' material='default'><s name='" +
                                              new_name + "' collision_type='box'/></body>");
        old_body->set_unit(unit_at(1));
        new_body->set_unit(unit_at(c.new_slot));
        if (c.old_in_world) {
            old_body->set_in_world(true, false);
            old_body->set_velocity({0, 40, 0});
            old_body->set_angular_velocity({0, 0, 3});
        }
        if (c.new_in_world) new_body->set_in_world(true, false);
        new_body->replace(*old_body);
        EXPECT_EQ(new_body->in_world(), c.takes || c.new_in_world) << c.name;
        EXPECT_EQ(old_body->in_world(), c.old_in_world && !c.takes) << c.name;
        if (c.takes) {
            EXPECT_NEAR(new_body->position().x, 0.0f, 1e-3f) << c.name;
            EXPECT_NEAR(new_body->velocity().y, 40.0f, 1e-3f) << c.name;
            EXPECT_NEAR(new_body->angular_velocity().z, 3.0f, 1e-4f) << c.name;
        }
    }
}

TEST_F(Physics, ADynamicBodyWritesItsPoseToItsOwner) {
    Model& die = model("die", {0, 0, 100}, {5, 5, 5});
    std::unique_ptr<Body> b = body("<body name='die' material='default'><s name='die' collision_type='box'/></body>");
    b->set_in_world(true, false);
    b->set_angular_velocity({1.0f, 2.0f, 3.0f});
    // Stepped on the caller's carried time, as the World steps: no time is
    // left over for the body to run on by, and the kit's transform is the
    // pose as it stands.
    float carried = 0.0f;
    for (int i = 0; i < 10; ++i) {
        world.set_frame_time(0.05f);
        world.step(0.05f, carried, 30, {});
        b->apply_animation();
    }
    ASSERT_EQ(world.remainder(), 0.0f);
    const Matrix4 kit = b->world_transform();
    const Matrix4 through_rotation = Matrix4::from_rotation_translation(b->rotation(), b->position());
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(die.world_transform().m[r][c], kit.m[r][c]) << r << ", " << c;
            // The pose the body's rotation and position give, to the
            // rounding of the quaternion's table square roots.
            EXPECT_NEAR(die.world_transform().m[r][c], through_rotation.m[r][c], r < 3 ? 1e-5f : 1e-4f);
        }
    }

    // Stepped on the world's own time, a frame leaves time over: the pose
    // runs on by it, along the spin and the velocity.
    run({b.get()}, 1);
    const float t = world.remainder();
    ASSERT_GT(t, 0.001f);
    const Vector3 spin = b->angular_velocity() * t;
    const float angle = spin.length();
    const Matrix4 ahead = Matrix4::from_rotation_translation(
        GQuat::multiply(b->rotation(), GQuat::from_axis_angle(spin / angle, angle)), b->position() + b->velocity() * t);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(die.world_transform().m[r][c], ahead.m[r][c], r < 3 ? 1e-5f : 1e-4f) << r << ", " << c;
    }
    EXPECT_GT(std::fabs(ahead.m[0][1] - b->world_transform().m[0][1]), 1e-3f) << "it ran on";
}

// The World ticks the table once per update, on the game timer's time.
TEST_F(Physics, KeptBodiesStayAwakeUntilTheirTimeAndLeaveTheTableWhenTheyGo) {
    TimerManager& timers = TimerManager::instance();
    timers.game.set_time(0.0f);
    TimedDeactivationTable& table = TimedDeactivationTable::instance();
    model("ground", {0, 0, 0}, {400, 400, 9});
    std::unique_ptr<Body> ground =
        body("<body name='ground' fixed='true'><s name='ground' collision_type='box'/></body>");
    ground->set_in_world(true, false);
    std::unique_ptr<Body> crates[3];
    const char* names[3] = {"long", "short", "gone"};
    for (int i = 0; i < 3; ++i) {
        model(names[i], {-200.0f + 150.0f * static_cast<float>(i), 0, 20}, {9, 9, 9});
        crates[i] = body(std::string("<body name='") + names[i] + "' material='default'><s name='" + names[i] +
                         "' collision_type='box'/></body>");
        crates[i]->set_in_world(true, false);
    }
    crates[0]->keep_active(100.0f);
    crates[2]->keep_active(1.0f);
    crates[1]->keep_active(1.0f);
    EXPECT_EQ(table.size(), 3u);
    crates[2].reset();  // a kept body goes before its time
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.contains(*crates[1]));
    for (int i = 0; i < 200; ++i) {
        timers.game.set_time(timers.game.time() + 0.05f);
        run({crates[0].get(), crates[1].get()}, 1);
        table.tick();
    }
    EXPECT_TRUE(crates[0]->awake()) << "kept for 100 s";
    EXPECT_FALSE(crates[1]->awake()) << "kept for 1 s, then fell asleep at rest";
    EXPECT_FALSE(table.contains(*crates[1]));
    crates[0]->keep_active(-1.0f);
    EXPECT_EQ(table.size(), 0u);
    timers.game.set_time(0.0f);
}

TEST_F(Physics, PhantomsReportWhatEntersAndLeaves) {
    model("zone", {0, 0, 0}, {50, 50, 50});
    Model& rock = model("rock", {0, 0, 500}, {5, 5, 5});
    model("stray", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Phantom> zone = phantom("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>");
    EXPECT_EQ(zone->world(), &world);
    std::unique_ptr<Body> b = body("<body name='rock' keyframed='true'><s name='rock' collision_type='box'/></body>");
    std::unique_ptr<Body> stray =
        body("<body name='stray' keyframed='true'><s name='stray' collision_type='box'/></body>");
    b->set_unit(unit_at(3));
    b->set_in_world(true, false);
    stray->set_in_world(true, false);  // no unit: never listed
    EXPECT_TRUE(zone->overlapping_bodies(SlotMask::all()).empty());

    rock.set_local_position({0, 0, 20});
    rock.update_world_transform();
    run({b.get()}, 1);
    EXPECT_EQ(zone->overlapping_bodies(SlotMask::all()), std::vector<Body*>{b.get()});
    EXPECT_EQ(zone->overlapping_units(SlotMask::all()), std::vector<const Unit*>{unit_at(3)});
    SlotMask other;
    other.set(4);
    EXPECT_TRUE(zone->overlapping_bodies(other).empty());

    rock.set_local_position({0, 0, 500});
    rock.update_world_transform();
    run({b.get()}, 1);
    EXPECT_TRUE(zone->overlapping_bodies(SlotMask::all()).empty());

    zone->set_in_world(false, false);
    EXPECT_TRUE(zone->overlapping_bodies(SlotMask::all()).empty());
}

TEST_F(Physics, KeyframedBodiesFollowTheirOwnerAndRestWhenItStops) {
    Model& door = model("door", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> b = body("<body name='door' keyframed='true'><s name='door' collision_type='box'/></body>");
    b->set_in_world(true, false);
    door.set_local_position({50, 0, 0});
    door.update_world_transform();
    run({b.get()}, 1);
    EXPECT_NEAR(b->position().x, 50.0f, 1e-3f);
    EXPECT_EQ(b->keyframe_rest_counter(), 0);
    run({b.get()}, 4);
    EXPECT_EQ(b->keyframe_rest_counter(), 4);
    // A small move is not followed once at rest; more than 3 units is.
    door.set_local_position({52, 0, 0});
    door.update_world_transform();
    run({b.get()}, 1);
    EXPECT_NEAR(b->position().x, 50.0f, 1e-3f);
    door.set_local_position({53.5f, 0, 0});
    door.update_world_transform();
    run({b.get()}, 1);
    EXPECT_NEAR(b->position().x, 53.5f, 1e-3f);
    EXPECT_EQ(b->keyframe_rest_counter(), 0);
}

// A received state puts the kit body there at once, and the drawn pose
// blends towards it over four frames (a fifth, a quarter, a third, a half
// of the way) before the body is a plain dynamic one again. A restored
// save has no blend: the owner is there already.
TEST_F(Physics, NetworkStatesBlendTheDrawnPoseOverFourFrames) {
    Model& crate = model("crate", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> b =
        body("<body name='crate' material='none'><s name='crate' collision_type='box' mass='2'/></body>");
    b->set_in_world(true, false);
    world.set_frame_time(0.05f);
    b->set_network_state({100, 0, 0}, GQuat(), {0, 0, 0}, {0, 0, 0}, 1.0f, 7);
    float drawn = 0.0f;
    for (const float weight : {1.0f / 5, 1.0f / 4, 1.0f / 3, 1.0f / 2}) {
        b->apply_animation();
        EXPECT_NEAR(b->position().x, 100.0f, 1e-3f);
        drawn += (100.0f - drawn) * weight;
        EXPECT_NEAR(crate.world_position().x, drawn, 1e-2f) << weight;
        EXPECT_TRUE(b->network_driven());
    }
    b->apply_animation();
    EXPECT_NEAR(crate.world_position().x, 100.0f, 1e-3f);
    EXPECT_FALSE(b->network_driven());

    b->restore_state({-40, 0, 0}, GQuat(), {0, 0, 0}, {0, 0, 0});
    EXPECT_NEAR(crate.world_position().x, -40.0f, 1e-3f);
    EXPECT_TRUE(b->network_driven());
    b->apply_animation();
    EXPECT_FALSE(b->network_driven());
    EXPECT_NEAR(crate.world_position().x, -40.0f, 1e-3f);
}

// Joined mass: keyframed and fixed bodies add nothing, and a body of no
// unit reaches nothing beyond itself.
TEST_F(Physics, ConstrainedMassSumsMovableBodiesAndTheAskingOne) {
    model("crate", {0, 0, 0}, {5, 5, 5});
    model("door", {0, 0, 0}, {5, 5, 5});
    model("ground", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> crate =
        body("<body name='crate' material='none'><s name='crate' collision_type='box' mass='2'/></body>");
    std::unique_ptr<Body> door = body(
        "<body name='door' material='none' keyframed='true'><s name='door' collision_type='box' "
        "mass='3'/></body>");
    std::unique_ptr<Body> ground =
        body("<body name='ground' fixed='true'><s name='ground' collision_type='box'/></body>");
    MassCollector collector;
    for (Body* b : {crate.get(), door.get(), ground.get()}) collector.collect(b);
    EXPECT_FLOAT_EQ(collector.sum, 2.0f);
    EXPECT_FLOAT_EQ(crate->constrained_mass(), 2.0f);
    EXPECT_FLOAT_EQ(door->constrained_mass(), door->mass());
    EXPECT_EQ(ground->constrained_mass(), 0.0f);
}

TEST_F(Physics, CommandsActOnlyOnARunningDynamicBody) {
    model("puck", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> b =
        body("<body name='puck' material='none' max_velocity='500'><s name='puck' collision_type='box' mass='2'/></body>");
    b->push(2.0f, {100, 0, 0});
    EXPECT_EQ(b->velocity().x, 0.0f);  // out of the world: nothing
    b->set_in_world(true, false);
    EXPECT_FLOAT_EQ(b->mass(), 2.0f);
    // Pausing stops forces, not pushes; a push of equal mass hands on the velocity.
    Body::set_game_clock([] { return 0.0f; }, [] { return 0.0f; });
    b->add_force({0, 0, 1000});
    b->push(2.0f, {100, 0, 0});
    EXPECT_NEAR(b->velocity().x, 100.0f, 1e-3f);
    EXPECT_NEAR(b->velocity().z, 0.0f, 1e-3f);
    // The speed limit holds after a frame: 500 units per second.
    b->set_velocity({0, 0, 900});
    b->apply_animation();
    EXPECT_NEAR(b->velocity().z, 500.0f, 1e-2f);
    b->set_keyframed(true);
    b->push(2.0f, {100, 0, 0});
    b->set_mass(4.0f);
    b->set_keyframed(false);
    EXPECT_FLOAT_EQ(b->mass(), 4.0f);
}

// A push by a body far heavier than this one hands on twice its speed,
// however large the script's mass: 2 m M / (m + M) tends to 2 m.
TEST_F(Physics, APushOfAnyFiniteMassHandsOnAtMostTwiceItsSpeed) {
    model("puck", {0, 0, 0}, {5, 5, 5});
    for (const float heavy : {1e6f, 1e30f, std::numeric_limits<float>::max()}) {
        std::unique_ptr<Body> b =
            body("<body name='puck' material='none'><s name='puck' collision_type='box' mass='2'/></body>");
        b->set_in_world(true, false);
        b->push(heavy, {100, 0, 0});
        EXPECT_NEAR(b->velocity().x, 200.0f, 0.1f) << heavy;
        b->push_at(heavy, {0, 100, 0}, b->position());
        EXPECT_NEAR(b->velocity().y, 200.0f, 0.1f) << heavy;
    }
}

// The largest finite numbers a script can give leave the body, after a
// step of the world, where numbers are.
TEST_F(Physics, LargestFiniteCommandsKeepTheBodyFinite) {
    static constexpr float big = std::numeric_limits<float>::max();
    const struct Case {
        const char* what;
        void (*command)(Body&);
    } cases[] = {
        {"add_force", [](Body& b) { b.add_force({big, -big, big}); }},
        {"add_force_at", [](Body& b) { b.add_force_at({big, 0, 0}, {0, 0, big}); }},
        {"apply_torque", [](Body& b) { b.apply_torque({big, big, big}); }},
        {"apply_linear_impulse", [](Body& b) { b.apply_linear_impulse({big, 0, -big}); }},
        {"apply_angular_impulse", [](Body& b) { b.apply_angular_impulse({0, big, 0}); }},
        {"set_velocity", [](Body& b) { b.set_velocity({big, big, big}); }},
        {"set_position", [](Body& b) { b.set_position({big, -big, big}); }},
        {"set_mass", [](Body& b) { b.set_mass(big); }},
    };
    Model& mesh = model("crate", {0, 0, 0}, {9, 9, 9});
    for (const Case& c : cases) {
        std::unique_ptr<Body> crate =
            body("<body name='crate' material='default'><s name='crate' collision_type='box'/></body>");
        crate->set_in_world(true, false);
        c.command(*crate);
        run({crate.get()}, 2);
        const Vector3 p = crate->position();
        const Vector3 v = crate->velocity();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.what;
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << c.what;
        // What the body wrote to its model: the next body is made from it.
        const Vector3 at = mesh.world_position();
        const GQuat turn = mesh.world_rotation();
        EXPECT_TRUE(std::isfinite(at.x + at.y + at.z) && std::isfinite(turn.x + turn.y + turn.z + turn.w))
            << c.what;
        crate->set_in_world(false, false);
    }
}

// Scripts reach these commands with any number they computed (0/0 among
// them): one that is not finite is refused, so the body and the world it
// is in stay finite. The largest finite ones are taken, and may send the
// body out of the world, but never leave its owner a place or turn that
// is not finite (a torque of 3.4e38 spun the kit's rotation into NaN,
// which the owner took, and the next body made on it was refused).
TEST_F(Physics, CommandsRefuseNumbersThatAreNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const Vector3 bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}, {largest, 0, 0}, {0, 0, -largest}};
    const struct Case {
        const char* what;
        void (*command)(Body&, const Vector3&);
        // False where the largest value still overflows what the body answers
        // (its velocity read times 100, its mass as 1 / inverse mass).
        bool takes_largest = true;
    } cases[] = {
        {"set_position", [](Body& b, const Vector3& v) { b.set_position(v); }},
        {"set_velocity", [](Body& b, const Vector3& v) { b.set_velocity(v); }},
        {"set_angular_velocity", [](Body& b, const Vector3& v) { b.set_angular_velocity(v); }},
        {"add_force", [](Body& b, const Vector3& v) { b.add_force(v); }},
        {"add_force_at",
         [](Body& b, const Vector3& v) {
             b.add_force_at({1, 0, 0}, v);
         }},
        {"apply_torque", [](Body& b, const Vector3& v) { b.apply_torque(v); }},
        {"apply_linear_impulse", [](Body& b, const Vector3& v) { b.apply_linear_impulse(v); }, false},
        {"apply_linear_impulse_at",
         [](Body& b, const Vector3& v) {
             b.apply_linear_impulse_at(v, {0, 0, 0});
         },
         false},
        {"apply_angular_impulse", [](Body& b, const Vector3& v) { b.apply_angular_impulse(v); }},
        {"push",
         [](Body& b, const Vector3& v) {
             b.push(v.x + v.y + v.z, {0, 0, 100});
         }},
        {"push_at",
         [](Body& b, const Vector3& v) {
             b.push_at(1.0f, v, {0, 0, 0});
         }},
        {"set_mass", [](Body& b, const Vector3& v) { b.set_mass(v.x + v.y + v.z); }, false},
    };
    model("crate", {0, 0, 0}, {9, 9, 9});
    for (const Case& c : cases) {
        for (const Vector3& value : bad) {
            if (!c.takes_largest && std::isfinite(value.x + value.y + value.z)) continue;
            std::unique_ptr<Body> crate =
                body("<body name='crate' material='default'><s name='crate' collision_type='box'/></body>");
            crate->set_in_world(true, false);
            c.command(*crate, value);
            run({crate.get()}, 2);
            const Vector3 p = crate->position();
            const Vector3 v = crate->velocity();
            const GQuat turn = objects[script::idstring("crate")]->world_rotation();
            EXPECT_TRUE(std::isfinite(p.x + p.y + p.z) && std::isfinite(v.x + v.y + v.z) &&
                        std::isfinite(crate->mass()) && std::isfinite(turn.x + turn.y + turn.z + turn.w))
                << c.what << " (" << value.x << " " << value.y << " " << value.z << ")";
            crate->set_in_world(false, false);
        }
    }
}

TEST_F(Physics, TheWorldStepsAtMostFourTimesAndOnlyPastAWholeStep) {
    EXPECT_EQ(world.step(1.0f / 30.0f), 0);  // exactly one step: strictly more is needed
    EXPECT_EQ(world.step(0.001f), 1);
    EXPECT_EQ(world.step(0.0f), 0);
    EXPECT_EQ(world.step(10.0f / 30.0f), 4);
    EXPECT_EQ(world.remainder(), 0.0f);
    EXPECT_NEAR(world.physics_time_this_frame(), 4.0f / 30.0f, 1e-6f);
    // An empty level: -1000 to 1000 around the origin.
    EXPECT_EQ(world.bounds_maximum().z, 1000.0f);
}

TEST_F(Physics, ADynamicBodyLeavesTheWorldPastItsBounds) {
    Model& stone = model("stone", {0, 0, 900}, {5, 5, 5});
    std::unique_ptr<Body> b = body("<body name='stone' material='default'><s name='stone' collision_type='box'/></body>");
    b->set_in_world(true, false);
    b->set_velocity({0, 0, 1500});
    run({b.get()}, 4);
    // The owner keeps the last place written while inside the bounds.
    EXPECT_FALSE(b->in_world());
    const float last = stone.world_position().z;
    EXPECT_GT(last, 900.0f);
    run({b.get()}, 1);
    EXPECT_EQ(stone.world_position().z, last);
}

// The filter's pair rule over kit objects with the properties the game
// attaches.
TEST_F(Physics, CollisionFilterPairTable) {
    model("a", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> mover_friend =
        body("<body name='a' collides_with_mover='true' pushed_by_mover='false'><s name='a' collision_type='box'/></body>");
    std::unique_ptr<Body> plain =
        body("<body name='b' collides_with_mover='false' minor_body='true'><s name='a' collision_type='box'/></body>");
    mover_friend->set_unit(unit_at(1));
    rb::Shape* shape = rb::SphereShape::create(1.0f);
    auto make_phantom = [&](std::int32_t kind, std::uint32_t word = 0) {
        rb::Phantom* p = rb::Phantom::create(shape, {});
        if (kind != 0) p->add_property(property_phantom_kind, kind);
        p->set_filter_word(word);
        return p;
    };
    rb::Phantom* mover = make_phantom(phantom_mover);
    rb::Phantom* push = make_phantom(phantom_mover_push);
    rb::Phantom* swept = make_phantom(phantom_swept_point);
    swept->add_property(property_excluded_body, reinterpret_cast<std::intptr_t>(mover_friend.get()));
    rb::Phantom* wheel = make_phantom(0, wheel_filter_word);
    rb::Phantom* free = make_phantom(0);
    rb::RigidBody* stranger = world.kit_world()->fixed_body();  // no body property

    struct Case {
        const rb::WorldObject* a;
        const rb::WorldObject* b;
        bool enabled;
        const char* what;
    };
    const Case cases[] = {
        {mover_friend->rigid_body(), plain->rigid_body(), true, "two bodies: the pair test"},
        {mover_friend->rigid_body(), stranger, false, "a kit body of no game body"},
        {mover, mover_friend->rigid_body(), true, "mover and a body that collides with movers"},
        {mover, plain->rigid_body(), false, "mover and a body that does not"},
        {push, mover_friend->rigid_body(), false, "push capsule and a body not pushed"},
        {swept, mover_friend->rigid_body(), false, "swept point and its excluded body"},
        {swept, plain->rigid_body(), true, "swept point and another body"},
        {wheel, plain->rigid_body(), false, "wheel word and a minor body"},
        {free, free, true, "two plain phantoms"},
        {free, stranger, true, "plain phantom and any body"},
        {free, mover, false, "plain phantom and a mover: the mover decides"},
    };
    const CollisionFilter filter;
    for (const Case& c : cases) EXPECT_EQ(filter.is_collision_enabled(*c.a, *c.b), c.enabled) << c.what;
    for (rb::Phantom* p : {mover, push, swept, wheel, free}) rb::release(p);
    rb::release(shape);
}

// The filter reads a body's pair state from its kit object: changes of
// motion type and ignored unit must reach it.
TEST_F(Physics, CollisionFilterFollowsABodysLaterChanges) {
    model("a", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> crate = body("<body name='a'><s name='a' collision_type='box'/></body>");
    std::unique_ptr<Body> shy = body("<body name='b' ignore_static='true'><s name='a' collision_type='box'/></body>");
    crate->set_unit(unit_at(1));
    shy->set_unit(unit_at(2));
    const CollisionFilter filter;
    auto enabled = [&] { return filter.is_collision_enabled(*crate->rigid_body(), *shy->rigid_body()); };
    EXPECT_TRUE(enabled());
    crate->set_keyframed();
    EXPECT_FALSE(enabled()) << "a static body and one that ignores them";
    crate->set_keyframed(false);
    EXPECT_TRUE(enabled());
    shy->set_disable_collision_with_unit(unit_at(1));
    EXPECT_FALSE(enabled()) << "an ignored unit";
    shy->set_disable_collision_with_unit(nullptr);
    EXPECT_TRUE(enabled());
    shy->set_unit(unit_at(1));
    EXPECT_TRUE(enabled()) << "one unit, groups that meet";
}

// The ignored unit is kept by address: once it is destroyed, a new unit at
// that address is another unit, which the body touches.
TEST_F(Physics, ADestroyedIgnoredUnitLeavesNoUnitAtItsAddressIgnored) {
    const PhysicsHandlers saved = physics_handlers();
    auto stand_in = std::make_unique<script::ScriptVector>(false);
    physics_handlers().unit_value = [&stand_in](const Unit* unit) {
        return unit == unit_at(1) ? script::ScriptValue::from_object(stand_in.get()) : script::ScriptValue();
    };
    model("a", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Body> crate = body("<body name='a'><s name='a' collision_type='box'/></body>");
    std::unique_ptr<Body> shy = body("<body name='b'><s name='a' collision_type='box'/></body>");
    crate->set_unit(unit_at(1));
    shy->set_unit(unit_at(2));
    shy->set_disable_collision_with_unit(unit_at(1));
    const CollisionFilter filter;
    EXPECT_FALSE(filter.is_collision_enabled(*crate->rigid_body(), *shy->rigid_body()));
    EXPECT_FALSE(filter.is_collision_enabled(*shy->rigid_body(), *crate->rigid_body()));
    // The unit goes; the crate now stands for a new unit at its address.
    stand_in.reset();
    EXPECT_EQ(shy->collision_exempt_unit(), nullptr);
    EXPECT_TRUE(filter.is_collision_enabled(*crate->rigid_body(), *shy->rigid_body()));
    EXPECT_TRUE(filter.is_collision_enabled(*shy->rigid_body(), *crate->rigid_body()));
    physics_handlers() = saved;
}

}  // namespace
}  // namespace kvr
