#include "game/world/save/save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/unit.h"
#include "game/units/unit_manager_fixture.h"
#include "game/units/unit_update.h"
#include "game/world/keyed_script_data.h"
#include "game/world/world.h"
#include "physics/body_template_database.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

// Barrels are saved (their network sync is not "none"); the rock belongs to
// the level.
constexpr const char* save_units_text = R"(<units>
  <unit name="barrel" type="prop" slot="2">
    <model file="units\box\box.xml"/>
    <network sync="bodies"/>
  </unit>
  <unit name="rock" type="prop" slot="2">
    <model file="units\box\box.xml"/>
  </unit>
</units>)";

constexpr const char* box_text = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/>
<object name="box"/>
<body name="box_body"><shape name="box" collision_type="box"/></body>
</dynamic_object>)";

class SaveTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world> {
protected:
    SaveTest() {
        system.set_device(&device);
        init_havok_base_system();
        files.data.write("units/u_save.xml", save_units_text);
        files.data.write("units/box/box.xml", box_text);
        files.data.write("units/box/box.mdl", box_model_file());
        files.data.write("saves/readme.txt", "");
        database.load("\\units");
        world->make_unit_manager(database, {});
        world->create_physics_world();
    }
    ~SaveTest() override {
        save.reset();
        world.reset();
        shutdown_havok_base_system();
    }

    UnitManager& units() { return *world->unit_manager(); }
    std::vector<Unit*> of_type(const char* type) {
        std::vector<Unit*> found;
        for (Unit* unit : units().units())
            if (unit->name() == idstring(type)) found.push_back(unit);
        return found;
    }

    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    UnitDatabase database;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
    std::unique_ptr<Save> save = std::make_unique<Save>();
};

TEST_F(SaveTest, ALoadReplacesTheSavedUnitsAndLeavesTheLevelsOwn) {
    Unit* barrel = units().spawn_unit(idstring("barrel"), {100, 0, 50}, GQuat{}, {});
    Unit* tagged = units().spawn_unit(idstring("barrel"), {-100, 20, 50}, GQuat{0, 0, 0.6f, 0.8f}, {});
    Unit* rock = units().spawn_unit(idstring("rock"), {0, 300, 0}, GQuat{}, {});
    ASSERT_NE(tagged, nullptr);
    tagged->set_editor_id(12);
    const GQuat turned = tagged->rotation();
    ASSERT_EQ(tagged->scene_model()->bodies().size(), 1u);
    const Body& body = *tagged->scene_model()->bodies()[0];
    const bool body_in_world = body.in_world();
    const std::int32_t body_motion = body.motion_type();
    const Vector3 body_at = body.position();
    unit_update::set_enabled(*barrel, false);
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue::from_number(7)));

    // Moved and one more barrel since the save.
    units().delete_unit(barrel);
    units().spawn_unit(idstring("barrel"), {0, 0, 900}, GQuat{}, {});
    save->load("\\saves\\missing.sav");
    save->load("\\saves\\yard.sav");
    EXPECT_EQ(of_type("barrel").size(), 2u);  // nothing happens before the frame's step
    save->update();
    EXPECT_TRUE(save->pending_file().empty());

    ASSERT_EQ(of_type("barrel").size(), 2u);
    EXPECT_EQ(of_type("rock"), std::vector<Unit*>{rock});
    Unit* const again = Unit::find_by_id(12);
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->world_matrix().m[3][1], 20.0f, 0.01f);
    EXPECT_NEAR(again->rotation().z, turned.z, 0.0001f);
    EXPECT_NEAR(again->rotation().w, turned.w, 0.0001f);
    const Body& body_again = *again->scene_model()->bodies()[0];
    EXPECT_EQ(body_again.in_world(), body_in_world);
    EXPECT_EQ(body_again.motion_type(), body_motion);
    EXPECT_NEAR(body_again.position().y, body_at.y, 1.0f);
    Unit* const other = of_type("barrel")[0] == again ? of_type("barrel")[1] : of_type("barrel")[0];
    EXPECT_NEAR(other->world_matrix().m[3][0], 100.0f, 0.01f);
    EXPECT_EQ(other->editor_id(), -1);
    EXPECT_FALSE(other->enabled()) << "switched off when saved";
    EXPECT_TRUE(again->enabled());

    // The info alone, and nothing from a file without it.
    EXPECT_EQ(save->load_info("\\saves\\yard.sav").to_number(), 7.0f);
    ASSERT_TRUE(save->save("\\saves\\plain.sav", ScriptValue::from_bool(false)));
    EXPECT_TRUE(save->load_info("\\saves\\plain.sav").is_void());
    EXPECT_TRUE(save->load_info("\\saves\\missing.sav").is_void());
    EXPECT_EQ(save->load_script_data("\\saves\\missing.sav"), nullptr);
    EXPECT_FALSE(save->save("\\nowhere\\yard.sav", ScriptValue()));
}

