#include "game/units/game_units_types.h"

#include "game/units/controller_extension.h"
#include "game/units/script_extension.h"
#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_subsystem.h"
#include "physics/physics_handlers.h"
#include "scene/model/scene_model.h"
#include "script/member_conversion.h"
#include "script/registry.h"

namespace kvr {

void register_game_units_types(Registry& registry) {
    registry.add_class<unit_database::UnitData>();
    registry.add_class<UnitDatabase>();
    registry.add_class<Unit>();
    registry.add_class<UnitManager>();
    registry.add_class<UE_UnitController>();
    registry.add_class<UED_ScriptExtension>();
    registry.add_class<UE_ScriptExtension>();

    // Physics reports and takes units as script values.
    PhysicsHandlers& physics = registry.handlers<PhysicsHandlers>();
    physics.unit_value = [](const Unit* unit) {
        return script::ScriptValue::from_object(const_cast<Unit*>(unit));
    };
    physics.to_unit = [](const script::ScriptValue& value) -> const Unit* {
        return script::to_native<Unit>(value);
    };
    // A body that wakes marks its model active; one that falls asleep lets
    // the model recompute, so units at rest leave the update list.
    physics.scene_model_activity = [](const Unit* unit, bool activated) {
        SceneModel* model = unit->scene_model();
        if (model == nullptr) return;
        if (activated)
            model->request_update(1);
        else
            model->refresh_active();
    };

    registry.add_subsystem<UnitSubsystem>({Stage::unit_database, Stage::unit_definitions});
}

}  // namespace kvr
