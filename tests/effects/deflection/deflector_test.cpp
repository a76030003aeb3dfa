#include "effects/deflection/deflector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/deflection/deflection_manager.h"
#include "scene/object_3d.h"
#include "script/script_error.h"
#include "script/vector_classes.h"
#include "support/started_up.h"

namespace kvr::test {
namespace {

using script::ScriptValue;

constexpr float g = deflection_g;

Deflector shaped(DeflectorShape shape, DeflectorFalloff falloff = DeflectorFalloff::linear) {
    Deflector d;
    d.shape = shape;
    d.falloff = falloff;
    return d;
}

void expect_near(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(Deflector, DistancesOfTheShapes) {
    Deflector disk = shaped(DeflectorShape::disk);
    disk.radius = 10.0f;
    Deflector ray;
    ray.set_ray(DeflectorShape::directional_ray, {0, 0, 0}, {10, 0, 0});
    struct Case {
        Deflector deflector;
        Vector3 p;
        float distance;
    };
    const Case cases[] = {
        {shaped(DeflectorShape::sphere), {3, 4, 0}, 5.0f},
        // Signed: behind the plane is negative.
        {shaped(DeflectorShape::plane), {7, 7, -2}, -2.0f},
        {disk, {5, 0, 3}, 3.0f},   // above the disk
        {disk, {13, 0, 4}, 5.0f},  // beyond its rim
        {ray, {5, 3, 0}, 3.0f},    // beside the segment
        {ray, {-3, 4, 0}, 5.0f},   // before its start
        {ray, {13, 4, 0}, 5.0f},   // past its end
        {shaped(DeflectorShape::none), {1, 2, 3}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.deflector.distance(c.p), c.distance, 1e-4f);
}

TEST(Deflector, FallOffsScaleByGDistanceAndCapAtMaxG) {
    Deflector quadratic = shaped(DeflectorShape::sphere, DeflectorFalloff::quadratic);
    EXPECT_FLOAT_EQ(quadratic.strength({100, 0, 0}), g);
    EXPECT_FLOAT_EQ(quadratic.strength({50, 0, 0}), 2 * g);
    EXPECT_FLOAT_EQ(quadratic.strength({200, 0, 0}), 245.5f);
    Deflector linear = shaped(DeflectorShape::sphere, DeflectorFalloff::linear);
    EXPECT_FLOAT_EQ(linear.strength({200, 0, 0}), g / 2);
    Deflector constant = shaped(DeflectorShape::sphere, DeflectorFalloff::constant);
    EXPECT_FLOAT_EQ(constant.strength({5000, 0, 0}), 2 * g);
    // On or behind a plane: max_g along its normal, whatever the law.
    Deflector plane = shaped(DeflectorShape::plane, DeflectorFalloff::quadratic);
    plane.normal = {0, 1, 0};
    expect_near(plane.acceleration({3, -50, 0}), {0, 2 * g, 0});
}

TEST(Deflector, TheLargestFiniteMaxGPushesWithAFiniteAcceleration) {
    // A script may give any finite max_g; times 982 it must not become an
    // infinity whose product with a zero component of the direction is NaN.
    for (const DeflectorFalloff falloff :
         {DeflectorFalloff::constant, DeflectorFalloff::linear, DeflectorFalloff::quadratic}) {
        Deflector huge = shaped(DeflectorShape::sphere, falloff);
        huge.max_g = std::numeric_limits<float>::max();
        huge.g_distance = std::numeric_limits<float>::max();
        for (const Vector3& p : {Vector3{1, 0, 0}, Vector3{0, 1e-3f, 0}}) {
            const Vector3 a = huge.acceleration(p);
            EXPECT_TRUE(std::isfinite(huge.strength(p)));
            EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z))
                << static_cast<int>(falloff) << ": " << a.x << " " << a.y << " " << a.z;
        }
    }
}

TEST(Deflector, DirectionsOfTheShapes) {
    // A sphere's centre feels max_g but no direction.
    expect_near(shaped(DeflectorShape::sphere).acceleration({0, 0, 0}), {0, 0, 0});
    expect_near(shaped(DeflectorShape::sphere).direction({0, 3, 0}), {0, 1, 0});
    Deflector radial;
    radial.set_ray(DeflectorShape::radial_ray, {0, 0, 0}, {0, 0, 10});
    expect_near(radial.direction({0, 4, 7}), {0, 1, 0});
    Deflector twist;
    twist.set_ray(DeflectorShape::twist_ray, {0, 0, 0}, {0, 0, 10});
    expect_near(twist.direction({1, 0, 7}), {0, 1, 0});
    // An unknown shape pushes everywhere along (0, 0, 1), down when inverted.
    Deflector none = shaped(DeflectorShape::none);
    none.invert = true;
    expect_near(none.acceleration({300, 20, 1}), {0, 0, -2 * g});
    // A ray whose ends meet: measured from its start, a radial one pushes
    // like a sphere, a directional one not at all.
    Deflector point;
    point.set_ray(DeflectorShape::radial_ray, {1, 1, 1}, {1, 1, 1});
    EXPECT_EQ(point.length, 0.0f);
    expect_near(point.direction({1, 4, 1}), {0, 1, 0});
    point.shape = DeflectorShape::directional_ray;
    expect_near(point.acceleration({1, 4, 1}), {0, 0, 0});
}

TEST(DeflectorStore, IdsAreStableAndReusedAndCandidatesGoRoundRobin) {
    DeflectorStore store;
    EXPECT_EQ(store.next_candidate(), -1);
    const std::int32_t a = store.add(shaped(DeflectorShape::sphere));
    const std::int32_t b = store.add(shaped(DeflectorShape::plane));
    const std::int32_t c = store.add(shaped(DeflectorShape::disk));
    EXPECT_EQ(store.get(b).id, b);
    store.remove(a);
    store.remove(a);
    EXPECT_TRUE(store.contains(b));
    EXPECT_EQ(store.get(c).shape, DeflectorShape::disk);
    EXPECT_EQ(store.add(shaped(DeflectorShape::none)), a);
    std::vector<std::int32_t> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(store.next_candidate());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::int32_t>{a, b, c}));
    store.clear();
    EXPECT_FALSE(store.contains(b));
    EXPECT_EQ(store.add(shaped(DeflectorShape::sphere)), 0);
}

