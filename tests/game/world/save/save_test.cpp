#include "game/world/save/save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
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
#include "script/script_error.h"
#include "support/failing_file_layer.h"
#include "support/scoped_layer.h"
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

// A save whose unit type is no longer declared (renamed since) names the
// save and the type, once, and loads the rest.
TEST_F(SaveTest, UnitsOfATypeThatIsGoneAreSaidOnceWithTheSave) {
    units().spawn_unit(idstring("barrel"), {100, 0, 50}, GQuat{}, {});
    units().spawn_unit(idstring("barrel"), {-100, 0, 50}, GQuat{}, {});
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue::from_number(7)));
    save.reset();
    world.reset();

    std::string renamed_text = save_units_text;
    renamed_text.replace(renamed_text.find("\"barrel\""), 8, "\"barrels\"");
    files.data.write("units/u_save.xml", renamed_text);
    UnitDatabase renamed;
    renamed.load("\\units");
    world = std::make_unique<World>("\\data\\textures\\world\\");
    world->make_unit_manager(renamed, {});
    world->create_physics_world();
    save = std::make_unique<Save>();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(save->load("\\saves\\yard.sav"));
    save->update();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "[Save] The saved game \"\\saves\\yard.sav\" holds 2 units of the unit type \"barrel\", which "
              "no unit "
              "file declares; left out (did you mean barrels?)\n");
    EXPECT_TRUE(units().units().empty());
    save.reset();
    world.reset();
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

// A save that cannot be written answers false, and says why.
TEST_F(SaveTest, AFileThatCannotBeMadeIsSaid) {
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue()));
    struct Case {
        const char* file;
        std::string said;
    };
    const Case cases[] = {
        {"\\savez\\yard.sav",
         "[Save] The game is not saved to \"\\savez\\yard.sav\": its folder \\savez\\ does not "
         "exist (did you mean \\saves?)\n"},
        {"..\\yard.sav",
         "[Save] The game is not saved to \"..\\yard.sav\": Cannot open ..\\yard.sav: the path "
         "leaves the root\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(save->save(c.file, ScriptValue())) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

// A save that fails (a full disk, a read-only folder) answers false and
// says the file and the system's reason; one killed in the middle of its
// write leaves no mark. Either way the last save loads as it was.
TEST_F(SaveTest, AFailedOrKilledSaveLeavesTheLastSaveToLoad) {
    units().spawn_unit(idstring("barrel"), {10, 0, 50}, GQuat{}, {});
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue::from_number(1)));
    const std::string kept = files.data.read("saves/yard.sav");
    units().spawn_unit(idstring("barrel"), {20, 0, 50}, GQuat{}, {});
    struct Case {
        int error;
        std::int64_t room;
        const char* reason;
    };
    for (const Case& c : {Case{ENOSPC, 100, "No space left on device"}, Case{EROFS, -1, "Read-only file system"}}) {
        FailingFileLayer failing(c.error, c.room);
        ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &failing);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(save->save("\\saves\\yard.sav", ScriptValue::from_number(2)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Save] The game is not saved to \"\\saves\\yard.sav\": " +
                                                              files.data.path("saves/yard.sav") + ": " + c.reason +
                                                              "\n");
        EXPECT_EQ(files.data.read("saves/yard.sav"), kept);
    }
    // Past the process's file-size limit (ulimit -f): said with the
    // system's reason, and the process lives on.
    for (int i = 0; i < 20; ++i) units().spawn_unit(idstring("barrel"), {30.0f + i, 0, 50}, GQuat{}, {});
    ASSERT_TRUE(save->save("\\saves\\measure.sav", ScriptValue::from_number(2)));
    const std::size_t size = files.data.read("saves/measure.sav").size();
    // Room for what the test captures of standard error.
    ASSERT_GT(size, 1000u);
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit limited = unlimited;
    limited.rlim_cur = size - 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStderr();
    const bool saved = save->save("\\saves\\yard.sav", ScriptValue::from_number(2));
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(said, "[Save] The game is not saved to \"\\saves\\yard.sav\": " +
                        files.data.path("saves/yard.sav") + ": File too large\n");
    EXPECT_EQ(files.data.read("saves/yard.sav"), kept);

    ASSERT_TRUE(test::kill_in_first_write([&] { save->save("\\saves\\yard.sav", ScriptValue::from_number(3)); }))
        << "the save never wrote";
    EXPECT_EQ(files.data.read("saves/yard.sav"), kept);

    ASSERT_TRUE(save->load("\\saves\\yard.sav"));
    save->update();
    EXPECT_EQ(of_type("barrel").size(), 1u);
    EXPECT_EQ(save->load_info("\\saves\\yard.sav").to_number(), 1.0f);
}

