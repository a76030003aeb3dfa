#include "game/world/game_world_types.h"

#include "game/world/keyed_script_data.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "game/world/mass_units/mass_unit_subsystem.h"
#include "game/world/network_unit_registry.h"
#include "game/world/save/save.h"
#include "game/world/save/save_subsystem.h"
#include "game/world/world.h"
#include "game/world/world_effects.h"
#include "game/world/world_gui_units.h"
#include "game/world/world_query.h"
#include "game/world/world_script.h"
#include "game/world/world_subsystem.h"
#include "network/network_handlers.h"
#include "render/lighting/lighting_handlers.h"
#include "render/surfaces/landscape_scatter.h"
#include "utility/system/error.h"
#include "script/registry.h"

namespace kvr {

void register_game_world_types(Registry& registry) {
    registry.add_class<World>();
    register_world_query_handlers(registry);
    add_unit_query_members();
    register_world_effects(registry);
    register_world_gui_units(registry);
    registry.handlers<tg::LightingHandlers>().world_scene = [] { return static_cast<SceneManager*>(World::instance()); };
    registry.add_subsystem<WorldSubsystem>({Stage::world, Stage::scene_models, Stage::unit_definitions},
                                           {Phase::occlusion, Phase::world, Phase::present, Phase::unload_units,
                                            Phase::loaded_units});
    registry.add_class<Save>();
    registry.add_class<KeyedScriptData>();
    registry.add_class<SaveUnitReference>();
    registry.add_subsystem<SaveSubsystem>({Stage::saved_games}, {Phase::saved_game});
    // Every spawn and deletion of the World passes the network's unit layer.
    registry.handlers<NetworkHandlers>().units = NetworkUnitRegistry::shared();
    registry.add_class<MassUnitManagerInterface>();
    registry.add_subsystem<MassUnitSubsystem>({Stage::mass_units, Stage::world});
    // Landscapes place their scatter maps' units as mass units.
    registry.handlers<ScatterHandlers>().spawn_mass_unit = [](script::idstring type, const Vector3& position,
                                                              const GQuat& rotation) {
        MassUnitManagerInterface* const manager = MassUnitManagerInterface::instance();
        if (manager == nullptr) throw ErrorWithCStack("[Landscape] No mass-unit manager to place " + type.text());
        manager->spawn_unit(type, position, rotation, {});
    };
}

}  // namespace kvr
