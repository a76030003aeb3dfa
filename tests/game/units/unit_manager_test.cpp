// The unit manager over the unit types of tests/data/game/units/manager:
// spawning and filing in slots, what scripts find, the deletion policies at
// the end of the frame, pending slot changes, the updating list's order and
// the frame's two phases, separation and the activity refresh.
#include "game/units/unit_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/movers/mesh_crawler_mover.h"
#include "game/units/unit_manager_fixture.h"
#include "physics/physic.h"
#include "render/model/model.h"
#include "scene/model/scene_model.h"
#include "script/checked.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
struct UnitManagerTest : test::UnitManagerFixture {
    UnitManagerTest() : UnitManagerFixture(TORVAN_TEST_DATA) {}
};
using test::LogExtension;

TEST_F(UnitManagerTest, FilesSpawnedUnitsInTheirTypesSlotWhereScriptsFindThem) {
    Unit* first = spawn("soldier");
    Unit* second = spawn("soldier");
    Unit* crate = spawn("crate");
    Unit* bolt = spawn("bolt");
    ASSERT_TRUE(first && second && crate && bolt);
    EXPECT_EQ(second->name(), idstring("soldier"));

    EXPECT_EQ(manager->units(), (std::vector<Unit*>{first, second, crate, bolt}));
    EXPECT_EQ(manager->enabled_units().size(), 4u);
    EXPECT_EQ(manager->updating_units().size(), 4u);
    // Enabled units go to the head.
    EXPECT_EQ(slot_units(1), (std::vector<Unit*>{second, first}));
    EXPECT_EQ(unit_properties::slot_of(bolt), 63);

    // No argument selects every slot, slot 0 first and each from its head.
    EXPECT_EQ(manager->slot_size({}), 4);
    EXPECT_EQ(units_of(manager->get_units({})), (std::vector<Unit*>{second, first, crate, bolt}));
    auto* slots = new script::ScriptVector(true);
    slots->push_back(ScriptValue::from_number(2));
    slots->push_back(ScriptValue::from_number(63));
    const ArgumentList some{ScriptValue::from_number(1), slots->make_value()};
    EXPECT_EQ(manager->slot_size(some), 4);
    EXPECT_EQ(manager->slot_size({ScriptValue::from_number(2)}), 1);
    EXPECT_EQ(units_of(manager->get_all_units()), (std::vector<Unit*>{first, second, crate, bolt}));

    // A disabled unit goes to the tail: still counted, no longer found.
    unit_update::set_enabled(*second, false);
    EXPECT_EQ(slot_units(1), (std::vector<Unit*>{first, second}));
    EXPECT_EQ(manager->slot_size({ScriptValue::from_number(1)}), 2);
    EXPECT_EQ(units_of(manager->get_units({ScriptValue::from_number(1)})), std::vector<Unit*>{first});
    EXPECT_EQ(manager->enabled_units().size(), 3u);
    EXPECT_EQ(std::count(manager->updating_units().begin(), manager->updating_units().end(), second), 0);
    unit_update::set_enabled(*second, true);
    EXPECT_EQ(slot_units(1), (std::vector<Unit*>{second, first}));
    EXPECT_EQ(manager->updating_units().size(), 4u);
}

TEST_F(UnitManagerTest, UnknownTypesAndStraySlotsFileNothing) {
    EXPECT_EQ(spawn("no_such_type"), nullptr);
    EXPECT_TRUE(manager->units().empty());
    EXPECT_EQ(manager->slot_size({}), 0);

    // A slot number outside the 64 slots: spawned, in no slot.
    Unit* stray = spawn("stray");
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(manager->units().size(), 1u);
    EXPECT_EQ(unit_properties::slot_of(stray), -1);
    EXPECT_EQ(manager->slot_size({}), 0);
    stray->set_slot(64);
    manager->update();
    EXPECT_EQ(unit_properties::slot_of(stray), -1);
    stray->set_slot(3);
    manager->update();
    EXPECT_EQ(slot_units(3), std::vector<Unit*>{stray});
}

// Each case fills slots 1 and 2 (units spawned at the given game times,
// some disabled), installs policies at time 50 and runs one update: which
// units of slot 1 were deleted, by their spawn index.
struct PolicyCase {
    const char* name;
    std::vector<float> filed;   // slot 1, in spawn order
    std::vector<int> disabled;  // indices into slot 1
    int slot2_units;
    std::function<void(UnitManager&)> policies;
    std::vector<int> deleted;  // in deletion order
};