// A folder named as a save answers as no save, and says so; a save that is
// not there answers the same in silence (a script may ask whether there is
// one).
TEST_F(SaveTest, LoadingAFolderIsSaidAndAMissingSaveIsNot) {
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save->load("\\saves"));
    EXPECT_TRUE(save->load_info("\\saves").is_void());
    EXPECT_EQ(save->load_script_data("\\saves"), nullptr);
    EXPECT_FALSE(save->load("\\saves\\gone.sav"));
    const std::string said = "[Save] \"\\saves\" is a folder, not a saved game\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said + said + said);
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

// What a load leaves: every unit of a saved type with its place, turn,
// ids, switch and bodies, in a fixed order.
std::string saved_world(UnitManager& manager) {
    std::vector<std::string> lines;
    for (Unit* unit : manager.units()) {
        if (unit->name() != idstring("barrel")) continue;
        std::ostringstream line;
        line << std::setprecision(9);
        const Matrix4& m = unit->world_matrix();
        const GQuat q = unit->rotation();
        line << unit->editor_id() << " at " << m.m[3][0] << ' ' << m.m[3][1] << ' ' << m.m[3][2] << " turned "
             << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w << (unit->enabled() ? " on" : " off");
        for (const auto& body : unit->scene_model()->bodies())
            line << " | " << body->in_world() << body->motion_type() << ' ' << body->position().x << ' '
                 << body->position().y << ' ' << body->position().z;
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The loaded world script data as text, by key: units by their editor ids.
std::string data_text(const KeyedScriptData& data) {
    const auto value_text = [](const ScriptValue& value) -> std::string {
        if (const auto* unit = static_cast<const Unit*>(
                static_cast<const script::ScriptInterface*>(value.cast_to(Unit::class_id))))
            return "unit " + std::to_string(unit->editor_id()) + " ";
        return value.to_string() + " ";
    };
    std::vector<std::string> entries;
    for (const auto& [key, value] : data.entries()) {
        std::string entry = key.text() + "=";
        if (const auto* vector = script::native_or_null<script::ScriptVector>(value)) {
            for (int i = 0; i < vector->size(); ++i) entry += value_text(vector->get(i));
        } else {
            entry += value_text(value);
        }
        entries.push_back(entry + ";");
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += entry;
    return text;
}

class SavedYardTest : public SaveTest {
protected:
    // The level's rock, found again by its editor id; a barrel turned,
    // with an editor id; a barrel switched off.
    SavedYardTest() {
        rock = units().spawn_unit(idstring("rock"), {0, 300, 0}, GQuat{}, {});
        rock->set_editor_id(40);
        save->main_script().load = [this](KeyedScriptData& data) { loaded = data_text(data); };
    }
    void make_yard() {
        Unit* first = units().spawn_unit(idstring("barrel"), {100, 0, 50}, GQuat{0, 0, 0.6f, 0.8f}, {});
        first->set_editor_id(12);
        Unit* second = units().spawn_unit(idstring("barrel"), {-100, 20, 50}, GQuat{}, {});
        unit_update::set_enabled(*second, false);
        save->main_script().save = [this, first](KeyedScriptData& data) {
            auto* both = new script::ScriptVector(true);
            const ScriptValue value = both->make_value();
            both->push_back(ScriptValue::from_object(first));
            both->push_back(ScriptValue::from_object(rock));
            data.save("player", ScriptValue::from_string("Ada"));
            data.save("score", ScriptValue::from_number(42));
            data.save("where", ScriptValue::from_vector3({1, 2, 3}));
            data.save("both", value);
        };
    }
    // The file loaded as a script asks for it, at the next frame; what was
    // said on standard error meanwhile.
    std::string load(const char* file) {
        loaded.clear();
        testing::internal::CaptureStderr();
        save->load(file);
        try {
            save->update();
        } catch (const std::exception& error) {
            std::cerr << error.what();
        }
        return testing::internal::GetCapturedStderr();
    }

    Unit* rock = nullptr;
    std::string loaded;
};

// Any file that is not a save as "save" writes it is refused, before
// anything applies, with the file's name and what is damaged: the script
// that asked goes on with the world as it was. The saved file loads.
TEST_F(SavedYardTest, ADamagedFileIsRefusedAndTheWorldStaysAsItWas) {
    make_yard();
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue()));
    const std::string bytes = files.data.read("saves/yard.sav");
    const std::string before = saved_world(units());
    std::uint32_t table = 0;
    std::memcpy(&table, bytes.data() + 4, sizeof table);
    ASSERT_LT(table + 8, bytes.size());
    std::string random(200, '\0');
    std::uint32_t seed = 7;
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);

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
        {"random bytes", random, "is damaged: "},
        {"another version", "\x02" + bytes.substr(1),
         "is damaged: it is no saved game of this engine (version 2"},
        {"cut in half", bytes.substr(0, bytes.size() / 2), "is damaged: "},
        {"cut in its seal", bytes.substr(0, bytes.size() - 3), "is damaged: "},
        {"a gap before its table",
         with_table_at(table + 4, bytes.substr(0, table) + "gap!" + bytes.substr(table)), "is damaged: "},
        {"a table past its end", with_table_at(static_cast<std::uint32_t>(bytes.size()), bytes),
         "is damaged: its name table would lie at byte " + std::to_string(bytes.size())},
        {"bytes after its end", bytes + "more", "is damaged: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.data.write("saves/damaged.sav", c.bytes);
        const std::string said = load("\\saves\\damaged.sav");
        EXPECT_NE(said.find("[Save] "), std::string::npos) << said;
        EXPECT_NE(said.find("damaged.sav " + c.how), std::string::npos) << said;
        EXPECT_EQ(saved_world(units()), before);
        EXPECT_TRUE(loaded.empty());
        EXPECT_TRUE(save->pending_file().empty());
    }
    EXPECT_TRUE(load("\\saves\\yard.sav").empty());
    EXPECT_FALSE(loaded.empty());
    EXPECT_EQ(of_type("barrel").size(), 2u);
}

