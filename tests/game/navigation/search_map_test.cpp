// Search maps: ids and their reuse, bounds, nearest-first sphere queries,
// entries that follow their objects, and the grid rebuild.
#include "game/navigation/search_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "application/start_up.h"
#include "game/navigation/nav_graph.h"
#include "game/navigation/search_graph.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/registry.h"
#include "script/script_error.h"
#include "support/started_up.h"

namespace kvr {
namespace {

using script::ScriptValue;

struct SearchMapTest : test::StartedUp<StartUpLibrary::game_navigation>, testing::Test {
    // The script data of the entries found, as text: "1 2 3".
    std::string find(script::ArgumentList arguments) {
        script::ScriptVector* const result = map.find(arguments);
        if (result == nullptr) return "void";
        const ScriptValue held = ScriptValue::from_object(result);
        std::string text;
        for (const ScriptValue& element : result->elements()) {
            auto* const entry = script::to_native<SearchMapObject>(element);
            if (!text.empty()) text += ' ';
            text += entry->script_data.to_string();
        }
        return text;
    }

    std::string sphere(const Vector3& centre, float radius) {
        return find({ScriptValue::from_string("sphere"), ScriptValue::from_vector3(centre),
                     ScriptValue::from_number(radius)});
    }

    std::int32_t add(const Vector3& p, int data) {
        return map.add_position(p, ScriptValue(), ScriptValue::from_string(std::to_string(data)));
    }

    static std::unique_ptr<Object3D> object_at(const Vector3& p) {
        auto object = std::make_unique<Object3D>();
        object->set_local_position(p);
        object->update_world_transform();
        return object;
    }

