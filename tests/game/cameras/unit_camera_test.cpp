// Unit cameras: the state machine, the swing behind a running unit, the
// snap, the cut, and the free view found when a wall blocks the view.
#include "game/cameras/unit_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/cameras/director.h"
#include "game/support/collision_world.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

constexpr float behind = -1.5707964f;  // a unit facing +Y

class UnitCameras : public test::CollisionWorld, private test::StartedUp<StartUpLibrary::game_cameras> {
protected:
    UnitCameras() : unit(-1), camera(CameraControllerContext{&director}, UnitCameraInfo{}) {
        camera.set_unit(&unit);
        director.target_position() = {0, 0, 200};
        // Out at azimuth 0, at its distance and tilt.
        director.position() = director.target_position() + Spherical{500, 0.5f, 0}.to_vector();
    }

    Spherical offset() { return Spherical::from_vector(director.position() - director.target_position()); }

    void run(int frames, const Vector3& step = {}) {
        for (int i = 0; i < frames; ++i) {
            unit.position_ = unit.position_ + step;
            camera.update();
        }
    }

    Unit unit;
    Director director;
    UnitCamera camera;
};

// The camera file's "nan" and "inf" are numbers to the C readers: taken,
// they would place the camera nowhere. They are refused; the field keeps
// its default and the camera its place.
TEST_F(UnitCameras, DescriptionNumbersThatAreNotFiniteKeepTheirDefaults) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<camera type='unit' target_offset='nan 0 0' view_offset='0 inf 0' camera_distance='inf' "
        "tilt_angle='nan' spin_speed='-inf'/>"));
    UnitCameraInfo info;
    ::testing::internal::CaptureStderr();
    info.load(document.root);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "tilt_angle=\"nan\" is not a finite number; it is ignored"),
              std::string::npos);
    const UnitCameraInfo defaults;
    EXPECT_EQ(info.target_offset, defaults.target_offset);
    EXPECT_EQ(info.view_offset, defaults.view_offset);
    EXPECT_EQ(info.camera_distance, defaults.camera_distance);
    EXPECT_EQ(info.tilt_angle, defaults.tilt_angle);
    EXPECT_EQ(info.spin_speed, defaults.spin_speed);

    UnitCamera loaded(CameraControllerContext{&director}, info);
    loaded.set_unit(&unit);
    for (int i = 0; i < 5; ++i) loaded.update();
    EXPECT_TRUE(std::isfinite(director.position().x) && std::isfinite(director.position().y) &&
                std::isfinite(director.position().z));
}

TEST_F(UnitCameras, StatesFollowTheRequestsAtTheNextUpdate) {
    EXPECT_EQ(camera.current_state(), UnitCameraState::none);
    run(1);
    EXPECT_EQ(camera.current_state(), UnitCameraState::init);
    run(1);
    EXPECT_EQ(camera.current_state(), UnitCameraState::normal);
    camera.input(0, 0, false);
    EXPECT_EQ(camera.requested_state(), UnitCameraState::normal);
    camera.input(0.5f, 0, false);
    const float before = offset().phi;
    run(2);
    EXPECT_EQ(camera.current_state(), UnitCameraState::spin);
    EXPECT_NEAR(offset().phi - before, 0.1f, 0.02f) << "0.05 a frame";
    camera.input(0, 0, false);
    run(1);
    EXPECT_EQ(camera.requested_state(), UnitCameraState::conservative);
    run(1);
    EXPECT_EQ(camera.current_state(), UnitCameraState::conservative);

    // A cut puts the camera behind the unit at its distance and tilt.
    camera.cut();
    run(1);
    EXPECT_EQ(camera.current_state(), UnitCameraState::cut);
    EXPECT_NEAR(offset().r, 500.0f, 0.1f);
    EXPECT_NEAR(offset().theta, 0.5f, 1e-3f);
    EXPECT_NEAR(offset().phi, behind, 1e-3f);
    run(1);
    EXPECT_EQ(camera.current_state(), UnitCameraState::conservative);
}

TEST_F(UnitCameras, ItSwingsBehindARunningUnitAndKeepsItsDistance) {
    run(2);
    run(150, {0, 30, 0});
    EXPECT_EQ(camera.current_state(), UnitCameraState::normal);
    EXPECT_GT(offset().r, 500.0f) << "a running unit pulls the camera along behind it";
    run(150);
    EXPECT_NEAR(offset().phi, behind, 0.05f);
    EXPECT_NEAR(offset().r, 500.0f, 5.0f);
    EXPECT_NEAR(offset().theta, 0.5f, 0.05f);
}

