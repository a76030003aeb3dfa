#include "effects/level/effects_level_types.h"

#include <string_view>
#include <vector>

#include "effects/level/level_effects.h"
#include "effects/surfaces/effect_surface.h"
#include "game/world/world.h"
#include "game/world/world_script.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

namespace kvr {

void register_effects_level_types(Registry& registry) {
    registry.add_subsystem<LevelEffectsSubsystem>({Stage::effects});
    registry.handlers<SceneHandlers>().add_element(
        script::interned<"effect_surface">(), [](SceneManager& owner, const XMLNode& element) {
            const World* world = kind_cast<World>(&owner);
            LevelEffectSurfaces* surfaces = world != nullptr ? LevelEffectSurfaces::of(*world) : nullptr;
            if (surfaces != nullptr) {
                surfaces->load_effect_surface(element);
            } else if (world != nullptr) {
                element.mark_tree_read();  // the World without its effects
            }
        });
    world_script_hooks().effect_surface = [](World& world, script::idstring name) {
        const LevelEffectSurfaces* surfaces = LevelEffectSurfaces::of(world);
        if (surfaces == nullptr) return script::ScriptValue();
        if (EffectSurface* const surface = surfaces->surface(name))
            return script::ScriptValue::from_object(surface);
        std::vector<std::string_view> known;
        for (const auto& surface : surfaces->surfaces()) known.push_back(surface->name().text());
        script::say_not_found("World", "effect_surface", "effect surface", name.text(), "the level", known);
        return script::ScriptValue();
    };
}

}  // namespace kvr