TEST_F(SaveTest, UnitReferencesComeBackAsTheRecreatedUnits) {
    Unit* barrel = units().spawn_unit(idstring("barrel"), {10, 0, 50}, GQuat{}, {});
    Unit* rock = units().spawn_unit(idstring("rock"), {0, 300, 0}, GQuat{}, {});
    ASSERT_NE(barrel, nullptr);
    rock->set_editor_id(40);
    // The barrel is one of the save (tag 0), the rock is found again by its
    // editor id (tag 1).
    save->main_script().save = [&](KeyedScriptData& data) {
        auto* both = new script::ScriptVector(true);
        const ScriptValue value = both->make_value();
        both->push_back(ScriptValue::from_object(of_type("barrel")[0]));
        both->push_back(ScriptValue::from_object(rock));
        data.save("both", value);
    };
    ScriptValue loaded;
    save->main_script().load = [&](KeyedScriptData& data) { loaded = data.load("both", ScriptValue()); };

    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    ASSERT_TRUE(save->write_world(archive));
    archive.set_position(0, 0);
    ASSERT_TRUE(save->read_world(archive));

    const std::vector<Unit*> barrels = of_type("barrel");
    ASSERT_EQ(barrels.size(), 1u);
    const script::ScriptVector* both = loaded.to_script_vector();
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->size(), 2);
    EXPECT_EQ(both->get(0).cast_to(Unit::class_id), barrels[0]->cast_to(Unit::class_id));
    EXPECT_EQ(both->get(1).cast_to(Unit::class_id), rock->cast_to(Unit::class_id));

    // Read alone, the data keeps the unresolved reference in the barrel's place.
    ASSERT_TRUE(save->save("\\saves\\refs.sav", ScriptValue()));
    KeyedScriptData* data = save->load_script_data("\\saves\\refs.sav");
    ASSERT_NE(data, nullptr);
    const ScriptValue value = data->make_value();
    const ScriptValue first = data->load("both", ScriptValue()).to_script_vector()->get(0);
    EXPECT_NE(first.cast_to(SaveUnitReference::class_id), nullptr);
}

// The extension "load_hook": its method answers an object whose "load"
// member runs the test's hook with the extension's unit.
std::function<void(Unit&)>& load_hook() {
    static std::function<void(Unit&)> hook;
    return hook;
}

class LoadMember final : public Class<LoadMember> {
public:
    static constexpr std::uint32_t class_id = 0x5a7e10ad;
    static constexpr std::string_view script_name = "LoadMember";
    static void register_members(script::MemberSet& set) { set.add("load", &LoadMember::load); }

    explicit LoadMember(Unit& unit) : unit_(unit) {}
    void load(const ScriptValue&) {
        if (load_hook()) load_hook()(unit_);
    }

private:
    Unit& unit_;
};

class LoadHookExtension final : public UnitExtension {
public:
    LoadHookExtension(Unit* unit, UE_Description* description)
        : UnitExtension(unit, description), member_(*unit) {}
    ScriptValue call(script::ArgumentList&) override { return member_.make_value(); }
    bool wants_update() const override { return false; }

private:
    LoadMember member_;
};

class LoadHookDescription final : public UE_Description {
public:
    LoadHookDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit* unit) override { return new LoadHookExtension(unit, this); }
    bool is_method() const override { return true; }
    idstring member_name() const override { return idstring("hook"); }
};