TEST_F(UnitCameras, ItStandsStillNearerThanItsDistanceWhileTheUnitStands) {
    director.position() = director.target_position() + Spherical{300, 0.5f, 0}.to_vector();
    run(2);
    const float phi = offset().phi;
    run(1);
    EXPECT_NEAR(offset().phi, phi, 1e-4f) << "no swing nearer than 0.9 of the distance";
}

TEST_F(UnitCameras, ASnapTurnsBehindTheUnitAtMostItsSpeedAFrame) {
    run(2);
    camera.input(0, 0, true);
    float last = offset().phi;
    int frames = 0;
    while (camera.requested_state() != UnitCameraState::conservative && frames < 20) {
        run(1);
        ++frames;
        if (camera.current_state() == UnitCameraState::snap) {
            EXPECT_LE(std::fabs(offset().phi - last), 0.3f + 1e-4f);
        }
        last = offset().phi;
    }
    EXPECT_EQ(frames, 6) << "a quarter turn at 0.3 a frame";
    EXPECT_NEAR(offset().phi, behind, 1e-3f);
    EXPECT_NEAR(offset().r, 500.0f, 0.5f);

    camera.input(0, 0, true);
    run(1);
    EXPECT_EQ(camera.requested_state(), UnitCameraState::conservative) << "already behind: one step";
}

TEST_F(UnitCameras, ABlockedViewMovesToAFreeOne) {
    box("wall", {250, 0, 200}, {10, 150, 400});
    run(2);
    EXPECT_EQ(camera.requested_state(), UnitCameraState::view);
    run(1);
    EXPECT_EQ(camera.current_state(), UnitCameraState::view);
    for (int frame = 0; frame < 200 && camera.current_state() == UnitCameraState::view; ++frame) run(1);
    EXPECT_NE(camera.current_state(), UnitCameraState::view);
    EXPECT_TRUE(camera.line_of_sight(director.position(), director.target_position()))
        << static_cast<int>(camera.current_state()) << " " << offset().r << " " << offset().phi;
    EXPECT_GE(offset().r, 100.0f);
}

// A script's 0/0 or 1/0 kept by a camera would lose it for good: its
// properties and parameters refuse them, and keep what they held.
TEST_F(UnitCameras, ScriptNumbersThatAreNotFiniteAreRefused) {
    using script::test::call;
    using script::test::member;
    const script::ScriptValue value = camera.make_value();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(member(value, "camera_distance").assign(script::test::num(bad)), script::TSError);
        EXPECT_THROW(member(value, "tilt_angle").assign(script::test::num(bad)), script::TSError);
        EXPECT_THROW(member(value, "target_offset").assign(script::test::vec(0, bad, 0)), script::TSError);
        for (const char* name : {"collision_margin", "tilt_theta_max", "phi_spin_resolution"}) {
            SCOPED_TRACE(name);
            EXPECT_THROW(call(value, "set_parameter", {script::test::str(name), script::test::num(bad)}),
                         script::TSError);
        }
    }
    EXPECT_EQ(camera.camera_distance(), 500.0f);
    EXPECT_EQ(camera.tilt_angle(), 0.5f);
    EXPECT_EQ(camera.target_offset(), Vector3(0, 0, 200));
    EXPECT_EQ(camera.collision_margin, 1.0f);
    EXPECT_EQ(camera.tilt_theta_max, 1.1f);
    EXPECT_EQ(camera.phi_spin_resolution, 32);
    // Large finite numbers are still numbers.
    call(value, "set_parameter", {script::test::str("phi_spin_resolution"), script::test::num(1e30f)});
    EXPECT_EQ(camera.phi_spin_resolution, std::numeric_limits<std::int32_t>::max());
    camera.phi_spin_resolution = 32;

    // The camera goes on from where it stood.
    run(20, {5, 0, 0});
    EXPECT_TRUE(std::isfinite(director.position().x) && std::isfinite(director.position().y) &&
                std::isfinite(director.position().z));
}