// Every byte of a saved file flipped in turn: the file loads with every
// value as saved, or it is refused with a message and nothing changes.
// The same holds for its info value and its script data read alone.
TEST_F(SavedYardTest, EveryByteOfASaveFlippedLoadsAlikeOrIsRefused) {
    make_yard();
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue::from_string("Chapter 2, the yard")));
    const std::string bytes = files.data.read("saves/yard.sav");
    ASSERT_TRUE(load("\\saves\\yard.sav").empty());
    const std::string yard = saved_world(units());
    const std::string data = loaded;
    ASSERT_NE(data.find("player=Ada"), std::string::npos) << data;

    std::size_t refused = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i));
        std::string flipped = bytes;
        flipped[i] = static_cast<char>(flipped[i] ^ 0xff);
        files.data.write("saves/flipped.sav", flipped);
        const std::string said = load("\\saves\\flipped.sav");
        if (said.empty()) {
            EXPECT_EQ(saved_world(units()), yard);
            EXPECT_EQ(loaded, data);
        } else {
            ++refused;
            EXPECT_NE(said.find("flipped.sav is damaged: "), std::string::npos) << said;
            EXPECT_EQ(saved_world(units()), yard);
            EXPECT_TRUE(loaded.empty());
        }
        testing::internal::CaptureStderr();
        const ScriptValue info = save->load_info("\\saves\\flipped.sav");
        KeyedScriptData* const alone = save->load_script_data("\\saves\\flipped.sav");
        const std::string said_alone = testing::internal::GetCapturedStderr();
        if (!info.is_void()) {
            EXPECT_EQ(info.to_string(), "Chapter 2, the yard");
        }
        if (alone != nullptr) {
            const ScriptValue held = alone->make_value();
            EXPECT_EQ(alone->load("player", ScriptValue()).to_string(), "Ada");
        }
        if (info.is_void() || alone == nullptr) {
            EXPECT_NE(said_alone.find("flipped.sav is damaged: "), std::string::npos) << said_alone;
        }
    }
    EXPECT_GT(refused, 0u);
}

