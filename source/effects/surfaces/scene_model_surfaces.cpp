#include "effects/surfaces/scene_model_surfaces.h"

#include <memory>

#include "effects/surfaces/effect_surface.h"
#include "render/model/model.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/scene_model_handlers.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

struct ParametersRecord final : SceneModelDefinition::Owned {
    EffectSurfaceParameters parameters;
};

bool read_entry(SceneModelReading& reading, const XMLNode& element) {
    for (const idstring required : {interned<"name">(), interned<"effect">(), interned<"object">()}) {
        if (!element.has_parameter_id(required)) return false;
    }
    SceneModelDefinition& definition = reading.definition;
    auto record = std::make_unique<ParametersRecord>();
    record->parameters.load(element);
    SceneModelDefinition::EffectSurfaceEntry entry;
    entry.object = element.parameter_id(interned<"object">(), idstring());
    entry.object_place = data_value_place(element, interned<"object">());
    entry.culling_object = record->parameters.culling_object;
    entry.parameters = std::move(record);
    definition.effect_surface_index[element.parameter_id(interned<"name">(), idstring())] =
        static_cast<std::int32_t>(definition.effect_surfaces.size());
    definition.effect_surfaces.push_back(std::move(entry));
    return true;
}

SceneModelHandlers::EffectSurfaceMade make_surface(Model& model, Object3D* culling,
                                                   const SceneModelDefinition& definition, std::size_t entry) {
    SceneModelHandlers::EffectSurfaceMade made;
    const auto* record = dynamic_cast<const ParametersRecord*>(definition.effect_surfaces[entry].parameters.get());
    if (record == nullptr) return made;
    auto surface = std::make_unique<EffectSurface>(model, culling);
    surface->set_parameters(record->parameters);
    made.drawn = surface.get();
    made.surface = std::move(surface);
    return made;
}

}  // namespace

void add_scene_model_effect_surfaces(Registry& registry) {
    SceneModelHandlers& handlers = registry.handlers<SceneModelHandlers>();
    handlers.set_element(interned<"effect_surface">(), &read_entry, false);
    handlers.make_effect_surface = &make_surface;
    handlers.set_effect_surface_timer = [](Animatable& surface, Timer* timer) {
        if (auto* made = dynamic_cast<EffectSurface*>(&surface)) made->set_timer(timer);
    };
}

}  // namespace kvr
