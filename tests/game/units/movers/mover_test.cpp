// Movers: their descriptions, the shared integration, the physics mover
// walking over floors, ramps and ledges and pushing crates, and the mesh
// crawler riding a model.
#include "game/units/movers/mover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/units/movers/default_havok_mover.h"
#include "game/units/movers/mesh_crawler_mover.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "script/libraries/timer_manager.h"

namespace kvr {
namespace {

using script::idstring;

constexpr float dt = 1.0f / 30.0f;
constexpr float degrees = 0.017453292f;
// Box shapes reach 1 cm past their models: the kit's convex radius.
constexpr float shell = 1.0f;

TEST(MoverData, ElementsGiveTheirKindsSizesAndHeights) {
    struct Case {
        const char* xml;
        bool made;
        Vector3 size;
        float mass;
        float radius;
        float height;
        float offset;
    };
    const Case cases[] = {
        {"<mover/>", true, {100, 100, 100}, 80, 50, 0, 50},
        {"<mover type='havok' size='60 60 180' mass='70' name='walk'/>",
         true,
         {60, 60, 180},
         70,
         30,
         120,
         90},
        {"<mover size='120 0 80'/>", true, {120, 0, 80}, 80, 60, 0, 60},
        {"<mover size='60 999 180'/>", true, {60, 999, 180}, 80, 30, 120, 90},
        {"<mover type='mesh' size='60 60 180'/>", true, {60, 60, 180}, 80, 30, 120, 0},
        // Numbers that are not wholly finite numbers keep the defaults (with
        // a warning): a NaN centre would be placed at NaN, the capsule refused.
        {"<mover size='40' mass='heavy'/>", true, {40, 100, 100}, 80, 20, 60, 50},
        {"<mover size='60 nan 180' mass='inf'/>", true, {100, 100, 100}, 80, 50, 0, 50},
        {"<mover type='mesh' size='1e39 60 180' mass='-nan'/>", true, {100, 100, 100}, 80, 50, 0, 0},
        {"<mover type='hover'/>", false, {}, 0, 0, 0, 0},
        // A capsule of no width or height, or a mass below none, keeps the
        // defaults (with a warning): the walker would fall through the world.
        {"<mover size='0 0 0' mass='-70'/>", true, {100, 100, 100}, 80, 50, 0, 50},
        {"<mover size='60 60 -1' mass='0'/>", true, {100, 100, 100}, 0, 50, 0, 50},
    };
    for (const Case& c : cases) {
        XMLParser parser;
        ASSERT_TRUE(parser.parse_memory(c.xml));
        const std::unique_ptr<MoverData> data = MoverData::from_xml(parser.root);
        ASSERT_EQ(data != nullptr, c.made) << c.xml;
        if (!data) continue;
        EXPECT_EQ(data->size.x, c.size.x) << c.xml;
        EXPECT_EQ(data->size.y, c.size.y) << c.xml;
        EXPECT_EQ(data->size.z, c.size.z) << c.xml;
        EXPECT_EQ(data->mass, c.mass) << c.xml;
        EXPECT_EQ(data->height_offset(), c.offset) << c.xml;
        const std::unique_ptr<Mover> made = data->create_mover(nullptr, {1, 2, 3});
        EXPECT_EQ(made->radius, c.radius) << c.xml;
        EXPECT_EQ(made->height, c.height) << c.xml;
        EXPECT_EQ(made->position.z, 3.0f);
        EXPECT_EQ(made->name, data->name);
    }
    XMLParser parser;
    ASSERT_TRUE(
        parser.parse_memory("<mover push_force='nan' max_floor_angle='inf' max_hard_floor_angle='-inf' "
                            "floor_timer_limit='nan'/>"));
    const std::unique_ptr<MoverData> data = MoverData::from_xml(parser.root);
    const auto& havok = static_cast<const DefaultHavokMoverData&>(*data);
    EXPECT_EQ(havok.push_force, 0.25f);
    EXPECT_EQ(havok.max_floor_angle, 60.0f);
    EXPECT_EQ(havok.max_hard_floor_angle, 60.0f);
    EXPECT_EQ(havok.floor_timer_limit, 1.0f);

    // Out of range: said with the range, the default kept.
    XMLParser ranges;
    ASSERT_TRUE(
        ranges.parse_memory("<mover push_force='-5' max_floor_angle='600' max_hard_floor_angle='-1'/>"));
    testing::internal::CaptureStderr();
    const std::unique_ptr<MoverData> refused = MoverData::from_xml(ranges.root);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[XML] #internal_file(1): push_force=\"-5\" is below 0; it is ignored\n"
              "[XML] #internal_file(1): max_floor_angle=\"600\" is outside 0 to 90; it is ignored\n"
              "[XML] #internal_file(1): max_hard_floor_angle=\"-1\" is outside 0 to 90; it is ignored\n");
    const auto& kept = static_cast<const DefaultHavokMoverData&>(*refused);
    EXPECT_EQ(kept.push_force, 0.25f);
    EXPECT_EQ(kept.max_floor_angle, 60.0f);
    EXPECT_EQ(kept.max_hard_floor_angle, 60.0f);
    XMLParser flat;
    ASSERT_TRUE(flat.parse_memory("<mover size='0 0 0' mass='-70'/>"));
    testing::internal::CaptureStderr();
    (void)MoverData::from_xml(flat.root);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[XML] #internal_file(1): size=\"0 0 0\" is no capsule size: its first and third numbers must "
              "be above 0 and at most 100000 (centimetres); it is ignored\n"
              "[XML] #internal_file(1): mass=\"-70\" is below 0; it is ignored\n");
    // A capsule past a kilometre (finite, but past what the physics places)
    // keeps the default size.
    XMLParser huge;
    ASSERT_TRUE(huge.parse_memory("<mover size='1e30 40 1e30'/>"));
    testing::internal::CaptureStderr();
    const std::unique_ptr<MoverData> kept_size = MoverData::from_xml(huge.root);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[XML] #internal_file(1): size=\"1e30 40 1e30\" is no capsule size: its first and third numbers "
        "must be above 0 and at most 100000 (centimetres); it is ignored\n");
    EXPECT_EQ(kept_size->size.x, 100.0f);
}