TEST_F(UnitManagerTest, PoliciesDeleteTailUnitsAtTheNextUpdate) {
    const std::vector<PolicyCase> cases = {
        {"limited 0 empties the slot",
         {0, 0, 0},
         {},
         0,
         [](UnitManager& m) { m.set_slot_limited(1, 0); },
         {0, 1, 2}},
        {"limited 3 takes disabled units first, then the oldest",
         {0, 1, 2, 3, 4},
         {1},
         0,
         [](UnitManager& m) { m.set_slot_limited(1, 3); },
         {1, 0}},
        {"dual limited counts both slots, deletes from its own",
         {0, 1, 2, 3, 4, 5},
         {},
         7,
         [](UnitManager& m) { m.set_slot_dual_limited(1, 2, 10); },
         {0, 1, 2}},
        {"dual limited with an empty slot deletes nothing",
         {},
         {},
         12,
         [](UnitManager& m) { m.set_slot_dual_limited(1, 2, 10); },
         {}},
        {"timed 0 empties the slot", {50, 50}, {}, 0, [](UnitManager& m) { m.set_slot_timed(1, 0); }, {0, 1}},
        // Only the tail is examined: the disabled unit filed at 48 holds the
        // enabled one filed at 0.
        {"timed looks at the tail only", {0, 48}, {1}, 0, [](UnitManager& m) { m.set_slot_timed(1, 5); }, {}},
        {"timed then limited",
         {0, 0, 10, 40, 42, 44, 46, 48},
         {},
         0,
         [](UnitManager& m) { m.set_slot_timed_limited(1, 30, 4); },
         {0, 1, 2, 3}},
        {"a second call replaces the policies",
         {0, 1, 2},
         {},
         0,
         [](UnitManager& m) {
             m.set_slot_limited(1, 0);
             m.set_slot_limited(1, 2);
         },
         {0}},
        {"slot numbers outside 0 to 63 change nothing",
         {0, 1},
         {},
         0,
         [](UnitManager& m) {
             m.set_slot_limited(64, 0);
             m.set_slot_limited(-1, 0);
             m.set_slot_timed(100, 0);
             m.set_slot_dual_limited(1, 64, 0);
             m.set_slot_timed_limited(64, 0, 0);
         },
         {}},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Unit*> units;
        for (float t : c.filed) {
            set_game_time(t);
            units.push_back(spawn("soldier"));
        }
        for (int i : c.disabled) unit_update::set_enabled(*units[static_cast<std::size_t>(i)], false);
        spawn_many("crate", c.slot2_units);
        set_game_time(50);
        c.policies(*manager);
        EXPECT_EQ(manager->slot(1).count(),
                  static_cast<std::int32_t>(units.size()));  // not before the update
        owner.asked.clear();
        manager->update();

        std::vector<Unit*> expected;
        for (int i : c.deleted) expected.push_back(units[static_cast<std::size_t>(i)]);
        EXPECT_EQ(owner.asked, expected);
        EXPECT_EQ(manager->slot(1).count(), static_cast<std::int32_t>(units.size() - c.deleted.size()));
        EXPECT_EQ(manager->slot(2).count(), c.slot2_units);

        manager->set_slot_infinite(1);
        manager->delete_all_units();
    }
    EXPECT_EQ(unit_properties::live_link_handles(), 0u);
}

TEST_F(UnitManagerTest, ARefusedDeletionStopsTheSlotUntilTheNextUpdate) {
    const std::vector<Unit*> units = spawn_many("soldier", 3);
    manager->set_slot_timed_limited(1, 0, 0);
    owner.refuse = true;
    manager->update();
    // The tail was asked once; the limited policy did not ask again.
    EXPECT_EQ(owner.asked, std::vector<Unit*>{units[0]});
    manager->update();
    EXPECT_EQ(owner.asked.size(), 2u);
    owner.refuse = false;
    manager->update();
    EXPECT_EQ(manager->slot(1).count(), 0);
}