TEST(DeflectorStore, TimedDeflectorsFadeThenGo) {
    DeflectorStore store;
    Deflector d = shaped(DeflectorShape::sphere);
    d.g_distance = 100.0f;
    const std::int32_t faded = store.add(d);
    store.set_timing(faded, 1.0f, 2.0f);
    const std::int32_t sudden = store.add(d);
    store.set_timing(sudden, 1.0f, 0.0f);
    store.update(1.0f);
    EXPECT_FLOAT_EQ(store.get(faded).g_distance, 100.0f);
    EXPECT_TRUE(store.contains(sudden));
    store.update(1.0f);
    EXPECT_FLOAT_EQ(store.get(faded).g_distance, 50.0f);
    EXPECT_FALSE(store.contains(sudden)) << "no fade without a decay";
    store.update(1.5f);
    EXPECT_FALSE(store.contains(faded));
    // A timing whose deflector a script removed goes at the next update.
    const std::int32_t removed = store.add(d);
    store.set_timing(removed, 5.0f, 5.0f);
    store.remove(removed);
    store.update(0.1f);
    EXPECT_EQ(store.timing_count(), 0u);
}

TEST(DeflectorStore, AttachedDeflectorsFollowTheirObjectUntilItGoes) {
    DeflectorStore store;
    auto object = std::make_unique<Object3D>();
    object->set_local_position({1, 2, 3});
    object->apply_animation();
    const std::int32_t id = store.add(shaped(DeflectorShape::sphere));
    store.attach(id, ScriptValue::from_object(object.get()));
    store.get(id).position = {9, 9, 9};
    store.update(0.1f);
    expect_near(store.get(id).position, {1, 2, 3});
    object.reset();
    store.update(0.1f);
    EXPECT_EQ(store.attachment_count(), 0u);
    EXPECT_TRUE(store.contains(id)) << "the deflector stays where it was";
}

class DeflectionLibrary : public ::testing::Test, private StartedUp<StartUpLibrary::effects> {
protected:
    ~DeflectionLibrary() override { DeflectorStore::global().clear(); }
    static ScriptValue text(const char* s) { return ScriptValue::from_string(s); }
    static ScriptValue number(float n) { return ScriptValue::from_number(n); }
    static ScriptValue vector(const Vector3& v) { return ScriptValue::from_vector3(v); }
    DeflectionManager& manager = DeflectionManager::instance();
    DeflectorStore& store = DeflectorStore::global();
};

TEST_F(DeflectionLibrary, AddReadsShapesAndOptions) {
    const std::int32_t disk =
        manager.add({text("disk"), vector({1, 2, 3}), vector({0, 0, 1}), number(40), text("quadratic"),
                     text("g_distance"), number(70), text("max_g"), number(3), text("invert"), text("sparkle")});
    const Deflector& d = store.get(disk);
    EXPECT_EQ(d.shape, DeflectorShape::disk);
    EXPECT_EQ(d.falloff, DeflectorFalloff::quadratic);
    EXPECT_FLOAT_EQ(d.radius, 40.0f);
    EXPECT_FLOAT_EQ(d.g_distance, 70.0f);
    EXPECT_FLOAT_EQ(d.max_g, 3.0f);
    EXPECT_TRUE(d.invert);
    const std::int32_t ray = manager.add({text("twist_ray"), vector({0, 0, 0}), vector({0, 0, 5}), text("sustain"),
                                          number(1), text("decay"), number(1)});
    EXPECT_FLOAT_EQ(store.get(ray).length, 5.0f);
    EXPECT_EQ(store.timing_count(), 1u);
    // A shape name none of the six: the script's defaults, no shape.
    const Deflector& other = store.get(manager.add({text("cloud"), vector({0, 0, 0})}));
    EXPECT_EQ(other.shape, DeflectorShape::none);
    EXPECT_EQ(other.falloff, DeflectorFalloff::linear);
    EXPECT_FLOAT_EQ(other.g_distance, 100.0f);
    manager.set_g_distance(ray, 12.0f);
    manager.set_position(ray, {4, 4, 4});
    manager.set_max_g(77, 1.0f);  // not in use: nothing
    EXPECT_FLOAT_EQ(store.get(ray).g_distance, 12.0f);
    expect_near(store.get(ray).position, {4, 4, 4});
    manager.remove(ray);
    EXPECT_FALSE(store.contains(ray));
}

