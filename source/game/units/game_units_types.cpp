#include "game/units/game_units_types.h"

#include "game/navigation/search_handlers.h"
#include "game/units/controller_extension.h"
#include "game/units/script_extension.h"
#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_subsystem.h"
#include "physics/physics_handlers.h"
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

    // The search library finds units given as script values.
    registry.handlers<SearchHandlers>().unit_position = [](const script::ScriptValue& value, Vector3& position) {
        void* const part = value.cast_to(Unit::class_id);
        if (part == nullptr) return false;
        position = static_cast<Unit*>(static_cast<script::ScriptInterface*>(part))->position();
        return true;
    };

    registry.add_subsystem<UnitSubsystem>({Stage::unit_database, Stage::unit_definitions});
}

}  // namespace kvr
