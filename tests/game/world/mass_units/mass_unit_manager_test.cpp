#include "game/world/mass_units/mass_unit_manager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/mass_unit_handlers.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/mass_units/billboard_drawer.h"
#include "game/world/surfaces/level_surfaces.h"
#include "game/world/world.h"
#include "physics/body_template_database.h"
#include "physics/physic.h"
#include "render/image_test_support.h"
#include "render/model/model_instance_group.h"
#include "scene/camera.h"
#include "script/checked.h"
#include "script/libraries/script_vector.h"
#include "script/library_helper.h"
#include "script/member_binding.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using mass_units::DistanceBands;
using mass_units::DrawnUnitType;
using mass_units::MassUnitEntry;
using mass_units::MassUnitViewer;
using mass_units::Viewers;
using script::idstring;
using script::ScriptValue;

MassUnitViewer mass_viewer_at(const Vector3& position) {
    Matrix4 matrix;
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    // Planes through the viewer with no direction: everything is in view.
    std::array<Frustum::Plane, 6> planes{};
    for (Frustum::Plane& plane : planes) plane.point = position;
    return {matrix, planes};
}

TEST(MassUnitBands, TheApproximateRootHalvesTheExponentBits) {
    // Exact for powers of four from 1 up, linear between them; below 1 the
    // unsigned shift of the wrapped difference gives a negative root.
    const struct {
        float x, root;
    } cases[] = {{1.0f, 1.0f}, {4.0f, 2.0f}, {16.0f, 4.0f}, {65536.0f, 256.0f},
                 {2.0f, 1.5f}, {8.0f, 3.0f}, {0.25f, -0.5f}, {0.0f, std::bit_cast<float>(0x9FC00000u)}};
    for (const auto& [x, root] : cases) EXPECT_EQ(mass_units::approximate_sqrt(x), root) << x;
}

TEST(MassUnitBands, EntriesLandInTheFirstBandHoldingTheirKeyAndFollowNewBorders) {
    DistanceBands bands;
    EXPECT_TRUE(bands.empty());
    for (const float key : {0.0f, 50.0f * 50.0f, 150.0f * 150.0f, 200.0f * 200.0f, 1e12f})
        bands.insert(MassUnitEntry({key, 0, 0}, GQuat{}, key));
    EXPECT_FALSE(bands.empty());
    ASSERT_EQ(bands.bands().size(), 1u);
    EXPECT_EQ(bands.bands()[0]->entries.size(), 5u);

    // Equal borders are kept: the band between them holds only 200², which
    // the band below already takes.
    bands.set_borders({100.0f, 200.0f, 200.0f, 300.0f});
    ASSERT_EQ(bands.bands().size(), 5u);
    const std::size_t expected[] = {2, 2, 0, 0, 1};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(bands.bands()[i]->entries.size(), expected[i]) << i;
    EXPECT_EQ(bands.entry_count(), 5u);

    bands.clear();
    EXPECT_TRUE(bands.empty());
    EXPECT_EQ(bands.entry_count(), 0u);
}

TEST(MassUnitBands, ViewerQueries) {
    EXPECT_EQ(mass_units::min_distance_sq({}, {1, 2, 3}), 1e20f);
    Viewers viewers = {mass_viewer_at({0, 0, 0}), mass_viewer_at({100, 0, 0})};
    EXPECT_EQ(mass_units::min_distance_sq(viewers, {90, 0, 0}), 100.0f);
    // A viewer looking along +x, with its near plane at x = 10.
    viewers[0].planes[0] = {{10, 0, 0}, {1, 0, 0}};
    viewers.pop_back();
    EXPECT_TRUE(mass_units::sphere_visible(viewers, {20, 0, 0}, 1.0f));
    EXPECT_TRUE(mass_units::sphere_visible(viewers, {5, 0, 0}, 5.0f));
    EXPECT_FALSE(mass_units::sphere_visible(viewers, {5, 0, 0}, 4.0f));
}

class MassUnitParsing : public ::testing::Test {
protected:
    const XMLNode& parse(const std::string& text) {
        document = std::make_unique<XMLParser>();
        EXPECT_TRUE(document->parse_memory(text));
        return document->root;
    }
    std::unique_ptr<XMLParser> document;
};

TEST_F(MassUnitParsing, EachMassElementGoesToTheKindItsContentsAsk) {
    enum Kind { spawned, pooled, drawn };
    const struct {
        const char* text;
        Kind kind;
    } cases[] = {
        {R"(<mass><spawn in="1" out="2"/></mass>)", spawned},
        {R"(<mass><spawn in="1" out="2" method="enable"/></mass>)", spawned},
        {R"(<mass><spawn in="1" out="2" method="pool"/></mass>)", pooled},
        {R"(<mass><spawn in="1" out="2" method="spawn"/></mass>)", drawn},
        {R"(<mass class_name="c"><spawn method="enable"/></mass>)", drawn},
        {R"(<mass><spawn method="pool" prevent="5"/></mass>)", drawn},
        {R"(<mass><spawn method="pool" at_start_position="false"/></mass>)", drawn},
        {R"(<mass><spawn method="pool" callback="f"/></mass>)", drawn},
        {R"(<mass><spawn method="pool"/><drawers/></mass>)", drawn},
        {R"(<mass><spawn method="pool"/><rotate_to_camera/></mass>)", drawn},
        {R"(<mass><spawn method="pool"/><callback distance="5"/></mass>)", drawn},
    };
    for (const auto& [text, kind] : cases) {
        MassUnitManager manager;
        const idstring type("mass_kind_probe");
        manager.register_type(type, parse(text));
        EXPECT_EQ(manager.spawned_types().has(type), kind == spawned) << text;
        EXPECT_EQ(manager.pooled_types().has(type), kind == pooled) << text;
        EXPECT_EQ(manager.drawn_type(type) != nullptr, kind == drawn) << text;
        EXPECT_TRUE(manager.can_spawn_unit(type));
    }
}

