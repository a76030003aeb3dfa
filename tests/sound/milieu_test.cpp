// Echo zones: points from files and scripts, the nearest-point tree, the
// glide of the echo values and the reverb's cross-fade as the listener
// moves between zones.
#include "sound/milieu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "scene/object_3d.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "sound_play_support.h"

namespace openal {
namespace {

using kvr::script::ArgumentList;
using kvr::script::ScriptValue;
using kvr::script::test::num;
using kvr::script::test::str;

class MilieuTest : public test::PlayingDevice {
protected:
    MilieuTest() { start(""); }

    Milieu& milieu() { return device->milieu; }

    // Listener at x, then one device update.
    void listen_at(float x) {
        ears.set_local_position({x, 0.0f, 0.0f});
        ears.apply_animation();
        device->set_listener(&ears);
        step();
    }

    kvr::Object3D ears;
};

TEST_F(MilieuTest, PointsFromAFile) {
    const Environment& cave = *device->environments->find(idstring("cave"));
    files.write("zones.xml",
                "<zones><point at='0 0 0' environment='cave' echo_gain='0.5'/>"
                "<point at='5000 0 0' environment='nowhere' echo_distance='9' range='3'/><other/></zones>");
    device->load_milieu("zones.xml");
    ASSERT_NE(milieu().tree, nullptr);
    const MilieuPoint* cave_point = milieu().nearest({10.0f, 0.0f, 0.0f});
    EXPECT_EQ(cave_point->environment, idstring("cave"));
    EXPECT_FLOAT_EQ(cave_point->echo_gain, 0.5f);
    EXPECT_FLOAT_EQ(cave_point->echo_distance, cave.echo_distance);
    EXPECT_FLOAT_EQ(cave_point->range, cave.milieu_range);
    // An unlisted environment keeps the defaults and ignores the echo
    // attributes.
    const MilieuPoint* other = milieu().nearest({5000.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(other->echo_distance, 500.0f);
    EXPECT_FLOAT_EQ(other->range, 1000.0f);
    // A file that cannot be read leaves the tree.
    testing::internal::CaptureStderr();
    device->load_milieu("missing.xml");
    testing::internal::GetCapturedStderr();
    EXPECT_NE(milieu().tree, nullptr);
    device->clear_milieu();
    EXPECT_EQ(milieu().tree, nullptr);
}

TEST_F(MilieuTest, PointsFromScripts) {
    const Environment& cave = *device->environments->find(idstring("cave"));
    testing::internal::CaptureStderr();
    device->add_milieu_point({ScriptValue::from_vector3({0.0f, 0.0f, 0.0f}), str("nowhere")});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(milieu().builder, nullptr);
    device->add_milieu_point({ScriptValue::from_vector3({0.0f, 0.0f, 0.0f}), str("cave")});
    device->add_milieu_point({ScriptValue::from_vector3({100.0f, 0.0f, 0.0f}), str("cave"), num(7.0f),
                              num(8.0f), ScriptValue::from_vector3({0.0f, 1.0f, 0.0f})});
    EXPECT_THROW(device->add_milieu_point({num(1.0f), str("cave")}), kvr::script::TSError);
    device->build_milieu();
    EXPECT_EQ(milieu().builder, nullptr);
    const MilieuPoint* plain = milieu().nearest({0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(plain->echo_distance, cave.echo_distance);
    EXPECT_FLOAT_EQ(plain->range, cave.milieu_range);
    const MilieuPoint* given = milieu().nearest({100.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(given->echo_distance, 7.0f);
    EXPECT_FLOAT_EQ(given->range, 8.0f);
    EXPECT_FLOAT_EQ(given->echo_direction.y, 1.0f);
    EXPECT_FLOAT_EQ(given->echo_gain, cave.echo_gain);

    testing::internal::CaptureStderr();
    device->set_default_environment(idstring("nowhere"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(milieu().fallback.environment, idstring("city"));
    device->set_default_environment(idstring("cave"));
    EXPECT_EQ(milieu().fallback.environment, idstring("cave"));
}

// What a script names by name that the device lacks is said, with the name
// meant, and changes nothing (a category is made, and said).
TEST_F(MilieuTest, NamesOfNothingAreSaid) {
    files.write("zones.xml", "<zones/>");
    const idstring current = device->environments->current.name;
    const struct {
        std::function<void()> call;
        const char* said;
    } cases[] = {
        {[&] { device->set_environment(idstring("cvae")); },
         "[Sound] set_environment: No sound environment \"cvae\"; the environment stays (did you mean "
         "cave?)\n"},
        {[&] { EXPECT_EQ(device->environment_parameter(idstring("nowhere"), idstring("echo_gain")), 0.0f); },
         "[Sound] environment_parameter: No sound environment \"nowhere\"; the answer is 0\n"},
        {[&] {
             device->add_milieu_point({ScriptValue::from_vector3({0.0f, 0.0f, 0.0f}), str("aley")});
         },
         "[Sound] add_milieu_point: No sound environment \"aley\"; the point is dropped (did you mean "
         "alley?)\n"},
        {[&] { device->set_default_environment(idstring("cty")); },
         "[Sound] set_default_environment: No sound environment \"cty\"; the default stays (did you mean "
         "city?)\n"},
        {[&] { device->load_milieu("zone.xml"); },
         "[Sound] load_milieu: No file \"zone.xml\"; no echo zone is read (did you mean zones.xml?)\n"},
        {[&] { device->set_control(idstring("music"), idstring("gian"), 1.0f); },
         "[Sound] set_control: No category control \"gian\" (\"gain\", \"pitch\"); nothing changes (did you "
         "mean "
         "gain?)\n"},
        {[&] { device->set_control(idstring("music"), idstring("gain"), 1.0f); },
         "[Sound] No sound category \"music\" yet; a new one is made\n"},
        {[&] { device->set_control_ramp(idstring("musc"), idstring("gain"), 0.0f, 1.0f, 2.0f); },
         "[Sound] No sound category \"musc\" yet; a new one is made (did you mean music?)\n"},
        {[&] { device->set_control(idstring("music"), idstring("pitch"), 1.0f); }, ""},
        {[&] { device->set_environment(idstring("cave")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
    EXPECT_EQ(milieu().builder, nullptr) << "no point was added";
    EXPECT_NE(current, idstring("cvae"));
}

// Numbers that are not finite never reach the glide (where one NaN would
// stay for good and stall the echoes' timed events): a file's echo values
// keep the environment's, and a point with no finite place is dropped, from
// a file or a script.
TEST_F(MilieuTest, NumbersThatAreNotFiniteStayOut) {
    const Environment& cave = *device->environments->find(idstring("cave"));
    files.write("zones.xml",
                "<zones><point at='nan 0 0' environment='cave'/>"
                "<point at='10 0 0' environment='cave' echo_distance='nan' echo_direction='inf 0 0' "
                "echo_gain='-inf' range='nan'/></zones>");
    testing::internal::CaptureStderr();
    device->load_milieu("zones.xml");
    device->add_milieu_point({ScriptValue::from_vector3({0.0f, NAN, 0.0f}), str("cave")});
    device->add_milieu_point({ScriptValue::from_vector3({0.0f, 0.0f, 0.0f}), str("cave"), num(INFINITY)});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(milieu().builder, nullptr);
    ASSERT_NE(milieu().tree, nullptr);
    const MilieuPoint* point = milieu().nearest({0.0f, 0.0f, 0.0f});
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->position.x, 10.0f);
    EXPECT_FLOAT_EQ(point->echo_distance, cave.echo_distance);
    EXPECT_FLOAT_EQ(point->echo_gain, cave.echo_gain);
    EXPECT_FLOAT_EQ(point->range, cave.milieu_range);
    EXPECT_FLOAT_EQ(point->echo_direction.x, 0.0f);
    listen_at(0.0f);
    EXPECT_TRUE(std::isfinite(milieu().current.echo_distance));
    EXPECT_TRUE(std::isfinite(milieu().current.position.x));
}

TEST_F(MilieuTest, TheTreeFindsWhatASearchOfEveryPointFinds) {
    // The nearest point of the milieu's tree is as near as the nearest of all.
    const auto expect_nearest = [this](const MilieuBuilder& builder, const kvr::Vector3& at) {
        const auto squared = [&at](const kvr::Vector3& p) {
            return (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y) + (p.z - at.z) * (p.z - at.z);
        };
        float best = 1e30f;
        for (const MilieuPoint& point : builder.points) best = std::min(best, squared(point.position));
        const MilieuPoint* found = milieu().nearest(at);
        ASSERT_NE(found, nullptr);
        EXPECT_FLOAT_EQ(squared(found->position), best) << at.x << " " << at.y << " " << at.z;
    };
    MilieuBuilder builder;
    std::srand(7);
    for (int i = 0; i < 300; ++i) {
        MilieuPoint point;
        point.position = {static_cast<float>(std::rand() % 10000), static_cast<float>(std::rand() % 10000),
                          static_cast<float>(std::rand() % 300)};
        builder.add(point);
    }
    // Coincident points never end the splitting by themselves.
    for (int i = 0; i < 50; ++i) builder.add(builder.points.front());
    const auto tree = Milieu::build_tree(builder);
    ASSERT_EQ(tree->children.size(), 27u);
    EXPECT_TRUE(tree->points.empty());
    milieu().tree = Milieu::build_tree(builder);
    for (int q = 0; q < 200; ++q) {
        expect_nearest(
            builder, {static_cast<float>(std::rand() % 12000 - 1000),
                      static_cast<float>(std::rand() % 12000 - 1000), static_cast<float>(std::rand() % 400)});
    }

    // Thirds of a box this large are rounded: a point's nearest centre may lie
    // in a box that does not hold it.
    const auto point_at = [](const kvr::Vector3& at) {
        MilieuPoint point;
        point.position = at;
        return point;
    };
    MilieuBuilder far;
    far.add(point_at({20.0f, 0.0f, 20.0f}));
    for (int i = 0; i < 40; ++i) far.add(MilieuPoint());
    far.add(point_at({0.0f, 5.5e8f, 183332992.0f}));
    far.add(point_at({-500.0f, 1.1e9f, 550000064.0f}));
    milieu().tree = Milieu::build_tree(far);
    expect_nearest(far, {1000.0f, -500.0f, 20.0f});

    // Points at the ends of the floats: a box whose size overflows to
    // infinity still files and finds every point.
    const float big = std::numeric_limits<float>::max();
    MilieuBuilder ends;
    for (int i = 0; i < 45; ++i) ends.add(point_at({static_cast<float>(i * 10), 0.0f, 0.0f}));
    ends.add(point_at({big, 0.0f, 0.0f}));
    ends.add(point_at({-big, -big, big}));
    milieu().tree = Milieu::build_tree(ends);
    for (const float x : {3.0f, 99.0f, 441.0f, -20.0f}) expect_nearest(ends, {x, 1.0f, 0.0f});
    const MilieuPoint* top = milieu().nearest({big, 0.0f, 0.0f});
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->position.x, big);
    const MilieuPoint* corner = milieu().nearest({-big, -big, big});
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->position.x, -big);
}

TEST_F(MilieuTest, CrossingZonesGlidesTheEchoAndSwitchesTheReverb) {
    listen_at(0.0f);
    // Without zones nothing changes.
    EXPECT_EQ(milieu().current.environment, idstring());
    EXPECT_FLOAT_EQ(milieu().current.echo_distance, 500.0f);

    device->add_milieu_point(
        {ScriptValue::from_vector3({0.0f, 0.0f, 0.0f}), str("cave"), num(1500.0f), num(1000.0f)});
    device->add_milieu_point(
        {ScriptValue::from_vector3({4000.0f, 0.0f, 0.0f}), str("hangar"), num(500.0f), num(1000.0f)});
    device->build_milieu();
    listen_at(0.0f);
    EXPECT_EQ(milieu().current.environment, idstring("cave"));
    EXPECT_FLOAT_EQ(milieu().current.echo_distance, 600.0f);
    for (int i = 0; i < 21; ++i) listen_at(0.0f);
    EXPECT_NEAR(milieu().current.echo_distance, 1500.0f - 1000.0f * std::pow(0.9f, 22.0f), 0.1f);
    EXPECT_GE(milieu().blend, 2.0f);
    EXPECT_EQ(device->environments->current.name, idstring("cave"));

    // Exactly at the range: the default ("city") applies.
    listen_at(1000.0f);
    EXPECT_EQ(milieu().current.environment, idstring("city"));
    // Back and forth within ten updates restarts the cross-fade; the
    // selection comes once a blend reaches 1.
    listen_at(3500.0f);
    EXPECT_EQ(milieu().current.environment, idstring("hangar"));
    for (int i = 0; i < 5; ++i) listen_at(3500.0f);
    listen_at(0.0f);
    EXPECT_NEAR(milieu().blend, 0.1f, 1e-6f);
    int updates = 1;
    while (milieu().blend < 2.0f && updates < 20) {
        listen_at(0.0f);
        ++updates;
    }
    EXPECT_GE(updates, 10);
    EXPECT_LE(updates, 11);
    EXPECT_EQ(device->environments->current.name, idstring("cave"));
}

}  // namespace
}  // namespace openal