    SearchMap map{script::idstring("enemies")};
};

TEST_F(SearchMapTest, TheStartUpRegistersTheNavigationClasses) {
    const Registry& registry = Registry::instance();
    std::string names;
    for (const Registry::Entry& entry : registry.entries()) {
        if (entry.class_id == NavGraph::class_id || entry.class_id == SearchMap::class_id ||
            entry.class_id == SearchMapObject::class_id || entry.class_id == SearchGraph::class_id) {
            names += std::string(entry.name) + " ";
        }
    }
    EXPECT_EQ(names, "NavGraph SearchMap SearchMapObject SearchGraph ");
    EXPECT_EQ(map.description(), "<SearchMap>");
}

TEST_F(SearchMapTest, IdsAreSlotsReusedLastFreedFirst) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(add({static_cast<float>(i), 0, 0}, i), i);
    map.remove(5);
    EXPECT_EQ(add({0, 0, 0}, 50), 5);
    map.remove(2);
    map.remove(6);
    map.remove(6);  // no longer in use: nothing
    map.remove(-1);
    map.remove(99);
    EXPECT_EQ(map.live_count(), 6);
    EXPECT_EQ(add({0, 0, 0}, 60), 6);
    EXPECT_EQ(add({0, 0, 0}, 20), 2);
    EXPECT_EQ(add({0, 0, 0}, 80), 8);
}

TEST_F(SearchMapTest, AUnitThatIsNoUnitIsRefusedBeforeAnythingIsAdded) {
    EXPECT_THROW(map.add_position({0, 0, 0}, ScriptValue::from_number(3), ScriptValue()), script::TSError);
    EXPECT_THROW(map.add_object(nullptr, ScriptValue::from_string("guard"), ScriptValue(), true), script::TSError);
    EXPECT_EQ(map.live_count(), 0);
    EXPECT_EQ(map.slot_count(), 0);
}

TEST_F(SearchMapTest, BoundsOnlyGrow) {
    EXPECT_GT(map.bounds_min().x, map.bounds_max().x);  // empty
    const std::int32_t first = add({10, 20, 30}, 1);
    EXPECT_EQ(map.bounds_min(), (Vector3{10, 20, 30}));
    EXPECT_EQ(map.bounds_max(), (Vector3{10, 20, 30}));
    add({-5, 40, 0}, 2);
    map.remove(first);
    EXPECT_EQ(map.bounds_min(), (Vector3{-5, 20, 0}));
    EXPECT_EQ(map.bounds_max(), (Vector3{10, 40, 30}));
}

TEST_F(SearchMapTest, FindsNearestFirstUpToTheCount) {
    add({300, 0, 0}, 3);
    add({100, 0, 0}, 1);
    add({0, 0, 500}, 9);
    add({0, 200, 0}, 2);
    EXPECT_EQ(sphere({0, 0, 0}, 400.0f), "1 2 3");
    const auto centre = ScriptValue::from_vector3({0, 0, 0});
    const auto sphere_word = ScriptValue::from_string("sphere");
    EXPECT_EQ(find({sphere_word, centre, ScriptValue::from_number(1000), ScriptValue::from_number(2.7f)}),
              "1 2");
    EXPECT_EQ(find({sphere_word, centre, ScriptValue::from_number(1000), ScriptValue::from_number(0)}), "");
    EXPECT_EQ(find({sphere_word, centre, ScriptValue::from_number(1000), ScriptValue::from_number(-4)}), "");
    EXPECT_EQ(find({ScriptValue::from_string("box"), centre, ScriptValue::from_number(1000)}), "void");
    EXPECT_THROW(find({sphere_word, centre}), script::TSError);
    EXPECT_THROW(find({sphere_word, ScriptValue::from_number(1), ScriptValue::from_number(1000)}),
                 script::TSError);
}

TEST_F(SearchMapTest, EntriesOfObjects) {
    auto soldier = object_at({100, 0, 0});
    auto crate = object_at({0, 120, 0});
    const std::int32_t moving =
        map.add_object(soldier.get(), ScriptValue(), ScriptValue::from_string("1"), false);
    const std::int32_t fixed =
        map.add_object(crate.get(), ScriptValue(), ScriptValue::from_string("2"), true);
    map.add_object(nullptr, ScriptValue(), ScriptValue::from_string("3"), true);
    EXPECT_EQ(map.tracked(), (std::vector<std::int32_t>{moving}));
    EXPECT_EQ(map.entry(2)->position, (Vector3{0, 0, 0}));
    EXPECT_EQ(map.live_count(), 3);
    EXPECT_EQ(sphere({0, 0, 0}, 150.0f), "1 2");  // the null object's entry is dropped
    EXPECT_EQ(map.live_count(), 2);

    // The fixed entry stays where it was added, but reports where its object is.
    crate->set_local_position({5000, 0, 0});
    crate->update_world_transform();
    EXPECT_EQ(sphere({0, 120, 0}, 10.0f), "2");
    EXPECT_EQ(map.entry(fixed)->current_position(), (Vector3{5000, 0, 0}));
    EXPECT_EQ(map.entry(fixed)->get_object(), crate.get());

    // The tracked one is re-filed by the update once it moved more than 0.1.
    soldier->set_local_position({100.05f, 0, 0});
    soldier->update_world_transform();
    map.update();
    EXPECT_EQ(map.entry(moving)->position, (Vector3{100, 0, 0}));
    soldier->set_local_position({-300, 0, 0});
    soldier->update_world_transform();
    map.update();
    EXPECT_EQ(sphere({-300, 0, 0}, 1.0f), "1");

    // Gone objects are dropped by the update and by queries.
    soldier.reset();
    map.update();
    EXPECT_EQ(map.entry(moving), nullptr);
    EXPECT_TRUE(map.tracked().empty());
    crate.reset();
    EXPECT_EQ(sphere({0, 120, 0}, 10.0f), "");
    EXPECT_EQ(map.live_count(), 0);
}

TEST_F(SearchMapTest, TheUpdateWalksTwentyTrackedIdsAFrameAndDropsRepeats) {
    std::vector<std::unique_ptr<Object3D>> objects;
    for (int i = 0; i < 30; ++i) {
        objects.push_back(object_at({static_cast<float>(i * 10), 0, 0}));
        map.add_object(objects.back().get(), ScriptValue(), ScriptValue::from_number(static_cast<float>(i)),
                       false);
    }
    for (auto& object : objects) {
        object->set_local_position(object->local_position() + Vector3(0, 1000, 0));
        object->update_world_transform();
    }
    map.update();  // ids 29 down to 10
    EXPECT_EQ(map.entry(29)->position.y, 1000.0f);
    EXPECT_EQ(map.entry(10)->position.y, 1000.0f);
    EXPECT_EQ(map.entry(9)->position.y, 0.0f);
    map.update();  // 9 down to 0, then around from 29
    EXPECT_EQ(map.entry(0)->position.y, 1000.0f);

    // An id removed and reused tracks its new entry; repeats meet and go.
    map.remove(4);
    auto replacement = object_at({7, 7, 7});
    EXPECT_EQ(map.add_object(replacement.get(), ScriptValue(), ScriptValue(), false), 4);
    EXPECT_EQ(map.tracked().size(), 31u);
    for (int frame = 0; frame < 10; ++frame) map.update();
    EXPECT_EQ(map.tracked().size(), 30u);
}

TEST_F(SearchMapTest, FindRebuildsTheGridPastTheCounts) {
    for (int i = 0; i < 301; ++i) add({static_cast<float>(i), 0, 0}, i);
    EXPECT_EQ(map.grid().nx(), 2);  // the initial box
    EXPECT_EQ(sphere({300, 0, 0}, 0.5f), "300");
    EXPECT_EQ(map.rebuild_count(), 301);
    EXPECT_EQ(map.grid().min(), (Vector3{0, 0, 0}));
    EXPECT_EQ(map.grid().max(), (Vector3{300, 0, 0}));

    SearchMap outside{script::idstring("far")};
    for (int i = 0; i < 201; ++i)
        outside.add_position({5000, static_cast<float>(i), 0}, ScriptValue(), ScriptValue());
    EXPECT_EQ(outside.outside_count(), 201);
    script::ScriptVector* const found =
        outside.find({ScriptValue::from_string("sphere"), ScriptValue::from_vector3({5000, 0, 0}),
                      ScriptValue::from_number(2)});
    const ScriptValue held = ScriptValue::from_object(found);
    EXPECT_EQ(found->size(), 2);
    EXPECT_EQ(outside.outside_count(), 0);
    EXPECT_EQ(outside.rebuild_count(), 201);
}

}  // namespace
}  // namespace kvr