TEST_F(UnitManagerTest, SlotChangesTakeEffectAtTheNextUpdate) {
    Unit* mover = spawn("soldier");
    Unit* doomed = spawn("soldier");
    set_game_time(7);
    mover->set_slot(2);
    doomed->set_slot(2);
    EXPECT_EQ(slot_units(1).size(), 2u);
    const auto& pending = manager->slot_changes();
    EXPECT_GE(std::count(pending.begin(), pending.end(), doomed), 1);

    // Deleted before the update: dropped from the pending changes.
    manager->delete_unit(doomed);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), doomed), 0);
    EXPECT_GE(std::count(pending.begin(), pending.end(), mover), 1);
    manager->update();
    EXPECT_TRUE(slot_units(1).empty());
    EXPECT_EQ(slot_units(2), std::vector<Unit*>{mover});
    EXPECT_EQ(unit_properties::get_float(mover, UnitManager::filing_time_property), 7.0f);
    EXPECT_TRUE(manager->slot_changes().empty());
}

// Deletions in runs, forwards, backwards and scattered, each leave the
// rest in the order they were spawned.
TEST_F(UnitManagerTest, DeletionsInAnyOrderKeepTheOthersInSpawnOrder) {
    std::vector<Unit*> left;
    for (int n = 0; n < 9; ++n) left.push_back(spawn("soldier"));
    for (const std::size_t place : {4u, 4u, 3u, 2u, 0u, 3u, 1u, 0u, 0u}) {
        Unit* const doomed = left[place];
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(place));
        manager->delete_unit(doomed);
        EXPECT_EQ(manager->units(), left);
    }
}

TEST_F(UnitManagerTest, EnablingOrDisablingRestartsTheFilingTime) {
    Unit* unit = spawn("soldier");
    set_game_time(4);
    unit_update::set_enabled(*unit, false);
    EXPECT_EQ(unit_properties::get_float(unit, UnitManager::filing_time_property), 4.0f);
    set_game_time(9);
    unit_update::set_enabled(*unit, true);
    EXPECT_EQ(unit_properties::get_float(unit, UnitManager::filing_time_property), 9.0f);
}

TEST_F(UnitManagerTest, DeletingAllUnitsKeepsTheSlotsPolicies) {
    spawn_many("soldier", 2);
    Unit* detached = spawn("crate");
    manager->set_slot_limited(1, 1);
    manager->detach_unit(detached);
    EXPECT_TRUE(detached->detached());
    EXPECT_EQ(unit_properties::slot_of(detached), -1);
    EXPECT_EQ(manager->units().size(), 2u);

    manager->delete_all_units();
    EXPECT_TRUE(manager->units().empty());
    EXPECT_TRUE(manager->enabled_units().empty());
    EXPECT_TRUE(manager->updating_units().empty());
    EXPECT_EQ(manager->slot_size({}), 0);
    ASSERT_EQ(manager->slot(1).policies().size(), 1u);

    spawn_many("soldier", 3);
    manager->update();
    EXPECT_EQ(manager->slot(1).count(), 1);
    manager->factory().destroy_unit(detached);
}

// Linked units are updated after physics, after their parents; the others
// before physics.
TEST_F(UnitManagerTest, LinkedUnitsAreUpdatedAfterTheirParents) {
    std::vector<std::string> log;
    Unit* child = spawn("soldier");
    Unit* loose = spawn("soldier");
    Unit* parent = spawn("soldier");
    const std::pair<Unit*, const char*> named[] = {{child, "child"}, {loose, "loose"}, {parent, "parent"}};
    for (const auto& [unit, name] : named) {
        unit->attach_extension(new LogExtension(unit, log, name), 0);
        unit->refresh_extension_update_flag();
    }
    child->link_parent_ = parent;
    parent->linked_units_.push_back(child);
    manager->order_updating_units(child);
    const auto& list = manager->updating_units();
    EXPECT_LT(std::find(list.begin(), list.end(), parent), std::find(list.begin(), list.end(), child));

    manager->pre_update();
    log.push_back("physics");
    manager->update();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "loose", "physics", "child"}));

    // Unlinking before deletion: the unit's own release handles the rest.
    parent->linked_units_.clear();
    child->link_parent_ = nullptr;
}

// An extension whose update and destruction run the test's code, as a
// script extension's "update" and "destroy" run scripts.
class CalloutExtension final : public UnitExtension {
public:
    CalloutExtension(Unit* unit, std::function<void(Unit*)> on_update,
                     std::function<void(Unit*)> on_destroy = {})
        : UnitExtension(unit, nullptr),
          on_update_(std::move(on_update)),
          on_destroy_(std::move(on_destroy)) {}
    ~CalloutExtension() override {
        if (on_destroy_) on_destroy_(unit());
    }
    void update() override {
        if (on_update_) on_update_(unit());
    }

private:
    std::function<void(Unit*)> on_update_;
    std::function<void(Unit*)> on_destroy_;
};

