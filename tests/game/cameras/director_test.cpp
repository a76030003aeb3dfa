// The director: controllers from the process's camera database, the
// frame's camera step with shake, switching by zones, and its members.
#include "game/cameras/director.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/controller_test_support.h"
#include "animation/look_at_controllers.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_interpolation.h"
#include "game/cameras/camera_test_support.h"
#include "online/stats_block.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "scene/camera.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;
using script::test::call;
using script::test::num;
using script::test::str;
using script::test::vec;

void expect_at(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// A sphere about the origin.
class Zone : public Object3D {
public:
    explicit Zone(float radius) {
        volume_.radius = radius;
        volume_.flags = BoundingVolume::sphere_valid;
    }
    const BoundingVolume& bounding_volume() const override { return volume_; }

private:
    BoundingVolume volume_;
};

// The process's database with the descriptions of a text, the test kind,
// a paused flag of the test's own, the game time and the shake library put
// back afterwards.
struct DirectorTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_cameras> {
    DirectorTest() : kept_time(TimerManager::instance().game.time()) {
        camera_handlers().application_paused = [this] { return paused; };
        load_cameras(
            "<cameras><camera name=\"front\" type=\"test\" position=\"0 -100 0\" target=\"0 0 0\"/>"
            "<camera name=\"side\" type=\"test\" position=\"100 0 0\" target=\"0 0 0\"/></cameras>");
        TimerManager::instance().game.set_time(0.0f);
    }
    ~DirectorTest() override {
        load_cameras("<cameras/>");
        load_shakes("<shakes/>");
        TimerManager::instance().game.set_time(kept_time);
    }

    static void load_cameras(const std::string& text) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(text));
        static_cast<CameraDatabase*>(camera_database())->load(document.root);
    }
    static void load_shakes(const std::string& text) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(text));
        CameraShakeLibrary::instance().load(document.root);
    }
    test::TestCameraController& make(Camera& lens, const char* name) {
        auto* made = static_cast<test::TestCameraController*>(director.make_camera(&lens, idstring(name)));
        EXPECT_NE(made, nullptr);
        return *made;
    }

    test::TestCameraKind kind;
    bool paused = false;
    float kept_time;
    Director director;
    Camera camera;
    Camera other;
};

TEST_F(DirectorTest, TheCurrentControllerPlacesTheCamera) {
    test::TestCameraController& front = make(camera, "front");
    EXPECT_EQ(director.make_camera(&camera, idstring("nowhere")), nullptr);
    EXPECT_EQ(director.controllers().size(), 1u);
    EXPECT_EQ(director.current(), nullptr);
    EXPECT_EQ(front.context().camera.get(), &camera);

    director.set_camera(&front);
    director.update_camera();
    EXPECT_EQ(front.updates, 1);
    expect_at(camera.world_position(), {0, -100, 0});
    // The camera looks along -Z of its world matrix: towards the target,
    // with +Z up.
    expect_at(row(camera.world_transform(), 2), {0, -1, 0});
    expect_at(row(camera.world_transform(), 1), {0, 0, 1});
    expect_at(row(camera.world_transform(), 0), {1, 0, 0});
}

TEST_F(DirectorTest, FramesAreSkippedByTheTimerOrThePause) {
    test::TestCameraController& front = make(camera, "front");
    director.set_camera(&front);
    paused = true;
    director.update_camera();
    EXPECT_EQ(front.updates, 0);
    EXPECT_EQ(camera.world_position(), Vector3());

    // A running timer steps the controller even while paused; a timer that
    // stepped by 0 skips the frame even when running.
    Timer clock;
    front.clock = &clock;
    clock.advance(0.1f);
    director.update_camera();
    EXPECT_EQ(front.updates, 1);
    paused = false;
    clock.advance(0.0f);
    director.update_camera();
    EXPECT_EQ(front.updates, 1);
}

TEST_F(DirectorTest, BlendingBetweenTwoCamerasFrameByFrame) {
    // A controller that swings from the front view to the side view over
    // four frames, turning at a constant rate about the target.
    test::TestCameraController& swing = make(camera, "front");
    const Vector3 from(0, -100, 0);
    const Vector3 to(100, 0, 0);
    int frame = 0;
    swing.step = [&](test::TestCameraController& c) {
        c.position() = interpolate_vector(from, to, static_cast<float>(frame) / 4.0f);
        c.target_position() = Vector3();
    };
    director.set_camera(&swing);
    const float h = 100.0f * std::sqrt(0.5f);
    const Vector3 expected[] = {from, {38.268f, -92.388f, 0}, {h, -h, 0}, {92.388f, -38.268f, 0}, to};
    for (const Vector3& at : expected) {
        director.update_camera();
        expect_at(camera.world_position(), at, 1e-2f);
        // Always looking at the target.
        expect_at(row(camera.world_transform(), 2), at.normalized());
        ++frame;
    }
}