TEST_F(MassUnitParsing, ADrawnTypeReadsItsDistancesCallbacksAndBorders) {
    DrawnUnitType plain(idstring("plain"));
    testing::internal::CaptureStderr();
    plain.load(parse(R"(<mass><spawn in="10" out="20" method="pol"/><other/></mass>)"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[MassUnitManager] #internal_file(1): method=\"pol\" is none of spawn, pool, enable; the units are "
        "pooled (did you mean pool?)\n");
    EXPECT_EQ(plain.method(), DrawnUnitType::pool);
    EXPECT_EQ(plain.callback_ranges().size(), 1u);

    DrawnUnitType type(idstring("tree"));
    type.load(parse(R"(<mass class_name="trees">
      <spawn in="50" out="100" prevent="5" at_start_position="true" callback="made" method="enable"/>
      <drawers><model max_distance="300"/><sprite max_distance="7"/><billboard/></drawers>
      <rotate_to_camera from="20" to="40"><target direction="0 3 0"/><target direction="0 0 0"/></rotate_to_camera>
      <callback distance="30" enter="in_a" leave="out_a"/>
      <callback distance="10" enter="in_b"/>
      <callback distance="30" leave="out_c"/>
    </mass>)"));
    EXPECT_EQ(type.class_name(), idstring("trees"));
    EXPECT_EQ(type.in(), 50.0f);
    EXPECT_EQ(type.out(), 100.0f);
    EXPECT_EQ(type.prevent(), 5.0f);
    EXPECT_TRUE(type.at_start_position());
    EXPECT_EQ(type.spawn_callback(), idstring("made"));
    EXPECT_EQ(type.method(), DrawnUnitType::enable);
    EXPECT_EQ(type.drawer_distances(), (std::vector<float>{300.0f, 1e20f}));
    EXPECT_EQ(type.rotate_from(), 20.0f);
    EXPECT_EQ(type.rotate_to(), 40.0f);
    ASSERT_EQ(type.targets().size(), 2u);
    EXPECT_EQ(type.targets()[0].y, 1.0f);
    EXPECT_EQ(type.targets()[1].length_squared(), 0.0f);

    // Ranges up to 10², 30² and beyond; the second element at 30 replaced
    // only the leave name of the first.
    const auto& ranges = type.callback_ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].max_sq, 100.0f);
    EXPECT_EQ(ranges[0].enter, idstring("in_b"));
    EXPECT_EQ(ranges[1].min_sq, 100.0f);
    EXPECT_EQ(ranges[1].max_sq, 900.0f);
    EXPECT_EQ(ranges[1].enter, idstring("in_a"));
    EXPECT_EQ(ranges[1].leave, idstring("out_c"));
    EXPECT_EQ(ranges[2].min_sq, 900.0f);

    // Borders: in, out, the multiples of in and the drawers' distances,
    // sorted (out = 2·in appears twice).
    const auto& bands = type.bands().bands();
    ASSERT_EQ(bands.size(), 18u);
    EXPECT_EQ(bands[1]->min, 50.0f);
    EXPECT_EQ(bands[2]->min, 100.0f);
    EXPECT_EQ(bands[2]->max, 100.0f);
    EXPECT_EQ(bands.back()->min, 1e20f);
}

// Distances, angles and directions that are not finite keep their values
// (with a warning naming them): a NaN distance would keep units from ever
// coming or going.
TEST_F(MassUnitParsing, DistancesThatAreNotFiniteKeepTheirValues) {
    ::testing::internal::CaptureStderr();
    DrawnUnitType type(idstring("odd"));
    type.load(parse(R"(<mass><spawn in="nan" out="inf" prevent="-nan" method="pool"/>
      <drawers><model max_distance="nan" start_draw="inf"/></drawers>
      <rotate_to_camera from="nan" to="1e39"><target direction="0 nan 1"/></rotate_to_camera>
      <callback distance="nan" enter="never"/></mass>)"));
    MassUnitManager manager;
    const idstring spawned("odd_spawned");
    manager.register_type(spawned,
                          parse(R"(<mass><spawn in="10" out="20"/><spawn in="inf" out="nan"/></mass>)"));
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    for (const char* value : {"in=\"nan\"", "out=\"inf\"", "prevent=\"-nan\"", "max_distance=\"nan\"",
                              "start_draw=\"inf\"", "from=\"nan\"", "to=\"1e39\"", "direction=\"0 nan 1\"",
                              "distance=\"nan\"", "in=\"inf\"", "out=\"nan\""})
        EXPECT_NE(warnings.find(std::string(value) + " is not "), std::string::npos) << value;
    EXPECT_EQ(type.in(), 100.0f);
    EXPECT_EQ(type.out(), 200.0f);
    EXPECT_EQ(type.prevent(), 0.0f);
    EXPECT_EQ(type.drawer_distances(), (std::vector<float>{1e20f}));
    EXPECT_EQ(type.rotate_from(), 0.0f);
    EXPECT_EQ(type.rotate_to(), 0.0f);
    ASSERT_EQ(type.targets().size(), 1u);
    EXPECT_EQ(type.targets()[0].length_squared(), 0.0f);
    ASSERT_NE(manager.spawned_types().distances(spawned), nullptr);
    EXPECT_EQ(manager.spawned_types().distances(spawned)->in, 10.0f);
    EXPECT_EQ(manager.spawned_types().distances(spawned)->out, 20.0f);
}

TEST(MassUnitData, SlotsAreReusedAndNeverRunOut) {
    mass_units::InstanceDataTable table;
    EXPECT_EQ(table.add(ScriptValue::from_number(1)), 1u) << "slot 0 means no data";
    const std::uint32_t second = table.add(ScriptValue::from_number(2));
    table.release(1);
    EXPECT_EQ(table.add(ScriptValue::from_number(3)), 1u);
    EXPECT_EQ(table.at(1).to_number(), 3.0f);
    EXPECT_EQ(table.at(second).to_number(), 2.0f);
    // More instances with data than 16 bits count keep their own slots.
    std::uint32_t last = 0;
    for (int i = 0; i < 70000; ++i) last = table.add(ScriptValue::from_int(i));
    EXPECT_EQ(table.at(last).to_number(), 69999.0f);
    EXPECT_EQ(table.live(), 70002);
}

// A world with the mass-unit types of tests/data/game/world/mass_units and
// a manager that the unit database hands their "mass" elements to.
class MassUnitWorld : public ::testing::Test, private StartedUp<StartUpLibrary::game_world_surfaces> {
protected:
    MassUnitWorld() {
        files.files.mount_disk("/", TORVAN_TEST_DATA "/game/world/mass_units/");
        files.files.mount_disk("/", files.data.root());
        files.data.write("units/box/box.mdl", box_model_file());
        system.set_device(&device);
        init_havok_base_system();
        mass_unit_handlers().mass_element = [this](idstring type, const XMLNode& mass) {
            manager->register_type(type, mass);
        };
        database.load("\\units");
        world->make_unit_manager(database, {});
    }
    ~MassUnitWorld() override {
        mass_unit_handlers() = kept_handlers;
        // The manager's drawers delete their hidden units through the world.
        manager.reset();
        world.reset();
        shutdown_havok_base_system();
    }

    // One frame with a single viewer standing there.
    void frame_at(const Vector3& position) {
        manager->collect_viewer(mass_viewer_at(position));
        manager->update(1.0f / 30.0f);
    }
    std::size_t units_of(const char* type) const {
        std::size_t count = 0;
        for (Unit* unit : world->unit_manager()->units()) count += unit->name() == idstring(type) ? 1 : 0;
        return count;
    }
    ScriptValue call(const char* member, script::ArgumentList arguments) {
        return ScriptValue::from_object(manager.get()).get_member(idstring(member), true).call(arguments);
    }

    const MassUnitHandlers kept_handlers = mass_unit_handlers();
    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    std::unique_ptr<MassUnitManager> manager = std::make_unique<MassUnitManager>();
    UnitDatabase database;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
};

TEST_F(MassUnitWorld, TheUnitDatabaseHandsEveryMassElementToTheManager) {
    EXPECT_TRUE(manager->spawned_types().has(idstring("barrel")));
    EXPECT_TRUE(manager->pooled_types().has(idstring("rock")));
    ASSERT_NE(manager->drawn_type(idstring("tree")), nullptr);
    EXPECT_EQ(manager->drawn_type(idstring("bush"))->method(), DrawnUnitType::spawn_method);
    EXPECT_FALSE(manager->can_spawn_unit(idstring("crate")));
    EXPECT_EQ(manager->spawn_unit(idstring("crate"), {}, GQuat{}, {}), nullptr);
    EXPECT_EQ(units_of("crate"), 0u);
    // The factory tells it of the types' textures while it lives.
    EXPECT_EQ(MassUnitTextureListener::instance(), manager.get());
}

TEST_F(MassUnitWorld, PooledUnitsAreLentWithinInIdledBeyondOutAndReused) {
    EXPECT_EQ(manager->spawn_unit(idstring("rock"), {0, 0, 0}, GQuat{}, {}), nullptr);
    manager->spawn_unit(idstring("rock"), {5000, 0, 0}, GQuat{}, {});
    EXPECT_EQ(units_of("rock"), 0u);

    frame_at({50, 0, 0});
    EXPECT_EQ(units_of("rock"), 1u);
    EXPECT_EQ(manager->pooled_types().active_count(), 1u);
    Unit* const lent = world->unit_manager()->units().front();
    EXPECT_TRUE(lent->enabled());
    EXPECT_TRUE(lent->mass_unit());

    // Beyond out: the unit goes idle, disabled, and the instance is an
    // entry again; at the other rock the same unit comes back.
    frame_at({2000, 0, 0});
    EXPECT_EQ(manager->pooled_types().active_count(), 0u);
    EXPECT_FALSE(lent->enabled());
    frame_at({4990, 0, 0});
    EXPECT_EQ(units_of("rock"), 1u);
    EXPECT_TRUE(lent->enabled());
    EXPECT_NEAR(lent->world_position().x, 5000.0f, 0.01f);

    // Both instances are listed, the lent one where its unit stands.
    EXPECT_EQ(manager->instances(idstring("rock")).size(), 2u);
    manager->delete_units(idstring("rock"));
    EXPECT_EQ(units_of("rock"), 0u);
    EXPECT_TRUE(manager->instances(idstring("rock")).empty());
}

// A lent unit's bodies move its root; idled, its instance keeps the turn the
// bodies gave it (a stone knocked over stays over), not the last one scripts
// asked for.
TEST_F(MassUnitWorld, AnIdledPooledUnitKeepsTheTurnItsBodiesGaveIt) {
    manager->spawn_unit(idstring("rock"), {0, 0, 0}, GQuat{}, {});
    frame_at({50, 0, 0});
    Unit* const lent = world->unit_manager()->units().front();
    const GQuat over = GQuat::from_axis_angle({1, 0, 0}, 1.5707964f);
    Matrix4 local = over.to_matrix();
    local.m[3][0] = 30.0f;
    lent->scene_model()->root()->set_local_transform(local);
    lent->scene_model()->update_objects();

    const auto near = [](const GQuat& a, const GQuat& b) {
        return std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) > 0.9999f;
    };
    // Listed while lent, and as its entry once idle.
    for (const Vector3& viewer : {Vector3{50, 0, 0}, Vector3{2000, 0, 0}}) {
        frame_at(viewer);
        const mass_units::Placements placed = manager->instances(idstring("rock"));
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_NEAR(placed[0].position.x, 30.0f, 0.01f) << viewer.x;
        EXPECT_TRUE(near(placed[0].rotation, over)) << viewer.x;
    }
    EXPECT_EQ(manager->pooled_types().active_count(), 0u);
}