// An extension element whose description runs code with each unit it is
// asked to make an extension for, and makes none.
class CalloutDescription final : public UE_Description {
public:
    explicit CalloutDescription(std::function<void(Unit*)> on_create) : on_create_(std::move(on_create)) {
        set_valid(true);
    }
    UnitExtension* create_extension(Unit* unit) override {
        on_create_(unit);
        return nullptr;
    }

private:
    std::function<void(Unit*)> on_create_;
};

// A unit may be deleted from its own code: its update (before physics, or
// after it for a linked unit) and its destruction (deleting it again
// changes nothing; a unit spawned while every unit goes is refused). The
// other units are each updated once.
TEST_F(UnitManagerTest, UnitsDeletedByTheirOwnCodeAreLeftAlone) {
    std::vector<std::string> log;
    const auto delete_own = [&](Unit* unit) { owner.delete_unit(unit); };
    Unit* parent = spawn("soldier");
    Unit* linked = spawn("soldier");
    Unit* first = spawn("soldier");
    Unit* after = spawn("soldier");
    first->attach_extension(new CalloutExtension(first, delete_own), 0);
    linked->attach_extension(new CalloutExtension(linked, delete_own), 0);
    for (const auto& [unit, name] : {std::pair{parent, "parent"}, std::pair{after, "after"}})
        unit->attach_extension(new LogExtension(unit, log, name), 0);
    for (Unit* unit : {parent, linked, first, after}) unit->refresh_extension_update_flag();
    linked->link_parent_ = parent;
    parent->linked_units_.push_back(linked);
    manager->order_updating_units(linked);

    manager->pre_update();
    EXPECT_FALSE(alive(first));
    manager->update();
    EXPECT_FALSE(alive(linked));
    EXPECT_TRUE(parent->linked_units().empty());
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"after", "parent"}));

    int destroyed = 0;
    Unit* again = spawn("crate");
    again->attach_extension(new CalloutExtension(again, {},
                                                 [&](Unit* unit) {
                                                     ++destroyed;
                                                     owner.delete_unit(unit);
                                                 }),
                            0);
    owner.delete_unit(again);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(alive(again));

    Unit* spawner = spawn("crate");
    Unit* spawned = spawner;
    spawner->attach_extension(new CalloutExtension(spawner, {}, [&](Unit*) { spawned = spawn("crate"); }), 0);
    manager->delete_all_units();
    EXPECT_EQ(spawned, nullptr);
    EXPECT_TRUE(manager->units().empty());
    EXPECT_EQ(manager->slot_size({}), 0);
}

// Scripts run by the walks delete units the walks still hold: one listed
// for separation, one a slot's policy is about to judge (whose destruction
// also takes the slot's policies away), one still being built.
TEST_F(UnitManagerTest, WalksAndBuildsSurviveUnitsDeletedByTheScriptsTheyRun) {
    const MeshCrawlerMoverData still;
    MeshCrawlerMover mover(nullptr, still, {});
    Unit* pushed = spawn("soldier", {0, 0, 0});
    Unit* other = spawn("soldier", {100, 0, 0});
    Unit* linked = spawn("soldier", {1000, 0, 0});
    for (Unit* u : {pushed, other}) u->active_mover_ = &mover;
    linked->attach_extension(new CalloutExtension(linked, [&](Unit*) { owner.delete_unit(pushed); }), 0);
    linked->refresh_extension_update_flag();
    linked->link_parent_ = other;
    other->linked_units_.push_back(linked);
    manager->order_updating_units(linked);
    manager->update();
    EXPECT_FALSE(alive(pushed));
    EXPECT_FLOAT_EQ(other->requested_position().x, 100.0f) << "nobody left to push it";
    other->linked_units_.clear();
    linked->link_parent_ = nullptr;
    manager->delete_all_units();

    // Each crate's destruction drops the slot's policies.
    spawn_many("crate", 3);
    for (Unit* crate : manager->units())
        crate->attach_extension(new CalloutExtension(crate, {}, [&](Unit*) { manager->set_slot_infinite(2); }), 0);
    manager->set_slot_limited(2, 1);
    manager->update();
    EXPECT_EQ(manager->units().size(), 2u);

    // An extension that deletes its unit while it is made: nothing spawns.
    database.extension_factory().register_creator(idstring("self_deleting"), [this](const XMLNode&, UED_Factory&) {
        return new CalloutDescription([this](Unit* unit) { owner.delete_unit(unit); });
    });
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="brief" type="prop" slot="2"><model file="units\box\box.xml"/><self_deleting/></unit>)"));
    database.read_unit(document.root);
    const std::size_t before = manager->units().size();
    EXPECT_EQ(spawn("brief"), nullptr);
    EXPECT_EQ(manager->units().size(), before);
    EXPECT_EQ(slot_units(2).size(), before);
}