TEST_F(DirectorTest, ShakeMovesACopyOfThePlacement) {
    load_shakes("<x><shake name=\"jolt\" cx=\"10\" cz=\"5\" decay=\"1\"/></x>");
    test::TestCameraController& front = make(camera, "front");
    director.set_camera(&front);
    const ScriptValue shaker = call(director.make_value(), "shaker");
    const std::int32_t id = static_cast<std::int32_t>(call(shaker, "play", {str("jolt")}).to_number());
    director.update_camera();
    // Right is +X and up +Z for a camera looking along +Y.
    expect_at(camera.world_position(), {10, -100, 5});
    expect_at(director.position(), {0, -100, 0});
    director.shaker()->stop(id);
    TimerManager::instance().game.set_time(0.5f);
    director.update_camera();
    expect_at(camera.world_position(), {5, -100, 2.5f});
    TimerManager::instance().game.set_time(1.5f);
    director.update_camera();
    expect_at(camera.world_position(), {0, -100, 0});
}

TEST_F(DirectorTest, ApplyShakeTurnsTheView) {
    const CameraPlacement placement{{0, 0, 0}, {0, 10, 0}, {0, 0, 1}};
    const float quarter = 1.5707964f;
    ShakeOffset spin;
    spin.spin = quarter;
    // A positive turn about +Z takes forward +Y to -X.
    CameraPlacement r = Director::apply_shake(placement, spin);
    expect_at(r.target_position, {-10, 0, 0});
    ShakeOffset tilt;
    tilt.tilt = quarter;
    r = Director::apply_shake(placement, tilt);
    expect_at(r.target_position, {0, 0, 10});
    expect_at(r.up, {0, -1, 0});
    ShakeOffset roll;
    roll.roll = quarter;
    r = Director::apply_shake(placement, roll);
    expect_at(r.target_position, {0, 10, 0});
    expect_at(r.up, {1, 0, 0});
    // No offset: up made perpendicular; a target on the camera stays there.
    r = Director::apply_shake({{0, 0, 0}, {0, 10, 0}, {0, 3, 3}}, {});
    expect_at(r.up, {0, 0, 1});
    ShakeOffset move;
    move.move_x = 4;
    move.move_y = 4;
    r = Director::apply_shake({{1, 2, 3}, {1, 2, 3}, {0, 0, 1}}, move);
    expect_at(r.position, {1, 2, 3});
    expect_at(r.target_position, {1, 2, 3});
}

TEST_F(DirectorTest, SwitchingLeavesTheOldCameraUnshakenAndStartsWhereTheNewOneIs) {
    load_shakes("<x><shake name=\"hum\" cz=\"5\"/></x>");
    test::TestCameraController& front = make(camera, "front");
    test::TestCameraController& side = make(other, "side");
    other.set_local_position({7, 8, 9});
    other.apply_animation();
    director.set_camera(&front);
    director.shaker()->play("hum", 1, 1, 0);
    director.update_camera();
    expect_at(camera.world_position(), {0, -100, 5});
    director.set_camera(&side);
    expect_at(camera.world_position(), {0, -100, 0});
    expect_at(director.position(), {7, 8, 9});
    // One unit ahead of the camera, which looks along -Z.
    expect_at(director.target_position(), {7, 8, 8});
    EXPECT_EQ(director.up(), Vector3(0, 0, 1));

    // Released, the camera keeps its placement plus the shake.
    director.update_camera();
    director.release_camera();
    director.position() = {7, 0, 8};
    director.target_position() = {7, 10, 8};
    director.update_camera();
    expect_at(other.world_position(), {7, 0, 13});
    EXPECT_EQ(side.updates, 1);
    EXPECT_EQ(call(director.make_value(), "camera").is_void(), true);
}

TEST_F(DirectorTest, ZonesChooseTheController) {
    test::TestCameraController& front = make(camera, "front");
    test::TestCameraController& side = make(camera, "side");
    test::TestCameraController& third = make(camera, "side");
    Zone near_zone(10);
    Zone far_zone(50);
    director.add_camera_zone(&near_zone, &side);
    director.add_camera_zone(&far_zone, &third);
    director.add_camera_zone(&far_zone, &front);
    director.add_camera_zone(nullptr, &front);
    EXPECT_EQ(director.zones().size(), 3u);

    // Nowhere and no default: nothing changes.
    director.update_zone({100, 0, 0});
    EXPECT_EQ(director.current(), nullptr);
    // Inside zones of two others: the one added first.
    director.update_zone({5, 0, 0});
    EXPECT_EQ(director.current(), &side);
    director.update_zone({20, 0, 0});
    EXPECT_EQ(director.current(), &third);
    // Also inside a zone of the current controller: it stays.
    director.update_zone({5, 0, 0});
    EXPECT_EQ(director.current(), &third);
    director.set_zone_default(&front);
    director.update_zone({100, 0, 0});
    EXPECT_EQ(director.current(), &front);

    // Another director's controllers write its placement and go with it:
    // they are refused.
    Director stranger;
    CameraController* foreign = stranger.make_camera(&camera, idstring("side"));
    ASSERT_NE(foreign, nullptr);
    director.set_camera(foreign);
    director.add_camera_zone(&near_zone, foreign);
    director.set_zone_default(foreign);
    EXPECT_EQ(director.current(), &front);
    EXPECT_EQ(director.zones().size(), 3u);
    director.update_zone({100, 0, 0});
    EXPECT_EQ(director.current(), &front);
}