// A pooled unit that comes in against a sleeping crate wakes the crate's
// island; listening to the physics world's islands, the pooled kind puts
// that island back to sleep at once, rock and crate. A rock that comes in
// on its own wakes no island and stays awake.
TEST_F(MassUnitWorld, APooledUnitThatWakesASleepingIslandComesBackAtRestWithIt) {
    world->create_physics_world();
    const auto body_of = [this](const char* type, const Vector3& near) -> Body* {
        for (Unit* unit : world->unit_manager()->units()) {
            if (unit->name() == idstring(type) && (unit->world_position() - near).length() < 1.0f)
                return unit->scene_model()->bodies().front().get();
        }
        return nullptr;
    };
    const auto sleeping_crate = [&](const Vector3& at) {
        world->unit_manager()->spawn_unit(idstring("crate"), at, GQuat{}, {});
        Body* crate = body_of("crate", at);
        crate->deactivate();
        return crate;
    };

    const Body* deaf_crate = sleeping_crate({-5000, 0, 300});
    ASSERT_FALSE(deaf_crate->awake());
    manager->spawn_unit(idstring("rock"), {-5000, 0, 330}, GQuat{}, {});
    frame_at({-5050, 0, 330});
    EXPECT_TRUE(deaf_crate->awake());
    EXPECT_TRUE(body_of("rock", {-5000, 0, 330})->awake());

    manager->attach_physics_world(world.get());
    manager->spawn_unit(idstring("rock"), {0, 0, 300}, GQuat{}, {});
    frame_at({50, 0, 300});
    const Body* alone = body_of("rock", {0, 0, 300});
    ASSERT_NE(alone, nullptr);
    ASSERT_TRUE(alone->is_dynamic());
    EXPECT_TRUE(alone->awake());

    const Body* crate = sleeping_crate({5000, 0, 300});
    manager->spawn_unit(idstring("rock"), {5000, 0, 330}, GQuat{}, {});
    frame_at({5050, 0, 330});
    const Body* rock = body_of("rock", {5000, 0, 330});
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(rock->in_world());
    EXPECT_FALSE(rock->awake());
    EXPECT_FALSE(crate->awake());
    for (int i = 0; i < 10; ++i) world->physics_world()->step(1.0f / 30.0f);
    EXPECT_FALSE(rock->awake());
    EXPECT_FALSE(crate->awake());
}

TEST_F(MassUnitWorld, SpawnedUnitsStayDisabledUntilAViewerComesWithinIn) {
    Unit* const barrel = manager->spawn_unit(idstring("barrel"), {0, 0, 0}, GQuat{}, {});
    ASSERT_NE(barrel, nullptr);
    EXPECT_FALSE(barrel->enabled());
    EXPECT_TRUE(barrel->mass_unit());
    // No rendered view: nothing changes, and a jump waits for one.
    manager->jump({10, 0, 0});
    manager->update(1.0f / 30.0f);
    EXPECT_FALSE(barrel->enabled());
    frame_at({5000, 0, 0});  // the jump puts the viewer at 10
    EXPECT_TRUE(barrel->enabled());
    frame_at({5000, 0, 0});
    EXPECT_FALSE(barrel->enabled());
}

