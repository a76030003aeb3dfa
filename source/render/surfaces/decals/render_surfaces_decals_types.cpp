#include "render/surfaces/decals/render_surfaces_decals_types.h"

#include "application/context/context_settings.h"
#include "game/world/world.h"
#include "game/world/world_script.h"
#include "render/surfaces/decals/decal_effects.h"
#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/decals/decal_surface.h"
#include "render/surfaces/decals/decals_subsystem.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

std::uint64_t slot_bits(const SlotMask& slots) {
    return static_cast<std::uint64_t>(slots.word1) << 32 | slots.word0;
}

// The level's surface keeps the meshes it reads: they go with the level.
class LevelDecalSurface final : public DecalSurfaceBase {
public:
    LevelDecalSurface(std::unique_ptr<DecalMeshSet> meshes, DecalSurface::ObjectLookup lookup)
        : meshes_(std::move(meshes)), surface_(*meshes_, std::move(lookup)) {}

    void project(script::idstring type, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                 const Vector3& normal, DecalSurfaceHit& hit) override {
        surface_.project(type, position, direction, tangent, normal, hit);
    }
    void pick(script::idstring effect, const Vector3& from, const Vector3& to, DecalSurfaceHit& hit) override {
        surface_.pick(effect, from, to, hit);
    }

private:
    std::unique_ptr<DecalMeshSet> meshes_;
    DecalSurface surface_;
};

// A "decal_surfaces" element of the level: its meshes become the level's
// surface. Other scenes' elements have no decal service.
void load_level_decal_surfaces(SceneManager& scene, const XMLNode& element) {
    World* world = World::instance();
    if (world != &scene) return;
    auto meshes = std::make_unique<DecalMeshSet>(world->scene_file());
    meshes->load(element, scene.objects_by_name(), scene.piece_decal_materials());
    DecalManager::instance().set_world_surface(std::make_unique<LevelDecalSurface>(
        std::move(meshes), [world](script::idstring name) { return world->get_object(name); }));
}

}  // namespace

void DecalsSubsystem::start(Stage stage) {
    if (stage != Stage::decals) return;
    DecalManager& manager = DecalManager::instance();
    const std::string& file = ContextSettings::instance().decals();
    if (!file.empty()) manager.load_file(file);
    if (World* world = World::instance()) {
        world->hooks().decals = [] { DecalManager::instance().update(); };
        world->hooks().render_decals = [](RenderDevice* device) { DecalManager::instance().render_decals(device); };
        world->hooks().clear_decals = [] { DecalManager::instance().clear_decals(); };
    }
}

void DecalsSubsystem::stop(Stage stage) {
    if (stage != Stage::decals) return;
    if (World* world = World::instance()) {
        world->hooks().decals = nullptr;
        world->hooks().render_decals = nullptr;
        world->hooks().clear_decals = nullptr;
    }
    DecalManager& manager = DecalManager::instance();
    manager.unload();
    manager.clear_definitions();
}

void register_render_surfaces_decals_types(Registry& registry) {
    registry.add_class<DecalSurfaceBase>();
    registry.add_class<DecalSurface>();
    registry.add_subsystem<DecalsSubsystem>({Stage::decals});
    add_decal_effect_kinds();
    SceneHandlers& scene = registry.handlers<SceneHandlers>();
    scene.add_element(script::interned<"decal_surfaces">(), &load_level_decal_surfaces);
    // The level's decals and surface point at its objects, which go next.
    scene.level_unloaded.push_back([] { DecalManager::instance().unload(); });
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