// A distance below zero means nothing (a file's is refused): a script's is
// refused too, naming the camera, and the camera keeps its own.
TEST_F(UnitCameras, ADistanceBelowZeroIsRefused) {
    using script::test::member;
    const script::ScriptValue value = camera.make_value();
    for (const float bad : {-1.0f, -std::numeric_limits<float>::max()}) {
        try {
            member(value, "camera_distance").assign(script::test::num(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const script::TSError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("[UnitCamera]", 0), 0u) << error.what();
        }
        EXPECT_EQ(camera.camera_distance(), 500.0f) << bad;
    }
    member(value, "camera_distance").assign(script::test::num(0.0f));
    EXPECT_EQ(camera.camera_distance(), 0.0f);
}

// A script's slide_bounces of 2e9 with a margin wider than the probe's
// reach past its goal, so that every probe stays blocked: the slide still
// ends within a frame, on its way.
TEST_F(UnitCameras, HugeBounceCountsEndTheSlide) {
    camera.collision_margin = 50.0f;
    const Vector3 start{0, 0, 90};
    for (const std::int32_t bounces : {4, 1000, std::numeric_limits<std::int32_t>::max()}) {
        const Vector3 end = camera.slide(start, {50, 0, 90}, bounces);
        EXPECT_GE(end.x, 0.0f) << bounces;
        EXPECT_LE(end.x, 50.0f) << bounces;
        EXPECT_EQ(end.y, 0.0f) << bounces;
        EXPECT_EQ(end.z, 90.0f) << bounces;
    }
}

// A stick value of 2e9 from a script, or a file's spin speed of 2e8, turns
// the azimuth by hundreds of millions of radians a frame: every frame ends
// with the camera at a place.
TEST_F(UnitCameras, HugeSpinsEndEachFrame) {
    UnitCameraInfo fast;
    fast.spin_speed = 2e8f;
    fast.tilt_speed = 2e8f;
    UnitCamera spinner(CameraControllerContext{&director}, fast);
    spinner.set_unit(&unit);
    for (UnitCamera* turned : {&camera, &spinner}) {
        const auto frames = [&](int count, const Vector3& step) {
            for (int i = 0; i < count; ++i) {
                unit.position_ = unit.position_ + step;
                turned->update();
            }
        };
        for (const float stick : {2e9f, -2e9f, 3e38f, -3e38f}) {
            SCOPED_TRACE(testing::Message() << stick << " at spin speed " << turned->info().spin_speed);
            turned->input(stick, 0.0f, false);
            frames(3, {5, 0, 0});
            turned->input(0.0f, stick, false);
            frames(3, {0, 5, 0});
            turned->input(0.0f, 0.0f, true);
            frames(3, {});
            EXPECT_TRUE(std::isfinite(director.position().x) && std::isfinite(director.position().y) &&
                        std::isfinite(director.position().z));
        }
    }
}

// The largest finite distances and offsets a file or a script may give:
// each state ends its frame with the camera at a finite place.
TEST_F(UnitCameras, LargestFiniteDistancesAndOffsetsKeepTheCameraSomewhere) {
    const float big = std::numeric_limits<float>::max();
    struct Case {
        float distance;
        Vector3 target_offset;
        float tilt;
    };
    const Case cases[] = {
        {big, {0, 0, 200}, 0.5f},
        {1e30f, {0, 0, 200}, 0.5f},
        {500.0f, {0, 0, big}, 0.5f},
        {500.0f, {big, -big, big}, 0.5f},
        {big, {big, big, big}, 3e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.target_offset.z << " " << c.tilt);
        UnitCamera far(CameraControllerContext{&director}, UnitCameraInfo{});
        far.set_unit(&unit);
        director.target_position() = {0, 0, 200};
        director.position() = director.target_position() + Spherical{500, 0.5f, 0}.to_vector();
        far.set_camera_distance(c.distance);
        far.set_target_offset(c.target_offset);
        far.set_tilt_angle(c.tilt);
        const auto frames = [&](int count, const Vector3& step) {
            for (int i = 0; i < count; ++i) {
                unit.position_ = unit.position_ + step;
                far.update();
                ASSERT_TRUE(std::isfinite(director.position().x) && std::isfinite(director.position().y) &&
                            std::isfinite(director.position().z))
                    << "frame " << i << " in state " << static_cast<int>(far.current_state());
                ASSERT_TRUE(std::isfinite(director.target_position().x) &&
                            std::isfinite(director.target_position().y) &&
                            std::isfinite(director.target_position().z));
            }
        };
        frames(4, {0, 30, 0});
        far.input(0.5f, 0.2f, false);
        frames(3, {});
        far.input(0.0f, 0.0f, true);
        frames(3, {});
        far.cut();
        frames(3, {5, 0, 0});
    }
}

TEST(UnitCameraInfo, CopiesAreIndependent) {
    test::StartedUp<StartUpLibrary::game_cameras> started;
    Director director;
    UnitCameraInfo info;
    info.camera_distance = 300.0f;
    UnitCamera a(CameraControllerContext{&director}, info);
    UnitCamera b(CameraControllerContext{&director}, info);
    a.set_camera_distance(900.0f);
    EXPECT_FLOAT_EQ(b.camera_distance(), 300.0f);
    EXPECT_FLOAT_EQ(info.camera_distance, 300.0f);
    EXPECT_EQ(a.type(), "unit");
    EXPECT_EQ(a.description(), "<UnitCamera>");
}

}  // namespace
}  // namespace kvr