// Far (filed in a band) or near (active), every unit of the type goes and
// no other.
TEST_F(MassUnitWorld, DeletingASpawnedTypeTakesItsUnitsOnly) {
    Unit* const far_unit = manager->spawn_unit(idstring("barrel"), {5000, 0, 0}, GQuat{}, {});
    Unit* const near_unit = manager->spawn_unit(idstring("barrel"), {0, 0, 0}, GQuat{}, {});
    Unit* const crate = world->unit_manager()->spawn_unit(idstring("crate"), {}, GQuat{}, {});
    ASSERT_TRUE(far_unit && near_unit && crate);
    const ScriptValue far = ScriptValue::from_object(far_unit);
    const ScriptValue near = ScriptValue::from_object(near_unit);
    const ScriptValue other = ScriptValue::from_object(crate);
    frame_at({10, 0, 0});
    ASSERT_TRUE(near_unit->enabled());
    ASSERT_FALSE(far_unit->enabled());
    manager->delete_units(idstring("barrel"));
    EXPECT_FALSE(far.to_bool());
    EXPECT_FALSE(near.to_bool());
    EXPECT_TRUE(other.to_bool());
    const std::unique_ptr<script::ScriptVector> left(manager->unit_positions(idstring("barrel")));
    EXPECT_EQ(left->size(), 0);
}

TEST_F(MassUnitWorld, APeersUnitOfASpawnedTypeIsAdoptedAndDisabledWhenFar) {
    Unit* const barrel = world->unit_manager()->spawn_unit(idstring("barrel"), {0, 0, 0}, GQuat{}, {});
    Unit* const crate = world->unit_manager()->spawn_unit(idstring("crate"), {0, 0, 0}, GQuat{}, {});
    ASSERT_TRUE(barrel && crate);
    EXPECT_FALSE(manager->adopt_unit(crate));
    ASSERT_TRUE(manager->adopt_unit(barrel));
    EXPECT_TRUE(barrel->mass_unit());
    EXPECT_TRUE(barrel->enabled()) << "the sweep decides";
    frame_at({5000, 0, 0});
    EXPECT_FALSE(barrel->enabled());
    frame_at({10, 0, 0});
    EXPECT_TRUE(barrel->enabled());
}

TEST_F(MassUnitWorld, ExternalViewersCountOnceAndGoWithTheirUnit) {
    Unit* const barrel = manager->spawn_unit(idstring("barrel"), {0, 0, 0}, GQuat{}, {});
    Unit* const watcher = world->unit_manager()->spawn_unit(idstring("crate"), {20, 0, 0}, GQuat{}, {});
    ASSERT_TRUE(barrel && watcher);
    manager->add_external_viewer(watcher);
    manager->add_external_viewer(watcher);
    EXPECT_EQ(manager->external_viewer_count(), 1u);
    frame_at({9000, 0, 0});
    EXPECT_TRUE(barrel->enabled());
    EXPECT_EQ(manager->viewers().size(), 2u);

    world->remove_unit(watcher);
    frame_at({9000, 0, 0});
    EXPECT_EQ(manager->external_viewer_count(), 0u);
    manager->remove_external_viewer(watcher);  // gone already: nothing
}

TEST_F(MassUnitWorld, ADisabledManagerSpawnsPlainUnits) {
    manager->set_enabled(false);
    Unit* const rock = manager->spawn_unit(idstring("rock"), {0, 0, 0}, GQuat{}, {});
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(rock->enabled());
    EXPECT_FALSE(rock->mass_unit());
    EXPECT_TRUE(manager->instances(idstring("rock")).empty());
    EXPECT_FALSE(manager->adopt_unit(rock));
}

// The property "trees" of the type "grove": an object whose "on_spawn"
// runs the test's hook, as a drawn type's spawn callback.
std::function<void()>& spawn_hook() {
    static std::function<void()> hook;
    return hook;
}

class SpawnCallbacks final : public Class<SpawnCallbacks> {
public:
    static constexpr std::uint32_t class_id = 0x5a7e10ae;
    static constexpr std::string_view script_name = "SpawnCallbacks";
    static void register_members(script::MemberSet& set) {
        set.add("on_spawn", &SpawnCallbacks::on_spawn);
        set.add("on_enter", &SpawnCallbacks::on_enter);
        set.add("on_leave", &SpawnCallbacks::on_leave);
    }
    void on_spawn(const ScriptValue&, const ScriptValue&) {
        if (spawn_hook()) spawn_hook()();
    }
    void on_enter(const ScriptValue&, const ScriptValue&) { range_hook()("enter"); }
    void on_leave(const ScriptValue&, const ScriptValue&) { range_hook()("leave"); }
    // What the distance callbacks say and do.
    static std::function<void(const char*)>& range_hook() {
        static std::function<void(const char*)> hook = [](const char*) {};
        return hook;
    }
};

class SpawnCallbacksExtension final : public UnitExtension {
public:
    using UnitExtension::UnitExtension;
    ScriptValue value() override { return callbacks_.make_value(); }
    bool wants_update() const override { return false; }

private:
    SpawnCallbacks callbacks_;
};

class SpawnCallbacksDescription final : public UE_Description {
public:
    SpawnCallbacksDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit* unit) override { return new SpawnCallbacksExtension(unit, this); }
    bool is_property() const override { return true; }
    idstring member_name() const override { return idstring("trees"); }
};

// A drawn type's spawn callback runs scripts, which may spawn another
// drawn type (making it active while the manager walks the active types)
// or delete every mass unit.
TEST_F(MassUnitWorld, ASpawnCallbackMaySpawnOrDeleteMassUnits) {
    database.extension_factory().register_creator(
        idstring("spawn_callbacks"), [](const XMLNode&, UED_Factory&) { return new SpawnCallbacksDescription; });
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="grove" type="prop"><model file="units\box\box.xml"/><spawn_callbacks/>)"
        R"(<mass class_name="trees"><spawn in="100" out="200" callback="on_spawn" method="spawn"/></mass></unit>)"));
    database.read_unit(document.root);
    ASSERT_NE(manager->drawn_type(idstring("grove")), nullptr);

    int calls = 0;
    spawn_hook() = [&] {
        ++calls;
        manager->spawn_unit(idstring("bush"), {0, 0, 0}, GQuat{}, {});
    };
    manager->spawn_unit(idstring("grove"), {0, 0, 0}, GQuat{}, {});
    manager->spawn_unit(idstring("shrub"), {5000, 0, 0}, GQuat{}, {});
    frame_at({50, 0, 0});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(units_of("grove"), 1u);
    EXPECT_EQ(manager->active_drawn_types().size(), 3u);
    frame_at({50, 0, 0});
    EXPECT_EQ(units_of("bush"), 1u);

    manager->delete_all_units();
    spawn_hook() = [&] {
        ++calls;
        manager->delete_all_units();
    };
    manager->spawn_unit(idstring("grove"), {0, 0, 0}, GQuat{}, {});
    manager->spawn_unit(idstring("grove"), {10, 0, 0}, GQuat{}, {});
    frame_at({50, 0, 0});
    spawn_hook() = nullptr;
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(units_of("grove"), 0u);
    EXPECT_TRUE(manager->active_drawn_types().empty());
    EXPECT_EQ(manager->drawn_type(idstring("grove"))->count(), 0);
    frame_at({50, 0, 0});
}