// A unit's "load" member may delete units of the save, its own too: the
// load goes on with the units left, and references to the deleted ones
// come back void.
TEST_F(SaveTest, LoadMembersThatDeleteUnitsLeaveTheRestToLoad) {
    database.extension_factory().register_creator(
        idstring("load_hook"), [](const XMLNode&, UED_Factory&) { return new LoadHookDescription; });
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="hooked" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="bodies"/>)"
        R"(<load_hook/></unit>)"));
    database.read_unit(document.root);
    for (const float x : {0.0f, 100.0f, 200.0f})
        ASSERT_NE(units().spawn_unit(idstring("hooked"), {x, 0, 50}, GQuat{}, {}), nullptr);
    save->main_script().save = [&](KeyedScriptData& data) {
        auto* all = new script::ScriptVector(true);
        const ScriptValue value = all->make_value();
        for (Unit* unit : of_type("hooked")) all->push_back(ScriptValue::from_object(unit));
        data.save("all", value);
    };
    ScriptValue loaded;
    save->main_script().load = [&](KeyedScriptData& data) { loaded = data.load("all", ScriptValue()); };
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    ASSERT_TRUE(save->write_world(archive));
    archive.set_position(0, 0);

    // The first unit's member deletes itself and the last unit of the load.
    int loads = 0;
    load_hook() = [&](Unit& unit) {
        if (loads++ != 0) return;
        world->delete_unit(of_type("hooked").back());
        world->delete_unit(&unit);
    };
    const bool read = save->read_world(archive);
    load_hook() = nullptr;
    ASSERT_TRUE(read);
    EXPECT_EQ(loads, 2);
    const std::vector<Unit*> left = of_type("hooked");
    ASSERT_EQ(left.size(), 1u);
    const script::ScriptVector* all = loaded.to_script_vector();
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->size(), 3);
    int found = 0;
    for (int i = 0; i < all->size(); ++i) {
        const ScriptValue element = all->get(i);
        if (element.is_void()) continue;
        ++found;
        EXPECT_EQ(element.cast_to(Unit::class_id), left[0]->cast_to(Unit::class_id));
    }
    EXPECT_EQ(found, 1);
}

TEST_F(SaveTest, BodiesSavedAsleepSleepAgainAndLoadedModelsStayUpdatedAFrame) {
    Unit* resting = units().spawn_unit(idstring("barrel"), {0, 0, 50}, GQuat{}, {});
    Unit* falling = units().spawn_unit(idstring("barrel"), {500, 0, 50}, GQuat{}, {});
    resting->set_editor_id(1);
    falling->set_editor_id(2);
    Body& asleep = *resting->scene_model()->bodies()[0];
    ASSERT_TRUE(asleep.is_dynamic() && asleep.in_world());
    asleep.deactivate();
    ASSERT_FALSE(asleep.awake());
    ASSERT_TRUE(falling->scene_model()->bodies()[0]->awake());
    ASSERT_TRUE(save->save("\\saves\\sleep.sav", ScriptValue()));

    save->load("\\saves\\sleep.sav");
    save->update();
    Unit* const resting_again = Unit::find_by_id(1);
    Unit* const falling_again = Unit::find_by_id(2);
    ASSERT_NE(resting_again, nullptr);
    ASSERT_NE(falling_again, nullptr);
    EXPECT_FALSE(resting_again->scene_model()->bodies()[0]->awake());
    EXPECT_TRUE(falling_again->scene_model()->bodies()[0]->awake());
    for (Unit* unit : {resting_again, falling_again}) {
        EXPECT_TRUE(unit->scene_model()->update_flag());
        EXPECT_GE(unit->scene_model()->pending_updates(), 1);
    }
}

TEST_F(SaveTest, AWorldTheFileCannotHoldIsRefusedAndTheLastSaveStays) {
    units().spawn_unit(idstring("barrel"), {10, 0, 50}, GQuat{}, {});
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue::from_number(1)));
    const std::string kept = files.data.read("saves/yard.sav");
    save->main_script().save = [](KeyedScriptData& data) {
        for (std::size_t n = 0; n <= KeyedScriptData::max_written; ++n)
            data.save(idstring("level key " + std::to_string(n)), ScriptValue::from_number(1));
    };
    try {
        save->save("\\saves\\yard.sav", ScriptValue::from_number(2));
        ADD_FAILURE() << "saved";
    } catch (const ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("65535"), std::string::npos) << error.what();
    }
    EXPECT_EQ(files.data.read("saves/yard.sav"), kept);
    EXPECT_EQ(save->load_info("\\saves\\yard.sav").to_number(), 1.0f);
}

