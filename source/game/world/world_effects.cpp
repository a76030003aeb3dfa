#include "game/world/world_effects.h"

#include "animation/unit_trigger.h"
#include "effects/effect_handlers.h"
#include "effects/effect_manager.h"
#include "effects/surfaces/effect_surface.h"
#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/world/world.h"
#include "physics/effects/novodex_particle_world.h"
#include "physics/physic.h"
#include "render/viewport.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "scene/scene_handlers.h"
#include "script/libraries/timer.h"
#include "script/member_conversion.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "script/vector_classes.h"
#include "utility/text/near_name.h"

namespace kvr {

namespace {

using script::LibraryHelper;
using script::ScriptInterface;
using script::ScriptValue;

LibraryHelper* helper_of(const ScriptValue& value, std::uint32_t class_id) {
    void* const part = value.cast_to(class_id);
    return part != nullptr ? static_cast<LibraryHelper*>(static_cast<ScriptInterface*>(part)) : nullptr;
}

EffectPoint point_of(const ScriptValue& value) {
    EffectPoint point;
    if (value.class_index() == script::detail::number_class_index) {
        const float n = script::detail::Param<float>::get(value);
        point.value = {n, n, n};
    } else if (value.is(script::ClassVector3::instance())) {
        point.value = script::detail::Param<Vector3>::get(value);
    } else if (void* const unit = value.cast_to(Unit::class_id)) {
        point.unit = static_cast<Unit*>(static_cast<ScriptInterface*>(unit));
    } else {
        point.object = script::to_native<Object3D>(value);
    }
    return point;
}

Unit* effect_unit_of(const ScriptValue& value) {
    void* const unit = value.cast_to(Unit::class_id);
    return unit != nullptr ? static_cast<Unit*>(static_cast<ScriptInterface*>(unit)) : nullptr;
}

}  // namespace

std::int32_t play_world_effect(const EffectRequest& request) {
    World* const world = World::instance();
    if (world == nullptr) return -1;
    EffectManager& effects = world->effects();
    if (effects.find_effect_id(request.name) < 0) {
        std::vector<std::string_view> known;
        for (std::int32_t i = 0; i < effects.effect_count(); ++i)
            known.push_back(effects.effect_name(i).text());
        script::warn_once("Effects", "No effect \"" + request.name.text() + "\" to play; nothing plays" +
                                         did_you_mean(request.name.text(), known));
        return -1;
    }
    EffectPoints points;
    points.reserve(request.extras.size());
    for (const ScriptValue& value : request.extras) points.push_back(point_of(value));
    Timer* const timer = script::to_native<Timer>(request.timer);
    ViewPort* viewport = nullptr;
    const std::uint32_t viewport_class = Registry::instance().class_id_of("ApplicationViewPort");
    if (LibraryHelper* helper = viewport_class != 0 ? helper_of(request.viewport, viewport_class) : nullptr)
        viewport = dynamic_cast<ViewPort*>(helper);
    return effects.spawn_effect(request.name, request.parameters, points, 0.0f, request.viewport_mode,
                                viewport, timer);
}

void register_world_effects(Registry& registry) {
    WorldScriptHooks& hooks = world_script_hooks();
    hooks.play_effect = &play_world_effect;
    hooks.stop_effect = [](std::int32_t id) {
        if (World* const world = World::instance()) world->effects().stop_effect(id);
    };
    // The level parts' drawing over the GUI (the visual effects'), in this
    // place among the scenes' drawings after the GUI.
    registry.handlers<SceneHandlers>().drawings_after_gui.push_back([](RenderDevice* device) {
        if (World* const world = World::instance()) world->draw_over_gui(device);
    });
    EffectHandlers& effects = registry.handlers<EffectHandlers>();
    effects.spawn_unit = [](script::idstring type, const Vector3& position, const GQuat& rotation) {
        World* const world = World::instance();
        UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
        Unit* const unit = units != nullptr ? units->spawn_unit(type, position, rotation, ScriptValue()) : nullptr;
        return unit != nullptr ? ScriptValue::from_object(unit) : ScriptValue();
    };
    effects.unit_position = [](const Unit& unit) { return unit.local_position(); };
    effects.unit_type = [](const ScriptValue& value) {
        const Unit* unit = effect_unit_of(value);
        return unit != nullptr ? unit->type() : script::idstring();
    };
    effects.place_unit = [](const ScriptValue& value, const Vector3& position, const GQuat* rotation) {
        if (Unit* unit = effect_unit_of(value)) {
            unit->set_position(position);
            if (rotation != nullptr) unit->set_rotation(*rotation);
        }
    };
    effects.set_unit_active = [](const ScriptValue& value, bool active) {
        if (Unit* unit = effect_unit_of(value)) active ? unit->activate() : unit->deactivate();
    };
    effects.spawn_hidden_unit = [](script::idstring type) {
        World* const world = World::instance();
        UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
        Unit* const unit = units != nullptr ? units->spawn_unit(type, {}, GQuat(), ScriptValue()) : nullptr;
        if (unit == nullptr) return ScriptValue();
        unit->deactivate();
        if (SceneModel* model = unit->scene_model()) model->disable_rendering_permanent();
        return ScriptValue::from_object(unit);
    };
    effects.delete_unit = [](const ScriptValue& value) {
        if (World* const world = World::instance()) world->delete_unit(effect_unit_of(value));
    };
    // The "havok" shape of particle worlds: a unit kept out of the game, its
    // bodies out of the physics world, so only their shapes are copied. It
    // stays in the unit manager (the level's unload deletes it with the
    // others) rather than being detached and owned by nobody.
    NovodexHandlers& novodex = registry.handlers<NovodexHandlers>();
    novodex.spawn_template_unit = [](script::idstring type, script::idstring body_name) {
        std::pair<ScriptValue, const kvr::Body*> made{ScriptValue(), nullptr};
        World* const world = World::instance();
        UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
        Unit* const unit = units != nullptr ? units->spawn_unit(type, {}, GQuat(), ScriptValue()) : nullptr;
        if (unit == nullptr) return made;
        unit->deactivate();
        made.first = ScriptValue::from_object(unit);
        if (SceneModel* model = unit->scene_model()) {
            model->disable_rendering_permanent();
            for (const auto& body : model->bodies()) body->set_in_world(false, true);
            made.second = model->body(body_name);
        }
        return made;
    };
    novodex.delete_unit = [](const ScriptValue& value) {
        if (World* const world = World::instance()) world->delete_unit(effect_unit_of(value));
    };
    effects.unit_object = [](const ScriptValue& value, script::idstring name) {
        const Unit* unit = effect_unit_of(value);
        Object3D* object = unit != nullptr && unit->scene_model() != nullptr ? unit->scene_model()->object_by_name(name)
                                                                            : nullptr;
        return object != nullptr ? ScriptValue::from_object(object) : ScriptValue();
    };
    // An animation key that names one of its unit's effect surfaces gives it
    // the key's effect, rate and fade; without that surface the key's event
    // ends here.
    registry.handlers<animation::TriggerHandlers>().effect_surface = [](const ScriptValue& value,
                                                                         const animation::TriggerEvent& event) {
        const Unit* unit = effect_unit_of(value);
        SceneModel* const model = unit != nullptr ? unit->scene_model() : nullptr;
        auto* const surface =
            model != nullptr ? kind_cast<EffectSurface>(model->effect_surface(event.effect_surface)) : nullptr;
        if (surface == nullptr) return false;
        if (event.effect != script::idstring()) surface->set_effect(event.effect);
        surface->set_spawnrate(event.spawn_rate);
        surface->fade_out(event.sustain, event.release);
        return true;
    };
}

}  // namespace kvr
