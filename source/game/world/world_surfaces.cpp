// The level's landscapes and water surfaces: made from the `landscape` and
// `water_surface` elements inside `load_scene`, drawn through the World's
// culling, the landscapes colliding as fixed height-field bodies, the water
// returned to its default state when the level resets or clears. The
// elements reach the World through the scene's element handlers, which
// the World's registration fills (register_world_surfaces).
#include <algorithm>

#include "game/world/world.h"
#include "game/world/world_landscape.h"
#include "game/world/world_surfaces.h"
#include "physics/landscape.h"
#include "physics/physic.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/water_surface.h"
#include "scene/culling_manager.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"

using kvr::XMLNode;
using kvr::script::idstring;

namespace {

const idstring surface_attribute_name("name");

// The World's own elements; other scenes have no level surfaces. A surface
// without a name is left out.
World* named_surface_world(SceneManager& scene, const XMLNode& element) {
    auto* world = kvr::kind_cast<World>(&scene);
    return world != nullptr && element.has_parameter_id(surface_attribute_name) ? world : nullptr;
}

}  // namespace

void register_world_surfaces(kvr::Registry& registry) {
    kvr::SceneHandlers& scene = registry.handlers<kvr::SceneHandlers>();
    scene.add_element(kvr::script::interned<"effect_surface">(), [](SceneManager& owner, const XMLNode& element) {
        if (auto* world = kvr::kind_cast<World>(&owner)) world->load_effect_surface(element);
    });
    scene.add_element(kvr::script::interned<"landscape">(), [](SceneManager& owner, const XMLNode& element) {
        if (World* world = named_surface_world(owner, element)) world->load_landscape(element);
    });
    scene.add_element(kvr::script::interned<"water_surface">(), [](SceneManager& owner, const XMLNode& element) {
        if (World* world = named_surface_world(owner, element)) world->load_water_surface(element);
    });
}

void World::load_landscape(const XMLNode& element) {
    const idstring name = element.parameter_id(surface_attribute_name, idstring());
    auto parameters = kvr::LandscapeParameters::create(texture_search_path());
    if (!parameters->parse(element)) {
        kvr::script::warn("World", parameters->failure() + "; landscape " + name.text() + " left out");
        return;
    }
    auto entry = std::make_unique<LevelLandscape>();
    entry->landscape = kvr::Landscape::create(*parameters, kvr::Matrix4::identity(), nullptr, culling_manager());
    entry->parameters = std::move(parameters);
    kvr::Landscape& landscape = *entry->landscape;
    landscape.set_name(name);
    // The body first: should it fail, the landscape goes unlisted.
    entry->body = kvr::create_landscape_body(landscape);
    bodies_.push_back(entry->body);
    objects_by_name_[name] = &landscape;
    default_group()->add_object(&landscape);
    entry->body->set_in_world(true, true);
    landscapes_.push_back(std::move(entry));
}

void World::load_water_surface(const XMLNode& element) {
    const idstring name = element.parameter_id(surface_attribute_name, idstring());
    auto surface = std::make_unique<kvr::WaterSurface>(texture_search_path());
    kvr::WaterSurface::Object3DLookup<SceneManager> lookup(*this, &SceneManager::get_object);
    if (!surface->load(element, lookup)) {
        kvr::script::warn("World", element.location_text() + ": water surface " + name.text() +
                                       " has no \"default_state\"; left out");
        return;
    }
    auto& slot = water_surfaces_[name];
    if (slot != nullptr) erase_animatable(slot.get());
    slot = std::move(surface);
    animatables_.push_back(slot.get());
}

kvr::WaterSurface* World::water_surface(idstring name) const {
    const auto found = water_surfaces_.find(name);
    return found != water_surfaces_.end() ? found->second.get() : nullptr;
}

std::vector<kvr::Landscape*> World::landscapes() const {
    std::vector<kvr::Landscape*> out;
    for (const auto& entry : landscapes_) out.push_back(entry->landscape.get());
    return out;
}

void World::clear_landscapes() {
    for (auto& entry : landscapes_) {
        // The body reads the landscape's height map: it goes first.
        std::erase(bodies_, entry->body);
        delete entry->body;
        kvr::Landscape* landscape = entry->landscape.get();
        default_group()->remove_object(landscape, false);
        const auto named = objects_by_name_.find(landscape->name());
        if (named != objects_by_name_.end() && named->second == landscape) objects_by_name_.erase(named);
    }
    landscapes_.clear();
}

void World::reset_water() {
    for (const auto& [name, surface] : water_surfaces_) surface->reset_to_default_state();
}

void World::clear_water() {
    for (const auto& [name, surface] : water_surfaces_) erase_animatable(surface.get());
    water_surfaces_.clear();
}
