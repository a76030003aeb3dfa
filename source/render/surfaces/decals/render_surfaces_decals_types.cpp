#include "render/surfaces/decals/render_surfaces_decals_types.h"

#include "application/context/context_settings.h"
#include "game/world/world.h"
#include "game/world/world_script.h"
#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/decals/decals_subsystem.h"
#include "script/registry.h"

namespace kvr {

namespace {

std::uint64_t slot_bits(const SlotMask& slots) {
    return static_cast<std::uint64_t>(slots.word1) << 32 | slots.word0;
}

}  // namespace

void DecalsSubsystem::start(Stage stage) {
    if (stage != Stage::decals) return;
    DecalManager& manager = DecalManager::instance();
    const std::string& file = ContextSettings::instance().decals();
    if (!file.empty()) manager.load_file(file);
    if (World* world = World::instance()) world->hooks().decals = [] { DecalManager::instance().update(); };
}

void DecalsSubsystem::stop(Stage stage) {
    if (stage != Stage::decals) return;
    if (World* world = World::instance()) world->hooks().decals = nullptr;
    DecalManager& manager = DecalManager::instance();
    manager.unload();
    manager.clear_definitions();
}

void register_render_surfaces_decals_types(Registry& registry) {
    registry.add_subsystem<DecalsSubsystem>({Stage::decals});
    WorldScriptHooks& hooks = world_script_hooks();
    hooks.project_decal = [](const DecalRequest& request) {
        return DecalManager::instance().project_decal(request.name, request.position, request.direction,
                                                      request.tangent, request.extra, slot_bits(request.slots));
    };
    hooks.pick_decal_effect = [](script::idstring effect, const script::ScriptValue& unit, const Vector3& from,
                                 const Vector3& to, SlotMask slots) {
        // A unit's own decal surfaces come with the units' scene models;
        // until then a named unit offers none.
        const std::vector<DecalSurfaceBase*> none;
        return DecalManager::instance().pick_decal_effect(effect, unit.is_void() ? nullptr : &none, from, to,
                                                          slot_bits(slots));
    };
}

}  // namespace kvr