// A promoted unit that crosses callback distances hears the leave of each
// range it leaves and the enter of each range it comes back into; those
// scripts may delete the unit or every instance between two calls.
TEST_F(MassUnitWorld, DistanceCallbacksFireAsTheViewerCrossesAndMayDeleteWhatTheyHear) {
    database.extension_factory().register_creator(
        idstring("spawn_callbacks"), [](const XMLNode&, UED_Factory&) { return new SpawnCallbacksDescription; });
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="grove" type="prop"><model file="units\box\box.xml"/><spawn_callbacks/>)"
        R"(<mass class_name="trees"><spawn in="100" out="200" method="spawn"/>)"
        R"(<callback distance="50" enter="on_enter" leave="on_leave"/><callback distance="60" leave="on_leave"/>)"
        R"(</mass></unit>)"));
    database.read_unit(document.root);
    std::string heard;
    auto& hook = SpawnCallbacks::range_hook();
    struct Quiet {
        ~Quiet() { SpawnCallbacks::range_hook() = [](const char*) {}; }
    } quiet;
    hook = [&](const char* what) { heard += std::string(what) + " "; };

    manager->spawn_unit(idstring("grove"), {0, 0, 0}, GQuat{}, {});
    frame_at({30, 0, 0});
    ASSERT_EQ(units_of("grove"), 1u);
    EXPECT_EQ(heard, "");
    // Both borders crossed in one frame.
    frame_at({80, 0, 0});
    EXPECT_EQ(heard, "leave leave ");
    frame_at({90, 0, 0});
    frame_at({30, 0, 0});
    EXPECT_EQ(heard, "leave leave enter ");

    for (const bool everything : {false, true}) {
        SCOPED_TRACE(everything ? "every instance" : "its unit");
        heard.clear();
        hook = [&](const char* what) {
            heard += std::string(what) + " ";
            if (everything) {
                manager->delete_all_units();
                return;
            }
            for (Unit* unit : world->unit_manager()->units()) {
                if (unit->name() == idstring("grove")) {
                    world->delete_unit(unit);
                    return;
                }
            }
        };
        frame_at({80, 0, 0});
        EXPECT_EQ(units_of("grove"), 0u);
        EXPECT_EQ(heard, "leave ") << "a deleted unit hears nothing more";
        frame_at({30, 0, 0});
        frame_at({80, 0, 0});
        manager->delete_all_units();
        manager->spawn_unit(idstring("grove"), {0, 0, 0}, GQuat{}, {});
        hook = [](const char*) {};
        frame_at({30, 0, 0});
    }
}

TEST_F(MassUnitWorld, DrawnUnitsArePromotedNearAndDemotedFar) {
    // Method "spawn": a new unit each promotion, deleted on demotion.
    manager->spawn_unit(idstring("bush"), {0, 0, 0}, GQuat{}, ScriptValue::from_number(7));
    EXPECT_EQ(manager->active_drawn_types().size(), 1u);
    frame_at({50, 0, 0});
    ASSERT_EQ(units_of("bush"), 1u);
    EXPECT_EQ(world->unit_manager()->units().front()->mass_unit_data().to_number(), 7.0f);
    frame_at({1000, 0, 0});
    EXPECT_EQ(units_of("bush"), 0u);
    // The data went back into the instance's slot.
    EXPECT_EQ(manager->drawn_type(idstring("bush"))->instance_data().live(), 1);

    manager->delete_all_units();
    EXPECT_TRUE(manager->active_drawn_types().empty());
    manager->spawn_unit(idstring("bush"), {0, 0, 0}, GQuat{}, {});
    EXPECT_EQ(manager->active_drawn_types().size(), 1u);
}

// The world's camera at the origin, looking east (+x) with z up.
struct MassEastCamera {
    explicit MassEastCamera(RenderingEnvironment& environment_) : environment(environment_) {
        Matrix4 look = Matrix4::identity();
        const float rows[3][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) look.m[r][c] = rows[r][c];
        }
        camera.set_local_transform(look);
        camera.set_fov(90.0f);
        camera.set_aspect(1.0f);
        camera.apply_animation();
        environment.camera = &camera;
    }
    ~MassEastCamera() { environment.camera = nullptr; }
    RenderingEnvironment& environment;
    Camera camera;
};

TEST_F(MassUnitWorld, ADrawnTypeShowsModelsNearBillboardsFarAndNothingBeyond) {
    MassEastCamera view(environment);
    // In front: two within the model drawer's 2000, two within the
    // billboards' 30000, one beyond; behind the camera, one more.
    for (const float x : {150.0f, 1000.0f, 5000.0f, 20000.0f, 50000.0f, -5000.0f})
        manager->spawn_unit(idstring("tree"), {x, 0, 0}, GQuat{}, {});
    frame_at({0, 0, 0});
    device.begin_scene();
    manager->render(&device);
    device.end_scene();

    const DrawnUnitType& tree = *manager->drawn_type(idstring("tree"));
    ASSERT_EQ(tree.drawers().size(), 2u);
    auto& model = static_cast<const mass_units::ModelDrawer&>(*tree.drawers()[0]);
    EXPECT_EQ(model.units.size(), 2u);
    EXPECT_EQ(tree.drawers()[1]->units.size(), 2u);
    // The model drawer copied the box of a unit it keeps out of the lists.
    ASSERT_NE(model.group(), nullptr);
    EXPECT_EQ(model.group()->instance_count(), 2);
    EXPECT_EQ(model.radius(), model.template_unit()->scene_model()->object_by_name(idstring("box"))->bounding_volume().radius);
    EXPECT_EQ(units_of("tree"), 0u);
    std::int32_t quads = 0;
    for (const wd3d::FrameEvent* draw : device.frame_log().draws()) {
        if (draw->tag == idstring("MassUnit_BillboardDrawer")) quads += draw->primitive_count / 2;
    }
    EXPECT_EQ(quads, 2);

    // Deleting every instance deletes the model's source unit too; the
    // next draw with units spawns another.
    manager->delete_all_units();
    EXPECT_FALSE(model.prepared());
    EXPECT_EQ(world->unit_manager()->units().size(), 0u);
}