// A world with a floor whose top is at z = 0, and boxes on it.
class Movers : public test::PhysicsTest {
protected:
    Movers() { TimerManager::instance().game.set_time(0.0f); }
    ~Movers() override {
        movers.clear();
        for (auto& body : bodies) body->set_in_world(false, false);
        TimerManager::instance().game.set_time(0.0f);
    }

    // A box of the half size whose centre is at the place, turned about y;
    // fixed unless a mass is given.
    Body& box(const char* name, const Vector3& centre, const Vector3& half, float turn = 0.0f, float mass = 0.0f,
              const std::string& keys = "") {
        Model& placed = model(name, {}, half);
        Matrix4 m = GQuat::from_axis_angle({0, 1, 0}, turn).to_matrix();
        m.m[3][0] = centre.x;
        m.m[3][1] = centre.y;
        m.m[3][2] = centre.z;
        placed.set_local_transform(m);
        placed.update_world_transform();
        const std::string fixed = mass > 0.0f ? "" : " fixed='true'";
        std::unique_ptr<Physic> made = describe(std::string("<body name='") + name + "' material='none'" + fixed +
                                                " " + keys + "><s name='" + name + "' collision_type='box' mass='" +
                                                std::to_string(mass > 0.0f ? mass : 1.0f) + "'/></body>")
                                           ->create();
        bodies.emplace_back(static_cast<Body*>(made.release()));
        bodies.back()->set_in_world(true, false);
        return *bodies.back();
    }
    void floor() { box("floor", {0, 0, -50}, {3000, 3000, 50}); }
    // A ramp whose top rises along +x from (100, 0, 0) at the angle.
    void ramp(float angle) {
        const float a = angle * degrees;
        const Vector3 up{-std::sin(a), 0, std::cos(a)};
        const Vector3 along{std::cos(a), 0, std::sin(a)};
        const Vector3 half{400, 300, 20};
        box("ramp", Vector3{100, 0, 0} - up * half.z + along * half.x, half, -a);
    }
    DefaultHavokMover& walker(const Vector3& feet, const std::string& extra = "") {
        XMLParser parser;
        EXPECT_TRUE(parser.parse_memory("<mover size='60 60 180' " + extra + "/>"));
        const std::unique_ptr<MoverData> data = MoverData::from_xml(parser.root);
        movers.push_back(data->create_mover(nullptr, feet + Vector3{0, 0, data->height_offset()}));
        return static_cast<DefaultHavokMover&>(*movers.back());
    }
    // Steps the mover and the world; the mover wants to go at the velocity.
    void walk(Mover& mover, const Vector3& velocity, int frames) {
        for (int i = 0; i < frames; ++i) {
            TimerManager::instance().game.set_time(TimerManager::instance().game.time() + dt);
            mover.update(dt, velocity * dt, GQuat{});
            world.kit_world()->step(dt);
        }
    }
    static float feet(const Mover& mover) { return mover.position.z - 90.0f; }