// A unit whose build fails goes with its scene model and bodies, and
// leaves nothing filed or queued.
TEST_F(UnitManagerTest, ASpawnThatFailsLeavesNothingBehind) {
    Unit* before = spawn("crate");
    EXPECT_THROW(spawn("fragile"), std::runtime_error);
    EXPECT_EQ(manager->units(), std::vector<Unit*>{before});
    EXPECT_TRUE(manager->slot_changes().empty());
    EXPECT_EQ(slot_units(2), std::vector<Unit*>{before});
    manager->update();
    EXPECT_NE(spawn("crate"), nullptr);
}

// A deleted unit ends at once for everyone (its scripts' values, checked
// references to it and to its objects, its bodies in the physics world),
// but its memory and its scene model's clones wait for the safe point.
TEST_F(UnitManagerTest, ADeletedUnitIsRetiredAtOnceAndFreedAtTheSafePoint) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    const ScriptValue value = ScriptValue::from_object(crate);
    const script::Checked<Unit> unit(crate);
    const script::Checked<Object3D> box(crate->get_object(idstring("box")));
    ASSERT_TRUE(box);
    Body* const crate_body = crate->body_by_index(0);
    ASSERT_TRUE(crate_body != nullptr && crate_body->in_world());
    const ScriptValue body = ScriptValue::from_object(crate_body);
    const std::size_t groups = manager->factory().scene_models().clone_manager().group_count();

    owner.delete_unit(crate);
    EXPECT_FALSE(unit);
    EXPECT_FALSE(box);
    EXPECT_FALSE(value.to_bool());
    EXPECT_FALSE(body.to_bool());
    EXPECT_TRUE(crate->retired());
    EXPECT_FALSE(crate_body->in_world());
    // Deleting it again does nothing.
    manager->delete_unit(crate);
    EXPECT_EQ(manager->factory().scene_models().clone_manager().group_count(), groups);
    script::safe_point();
    EXPECT_EQ(manager->factory().scene_models().clone_manager().group_count(), groups - 1);
}

// The crawler held its mesh as a plain model: the mesh's unit deleted, its
// next step read the freed model. It now stands still, without a mesh.
TEST_F(UnitManagerTest, ACrawlerWhoseMeshsUnitWentStandsStill) {
    Unit* crawler_unit = spawn("walker", {0, 0, 100});
    Unit* ground = spawn("crate", {0, 0, 0});
    auto* crawler = dynamic_cast<MeshCrawlerMover*>(crawler_unit->mover_by_name(idstring("crawl")));
    ASSERT_NE(crawler, nullptr);
    auto* mesh = kind_cast<Model>(ground->get_object(idstring("box")));
    ASSERT_NE(mesh, nullptr);
    crawler->set_mesh(mesh);
    crawler->update(0.1f, {}, GQuat{});
    EXPECT_EQ(crawler->mesh(), mesh);

    owner.delete_unit(ground);
    script::safe_point();
    const Vector3 before = crawler->position;
    crawler->update(0.1f, {10, 0, 0}, GQuat{});
    crawler->update(0.1f, {10, 0, 0}, GQuat{});
    EXPECT_EQ(crawler->mesh(), nullptr);
    EXPECT_EQ(crawler->position, before);
}

