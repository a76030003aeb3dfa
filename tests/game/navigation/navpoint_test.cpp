// Navpoint paths: links while a path is open, loops, several paths in one
// vector, copies, the nearest segment, and what scripts see when the
// navpoints they hold end.
#include "game/navigation/navpoint.h"

#include <gtest/gtest.h>

#include <string>

#include "script/script_error.h"
#include "script/script_value.h"
#include "support/started_up.h"

namespace kvr {
namespace {

using script::ScriptValue;

struct NavpointTest : test::StartedUp<StartUpLibrary::game_navigation>, testing::Test {
    // The vector as scripts get it: it deletes itself with this value.
    ScriptValue made = ScriptValue::from_object(ScriptOpt().navpoint_vector());
    NavpointVector& path = *static_cast<NavpointVector*>(
        static_cast<script::ScriptInterface*>(made.cast_to(NavpointVector::class_id)));

    Navpoint& add(float x, float y, const char* group = "patrol") {
        return path.add(ScriptValue(), {x, y, 0}, script::idstring(group));
    }
};

// Each navpoint's prev and next as indices, "-" for none: "-1 02 1-".
std::string links_of(const NavpointVector& vector) {
    std::string text;
    for (const Navpoint& p : vector.points()) {
        if (!text.empty()) text += ' ';
        text += p.prev < 0 ? "-" : std::to_string(p.prev);
        text += p.next < 0 ? "-" : std::to_string(p.next);
    }
    return text;
}

ScriptValue call_navpoint_member(const ScriptValue& target, const char* member,
                                 script::ArgumentList arguments) {
    return target.get_member(script::idstring(member), true).call(arguments);
}

TEST_F(NavpointTest, PathsAreLinkedUntilClosedAndLaterAddsStartNewOnes) {
    EXPECT_EQ(path.closest_segment({}), nullptr);
    path.close_loop();
    EXPECT_EQ(path.size(), 0);

    add(0, 0);
    add(100, 0);
    add(200, 0);
    EXPECT_EQ(links_of(path), "-1 02 1-");
    path.close_loop();
    EXPECT_EQ(links_of(path), "21 02 10");
    EXPECT_EQ(path.get(0).prev_point(), &path.get(2));
    add(0, 500);
    add(0, 600);
    EXPECT_EQ(links_of(path), "21 02 10 -4 3-") << "the new path is not linked to the loop";
    path.close_loop();
    add(9, 9);
    path.close_loop();
    EXPECT_EQ(links_of(path), "21 02 10 44 33 55") << "a one-point loop links to itself";

    // Indices are truncated toward zero.
    EXPECT_EQ(&path.get(1.9f), &path.points()[1]);
    EXPECT_EQ(&path.get(-0.5f), &path.points()[0]);
    EXPECT_THROW(path.get(6), script::TSError);
    EXPECT_EQ(&path.back(), &path.points()[5]);

    path.clear();
    EXPECT_EQ(path.size(), 0);
    EXPECT_EQ(path.loop_start(), -1);
    EXPECT_THROW(path.back(), script::TSError);
}

TEST_F(NavpointTest, ClosestSegmentIsInSpaceAndTheFirstOfEquals) {
    // A square loop of side 100 at z 0.
    add(0, 0);
    add(100, 0);
    add(100, 100);
    add(0, 100);
    path.close_loop();
    struct Case {
        Vector3 point;
        int start;
    };
    const Case cases[] = {
        {{50, -10, 0}, 0},   // below the bottom side
        {{110, 50, 0}, 1},   // right of the right side
        {{50, 50, 0}, 0},    // the centre: all sides are equally near, the first wins
        {{-5, -5, 0}, 0},    // by the first corner: the sides 0 and 3 tie at the corner
        {{50, 90, 300}, 2},  // high above: z counts, yet the top side is still nearest
    };
    for (const Case& c : cases)
        EXPECT_EQ(path.closest_segment(c.point), &path.points()[static_cast<std::size_t>(c.start)])
            << c.point.x << " " << c.point.y;

    // A one-point loop has a zero-length segment: never chosen.
    NavpointVector single(false);
    single.add(ScriptValue(), {5, 5, 5}, script::idstring("x"));
    single.close_loop();
    EXPECT_EQ(single.closest_segment({5, 5, 5}), nullptr);
}

TEST_F(NavpointTest, ContainsComparesUnitPositionAndGroupOnly) {
    add(10, 20).set_goal();
    NavpointVector other(false);
    Navpoint& same = other.add(ScriptValue(), {10, 20, 0}, script::idstring("patrol"));
    EXPECT_TRUE(path.contains(same)) << "kind, links and owner do not count";
    EXPECT_FALSE(path.contains(other.add(ScriptValue(), {10, 20, 0}, script::idstring("guard"))));
    EXPECT_FALSE(path.contains(other.add(ScriptValue(), {10, 20.5f, 0}, script::idstring("patrol"))));
    EXPECT_FALSE(path.contains(other.add(made, {10, 20, 0}, script::idstring("patrol"))));

    EXPECT_TRUE(path.get(0).is_goal());
    EXPECT_FALSE(path.get(0).is_normal());
    EXPECT_TRUE(path.get(0).unit_value().is_void());
}

TEST_F(NavpointTest, CopiesLinkWithinThemselvesAndStartANewPath) {
    add(0, 0);
    add(100, 0);
    const ScriptValue copied = ScriptValue::from_object(path.copy());
    auto& copy = *static_cast<NavpointVector*>(
        static_cast<script::ScriptInterface*>(copied.cast_to(NavpointVector::class_id)));
    EXPECT_EQ(copy.get(0).next_point(), &copy.get(1));
    EXPECT_EQ(copy.get(1).owner, &copy);
    copy.add(ScriptValue(), {200, 0, 0}, script::idstring("patrol"));
    EXPECT_EQ(links_of(copy), "-1 0- --");
    EXPECT_EQ(links_of(path), "-1 0-");
}

TEST_F(NavpointTest, ScriptValuesOfNavpointsEndWithTheirStorage) {
    const ScriptValue first = call_navpoint_member(
        made, "add", {ScriptValue(), ScriptValue::from_vector3({1, 2, 3}), ScriptValue::from_string("g")});
    EXPECT_EQ(call_navpoint_member(first, "group", {}).to_string(), "g");
    EXPECT_EQ(call_navpoint_member(first, "pos", {}).to_vector3().z, 3.0f);
    EXPECT_TRUE(call_navpoint_member(first, "prev", {}).is_void());

    // Wrong arguments add nothing.
    EXPECT_THROW(
        call_navpoint_member(made, "add", {ScriptValue(), ScriptValue::from_number(1), ScriptValue()}),
        script::TSError);
    EXPECT_THROW(
        call_navpoint_member(made, "add",
                             {ScriptValue::from_number(1), ScriptValue::from_vector3({}), ScriptValue()}),
        script::TSError);
    EXPECT_THROW(call_navpoint_member(made, "add", {ScriptValue()}), script::TSError);
    try {
        call_navpoint_member(made, "contains", {ScriptValue::from_number(4)});
        ADD_FAILURE() << "a number is no navpoint";
    } catch (const script::TSError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Value is not of type <Navpoint> it is of type ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(path.size(), 1);

    // Growing the array ends the values of the navpoints it moved.
    while (path.points().size() < path.points().capacity()) add(0, 0);
    add(0, 0);
    EXPECT_THROW(call_navpoint_member(first, "pos", {}), script::TSError);

    const ScriptValue held = call_navpoint_member(made, "get", {ScriptValue::from_number(0)});
    const ScriptValue pos_of_held = held.get_member(script::idstring("pos"), true);
    call_navpoint_member(made, "clear", {});
    EXPECT_EQ(held.type_name(), "<destroyed c++class>");
    try {
        script::ArgumentList none;
        pos_of_held.call(none);
        ADD_FAILURE() << "cleared";
    } catch (const script::TSError& error) {
        EXPECT_EQ(std::string(error.what()), "Object already destroyed");
    }
}

TEST_F(NavpointTest, AVectorGoesWithItsLastValueAndTakesItsNavpoints) {
    ScriptValue vector = ScriptValue::from_object(ScriptOpt().navpoint_vector());
    const ScriptValue point = call_navpoint_member(
        vector, "add", {ScriptValue(), ScriptValue::from_vector3({}), ScriptValue::from_string("g")});
    vector = ScriptValue();
    EXPECT_EQ(point.cast_to(Navpoint::class_id), nullptr);
}

}  // namespace
}  // namespace kvr