    PhysicsWorld world{PhysicsWorldSettings{}};
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<std::unique_ptr<Mover>> movers;
};

TEST_F(Movers, AMoverOnFlatFloorSettlesStandingAndFallingAtOneMetreASecond) {
    floor();
    DefaultHavokMover& mover = walker({0, 0, shell + 0.5f});
    EXPECT_EQ(mover.standing_normal().z, 1.0f);
    // At rest, not falling, it takes one air step first.
    mover.update(dt, {}, GQuat{});
    EXPECT_FLOAT_EQ(mover.velocity.z, -982.0f * dt);
    walk(mover, {}, 60);
    EXPECT_TRUE(mover.is_standing());
    EXPECT_NEAR(mover.velocity.z, -100.0f, 1.0f);
    EXPECT_NEAR(feet(mover), shell, 0.2f);
    EXPECT_NEAR(mover.standing_normal().z, 1.0f, 1e-4f);
}

TEST_F(Movers, AMoverClimbsGentleRampsAndIsStoppedBySteepOnes) {
    struct Case {
        float angle;
        bool climbs;
    };
    for (const Case c : {Case{30, true}, Case{70, false}}) {
        floor();
        ramp(c.angle);
        DefaultHavokMover& mover = walker({-100, 0, 0.1f});
        walk(mover, {300, 0, 0}, 60);
        if (c.climbs) {
            EXPECT_GT(feet(mover), 100.0f) << c.angle;
            EXPECT_NEAR(feet(mover), (mover.position.x - 100.0f) * std::tan(c.angle * degrees), 15.0f);
            EXPECT_NEAR(mover.standing_normal().z, std::cos(c.angle * degrees), 0.01f);
        } else {
            EXPECT_LT(mover.position.x, 100.0f) << c.angle;
            EXPECT_NEAR(feet(mover), shell, 0.2f) << c.angle;
        }
        movers.clear();
        for (auto& body : bodies) body->set_in_world(false, false);
        bodies.clear();
    }
}

TEST_F(Movers, AMoverStepsOffALedgeFallsAndLandsBelow) {
    floor();
    box("ledge", {-500, 0, 50}, {500, 500, 50});
    DefaultHavokMover& mover = walker({-60, 0, 100.1f});
    walk(mover, {}, 5);
    EXPECT_NEAR(feet(mover), 100.0f + shell, 0.2f);
    bool fell = false;
    for (int i = 0; i < 60; ++i) {
        walk(mover, {200, 0, 0}, 1);
        fell = fell || !mover.is_standing();
    }
    EXPECT_TRUE(fell);
    EXPECT_TRUE(mover.is_standing());
    EXPECT_NEAR(feet(mover), shell, 0.2f);
    EXPECT_GT(mover.position.x, 100.0f);
}

TEST_F(Movers, AMoverPushesACrateInItsWay) {
    floor();
    Body& crate = box("crate", {150, 0, 25}, {25, 25, 25}, 0.0f, 20.0f);
    DefaultHavokMover& mover = walker({0, 0, 0.1f});
    walk(mover, {200, 0, 0}, 45);
    EXPECT_GT(crate.position().x, 180.0f);
    EXPECT_GT(mover.position.x, 60.0f);
    EXPECT_LT(mover.position.x, crate.position().x);
}

