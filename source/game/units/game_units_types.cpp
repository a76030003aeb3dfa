#include "game/units/game_units_types.h"

#include <memory>

#include "game/navigation/search_handlers.h"
#include "game/units/controller_extension.h"
#include "game/units/movers/default_havok_mover.h"
#include "game/units/movers/mesh_crawler_mover.h"
#include "game/units/script_extension.h"
#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_subsystem.h"
#include "game/units/unit_update.h"
#include "game/units/vehicles/vehicle.h"
#include "game/units/vehicles/vehicle_info.h"
#include "physics/collision_filter.h"
#include "physics/physics_handlers.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_handlers.h"
#include "script/member_conversion.h"
#include "script/registry.h"
#include "sound/sound_device.h"

namespace kvr {

namespace {

DeferredCallQueue* unit_calls() {
    const auto& queue = unit_update::services().deferred_calls;
    return queue ? queue() : nullptr;
}

// A scene model's ambient sound over the device's sound object; the
// device's ambient pass plays it near the listener.
class ModelAmbientSound final : public AmbientSound {
public:
    explicit ModelAmbientSound(std::unique_ptr<Sound> sound) : sound_(std::move(sound)) {}
    void start() override { sound_->start(nullptr); }
    void stop() override { sound_->stop(-1); }

private:
    std::unique_ptr<Sound> sound_;
};

}  // namespace

void register_game_units_types(Registry& registry) {
    registry.add_class<unit_database::UnitData>();
    registry.add_class<UnitDatabase>();
    registry.add_class<Unit>();
    registry.add_class<UnitManager>();
    registry.add_class<UE_UnitController>();
    registry.add_class<UED_ScriptExtension>();
    registry.add_class<UE_ScriptExtension>();
    registry.add_class<Mover>();
    registry.add_class<DefaultHavokMover>();
    registry.add_class<MeshCrawlerMover>();
    add_scene_model_vehicles(registry);
    add_scene_model_vehicle_maker(registry);
    registry.handlers<SceneModelHandlers>().make_ambient_sound =
        [](script::idstring bank, script::idstring cue, Object3D* source) -> std::unique_ptr<AmbientSound> {
        SoundDevice* const device = SoundDevice::instance();
        if (device == nullptr) return nullptr;
        std::unique_ptr<Sound> sound(device->create_sound_from_bank(bank, cue));
        if (!sound) return nullptr;
        sound->set_output(source);
        sound->set_ambient(true);
        return std::make_unique<ModelAmbientSound>(std::move(sound));
    };

    // Physics reports and takes units as script values.
    PhysicsHandlers& physics = registry.handlers<PhysicsHandlers>();
    physics.unit_value = [](const Unit* unit) {
        return script::ScriptValue::from_object(const_cast<Unit*>(unit));
    };
    physics.to_unit = [](const script::ScriptValue& value) -> const Unit* {
        return script::to_native<Unit>(value);
    };
    // What the bodies' reactions tell their units: the calls wait in the
    // world's queue until its step is over.
    physics.body_collision = [](const Unit* unit, const BodyCollisionEvent& event) {
        if (DeferredCallQueue* queue = unit_calls()) const_cast<Unit*>(unit)->on_body_collision(event, *queue);
    };
    physics.water_collision = [](const Unit* unit, const WaterCollisionEvent& event) {
        if (DeferredCallQueue* queue = unit_calls()) const_cast<Unit*>(unit)->on_water_collision(event, *queue);
    };
    physics.body_activation = [](const Unit* unit, script::idstring tag, Body* body, bool activated) {
        if (DeferredCallQueue* queue = unit_calls())
            const_cast<Unit*>(unit)->on_body_activation(tag, body, activated, *queue);
    };
    physics.scene_model_activity = [](const Unit* unit, bool activated) {
        SceneModel* model = unit->scene_model();
        if (model == nullptr) return;
        if (activated) {
            model->request_update(1);
        } else {
            model->refresh_active();
        }
    };
    physics.scene_model_physics_changed = [](const Unit* unit) {
        if (SceneModel* model = unit->scene_model()) model->physics_changed();
    };
    physics.constrained_bodies = [](const Unit* unit, const Physic& body, Collector<Body*>& collector) {
        if (const SceneModel* model = unit->scene_model()) model->collect_constrained_bodies(body, collector);
    };
    // A mover's capsule never touches its own unit's bodies.
    set_mover_unit_lookup([](std::intptr_t mover) -> const Unit* { return reinterpret_cast<Mover*>(mover)->unit; });

    // The search library finds units given as script values.
    registry.handlers<SearchHandlers>().unit_position = [](const script::ScriptValue& value,
                                                           Vector3& position) {
        const Unit* const unit = script::native_or_null<Unit>(value);
        if (unit == nullptr) return false;
        position = unit->position();
        return true;
    };

    registry.add_subsystem<UnitSubsystem>({Stage::unit_database, Stage::unit_definitions});
}

}  // namespace kvr