// More near units than one draw's 16-bit indices reach go in further
// batches: every unit is drawn.
TEST_F(MassUnitWorld, TheModelDrawerDrawsEveryNearUnitInBatches) {
    MassEastCamera view(environment);
    auto draw = [&] {
        frame_at({0, 0, 0});
        device.begin_scene();
        manager->render(&device);
        device.end_scene();
    };
    manager->spawn_unit(idstring("tree"), {150, 0, 0}, GQuat{}, {});
    draw();
    const auto& model =
        static_cast<const mass_units::ModelDrawer&>(*manager->drawn_type(idstring("tree"))->drawers()[0]);
    ASSERT_NE(model.group(), nullptr);
    const std::int32_t per_batch = model.group()->max_instances();
    ASSERT_GT(per_batch, 0);
    for (std::int32_t i = 0; i < per_batch; ++i)
        manager->spawn_unit(idstring("tree"), {160.0f + static_cast<float>(i % 100) * 15.0f,
                                               static_cast<float>(i / 100) - 100.0f, 0}, GQuat{}, {});
    draw();
    EXPECT_EQ(model.units.size(), static_cast<std::size_t>(per_batch + 1));
    ASSERT_EQ(model.batch_count(), 2u);
    EXPECT_EQ(model.group(0)->instance_count(), per_batch);
    EXPECT_EQ(model.group(1)->instance_count(), 1);
    EXPECT_EQ(model.group(1)->atom().tag, idstring("MassUnit_ModelDrawer"));
    EXPECT_EQ(units_of("tree"), 0u);
}

// The model drawer's source unit is an ordinary unit: a script that kept
// its value (its "init" may have) can delete it. The drawer then lets go
// of the copies of its model and spawns another at the next draw.
TEST_F(MassUnitWorld, TheModelDrawerOutlivesItsSourceUnit) {
    MassEastCamera view(environment);
    auto draw = [&] {
        frame_at({0, 0, 0});
        device.begin_scene();
        manager->render(&device);
        device.end_scene();
    };
    manager->spawn_unit(idstring("tree"), {150, 0, 0}, GQuat{}, {});
    draw();
    const auto& model =
        static_cast<const mass_units::ModelDrawer&>(*manager->drawn_type(idstring("tree"))->drawers()[0]);
    ASSERT_NE(model.template_unit(), nullptr);
    const script::Checked<Unit> first(const_cast<Unit*>(model.template_unit()));
    world->delete_unit(const_cast<Unit*>(model.template_unit()));
    script::safe_point();
    ASSERT_FALSE(first);

    draw();
    ASSERT_TRUE(model.prepared());
    ASSERT_NE(model.template_unit(), nullptr);
    EXPECT_FALSE(model.template_unit()->retired());
    ASSERT_NE(model.group(), nullptr);
    EXPECT_EQ(model.group()->instance_count(), 1);
}

// What a unit of the type "copse" runs while it is made (its extensions'
// scripts): the test's hook.
std::function<void()>& making_hook() {
    static std::function<void()> hook;
    return hook;
}

class MakingHookDescription final : public UE_Description {
public:
    MakingHookDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit*) override {
        if (making_hook()) making_hook()();
        return nullptr;
    }
};

// A model drawer's first draw makes its source unit, whose scripts may
// spawn mass units (growing the band whose entries the drawers were to
// show, and the manager's list of types to draw) or delete them all.
TEST_F(MassUnitWorld, TheModelDrawersSourceUnitMaySpawnOrDeleteMassUnitsWhileTheWorldIsDrawn) {
    MassEastCamera view(environment);
    database.extension_factory().register_creator(
        idstring("making_hook"), [](const XMLNode&, UED_Factory&) { return new MakingHookDescription; });
    XMLParser document;
    // Instances nearer than "prevent" stay in the nearest band, drawn.
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="copse" type="prop"><model file="units\box\box.xml"/><making_hook/>)"
        R"(<mass><spawn in="100" out="200" prevent="80"/><drawers><model max_distance="2000" object="box"/>)"
        R"(<billboard max_distance="30000" size="40 60"/></drawers></mass></unit>)"));
    database.read_unit(document.root);
    auto draw = [&] {
        device.begin_scene();
        manager->render(&device);
        device.end_scene();
    };
    for (const float x : {20.0f, 40.0f, 60.0f})
        manager->spawn_unit(idstring("copse"), {x, 0, 0}, GQuat{}, {});
    frame_at({0, 0, 0});
    ASSERT_EQ(manager->active_drawn_types().size(), 1u);

    int made = 0;
    making_hook() = [&] {
        ++made;
        for (int i = 0; i < 100; ++i)
            manager->spawn_unit(idstring("copse"), {30.0f + static_cast<float>(i) * 0.1f, 5, 0}, GQuat{}, {});
        manager->spawn_unit(idstring("shrub"), {5000, 0, 0}, GQuat{}, {});
    };
    draw();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(manager->active_drawn_types().size(), 2u);
    EXPECT_EQ(units_of("copse"), 0u);
    making_hook() = nullptr;

    // The next frame shows them all.
    frame_at({0, 0, 0});
    draw();
    const auto& model =
        static_cast<const mass_units::ModelDrawer&>(*manager->drawn_type(idstring("copse"))->drawers()[0]);
    EXPECT_EQ(model.units.size(), 103u);
    ASSERT_NE(model.group(), nullptr);
    EXPECT_EQ(model.group()->instance_count(), 103);

    // A source unit whose making deletes every mass unit: nothing is drawn
    // of what went.
    manager->delete_all_units();
    for (const float x : {20.0f, 40.0f}) manager->spawn_unit(idstring("copse"), {x, 0, 0}, GQuat{}, {});
    frame_at({0, 0, 0});
    making_hook() = [&] {
        ++made;
        manager->delete_all_units();
    };
    draw();
    making_hook() = nullptr;
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(manager->active_drawn_types().empty());
    EXPECT_TRUE(model.units.empty());

    // One whose making releases the type's textures (and so its drawers) and
    // draws the world again (a script that draws a view): that draw makes no
    // second source unit (the old code's was overwritten, out of every list
    // and never freed); the release deletes the one being made, and the next
    // draw makes it again. A spawn or a deletion there leaves the type
    // undrawn until its next update.
    kvr::UnitFactory& factory = world->unit_manager()->factory();
    for (const float x : {20.0f, 40.0f}) manager->spawn_unit(idstring("copse"), {x, 0, 0}, GQuat{}, {});
    factory.preload_unit(idstring("copse"), true);
    frame_at({0, 0, 0});
    made = 0;
    making_hook() = [&] {
        if (++made > 1) return;
        factory.unload_textures(idstring("copse"));
        manager->render(&device);
    };
    draw();
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(model.prepared());
    EXPECT_EQ(units_of("copse"), 0u);
    draw();
    making_hook() = nullptr;
    EXPECT_EQ(made, 2);
    ASSERT_NE(model.template_unit(), nullptr);
    EXPECT_EQ(model.units.size(), 2u);
}

