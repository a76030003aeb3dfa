// The search library: named maps and graphs, clearing, the console
// command's switches, and direction clusters.
#include "game/navigation/script_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_graph.h"
#include "game/navigation/search_map.h"
#include "game/navigation/search_settings.h"
#include "online/stats_block.h"
#include "script/libraries/script_vector.h"
#include "support/started_up.h"

namespace kvr {
namespace {

using script::ScriptValue;

struct ScriptSearchTest : test::StartedUp<StartUpLibrary::game_navigation>, testing::Test {
    ~ScriptSearchTest() override { search_settings() = SearchSettings{}; }
    ScriptSearch search;
};

TEST_F(ScriptSearchTest, NamedObjectsAreMadeOnceAndGoWithALevel) {
    const script::idstring x("x");
    SearchMap* const map = search.map(x);
    EXPECT_EQ(search.map(x), map);
    EXPECT_EQ(search.nav(x), search.nav(x));
    EXPECT_EQ(search.graph(x), search.graph(x));
    const ScriptValue held = ScriptValue::from_object(search.nav(x));
    search.clear();
    EXPECT_EQ(held.cast_to(NavGraph::class_id), nullptr) << "scripts see it destroyed";
    EXPECT_EQ(search.map(x)->live_count(), 0);
    EXPECT_EQ(search.description(), "<ScriptSearch>");
    // find on an unknown map makes it and asks it, and says so with the map
    // meant; a map that is there says nothing.
    const auto find_in = [this](const char* name) {
        return search.find({ScriptValue::from_string(name), ScriptValue::from_string("sphere"),
                            ScriptValue::from_vector3({}), ScriptValue::from_number(10)});
    };
    testing::internal::CaptureStderr();
    script::ScriptVector* const found = find_in("enemies");
    ASSERT_NE(found, nullptr);
    const ScriptValue keep = ScriptValue::from_object(found);
    EXPECT_TRUE(found->empty());
    const ScriptValue again = ScriptValue::from_object(find_in("enemies"));
    const ScriptValue near = ScriptValue::from_object(find_in("enemys"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Search] find: No search map \"enemies\" yet; an empty one is made, which finds nothing\n"
              "[Search] find: No search map \"enemys\" yet; an empty one is made, which finds nothing (did "
              "you mean "
              "enemies?)\n");
}

TEST_F(ScriptSearchTest, TheConsoleCommandSetsTheSwitches) {
    SearchSettings& settings = search_settings();
    struct Case {
        std::vector<std::string> words;
        bool nav_debug;
    };
    const Case cases[] = {
        {{"debug-nav"}, true},           {{"debug-nav"}, false},        {{"debug-nav", "true"}, true},
        {{"debug-nav", "false"}, false}, {{"debug-nav", "true"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search.console_command(c.words), "");
        EXPECT_EQ(settings.nav_debug, c.nav_debug) << c.words.size();
    }
    search.console_command({"debug"});
    search.console_command({"debug-cluster"});
    search.console_command({"debug-graph"});
    EXPECT_TRUE(settings.search_debug && settings.cluster_debug && settings.graph_debug);
    search.console_command({"focus", "2.5"});
    EXPECT_FLOAT_EQ(settings.nav_focus, 2.5f);
    for (const char* refused : {"many", "nan", "-1", "3x"}) {
        EXPECT_EQ(search.console_command({"focus", refused}).rfind(std::string("search: \"") + refused + "\" is ", 0),
                  0u)
            << refused;
        EXPECT_FLOAT_EQ(settings.nav_focus, 2.5f) << refused;
    }
    EXPECT_EQ(search.console_command({"focus", "many"}),
              "search: \"many\" is not a number: the focus is 2.5\n");

    search.console_command({"show", "enemies"});
    search.console_command({"show", "route", "255", "0", "0"});
    EXPECT_EQ(search.shown().at(script::idstring("enemies")), 0xffffffffu) << "fff";
    EXPECT_EQ(search.shown().at(script::idstring("route")), 0xffff0000u);
    search.console_command({"hide", "enemies"});
    search.console_command({"hide", "never"});
    EXPECT_EQ(search.shown().size(), 1u);
    EXPECT_NE(search.console_command({}).find("search focus [focus]"), std::string::npos);

    // What it refuses changes nothing and says so, with the help; a word it
    // takes for false says so too.
    struct Refusal {
        std::vector<std::string> words;
        std::string answer;
    };
    const Refusal refusals[] = {
        {{"shwo", "enemies"}, "search: \"shwo\" is no word of it (did you mean show?); nothing changed\n"},
        {{"show"}, "search: show needs the name of a map or graph; nothing changed\n"},
        {{"hide"}, "search: hide needs the name of a map or graph; nothing changed\n"},
        {{"focus"}, "search: focus needs a number; nothing changed\n"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(search.console_command(r.words), r.answer + ScriptSearch::console_help) << r.answer;
        EXPECT_EQ(search.shown().size(), 1u) << r.answer;
    }
    EXPECT_EQ(search.console_command({"debug-nav", "yes"}),
              "search: \"yes\" is neither true nor false: debug-nav is off\n");
    EXPECT_FALSE(settings.nav_debug);
}

struct Clustered {
    int n;
    float bearing_degrees;
    float distance;
    std::vector<Vector3> items;
};

std::vector<Clustered> clusters(ScriptSearch& search, const std::vector<Vector3>& items, int max_count,
                                float max_angle) {
    auto* const list = new script::ScriptVector(true);
    const ScriptValue hold_list = ScriptValue::from_object(list);
    for (const Vector3& p : items) list->push_back(ScriptValue::from_vector3(p));
    script::ScriptVector* const result = search.cluster(list, {0, 0, 0}, max_count, max_angle);
    const ScriptValue hold = ScriptValue::from_object(result);
    std::vector<Clustered> out;
    for (const ScriptValue& value : result->elements()) {
        auto* const block = static_cast<StatsBlock*>(static_cast<script::ScriptInterface*>(value.cast_to(StatsBlock::class_id)));
        Clustered c;
        c.n = static_cast<int>(block->get_number(script::idstring("n")));
        const Vector3 dir = block->get_value(1).to_vector3();
        c.bearing_degrees = std::atan2(dir.y, dir.x) * 57.29578f;
        c.distance = block->get_number(script::idstring("distance"));
        for (const Vector3& p : {block->get_value(4).to_vector3()}) EXPECT_NEAR((p - dir * c.distance).length(), 0, 0.01f);
        for (const ScriptValue& item : static_cast<script::ScriptVector*>(static_cast<script::ScriptInterface*>(
                                           block->get_value(3).cast_to(script::ScriptVector::class_id)))
                                           ->elements())
            c.items.push_back(item.to_vector3());
        out.push_back(c);
    }
    return out;
}

Vector3 at_bearing(float degrees, float distance) {
    const float a = degrees / 57.29578f;
    return {distance * std::cos(a), distance * std::sin(a), 0};
}

TEST_F(ScriptSearchTest, ClustersGroupItemsByBearingWidestFirst) {
    struct Case {
        const char* what;
        std::vector<Vector3> items;
        int max_count;
        float max_angle;
        std::vector<int> sizes;
        float first_bearing;
    };
    const Case cases[] = {
        {"none", {}, 4, 30, {}, 0},
        {"one", {at_bearing(40, 100)}, 4, 30, {1}, 40},
        {"across 180 degrees", {at_bearing(-170, 100), at_bearing(170, 100)}, 2, 30, {2}, 180},
        {"one a cluster", {at_bearing(0, 100), at_bearing(5, 100), at_bearing(10, 100)}, 1, 90, {1, 1, 1}, 0},
        {"two groups",
         {at_bearing(0, 100), at_bearing(10, 100), at_bearing(5, 300), at_bearing(120, 50)},
         4,
         30,
         {3, 1},
         5},
        {"count splits", {at_bearing(0, 100), at_bearing(1, 100), at_bearing(2, 100)}, 2, 90, {2, 1}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Clustered> found = clusters(search, c.items, c.max_count, c.max_angle);
        std::vector<int> sizes;
        for (const Clustered& cluster : found) sizes.push_back(cluster.n);
        EXPECT_EQ(sizes, c.sizes) << c.what;
        if (!found.empty() && c.sizes.size() == 1) {
            EXPECT_NEAR(std::fabs(found[0].bearing_degrees), std::fabs(c.first_bearing), 0.01f) << c.what;
        }
    }
    // One bearing, two distances: the nearer first, and its distance.
    const std::vector<Clustered> line = clusters(search, {at_bearing(30, 300), at_bearing(30, 100)}, 4, 10);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(line[0].distance, 100.0f, 0.01f);
    EXPECT_NEAR(line[0].items.front().length(), 100.0f, 0.01f);
    script::ScriptVector* const none = search.cluster(nullptr, {}, 1, 1);
    const ScriptValue hold = ScriptValue::from_object(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(ScriptSearchTest, AClusterFarAwayKeepsAFiniteDistanceAndPlace) {
    // Each coordinate finite; the square of the distance is not, in floats.
    const Vector3 centre{-1e19f, 0, 0};
    for (const Vector3 item : {Vector3{3e19f, 0, 0}, Vector3{-1e19f, 3.4e38f, 0}}) {
        auto* const list = new script::ScriptVector(true);
        const ScriptValue hold_list = ScriptValue::from_object(list);
        list->push_back(ScriptValue::from_vector3(item));
        script::ScriptVector* const result = search.cluster(list, centre, 4, 30);
        const ScriptValue hold = ScriptValue::from_object(result);
        ASSERT_EQ(result->size(), 1u);
        auto* const block = static_cast<StatsBlock*>(
            static_cast<script::ScriptInterface*>(result->elements().front().cast_to(StatsBlock::class_id)));
        const float expected = (item - centre).x + (item - centre).y;
        EXPECT_FLOAT_EQ(block->get_number(script::idstring("distance")), expected) << item.x;
        const Vector3 place = block->get_value(4).to_vector3();
        EXPECT_TRUE(std::isfinite(place.x) && std::isfinite(place.y) && std::isfinite(place.z)) << item.x;
        EXPECT_NEAR(place.x, item.x, expected * 1e-6f) << item.x;
        EXPECT_NEAR(place.y, item.y, expected * 1e-6f) << item.x;
    }
}

}  // namespace
}  // namespace kvr
