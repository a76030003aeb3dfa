#include "game/world/surfaces/game_world_surfaces_types.h"

#include "game/world/surfaces/level_surfaces.h"
#include "game/world/world.h"
#include "game/world/world_script.h"
#include "render/surfaces/water_surface.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

// The World's surfaces: other scenes have none. A surface without a name
// is left out.
LevelSurfaces* named_surfaces_of(SceneManager& scene, const XMLNode& element) {
    const World* world = kind_cast<World>(&scene);
    if (world == nullptr) return nullptr;
    if (!element.has_parameter_id(script::interned<"name">())) {
        element.mark_tree_read();
        script::warn("World", "a <" + element.name() + "> without a name is not read", element.location_text());
        return nullptr;
    }
    return LevelSurfaces::of(*world);
}

}  // namespace

void register_game_world_surfaces_types(Registry& registry) {
    registry.add_subsystem<LevelSurfacesSubsystem>({Stage::world});
    SceneHandlers& scene = registry.handlers<SceneHandlers>();
    scene.add_element(script::interned<"landscape">(), [](SceneManager& owner, const XMLNode& element) {
        if (LevelSurfaces* surfaces = named_surfaces_of(owner, element)) surfaces->load_landscape(element);
    });
    scene.add_element(script::interned<"water_surface">(), [](SceneManager& owner, const XMLNode& element) {
        if (LevelSurfaces* surfaces = named_surfaces_of(owner, element))
            surfaces->load_water_surface(element);
    });
    world_script_hooks().water_surface = [](World& world, script::idstring name) {
        const LevelSurfaces* surfaces = LevelSurfaces::of(world);
        if (surfaces == nullptr) return script::ScriptValue();
        if (WaterSurface* const surface = surfaces->water_surface(name))
            return script::ScriptValue::from_object(surface);
        script::say_not_found("World", "water_surface", "water surface", name.text(), "the level",
                              surfaces->water_surface_names());
        return script::ScriptValue();
    };
}

}  // namespace kvr
