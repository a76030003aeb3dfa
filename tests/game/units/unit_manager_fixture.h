// A unit manager over the unit types of tests/data/game/units/manager
// (every type has the box model with one body), with a world side that
// records deletions, an extension that logs its unit's updates, and one
// that cannot be made ("fragile").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/slot_properties.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "physics/havok_base_system.h"
#include "physics/physics_world.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/model/scene_model_test_support.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer_manager.h"
#include "script/object_handle_table.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr::test {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

inline std::string box_model_file() {
    test::ModelFile file;
    file.node("root");
    file.model("box", {-20, -20, -20}, {20, 20, 20});
    return file.bytes();
}

// The world's side of deletion: records what it was asked, and deletes
// unless told to refuse. Spawns are local, without a network id.
struct RecordingOwner final : UnitManagerOwner {
    Unit* spawn_unit(kvr::script::idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                     const kvr::script::ScriptValue& spawn_value) override {
        return manager->spawn(type, position, rotation, spawn_value, -1);
    }
    void delete_unit(Unit* unit) override {
        asked.push_back(unit);
        if (!refuse) manager->delete_unit(unit);
    }
    UnitManager* manager = nullptr;
    bool refuse = false;
    std::vector<Unit*> asked;
};

// Records each update of its unit into a shared log.
class LogExtension final : public UnitExtension {
public:
    LogExtension(Unit* unit, std::vector<std::string>& log, std::string name)
        : UnitExtension(unit, nullptr), log_(log), name_(std::move(name)) {}
    void update() override { log_.push_back(name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The "fragile" extension element: its description fails to make the
// extension, as a script whose "create_extension" raises an error does.
class FragileDescription final : public UE_Description {
public:
    FragileDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit*) override { throw std::runtime_error("[Test] no extension"); }
};

// A test extension element that other tests' unit types hold ("probe"):
// taken as read, it makes no extension.
class InertDescription final : public UE_Description {
public:
    InertDescription() { set_valid(false); }
    UnitExtension* create_extension(Unit*) override { return nullptr; }
};

// The tests' own extension elements, for every test that loads these unit
// types: "fragile" as above, "probe" inert.
inline void register_test_extensions(UnitDatabase& database) {
    database.extension_factory().register_creator(
        idstring("fragile"), [](const XMLNode&, UED_Factory&) -> UE_Description* { return new FragileDescription; });
    database.extension_factory().register_creator(idstring("probe"),
                                                  [](const XMLNode& element, UED_Factory&) -> UE_Description* {
                                                      element.mark_tree_read();
                                                      return new InertDescription;
                                                  });
}

class UnitManagerFixture : public ::testing::Test, private test::StartedUp<StartUpLibrary::game_units> {
protected:
    // data: the tests' data folder.
    explicit UnitManagerFixture(const std::string& data, const PhysicsWorldSettings& settings = {})
        : world(settings) {
        files.files.mount_disk("/", data + "/game/units/manager/");
        files.files.mount_disk("/", files.data.root());
        files.data.write("units/box/box.mdl", box_model_file());
        system.set_device(&device);
        init_havok_base_system();
        register_test_extensions(database);
        database.load("\\units");
        manager = std::make_unique<UnitManager>(&owner, database);
        owner.manager = manager.get();
        set_game_time(0.0f);
    }
    ~UnitManagerFixture() override {
        manager->reset();
        manager.reset();
        set_game_time(0.0f);
        shutdown_havok_base_system();
    }

    static void set_game_time(float t) { TimerManager::instance().game.set_time(t); }

    Unit* spawn(const char* type, Vector3 position = {}) {
        return manager->spawn_unit(idstring(type), position, GQuat{}, ScriptValue());
    }
    std::vector<Unit*> spawn_many(const char* type, int count) {
        std::vector<Unit*> made;
        for (int i = 0; i < count; ++i) made.push_back(spawn(type));
        return made;
    }
    // The units of a slot, head first.
    std::vector<Unit*> slot_units(std::int32_t n) const {
        std::vector<Unit*> found;
        for (Unit* u = manager->slot(n).head(); u != nullptr; u = UnitSlot::next(u)) found.push_back(u);
        return found;
    }
    static std::vector<Unit*> units_of(script::ScriptVector* vector) {
        std::vector<Unit*> found;
        for (const ScriptValue& value : vector->elements()) {
            auto* object =
                script::ObjectHandleTable::instance().object(static_cast<std::int32_t>(value.payload()));
            found.push_back(dynamic_cast<Unit*>(object));
        }
        delete vector;
        return found;
    }
    bool alive(Unit* unit) const {
        return std::find(manager->units().begin(), manager->units().end(), unit) != manager->units().end();
    }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase body_templates;
    PhysicsWorld world;
    UnitDatabase database;
    RecordingOwner owner;
    std::unique_ptr<UnitManager> manager;
};

}  // namespace kvr::test