TEST_F(Movers, ContactPushesDoNotGrowWithTheFrameRate) {
    // Two lanes: one mover steps once per physics step, the other eight
    // times; the crates they lean on end up about as far.
    floor();
    const std::string keys = "collision_force_from_mover='true'";
    Body& slow_crate = box("slow_crate", {110, 0, 25}, {25, 25, 25}, 0.0f, 20.0f, keys);
    Body& fast_crate = box("fast_crate", {110, 1000, 25}, {25, 25, 25}, 0.0f, 20.0f, keys);
    DefaultHavokMover& slow = walker({50, 0, 0.1f});
    DefaultHavokMover& fast = walker({50, 1000, 0.1f});
    const Vector3 speed{100, 0, 0};
    for (int i = 0; i < 30; ++i) {
        slow.update(dt, speed * dt, GQuat{});
        for (int k = 0; k < 8; ++k) fast.update(dt / 8, speed * (dt / 8), GQuat{});
        world.kit_world()->step(dt);
    }
    const float slow_way = slow_crate.position().x - 110.0f;
    const float fast_way = fast_crate.position().x - 110.0f;
    EXPECT_GT(slow_way, 20.0f);
    EXPECT_NEAR(fast_way, slow_way, 0.3f * slow_way);
}

TEST_F(Movers, SlopesBetweenTheAnglesCountAsFloorOnlyForAWhile) {
    floor();
    ramp(50);
    DefaultHavokMover& mover = walker({300, 0, 0}, "max_floor_angle='45' max_hard_floor_angle='60'");
    // Put the mover on the slope.
    mover.position = {300, 0, 200 * std::tan(50 * degrees) + 30 / std::cos(50 * degrees) + 61};
    walk(mover, {}, 10);
    const float held = mover.position.x;
    EXPECT_GT(mover.floor_timer(), 0.0f);
    walk(mover, {}, 90);
    EXPECT_LT(mover.position.x, held - 20.0f);  // timed out: it slid down
}

TEST_F(Movers, CanActivatePushesOutOfWhatItOverlapsWithinTheDistance) {
    floor();
    box("crate", {0, 0, 300}, {100, 100, 100});
    DefaultHavokMover& mover = walker({0, 0, shell + 0.5f});
    Vector3 free;
    EXPECT_TRUE(mover.can_activate(0.0f, &free));
    EXPECT_NEAR(free.z, mover.position.z, 1e-3f);
    // Sunk 10 cm into the crate's bottom (at 199): 5 cm do not reach out.
    mover.position = {0, 0, 199 - 90 + 10};
    EXPECT_FALSE(mover.can_activate(5.0f, &free));
    EXPECT_LT(free.z, mover.position.z);
    EXPECT_TRUE(mover.can_activate(50.0f, nullptr));
}

TEST_F(Movers, CopyStateAndTheCollectedAccelerationActOnce) {
    floor();
    DefaultHavokMover& a = walker({0, 0, 500});
    DefaultHavokMover& b = walker({900, 0, 500});
    a.velocity = {1, 2, 3};
    a.gravity = {0, 0, -10};
    a.acceleration = {0, 300, 0};
    a.rotation = GQuat::from_axis_angle({0, 0, 1}, 1.0f);
    b.copy_state(a);
    EXPECT_EQ(b.position.x, a.position.x);
    EXPECT_EQ(b.velocity.y, 2.0f);
    EXPECT_EQ(b.gravity.z, -10.0f);
    EXPECT_EQ(b.acceleration.y, 300.0f);
    EXPECT_EQ(b.rotation.w, 1.0f);
    b.update(0.0f, {}, GQuat{});
    EXPECT_EQ(b.acceleration.y, 300.0f);  // kept by a step without time
    b.update(dt, {}, GQuat{});
    EXPECT_EQ(b.acceleration.y, 0.0f);
    EXPECT_NEAR(b.velocity.y, 2.0f * std::exp(-dt * 0.1f) + 300.0f * dt, 1e-3f);
}

TEST_F(Movers, OnlyTheTurnAboutTheVerticalStays) {
    floor();
    DefaultHavokMover& mover = walker({0, 0, 0.5f});
    const GQuat tilted = GQuat::multiply(GQuat::from_axis_angle({0, 0, 1}, 0.7f), GQuat::from_axis_angle({1, 0, 0}, 0.4f));
    mover.update(0.0f, {}, tilted);
    const Matrix4 m = mover.rotation.to_matrix();
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-4f);
    EXPECT_NEAR(std::atan2(m.m[0][1], m.m[0][0]), 0.7f, 1e-3f);
}