// A file written before saves carried their seal: it loads as written.
TEST_F(SavedYardTest, ASaveOfAnEarlierBuildLoads) {
    std::ifstream file(TORVAN_TEST_DATA "/game/world/saved_game.sav", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(bytes.empty());
    files.data.write("saves/earlier.sav", bytes);
    ASSERT_TRUE(load("\\saves\\earlier.sav").empty());
    const std::vector<Unit*> barrels = of_type("barrel");
    ASSERT_EQ(barrels.size(), 2u);
    Unit* const turned = Unit::find_by_id(12);
    ASSERT_NE(turned, nullptr);
    Unit* const parked = barrels[0] == turned ? barrels[1] : barrels[0];
    EXPECT_NEAR(turned->world_matrix().m[3][0], 100.0f, 0.01f);
    EXPECT_NEAR(std::fabs(turned->rotation().z), 0.6f, 0.0001f);
    EXPECT_TRUE(turned->enabled());
    EXPECT_NEAR(parked->world_matrix().m[3][1], 20.0f, 0.01f);
    EXPECT_FALSE(parked->enabled());
    EXPECT_EQ(loaded, "both=unit 12 unit 40 ;player=Ada ;score=42 ;where=[x:1.0000 y:2.0000 z:3.0000] ;");
    EXPECT_EQ(save->load_info("\\saves\\earlier.sav").to_string(), "Chapter 2, the yard");
    KeyedScriptData* const alone = save->load_script_data("\\saves\\earlier.sav");
    ASSERT_NE(alone, nullptr);
    const ScriptValue held = alone->make_value();
    EXPECT_EQ(alone->load("player", ScriptValue()).to_string(), "Ada");
}

// A record that no unit can be spawned with (a turn that is not a unit
// quaternion, a place not finite or far past any level) is refused by the
// file's name and the record before any unit goes.
TEST_F(SavedYardTest, ARecordNoUnitCanBeSpawnedWithIsRefusedBeforeAnyUnitGoes) {
    make_yard();
    ASSERT_TRUE(save->save("\\saves\\yard.sav", ScriptValue()));
    std::string bytes = files.data.read("saves/yard.sav");
    // Without its seal, as an earlier build wrote it: the records' own
    // checks are what refuse.
    std::uint32_t tail = 0;
    std::memcpy(&tail, bytes.data() + bytes.size() - 4, sizeof tail);
    if (tail == 0x1ae35c0d) bytes.resize(bytes.size() - 8);
    const std::string before = saved_world(units());
    // The second record's place and turn (12 bytes of floats, then 16), as
    // they were saved: a load meets it once the first unit is spawned.
    std::size_t second = 0;
    for (const Vector3 place : {Vector3{100, 0, 50}, Vector3{-100, 20, 50}}) {
        const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&place), sizeof place));
        ASSERT_NE(at, std::string::npos);
        second = std::max(second, at);
    }
    struct Case {
        const char* what;
        Vector3 position;
        GQuat rotation;
        const char* said;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"a degenerate turn", {1, 2, 3}, {0, 0, 0, 5.4e-20f}, "a rotation of squared length"},
        {"a turn twice too long", {1, 2, 3}, {0, 0, 0, 1.42f}, "a rotation of squared length"},
        {"a place not finite", {nan, 0, 0}, {0, 0, 0, 1}, "position or rotation that is not finite"},
        {"a place far out", {0, 3e30f, 0}, {0, 0, 0, 1}, "a position beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string patched = bytes;
        std::memcpy(patched.data() + second, &c.position, sizeof c.position);
        std::memcpy(patched.data() + second + 12, &c.rotation, sizeof c.rotation);
        files.data.write("saves/damaged.sav", patched);
        const std::string said = load("\\saves\\damaged.sav");
        EXPECT_NE(said.find("damaged.sav is damaged: the record of a barrel (unit 2 of 2) holds "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(saved_world(units()), before);
    }
}

// A save or load run by the scripts of another would share its unit map:
// it is refused with a script error, and the outer one keeps its units.
TEST_F(SaveTest, ASaveOrLoadInsideAnotherIsRefusedAndTheOuterKeepsItsUnits) {
    units().spawn_unit(idstring("barrel"), {10, 0, 50}, GQuat{}, {});
    ASSERT_TRUE(save->save("\\saves\\other.sav", ScriptValue()));
    std::vector<std::string> refused;
    const auto inside = [&refused](const char* what, const std::function<void()>& call) {
        try {
            call();
        } catch (const script::TSError&) {
            refused.emplace_back(what);
        }
    };
    save->main_script().save = [&](KeyedScriptData& data) {
        inside("load_script_data", [&] { save->load_script_data("\\saves\\other.sav"); });
        data.save("barrel", ScriptValue::from_object(of_type("barrel")[0]));
    };
    ScriptValue loaded;
    save->main_script().load = [&](KeyedScriptData& data) {
        loaded = data.load("barrel", ScriptValue());
        inside("save", [&] { save->save("\\saves\\inner.sav", ScriptValue()); });
        auto* store = new MemoryDataStore();
        Archive archive("memory", store, 0, 0, true);
        inside("write_world", [&] { save->write_world(archive); });
    };
    ASSERT_TRUE(save->save("\\saves\\outer.sav", ScriptValue()));
    save->load("\\saves\\outer.sav");
    save->update();
    EXPECT_EQ(refused, (std::vector<std::string>{"load_script_data", "save", "write_world"}));
    const std::vector<Unit*> barrels = of_type("barrel");
    ASSERT_EQ(barrels.size(), 1u);
    EXPECT_EQ(loaded.cast_to(Unit::class_id), barrels[0]->cast_to(Unit::class_id))
        << "the outer save's reference";
}

}  // namespace
}  // namespace kvr::test