// The scripts of a unit that a drawn type makes may delete the type's
// instances (or all). Method "enable" (a callback makes it a drawn type)
// makes its unit as it files an instance: the instance, filed after the
// deletion, is drawn and promoted as any.
TEST_F(MassUnitWorld, TheScriptsOfAUnitBeingMadeMayDeleteItsTypesInstances) {
    database.extension_factory().register_creator(
        idstring("making_hook"), [](const XMLNode&, UED_Factory&) { return new MakingHookDescription; });
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="thicket" type="prop"><model file="units\box\box.xml"/><making_hook/>)"
        R"(<mass><spawn in="100" out="200" method="enable"/><callback distance="50"/></mass></unit>)"));
    database.read_unit(document.root);
    for (const char* deletion : {"delete_units", "delete_all_units"}) {
        SCOPED_TRACE(deletion);
        making_hook() = [&] {
            if (std::string(deletion) == "delete_units")
                manager->delete_units(idstring("thicket"));
            else
                manager->delete_all_units();
        };
        Unit* const unit = manager->spawn_unit(idstring("thicket"), {0, 0, 0}, GQuat{}, {});
        making_hook() = nullptr;
        ASSERT_NE(unit, nullptr);
        EXPECT_FALSE(unit->enabled());
        ASSERT_EQ(manager->active_drawn_types().size(), 1u);
        frame_at({50, 0, 0});
        EXPECT_TRUE(unit->enabled()) << "promoted";
        manager->delete_all_units();
    }

    // The unit that a promotion (method "spawn") or a pooled type's loan
    // makes for an instance, and whose scripts delete the type's instances,
    // goes with them: the instance was one of them, as are the others the
    // frame was to lend a unit.
    XMLParser spawned;
    ASSERT_TRUE(spawned.parse_memory(
        R"(<units><unit name="sapling" type="prop"><model file="units\box\box.xml"/><making_hook/>)"
        R"(<mass><spawn in="100" out="200" method="spawn"/></mass></unit>)"
        R"(<unit name="pebble" type="prop"><model file="units\box\box.xml"/><making_hook/>)"
        R"(<mass><spawn in="100" out="300" method="pool"/></mass></unit></units>)"));
    for (auto it = spawned.root.children_begin(XMLNode::element); it != spawned.root.children_end(); ++it)
        database.read_unit(**it);
    for (const char* type : {"sapling", "pebble"}) {
        for (const char* deletion : {"delete_units", "delete_all_units"}) {
            SCOPED_TRACE(std::string(type) + " " + deletion);
            manager->spawn_unit(idstring(type), {0, 0, 0}, GQuat{}, {});
            manager->spawn_unit(idstring(type), {10, 0, 0}, GQuat{}, {});
            making_hook() = [&] {
                if (std::string(deletion) == "delete_units")
                    manager->delete_units(idstring(type));
                else
                    manager->delete_all_units();
            };
            frame_at({50, 0, 0});
            making_hook() = nullptr;
            EXPECT_EQ(units_of(type), 0u);
            EXPECT_TRUE(manager->instances(idstring(type)).empty());
        }
    }
}

// What the end of a unit of the types "alder" and "birch" runs (its
// extensions' scripts): the test's hook, with the unit's type.
std::function<void(idstring)>& ending_hook() {
    static std::function<void(idstring)> hook;
    return hook;
}

class EndingHookExtension final : public UnitExtension {
public:
    using UnitExtension::UnitExtension;
    ~EndingHookExtension() override {
        if (ending_hook()) ending_hook()(unit()->name());
    }
    bool wants_update() const override { return false; }
};

class EndingHookDescription final : public UE_Description {
public:
    EndingHookDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit* unit) override { return new EndingHookExtension(unit, this); }
};

// Deleting every mass unit deletes the drawn types' units one type after
// the other; their scripts may spawn an instance of a type not yet
// deleted, which that type's deletion then takes. Such a type, spawned
// again, is drawn and updated once a frame, as any.
TEST_F(MassUnitWorld, ATypeSpawnedWhileAllAreDeletedIsListedOnce) {
    database.extension_factory().register_creator(
        idstring("ending_hook"), [](const XMLNode&, UED_Factory&) { return new EndingHookDescription; });
    XMLParser document;
    // A callback makes them drawn types; "enable" makes their units at once.
    ASSERT_TRUE(document.parse_memory(
        R"(<units><unit name="alder" type="prop"><model file="units\box\box.xml"/><ending_hook/>)"
        R"(<mass><spawn in="100" out="200" method="enable"/><callback distance="50"/></mass></unit>)"
        R"(<unit name="birch" type="prop"><model file="units\box\box.xml"/><ending_hook/>)"
        R"(<mass><spawn in="100" out="200" method="enable"/><callback distance="50"/></mass></unit></units>)"));
    for (auto it = document.root.children_begin(XMLNode::element); it != document.root.children_end(); ++it)
        database.read_unit(**it);
    const idstring alder("alder");
    const idstring birch("birch");
    manager->spawn_unit(alder, {0, 0, 0}, GQuat{}, {});
    manager->spawn_unit(birch, {0, 0, 0}, GQuat{}, {});
    // Each ending unit spawns one of the other type (once).
    int spawned = 0;
    ending_hook() = [&](idstring type) {
        if (spawned != 0) return;
        ++spawned;
        manager->spawn_unit(type == alder ? birch : alder, {0, 0, 0}, GQuat{}, {});
    };
    manager->delete_all_units();
    ending_hook() = nullptr;
    EXPECT_EQ(spawned, 1);
    manager->spawn_unit(alder, {0, 0, 0}, GQuat{}, {});
    manager->spawn_unit(birch, {0, 0, 0}, GQuat{}, {});
    EXPECT_EQ(manager->active_drawn_types().size(), 2u);
    manager->delete_all_units();
}

TEST_F(MassUnitWorld, APromotedUnitFacesTheWayItsBillboardShowedIt) {
    MassEastCamera view(environment);
    manager->spawn_unit(idstring("shrub"), {500, 0, 0}, GQuat{}, {});
    frame_at({0, 0, 0});
    device.begin_scene();
    manager->render(&device);
    device.end_scene();
    // Seen from the west, the north picture (the unit's y) faced best.
    frame_at({450, 0, 0});
    ASSERT_EQ(units_of("shrub"), 1u);
    const Matrix4 turned = world->unit_manager()->units().front()->rotation().to_matrix();
    EXPECT_NEAR(turned.m[1][0], -1.0f, 1e-5f);
    EXPECT_NEAR(turned.m[2][2], 1.0f, 1e-5f);
}

