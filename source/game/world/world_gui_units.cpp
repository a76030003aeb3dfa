#include "game/world/world_gui_units.h"

#include <memory>

#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "game/world/world.h"
#include "gui/framework/gui_root.h"
#include "script/registry.h"

namespace kvr {

namespace {

using script::ScriptValue;

Unit* gui_unit_of(const ScriptValue& value) {
    void* const part = value.cast_to(Unit::class_id);
    return part == nullptr ? nullptr : static_cast<Unit*>(static_cast<script::ScriptInterface*>(part));
}

class WorldGuiUnits final : public gui::UnitHost {
public:
    ScriptValue spawn(script::idstring type) override {
        World* const world = World::instance();
        UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
        Unit* const unit = units != nullptr ? units->spawn_unit(type, {}, GQuat(), ScriptValue()) : nullptr;
        return unit != nullptr ? ScriptValue::from_object(unit) : ScriptValue();
    }
    bool alive(const ScriptValue& unit) override { return gui_unit_of(unit) != nullptr; }
    SceneModel* scene_model(const ScriptValue& value) override {
        Unit* const unit = gui_unit_of(value);
        return unit != nullptr ? unit->scene_model() : nullptr;
    }
    void detach(const ScriptValue& value) override {
        World* const world = World::instance();
        UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
        if (Unit* const unit = gui_unit_of(value); unit != nullptr && units != nullptr) units->detach_unit(unit);
    }
    bool enabled(const ScriptValue& value) override {
        const Unit* const unit = gui_unit_of(value);
        return unit != nullptr && unit->enabled();
    }
    void set_enabled(const ScriptValue& value, bool enabled) override {
        if (Unit* const unit = gui_unit_of(value)) unit->set_enabled(enabled);
    }
    void set_drawn(const ScriptValue& value, bool drawn) override {
        if (Unit* const unit = gui_unit_of(value)) unit->set_visible(drawn);
    }
    void step(const ScriptValue& value) override {
        Unit* const unit = gui_unit_of(value);
        // An extension may delete the unit during its frame update.
        if (unit == nullptr || !unit_update::frame_update(*unit)) return;
        static_cast<void>(unit_update::post_physics_update(*unit));
    }
    void remove(const ScriptValue& value) override {
        if (World* const world = World::instance()) world->delete_unit(gui_unit_of(value));
    }
    void draw_extras(const ScriptValue& value, RenderDevice& device) override {
        if (Unit* const unit = gui_unit_of(value)) unit->render_extensions(device);
    }
};

}  // namespace

void register_world_gui_units(Registry& registry) {
    registry.handlers<gui::GuiHandlers>().units = std::make_shared<WorldGuiUnits>();
}

}  // namespace kvr