// Each cast piece draws one line while "show_collision_mover" is on.
TEST_F(Movers, FarMovesTakeBoundedPiecesAndMovesWithoutEndAreRefused) {
    static StatsBlock* shown = nullptr;
    StatsBlock block;
    block.add_value(idstring("show_collision_mover"), StatsBlock::kind_boolean);
    block.set_bool_at(0, true);
    shown = &block;
    physics_handlers().debug_settings = []() -> const StatsBlock* { return shown; };
    LineObject3D lines;
    debug_lines[0] = &lines;

    // A kilometre in open air: 1024 pieces at most for the ground and for
    // each vertical cast, not one every 5 cm.
    DefaultHavokMover& mover = walker({0, 0, 1000});
    mover.update(dt, {100000, 0, 0}, GQuat{});
    EXPECT_NEAR(mover.position.x, 100000.0f, 1.0f);
    EXPECT_LE(lines.vertex_count(), 2 * 5 * 1024);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vector3 wish : {Vector3{inf, 0, 0}, Vector3{0, -inf, 0}, Vector3{nan, 0, 0}, Vector3{0, 0, nan}}) {
        const Vector3 before = mover.position;
        mover.update(dt, wish, GQuat{});
        EXPECT_NEAR(mover.position.x, before.x, 0.01f);
        EXPECT_NEAR(mover.position.y, before.y, 0.01f);
        EXPECT_NEAR(mover.position.z, before.z, 0.01f);
        EXPECT_TRUE(std::isfinite(mover.velocity.x + mover.velocity.y + mover.velocity.z));
    }
    mover.velocity = {inf, 0, 0};
    mover.update(dt, {}, GQuat{});
    EXPECT_NEAR(mover.position.x, 100000.0f, 1.0f);
    EXPECT_EQ(mover.velocity.x, 0.0f) << "a velocity without end is dropped";
    mover.update(dt, {100, 0, 0}, GQuat{});
    EXPECT_NEAR(mover.position.x, 100100.0f, 1.0f) << "and the mover goes on";

    debug_lines[0] = nullptr;
    physics_handlers().debug_settings = {};
}

// The largest finite moves, velocities and sizes a script or a unit file
// may give: each update ends with the mover at a finite place, and the
// mover goes on from it.
TEST_F(Movers, LargestFiniteMovesAndSizesLeaveTheMoverSomewhere) {
    floor();
    const float big = std::numeric_limits<float>::max();
    const auto finite = [](const Mover& m) {
        return std::isfinite(m.position.x) && std::isfinite(m.position.y) && std::isfinite(m.position.z) &&
               std::isfinite(m.velocity.x) && std::isfinite(m.velocity.y) && std::isfinite(m.velocity.z);
    };
    for (const std::string& extra : {std::string(), std::string("mass='3.4e38' push_force='3.4e38'"),
                                     std::string("floor_timer_limit='-3.4e38'")}) {
        SCOPED_TRACE(extra);
        DefaultHavokMover& mover = walker({0, 0, shell + 0.5f}, extra);
        for (const Vector3 wish :
             {Vector3{big, 0, 0}, Vector3{-big, big, 0}, Vector3{0, 0, -big}, Vector3{3e38f, 3e38f, 3e38f}}) {
            SCOPED_TRACE(testing::Message() << wish.x << " " << wish.y << " " << wish.z);
            mover.update(dt, wish, GQuat{});
            EXPECT_TRUE(finite(mover)) << mover.position.x << " " << mover.velocity.x;
            mover.velocity = {big, -big, big};
            mover.update(dt, {}, GQuat{});
            EXPECT_TRUE(finite(mover)) << mover.position.x << " " << mover.velocity.x;
            mover.velocity = {};
            mover.acceleration = {big, 0, big};
            mover.update(dt, {}, GQuat{});
            EXPECT_TRUE(finite(mover)) << mover.position.x << " " << mover.velocity.x;
            // Back on the floor, it walks as before.
            mover.position = {0, 0, shell + 90.5f};
            mover.velocity = {};
            mover.update(dt, {10, 0, 0}, GQuat{});
            EXPECT_TRUE(finite(mover));
            EXPECT_NEAR(mover.position.x, 10.0f, 0.5f) << "it goes on";
        }
    }
}