TEST_F(DirectorTest, LookAtCamerasArePlacedThroughTheirTarget) {
    Object3D aim;
    auto look = std::make_unique<LookAtRotationController>();
    test::load_record(*look, test::RecordBytes().text("aim").u32(0).u32(2).u32(3), {{2, &aim}, {3, &camera}});
    camera.set_controller(1, look.get());
    test::TestCameraController& front = make(camera, "front");
    EXPECT_EQ(front.context().target.get(), &aim);
    EXPECT_EQ(front.context().rotation_controller, look.get());
    aim.set_local_position({0, 0, 50});
    director.set_camera(&front);
    EXPECT_EQ(director.look_at(), look.get());
    EXPECT_EQ(director.target_position(), Vector3(0, 0, 50));
    director.update_camera();
    EXPECT_EQ(aim.local_position(), Vector3(0, 0, 0));
    expect_at(camera.world_position(), {0, -100, 0});
    expect_at(row(camera.world_transform(), 2), {0, -1, 0});

    // position_as takes another camera's placement; without a look-at the
    // target is one unit ahead and up is +Z.
    other.set_local_position({3, 4, 5});
    other.apply_animation();
    director.up() = {1, 0, 0};
    director.position_as(&other);
    EXPECT_EQ(director.position(), Vector3(3, 4, 5));
    EXPECT_EQ(director.target_position(), Vector3(3, 4, 4));
    EXPECT_EQ(director.up(), Vector3(0, 0, 1));
    EXPECT_EQ(director.camera(), &camera);
    EXPECT_EQ(director.current(), &front);
    camera.set_controller(1, nullptr);
}

TEST_F(DirectorTest, ScriptMembersForwardToTheCurrentController) {
    const ScriptValue d = director.make_value();
    EXPECT_EQ(d.to_string(), "<Director>");
    const ScriptValue made = call(d, "make_camera", {other.make_value(), str("front")});
    EXPECT_EQ(made.to_string(), "<CameraController>");
    EXPECT_TRUE(call(d, "make_camera", {other.make_value(), str("nowhere")}).is_void());
    call(d, "cut");
    call(d, "set_camera", {made});
    call(d, "cut");
    call(d, "input", {num(0.5f), num(-1), ScriptValue::from_bool(true)});
    auto& front = static_cast<test::TestCameraController&>(*director.current());
    EXPECT_EQ(front.cuts, 1);
    EXPECT_EQ(front.last_input, Vector3(0.5f, -1, 1));
    EXPECT_EQ(call(d, "camera").to_string(), "<CameraController>");
    EXPECT_EQ(call(made, "type").to_string(), "test");
    try {
        call(d, "set_camera", {other.make_value()});
        ADD_FAILURE();
    } catch (const script::TSError& error) {
        EXPECT_EQ(std::string(error.what()).find("Value is not of type <CameraController> it is of type "), 0u);
    }
    call(d, "set_camera", {ScriptValue()});
    EXPECT_EQ(director.current(), &front);
    call(d, "update_zone", {vec(0, 0, 0)});
    call(d, "release_camera");
    EXPECT_EQ(director.current(), nullptr);

    // The parameter command reads the director's (none) and the current
    // controller's parameters.
    director.set_camera(&front);
    const std::vector<std::string> all = director.parameter_command("params");
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[1],
              "collision_margin          = 1.00                  -- extra m"
              "argin used in collisions (for numerical stability)");
    const std::vector<std::string> set = director.parameter_command("slide_bounces, \"7\"");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(front.slide_bounces, 7);
    const std::vector<std::string> refused = director.parameter_command("slide_bounces 7OO");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "\"7OO\" is not wholly a number; slide_bounces keeps its value");
    EXPECT_EQ(front.slide_bounces, 7);
    EXPECT_TRUE(director.parameter_command("?").empty());
    EXPECT_TRUE(director.parameter_command("nothing 3").empty());
}

TEST_F(DirectorTest, DebugLinesOnlyWhenTheSettingsAskForThem) {
    RenderSystem system("debug");
    LineObject3D& lines = system.debug_lines(0);
    StatsBlock settings;
    settings.add_value(idstring("show_camera"), StatsBlock::kind_boolean);
    settings.add_value(idstring("show_camera_controller"), StatsBlock::kind_boolean);
    settings.register_members();
    camera_handlers().debug_settings = [&] { return &settings; };
    test::TestCameraController& front = make(camera, "front");
    director.set_camera(&front);
    director.update_camera();
    director.draw_debug();
    EXPECT_EQ(lines.vertex_count(), 0);
    settings.set_value(1, ScriptValue::from_bool(true));
    director.draw_debug();
    EXPECT_EQ(lines.vertex_count(), 26);
}

}  // namespace
}  // namespace kvr