TEST_F(SaveTest, ATableThatGrewPastItsCountAfterItWasSavedIsRefusedAndTheLastSaveStays) {
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue::from_number(1)));
    const std::string kept = files.data.read("saves/yard.sav");
    auto* table = new script::ScriptMap(true);
    const ScriptValue held = table->make_value();
    // Saved while small, then grown by the script before the file is written.
    save->main_script().save = [held, table](KeyedScriptData& data) {
        data.save(idstring("table"), held);
        for (int n = 0; n <= 0xffff; ++n)
            table->insert(ScriptValue::from_number(static_cast<float>(n)), ScriptValue());
    };
    try {
        save->save("\\saves\\yard.sav", ScriptValue::from_number(2));
        ADD_FAILURE() << "saved";
    } catch (const ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("\"table\""), std::string::npos) << error.what();
    }
    EXPECT_EQ(files.data.read("saves/yard.sav"), kept);
}

TEST_F(SaveTest, AnotherVersionLoadsNoUnitsAndACutFileEndsWithTheArchivesError) {
    units().spawn_unit(idstring("barrel"), {10, 0, 50}, GQuat{}, {});
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue()));
    std::string bytes = files.data.read("saves/yard.sav");

    files.data.write("saves/cut.sav", bytes.substr(0, bytes.size() / 2));
    save->load("\\saves\\cut.sav");
    try {
        save->update();
        ADD_FAILURE() << "a cut file loaded";
    } catch (const std::range_error& error) {
        EXPECT_NE(std::string(error.what()).find("cut.sav"), std::string::npos) << error.what();
    }
    EXPECT_EQ(save->pending_file(), "\\saves\\cut.sav");
    EXPECT_EQ(of_type("barrel").size(), 1u);  // nothing applied

    bytes[0] = 2;
    files.data.write("saves/v2.sav", bytes);
    save->load("\\saves\\v2.sav");
    save->update();
    EXPECT_TRUE(of_type("barrel").empty());
}

// Damage that the archive's reads do not meet: a name table that the end
// cuts, data that stops short of the table, a table past the end. The load
// is refused with the file's name and nothing of the world changes.
TEST_F(SaveTest, ADamagedFileIsRefusedAndTheWorldStaysAsItWas) {
    Unit* barrel = units().spawn_unit(idstring("barrel"), {10, 0, 50}, GQuat{}, {});
    save->main_script().save = [](KeyedScriptData& data) {
        data.save(idstring("player"), ScriptValue::from_string("a name long enough to cut"));
    };
    bool loaded = false;
    save->main_script().load = [&loaded](KeyedScriptData&) { loaded = true; };
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue()));
    const std::string bytes = files.data.read("saves/yard.sav");
    std::uint32_t table = 0;
    std::memcpy(&table, bytes.data() + 4, sizeof table);
    ASSERT_LT(table + 8, bytes.size());

    const auto with_table_at = [&](std::uint32_t offset, const std::string& data) {
        std::string patched = data;
        std::memcpy(patched.data() + 4, &offset, sizeof offset);
        return patched;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string how;
    };
    const Case cases[] = {
        {"cut in its last name", bytes.substr(0, bytes.size() - 3), "it ends inside its name table"},
        {"a gap before its table",
         with_table_at(table + 4, bytes.substr(0, table) + "gap!" + bytes.substr(table)),
         "its data ends at byte " + std::to_string(table) + ", not at its name table"},
        {"a table past its end", with_table_at(static_cast<std::uint32_t>(bytes.size()), bytes),
         "its name table would lie at byte " + std::to_string(bytes.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.data.write("saves/damaged.sav", c.bytes);
        save->load("\\saves\\damaged.sav");
        try {
            save->update();
            ADD_FAILURE() << "a damaged file loaded";
        } catch (const std::range_error& error) {
            EXPECT_NE(std::string(error.what()).find("[Save] The saved game "), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("damaged.sav is damaged: " + c.how), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(of_type("barrel"), std::vector<Unit*>{barrel});
        EXPECT_FALSE(loaded);
    }
    // The file itself loads.
    save->load("\\saves\\yard.sav");
    save->update();
    EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace kvr::test