// A crawler on a quad of 200 x 200 at height 200 around the origin.
class Crawler : public Movers {
protected:
    Crawler() : quad(model("quad", {0, 0, 200}, {100, 100, 0.0f})) {}
    Model& quad;
    MeshCrawlerMover crawler{nullptr, MeshCrawlerMoverData(), {0, 0, 300}};
};

TEST_F(Crawler, WithoutAMeshItNeverMoves) {
    crawler.update(dt, {50, 60, 70}, GQuat{});
    EXPECT_EQ(crawler.position.z, 300.0f);
    EXPECT_EQ(crawler.position.x, 0.0f);
    EXPECT_TRUE(crawler.is_standing());
}

TEST_F(Crawler, ItEndsOnTheMeshNearestToItsTarget) {
    crawler.set_mesh(&quad);
    EXPECT_EQ(crawler.triangles().size(), 12u);
    struct Case {
        Vector3 from;
        Vector3 expected;
    };
    // Above the top face; beside the box.
    for (const Case c : {Case{{30, 40, 250}, {30, 40, 200}}, Case{{300, 0, 200}, {100, 0, 200}}}) {
        crawler.position = c.from;
        crawler.update(dt, {}, GQuat{});
        EXPECT_NEAR(crawler.position.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(crawler.position.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(crawler.position.z, c.expected.z, 1e-3f);
    }
}

TEST_F(Crawler, ItRidesAModelThatTurnsAndStandsUprightOnATiltedOne) {
    crawler.set_mesh(&quad);
    crawler.position = {50, 0, 200};
    crawler.update(dt, {}, GQuat{});
    Matrix4 turned = GQuat::from_axis_angle({0, 0, 1}, 1.5707963f).to_matrix();
    turned.m[3][2] = 200;
    quad.set_local_transform(turned);
    quad.update_world_transform();
    crawler.update(dt, {}, crawler.rotation);
    EXPECT_NEAR(crawler.position.x, 0.0f, 0.01f);
    EXPECT_NEAR(std::abs(crawler.position.y), 50.0f, 0.01f);
    EXPECT_NEAR(std::abs(crawler.rotation.to_matrix().m[0][1]), 1.0f, 1e-3f);

    // A new mesh is not carried from the old one's place.
    Matrix4 tilted = GQuat::from_axis_angle({1, 0, 0}, 30 * degrees).to_matrix();
    tilted.m[3][2] = 200;
    quad.set_local_transform(tilted);
    quad.update_world_transform();
    crawler.set_mesh(&quad);
    crawler.update(dt, {}, GQuat{});
    const Matrix4 r = crawler.rotation.to_matrix();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.m[2][c], tilted.m[2][c], 1e-3f);
    EXPECT_NEAR(r.m[0][0], 1.0f, 1e-3f);
}

TEST_F(Crawler, MovesWithoutEndAreRefusedAndFarTargetsEndOnTheNearestEdge) {
    crawler.set_mesh(&quad);
    crawler.position = {30, 40, 200};
    crawler.update(dt, {}, GQuat{});
    // A velocity without end (two adds of a huge one) moves nothing and is
    // dropped; the crawler goes on from where it stood.
    crawler.velocity = {std::numeric_limits<float>::infinity(), 0, 0};
    crawler.update(dt, {}, GQuat{});
    EXPECT_NEAR(crawler.position.x, 30.0f, 1e-3f);
    EXPECT_NEAR(crawler.position.y, 40.0f, 1e-3f);
    EXPECT_EQ(crawler.velocity.x, 0.0f);
    crawler.update(dt, {10, 0, 0}, GQuat{});
    EXPECT_NEAR(crawler.position.x, 40.0f, 1e-3f);
    // A finite target whose squared distance passes the float range still
    // ends on the mesh's nearest edge, not at the model's origin.
    crawler.update(dt, {2e19f, 0, 0}, GQuat{});
    EXPECT_NEAR(crawler.position.x, 100.0f, 1e-3f);
    EXPECT_NEAR(crawler.position.z, 200.0f, 1e-3f);
}

}  // namespace
}  // namespace kvr