TEST_F(MassUnitWorld, ScriptsSaveThePooledInstancesAndLoadThemWithAnOffset) {
    for (const float x : {0.0f, 1000.0f}) manager->spawn_unit(idstring("rock"), {x, 0, 0}, GQuat{0, 0, 1, 0}, {});
    manager->spawn_unit(idstring("tree"), {0, 0, 0}, GQuat{}, {});
    call("save", {ScriptValue::from_string("\\mass.bin")});
    // Header, then the drawn pooled type ("tree", one instance of 28 bytes),
    // then the pooled kind's ("rock", two).
    Archive archive = VirtualFileSystem::open_file("\\mass.bin", "r");
    ASSERT_EQ(archive.size(), 8 + (5 + 4 + 28) + (5 + 4 + 2 * 28));
    EXPECT_EQ(read_value<std::uint32_t>(archive), 0xABCDEF00u);
    EXPECT_EQ(read_value<std::uint32_t>(archive), 2u);
    char name[5];
    read_bytes(archive, name, 5);
    EXPECT_STREQ(name, "tree");

    manager->delete_all_units();
    call("load", {ScriptValue::from_string("\\mass.bin"), ScriptValue::from_vector3({0, 0, 100})});
    const ScriptValue positions = call("unit_positions", {ScriptValue::from_string("rock")});
    ASSERT_EQ(positions.to_script_vector()->size(), 2u);
    for (const ScriptValue& position : positions.to_script_vector()->elements())
        EXPECT_EQ(position.to_vector3().z, 100.0f);
    const ScriptValue rotations = call("unit_rotations", {ScriptValue::from_string("rock")});
    EXPECT_EQ(rotations.to_script_vector()->elements().front().to_rotation().z, 1.0f);

    // Without a header the records are read from the start; a truncated
    // record ends the load with the archive's error, naming the file, and
    // what was placed before stays.
    manager->delete_all_units();
    std::string records("rock\0", 5);
    const std::uint32_t count = 3;
    records.append(reinterpret_cast<const char*>(&count), 4);
    records.append(std::string(28 * 2, '\0'));
    files.data.write("cut.bin", records);
    try {
        call("load", {ScriptValue::from_string("\\cut.bin")});
        ADD_FAILURE() << "a truncated file loads";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("cut.bin"), std::string::npos) << error.what();
    }
    EXPECT_EQ(manager->instances(idstring("rock")).size(), 2u);
}

TEST_F(MassUnitWorld, AnInstanceThatIsNotFiniteEndsTheLoadNamingFileTypeAndInstance) {
    const float huge = 3e38f;
    struct Case {
        const char* what;
        float record[7];
        Vector3 offset;
    };
    const Case cases[] = {
        {"NaN position", {0, std::nanf(""), 0, 0, 0, 0, 1}, {}},
        {"infinite position", {-INFINITY, 0, 0, 0, 0, 0, 1}, {}},
        {"rotation past float", {0, 0, 0, huge, 0, 0, huge}, {}},
        {"position with the offset past float", {huge, 0, 0, 0, 0, 0, 1}, {huge, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->delete_all_units();
        // A sound instance, then the bad one, then another sound one.
        std::string records("rock\0", 5);
        const std::uint32_t count = 3;
        records.append(reinterpret_cast<const char*>(&count), 4);
        const float good[7] = {1, 2, 3, 0, 0, 0, 1};
        for (const float* record : {good, c.record, good})
            records.append(reinterpret_cast<const char*>(record), 28);
        files.data.write("bad.bin", records);
        try {
            call("load", {ScriptValue::from_string("\\bad.bin"), ScriptValue::from_vector3(c.offset)});
            ADD_FAILURE() << "the load places it";
        } catch (const std::range_error& error) {
            const std::string text = error.what();
            for (const char* part : {"[MassUnitManager]", "bad.bin", "rock", "Instance 1 "})
                EXPECT_NE(text.find(part), std::string::npos) << text;
        }
        // What came before stays; the bad instance and those after it are not placed.
        const kvr::mass_units::Placements placed = manager->instances(idstring("rock"));
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed.front().position.x, 1.0f + c.offset.x);
    }
}

// A 32-bit TGA of one value in byte 2 (the scatter maps' byte) and
// byte 0 (the height maps'), border pixels 0.
std::string mass_scatter_tga(int size, std::uint32_t inner) {
    std::string bytes = tga_header(2, static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size), 32, 0x28);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool border = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            const std::uint32_t value = border ? 0xFF000000u : inner | inner << 16 | 0xFF000000u;
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
    }
    return bytes;
}

TEST_F(MassUnitWorld, ALandscapeScattersRocksThatAWalkerBorrowsAndGivesBack) {
    ModelFile scene;
    scene.node("marker");
    files.data.write("levels/wood/wood.torvan", scene.bytes());
    files.data.write("levels/wood/textures/flat.tga", mass_scatter_tga(17, 0));
    // 20 x 20 pixels of 100 x 100 units: one rock in each of the 18 x 18
    // inner ones.
    files.data.write("levels/wood/textures/forest.tga", mass_scatter_tga(20, 200));
    files.data.write("levels/wood/level.xml", R"(<level><load_scene file="\levels\wood\wood.torvan">
      <landscape name="ground" heightmap="flat" size="2000" max_height="255" patch_resolution="16">
        <static_maps><map file="forest"/></static_maps>
        <scatter map="forest"><palette start="1" end="255"><unit name="rock" density="1"/></palette></scatter>
      </landscape></load_scene></level>)");
    LevelSurfaces surfaces;
    surfaces.join(*world);
    world->load("\\levels\\wood\\level.xml");
    ASSERT_EQ(surfaces.landscapes().size(), 1u);
    ASSERT_EQ(manager->instances(idstring("rock")).size(), 324u);
    EXPECT_EQ(units_of("rock"), 0u);

    // Walking across, the rocks near the walker are units; few units serve
    // the whole walk, and every rock is still there at its end.
    std::size_t most = 0;
    for (float x = -1000.0f; x <= 1000.0f; x += 25.0f) {
        frame_at({x, 0.0f, 0.0f});
        most = std::max(most, manager->pooled_types().active_count());
    }
    EXPECT_GE(most, 1u);
    EXPECT_LT(units_of("rock"), 60u);
    EXPECT_EQ(manager->instances(idstring("rock")).size(), 324u);
}

TEST_F(MassUnitWorld, TheScriptMembersSpawnWithDefaultsAndAnswerTheFlags) {
    EXPECT_TRUE(call("can_spawn_unit", {ScriptValue::from_string("tree")}).to_bool());
    EXPECT_FALSE(call("can_spawn_unit", {ScriptValue::from_string("crate")}).to_bool());
    call("spawn_unit", {ScriptValue::from_string("rock"), ScriptValue::from_vector3({1, 2, 3})});
    const ScriptValue rotations = call("unit_rotations", {ScriptValue::from_string("rock")});
    EXPECT_EQ(rotations.to_script_vector()->elements().front().to_rotation().w, 1.0f);
    const ScriptValue loaded = call("pool_spawned_types_loaded", {});
    ASSERT_EQ(loaded.to_script_vector()->size(), 1u);
    EXPECT_EQ(loaded.to_script_vector()->elements().front().to_string(), "rock");
    EXPECT_EQ(call("unit_positions", {ScriptValue::from_string("nothing")}).to_script_vector()->size(), 0u);
    call("freeze", {ScriptValue::from_bool(true)});
    EXPECT_TRUE(call("frozen", {}).to_bool());
    call("set_enabled", {ScriptValue::from_bool(false)});
    EXPECT_FALSE(call("enabled", {}).to_bool());
    script::LibraryHelper& helper = *manager;
    EXPECT_EQ(helper.class_id(), 0xAD116AFDu);
    EXPECT_NE(helper.cast_to(0xAD116AFDu), nullptr);
    EXPECT_EQ(ScriptValue::from_object(manager.get()).type_name(), "<MassUnitManagerInterface>");
}

}  // namespace
}  // namespace kvr::test