TEST_F(UnitManagerTest, SeparationPushesOverlappingSeparatingUnitsApart) {
    const MeshCrawlerMoverData still;
    MeshCrawlerMover mover(nullptr, still, {});
    Unit* a = spawn("soldier", {0, 0, 0});
    Unit* b = spawn("soldier", {100, 0, 0});
    Unit* far = spawn("soldier", {1000, 0, 0});
    for (Unit* u : {a, b, far}) u->active_mover_ = &mover;
    manager->update();
    // r = 160: each is pushed by (160 - 100) / 2 along the line.
    EXPECT_FLOAT_EQ(a->requested_position().x, -30.0f);
    EXPECT_FLOAT_EQ(b->requested_position().x, 130.0f);
    EXPECT_FLOAT_EQ(far->requested_position().x, 1000.0f);

    // At one point: a random offset in the plane, each part within r.
    b->position_ = a->position_;
    b->requested_position_ = b->position_;
    far->set_separate(false);
    manager->update();
    const Vector3 offset = b->requested_position() - b->position();
    EXPECT_EQ(offset.z, 0.0f);
    EXPECT_GE(offset.x, 0.0f);
    EXPECT_LE(offset.x, 160.0f);
    EXPECT_GE(offset.y, 0.0f);
    EXPECT_LE(offset.y, 160.0f);
    EXPECT_EQ(a->requested_position().x, a->position().x - offset.x);
    for (Unit* u : {a, b, far}) u->active_mover_ = nullptr;
}

// A script may give any finite radius: two radii whose sum passes the
// largest float push nobody to infinity (or NaN), apart or at one point.
TEST_F(UnitManagerTest, SeparationOfHugeRadiiStaysFinite) {
    const MeshCrawlerMoverData still;
    MeshCrawlerMover mover(nullptr, still, {});
    Unit* a = spawn("soldier", {0, 0, 0});
    Unit* b = spawn("soldier", {100, 0, 0});
    for (Unit* u : {a, b}) {
        u->active_mover_ = &mover;
        u->set_separate_distance(std::numeric_limits<float>::max());
    }
    const auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    for (const bool same_point : {false, true}) {
        if (same_point) b->position_ = b->requested_position_ = a->position_;
        manager->update();
        EXPECT_TRUE(finite(a->requested_position())) << same_point;
        EXPECT_TRUE(finite(b->requested_position())) << same_point;
    }
    for (Unit* u : {a, b}) u->active_mover_ = nullptr;
}

// A script may give any number as a separation distance: one that is not
// finite keeps the last one, and the largest finite one still moves the
// units by finite amounts, apart and at one point.
TEST_F(UnitManagerTest, SeparationStaysFiniteForAnyScriptDistance) {
    const MeshCrawlerMoverData still;
    MeshCrawlerMover mover(nullptr, still, {});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float distance : {nan, inf, -inf, std::numeric_limits<float>::max()}) {
        for (const float apart : {100.0f, 0.0f}) {
            Unit* a = spawn("soldier", {0, 0, 0});
            Unit* b = spawn("soldier", {apart, 0, 0});
            for (Unit* u : {a, b}) u->active_mover_ = &mover;
            a->set_separate_distance(distance);
            if (!std::isfinite(distance)) {
                EXPECT_EQ(a->separate_distance(), 80.0f) << distance;
            }
            manager->update();
            for (Unit* u : {a, b}) {
                const Vector3 p = u->requested_position();
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                    << distance << " apart " << apart;
                u->active_mover_ = nullptr;
                owner.delete_unit(u);
            }
            script::safe_point();
            manager->update();
        }
    }
}

TEST_F(UnitManagerTest, TheActivityRefreshPicksTwentyEnabledUnitsRoundRobin) {
    spawn_many("soldier", 3);
    manager->update();
    EXPECT_EQ(manager->refresh_cursor(), 20 % 3);
    manager->update();
    EXPECT_EQ(manager->refresh_cursor(), 40 % 3);
}

// Without gravity a unit's body comes to rest and falls asleep: its model
// stops animating (the unit stays in the updating list, as every unit with
// bodies does); a push wakes the body and the model animates again from the
// step that reports it.
struct UnitsAtRest : test::UnitManagerFixture {
    static PhysicsWorldSettings weightless() {
        PhysicsWorldSettings settings;
        settings.gravity = {0.0f, 0.0f, 0.0f};
        return settings;
    }
    UnitsAtRest() : UnitManagerFixture(TORVAN_TEST_DATA, weightless()) {}

    // Frames of 1/60 s: the world's steps between the manager's phases.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            manager->pre_update();
            world.step(1.0f / 60.0f);
            manager->update();
        }
    }
};