TEST_F(DeflectionLibrary, BadArgumentsRaiseTheVariantErrorAndAddNothing) {
    const std::string wrong = "Unexpected type in variant call. ";
    const std::vector<std::pair<script::ArgumentList, std::string>> bad = {
        {{number(1), vector({0, 0, 0})}, "A text is wanted, not a number"},  // a shape that is no text
        {{text("plane"), vector({0, 0, 0}), number(1)}, "A vector is wanted, not a number"},  // a normal
        {{text("sphere"), vector({0, 0, 0}), text("g_distance")},  // an option without its value
         "A number is wanted, not void (an argument left out, or a deleted object)"},
        {{text("sphere"), vector({0, 0, 0}), text("max_g"), text("x")},  // a value of the wrong kind
         "A number is wanted, not a text"},
        {{text("sphere"), number(3)}, "An object is wanted, not a number"},  // a place that is neither
    };
    for (const auto& [arguments, why] : bad) {
        try {
            manager.add(arguments);
            ADD_FAILURE() << "accepted";
        } catch (const script::TSError& error) {
            EXPECT_EQ(error.what(), wrong + why);
        }
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.timing_count(), 0u);
    }
}

// A radius or option that is no finite number would turn every particle it
// deflects into no number: refused as a member's parameter is.
TEST_F(DeflectionLibrary, NumbersThatAreNotFiniteAreRefusedAndAddNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<script::ArgumentList> bad = {
        {text("disk"), vector({0, 0, 0}), vector({0, 0, 1}), number(nan)},
        {text("sphere"), vector({0, 0, 0}), text("g_distance"), number(inf)},
        {text("sphere"), vector({0, 0, 0}), text("max_g"), number(nan)},
        {text("sphere"), vector({0, 0, 0}), text("sustain"), number(-inf)},
    };
    for (const script::ArgumentList& arguments : bad) {
        EXPECT_THROW(manager.add(arguments), script::TSError);
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.timing_count(), 0u);
    }
}

TEST_F(DeflectionLibrary, AnObjectPlacesTheDeflectorAndIsFollowed) {
    Object3D object;
    object.set_local_position({0, 0, 50});
    object.apply_animation();
    const std::int32_t id = manager.add({text("sphere"), ScriptValue::from_object(&object)});
    expect_near(store.get(id).position, {0, 0, 50});
    object.set_local_position({0, 10, 50});
    object.apply_animation();
    manager.update(0.1f);
    expect_near(store.get(id).position, {0, 10, 50});
    manager.clear();
    EXPECT_EQ(manager.add({text("sphere"), vector({0, 0, 0})}), 0) << "ids start again after a clear";
}

TEST_F(DeflectionLibrary, TheConsoleCommandSwitchesTheDebugFlags) {
    manager.debug = {};
    manager.console_command({"debug", "global", "true"});
    EXPECT_TRUE(manager.debug.global);
    EXPECT_FALSE(manager.debug.sampled);
    // One toggle for all: decided by the first flag, then the same for each.
    manager.console_command({"debug"});
    EXPECT_TRUE(manager.debug.particles && manager.debug.global && manager.debug.influences);
    manager.console_command({"debug", "false"});
    EXPECT_FALSE(manager.debug.particles || manager.debug.global || manager.debug.internal);
    EXPECT_EQ(manager.console_command({"debug", "sampled", "true"}), "");

    // What it refuses changes nothing and says so, with the usage; a mode
    // it does not know clears, as it always did, and says that.
    const std::string usage =
        "; nothing changed. Usage: " + std::string(DeflectionManager::console_usage) + "\n";
    struct Case {
        std::vector<std::string> words;
        std::string answer;
    };
    const Case cases[] = {
        {{}, "deflection: no words" + usage},
        {{"other", "global", "true"}, "deflection: \"other\" is no word of it" + usage},
        {{"debgu"}, "deflection: \"debgu\" is no word of it (did you mean debug?)" + usage},
        {{"debug", "partcles", "true"}, "deflection: no flag \"partcles\" (did you mean particles?)" + usage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.console_command(c.words), c.answer) << c.answer;
        EXPECT_TRUE(manager.debug.sampled && !manager.debug.global && !manager.debug.particles) << c.answer;
    }
    EXPECT_EQ(manager.console_command({"debug", "sampled", "yes"}),
              "deflection: \"yes\" is none of true, false, toggle: the flags are cleared\n");
    EXPECT_FALSE(manager.debug.sampled);
}

}  // namespace
}  // namespace kvr::test