TEST_F(UnitsAtRest, ASleepingBodyStopsItsModelsUpdatesUntilItWakes) {
    Unit* unit = spawn("soldier");
    SceneModel& model = *unit->scene_model();
    Body& body = *model.bodies().front();
    frames(1);
    ASSERT_TRUE(body.awake());
    EXPECT_TRUE(model.update_flag());

    for (int frame = 0; frame < 600 && body.awake(); ++frame) frames(1);
    ASSERT_FALSE(body.awake());
    EXPECT_FALSE(model.update_flag());
    EXPECT_TRUE(unit->updating());

    body.push(1.0f, {0.0f, 0.0f, 100.0f});
    frames(1);
    EXPECT_TRUE(body.awake());
    EXPECT_TRUE(model.update_flag());
}

// A change of its body's motion or world tells the model at once, before
// any step: a body made dynamic or put into the world wakes it, its last
// body leaving the world lets it rest.
TEST_F(UnitsAtRest, ABodyTurnedDynamicOrMovedInOrOutOfTheWorldSetsItsModelsActivityAtOnce) {
    struct Case {
        const char* what;
        std::function<void(Body&)> before;  // then frames until the model comes to the state below
        bool active_before;
        std::function<void(Body&)> change;
        bool active_after;
    };
    const auto nothing = [](Body&) {};
    const Case cases[] = {
        {"keyframed, turned dynamic", [](Body& b) { b.set_keyframed(true); }, false,
         [](Body& b) { b.set_dynamic(); }, true},
        {"keyframed, let go", [](Body& b) { b.set_keyframed(true); }, false,
         [](Body& b) { b.set_keyframed(false); }, true},
        {"out of the world, put in", [](Body& b) { b.set_in_world(false, false); }, false,
         [](Body& b) { b.set_in_world(true, false); }, true},
        {"awake, taken out of the world", nothing, true, [](Body& b) { b.set_in_world(false, false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit* unit = spawn("soldier");
        SceneModel& model = *unit->scene_model();
        Body& body = *model.bodies().front();
        c.before(body);
        frames(1);
        for (int frame = 0; frame < 10 && model.update_flag() != c.active_before; ++frame) frames(1);
        ASSERT_EQ(model.update_flag(), c.active_before);
        c.change(body);
        EXPECT_EQ(model.update_flag(), c.active_after);
        manager->delete_unit(unit);
    }
}

// What a frame could change of a unit: its place, its model's pass state
// and objects, and its bodies.
struct RestingUnitState {
    Vector3 position;
    Vector3 requested;
    Matrix4 root;
    bool enabled = false;
    bool update_flag = false;
    std::int32_t pending = 0;
    std::vector<Vector3> bodies;
    std::vector<bool> awake;

    static RestingUnitState of(Unit& unit) {
        SceneModel& model = *unit.scene_model();
        RestingUnitState state{unit.position(), unit.requested_position(), model.root()->world_transform(),
                               unit.enabled(), model.update_flag(), model.pending_updates(), {}, {}};
        for (const auto& body : model.bodies()) {
            state.bodies.push_back(body->position());
            state.awake.push_back(body->awake());
        }
        return state;
    }
    bool operator==(const RestingUnitState& other) const {
        return position == other.position && requested == other.requested &&
               std::equal(&root.m[0][0], &root.m[0][0] + 16, &other.root.m[0][0]) && enabled == other.enabled &&
               update_flag == other.update_flag && pending == other.pending && bodies == other.bodies &&
               awake == other.awake;
    }
};

struct ResterTest : UnitsAtRest {
    ResterTest() {
        // Apart, and inside the physics world's extent.
        for (int i = 0; i < 12; ++i) units.push_back(spawn("soldier", {static_cast<float>(i) * 80.0f, 0, 0}));
        settle();
    }

    // Frames until every body sleeps and the units have come to rest.
    void settle() {
        for (int frame = 0; frame < 600; ++frame) {
            frames(1);
            if (std::all_of(manager->updating_units().begin(), manager->updating_units().end(),
                            [](const Unit* u) { return u->resting(); }))
                return;
        }
    }

    // Skipping a resting unit must be the same as walking it: its frame,
    // run here by hand, changes nothing it or the engine can see.
    void expect_resting_units_unchanged_by_a_frame() {
        for (Unit* unit : manager->updating_units()) {
            if (!unit->resting()) continue;
            EXPECT_TRUE(unit_update::at_rest(*unit));
            const RestingUnitState before = RestingUnitState::of(*unit);
            ASSERT_TRUE(unit_update::frame_update(*unit));
            world.step(1.0f / 60.0f);
            ASSERT_TRUE(unit_update::post_physics_update(*unit));
            EXPECT_TRUE(before == RestingUnitState::of(*unit)) << "unit at " << unit->position().x;
        }
    }

    // The body leads the box object: it moves with the model's pass.
    static Vector3 box_place(const Unit& unit) {
        return unit.scene_model()->object_by_name(idstring("box"))->world_position();
    }
    // A move asks the model for one pass; the walk runs it.
    static bool pass_ran(const Unit& unit) { return unit.scene_model()->pending_updates() == 0; }

    std::vector<Unit*> units;
};

TEST_F(ResterTest, IdleUnitsRestInTheUpdatingListAndAFrameWouldChangeNothingForThem) {
    for (Unit* unit : units) {
        EXPECT_TRUE(unit->resting());
        EXPECT_TRUE(unit->updating());
    }
    EXPECT_EQ(manager->updating_units().size(), units.size());
    expect_resting_units_unchanged_by_a_frame();
    // The activity refresh reaches resting units and leaves them at rest.
    frames(3);
    for (Unit* unit : units) EXPECT_TRUE(unit->resting());
}

// Each change that gives a resting unit work stirs it at once, and the
// next frame does that work; the others stay at rest throughout.
TEST_F(ResterTest, WhatGivesAUnitWorkStirsItAndItsNextFrameDoesTheWork) {
    std::vector<std::string> log;
    struct Case {
        const char* what;
        std::function<void(Unit&)> stir;
        std::function<void(Unit&)> worked;
        // A push wakes the body in the world's next step.
        bool at_once = true;
    };
    const Case cases[] = {
        {"placed", [](Unit& u) { u.set_position({u.position().x, 30, 0}); }, [](Unit& u) { EXPECT_TRUE(pass_ran(u)); }},
        {"pushed", [](Unit& u) { u.scene_model()->bodies().front()->push(1.0f, {0, 0, 100}); },
         [this](Unit& u) {
             // The body moves from the step after the one that woke it.
             frames(1);
             EXPECT_GT(box_place(u).z, 0.0f);
         },
         false},
        {"given an updating extension",
         [&log](Unit& u) {
             u.attach_extension(new test::LogExtension(&u, log, "extension"), 0);
             u.refresh_extension_update_flag();
         },
         [&log](Unit&) { EXPECT_EQ(log, std::vector<std::string>{"extension"}); }},
        {"linked below another", [this](Unit& u) { u.set_link_parent(units.front(), nullptr); },
         [this](Unit& u) {
             EXPECT_FALSE(units.front()->resting());
             EXPECT_EQ(u.link_parent(), units.front());
         }},
        {"switched off and on",
         [](Unit& u) {
             unit_update::set_enabled(u, false);
             unit_update::set_enabled(u, true);
         },
         [this](Unit& u) {
             EXPECT_EQ(std::count(manager->updating_units().begin(), manager->updating_units().end(), &u), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settle();
        Unit* unit = manager->updating_units().back();
        ASSERT_TRUE(unit->resting());
        log.clear();
        c.stir(*unit);
        if (c.at_once) {
            EXPECT_FALSE(unit->resting());
        }
        frames(1);
        c.worked(*unit);
        for (Unit* other : units) {
            if (other != unit && other != units.front()) {
                EXPECT_TRUE(other->resting());
            }
        }
        expect_resting_units_unchanged_by_a_frame();

        // Deleting a resting unit moves the list's last one, given work
        // here, into its place: the flag beside the list must go with it.
        if (unit->link_parent() != nullptr) unit->unlink();
        Unit* last = manager->updating_units().back();
        last->set_position({last->position().x, 50, 0});
        Unit* doomed = manager->updating_units()[1];
        ASSERT_TRUE(doomed->resting() && doomed != unit && doomed != units.front());
        manager->delete_unit(doomed);
        std::erase(units, doomed);
        ASSERT_EQ(manager->updating_units()[1], last);
        frames(1);
        EXPECT_TRUE(pass_ran(*last));
        manager->delete_unit(unit);
        std::erase(units, unit);
    }
}

}  // namespace
}  // namespace kvr
