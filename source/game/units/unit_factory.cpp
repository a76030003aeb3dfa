#include "game/units/unit_factory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "animation/sets/animation_database.h"
#include "animation/state_machine_instance.h"
#include "game/units/extension.h"
#include "game/units/movers/mover.h"
#include "game/units/unit.h"
#include "game/units/unit_animation_owner.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "online/stats_block.h"
#include "online/stats_block_declarations.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/scene_model_file.h"
#include "scene/model/scene_model_loader.h"
#include "scene/object_3d.h"
#include "script/library_helper.h"
#include "script/script_warning.h"
#include "sound/sound_device.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"

namespace kvr {

namespace {

MassUnitTextureListener* mass_unit_listener = nullptr;

constexpr std::uint8_t creation_pass_count = 8;

void add_soundbank(script::idstring bank) {
    if (SoundDevice* device = SoundDevice::instance(); device != nullptr) device->add_soundbank(bank);
}

// A bank that the sound device does not know is the type file's mistake:
// said once a type, with the file and line that name it.
void check_soundbanks(unit_database::UnitData& data) {
    SoundDevice* const device = SoundDevice::instance();
    if (data.soundbanks_checked || device == nullptr) return;
    data.soundbanks_checked = true;
    for (std::size_t i = 0; i < data.soundbanks().size(); ++i) {
        const script::idstring bank = data.soundbanks()[i];
        if (bank.empty() || device->knows_soundbank(bank)) continue;
        script::warn("UnitFactory",
                     "No sound bank \"" + bank.text() + "\" for the unit type \"" + data.name().text() + "\"",
                     data.soundbank_places()[i]);
        device->unknown_soundbank_said(bank);
    }
}

// Names the type gives to its model's objects (its sound sources) and to its
// state machine that name nothing: a unit plays no sound at such a source
// and has no state machine. Said once a type, where the name is written.
void check_model_names(unit_database::UnitData& data, const SceneModel& model,
                       const SceneModelLoader& loader) {
    if (data.model_names_checked) return;
    data.model_names_checked = true;
    if (!data.anim().empty() && model.animator() != nullptr) {
        const animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
        if (animations.state_machine(data.anim()) == nullptr) {
            warn_data_place(
                "UnitFactory", data.anim_place(),
                "names no animation state machine; the unit type \"" + data.name().text() + "\" has none",
                animations.state_machine_names());
        }
    }
    std::vector<std::string_view> objects;
    for (const Object3D* object : model.objects()) {
        if (object != nullptr) objects.push_back(object->name().text());
    }
    for (const auto& [cue, place] : data.soundsource_places()) {
        const script::idstring source =
            cue.empty() ? data.default_soundsource() : data.soundsources().at(cue);
        if (source.empty() || model.object_by_name(source) != nullptr) continue;
        const std::string follows = cue.empty() ? std::string("its sounds do not play")
                                                : "its cue \"" + cue.text() + "\" does not play";
        // The model file may hold it undeclared: then it is not missing.
        const SceneModelDefinition* definition = model.definition();
        const SceneModelFile* file =
            definition != nullptr ? loader.model_file(definition->model_file_key()) : nullptr;
        if (file != nullptr && file->objects_by_name.contains(source)) {
            warn_data_place("UnitFactory", place,
                            undeclared_object_text(source, loader.object_file_path(definition->file_name)) +
                                "; " + follows);
            continue;
        }
        warn_data_place("UnitFactory", place, "names no object of the unit's model; " + follows, objects);
    }
}

// The type's state machine over the model's animator, played by the unit;
// none without an animator to drive or for a name the animation database
// lacks.
animation::StateMachineInstance* make_state_machine(const unit_database::UnitData& data, Unit& unit,
                                                     SceneModel& model) {
    if (data.anim().text().empty() || model.animator() == nullptr) return nullptr;
    const animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
    animation::StateMachine* machine = animations.state_machine(data.anim());
    if (machine == nullptr) return nullptr;
    animation::StateMachineInstance::Binding binding = model.animator()->binding(animations);
    binding.owner = std::make_unique<UnitAnimationOwner>(unit);
    return new animation::StateMachineInstance(*machine, std::move(binding));
}

std::vector<StatsBlock*> make_statsblocks(const unit_database::UnitData& data) {
    std::vector<StatsBlock*> blocks;
    if (data.stats() == nullptr) return blocks;
    for (std::unique_ptr<StatsBlock>& block : data.stats()->make_blocks()) blocks.push_back(block.release());
    return blocks;
}

// Everything but the scene model, which the unit already holds.
void build(Unit* unit, unit_database::UnitData* data, const Vector3& position,
           const script::ScriptValue& spawn_value, const SceneModelLoader& loader) {
    SceneModel* const model = unit->scene_model();
    unit->set_unit_data(data);
    unit->set_type(data->type());
    unit->set_name(data->name());
    unit->set_script_data(data->script_data_node());
    unit->set_radius(data->radius());
    unit->set_slot(static_cast<std::int32_t>(data->slot()));
    unit->set_mass_unit_data(spawn_value);
    unit->set_driving_mode(Unit::driven_by_orientation_object);

    for (const std::unique_ptr<Body>& body : model->bodies()) {
        if (!body) continue;
        body->set_unit(unit);
        body->set_in_world(body->parameters().start_active, true);
    }
    for (const std::unique_ptr<Phantom>& phantom : model->phantoms()) {
        if (phantom) phantom->set_unit(unit);
    }
    model->set_owner(unit);
    model->sort_update_lists();

    unit->set_state_machine(make_state_machine(*data, *unit, *model));
    unit->set_statsblocks(make_statsblocks(*data));
    check_soundbanks(*data);
    check_model_names(*data, *model, loader);
    for (const script::idstring bank : data->soundbanks()) unit->add_sound_bank(bank);
    unit->set_sound_sources(data->default_soundsource(), &data->soundsources());
    for (const std::unique_ptr<MoverData>& description : data->movers()) {
        const float offset = description->height_offset();
        unit->add_mover(description->create_mover(unit, position + Vector3{0.0f, 0.0f, offset}), offset);
    }
    unit->set_member_table(data->member_table());

    const auto& descriptions = data->extensions();
    const std::size_t count = descriptions.size();
    for (std::uint8_t pass = 0; pass < creation_pass_count; ++pass) {
        for (std::size_t j = 0; j < count; ++j) {
            UE_Description* description = descriptions[j].get();
            if (description == nullptr || description->creation_pass() != pass) continue;
            UnitExtension* extension = description->valid() ? description->create_extension(unit) : nullptr;
            unit->attach_extension(extension, static_cast<std::int32_t>(j));
        }
    }
}

}  // namespace

MassUnitTextureListener* MassUnitTextureListener::instance() { return mass_unit_listener; }

void MassUnitTextureListener::set_instance(MassUnitTextureListener* listener) {
    mass_unit_listener = listener;
}

UnitFactory::UnitFactory(UnitDatabase& database, SceneModelSettings settings)
    : database_(database), loader_(std::move(settings)) {
    database_.set_scene_models(&loader_);
}

UnitFactory::~UnitFactory() {
    if (database_.scene_models() == &loader_) database_.set_scene_models(nullptr);
}

Unit* UnitFactory::create_unit_from_type(idstring type, const Vector3& position, const GQuat& rotation,
                                         const script::ScriptValue& spawn_value, std::int32_t unit_id) {
    unit_database::UnitData* data = database_.get_unit_data(type);
    if (data == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& [name, record] : database_.units()) known.push_back(name.text());
        script::warn("UnitFactory",
                     "No unit type \"" + type.text() + "\" to spawn" + did_you_mean(type.text(), known));
        return nullptr;
    }
    if (data->model().empty()) {
        if (!data->missing_model_reported) script::warn("UnitFactory", data->missing_model_text());
        data->missing_model_reported = true;
        return nullptr;
    }
    const SceneModelLoader::AskedBy asker(loader_, data->model_place());
    SceneModel* model =
        loader_.create_scene_model(data->model(), position, rotation, data->name(), data->name());
    if (model == nullptr) return nullptr;
    if (model->animator() != nullptr)
        model->set_skeleton_scale(model->skeleton_scale() * data->skeleton_scale());

    auto* unit = new Unit(unit_id);
    // Nothing is heard of the unit until it is whole: a failure below
    // leaves no trace of it.
    unit->set_detached(true);
    unit->attach_scene_model(model, position, rotation);
    unit->set_being_built(true);
    try {
        build(unit, data, position, spawn_value, loader_);
    } catch (...) {
        destroy_unit(unit);
        throw;
    }
    unit->set_being_built(false);
    // An extension's creation asked for the unit's deletion: it goes now,
    // and the spawn made nothing.
    if (unit->deletion_asked()) {
        destroy_unit(unit);
        return nullptr;
    }
    unit->set_detached(false);
    return unit;
}

void UnitFactory::destroy_unit(Unit* unit) {
    if (unit == nullptr || unit->retired()) return;
    SceneModel* model = unit->scene_model();
    script::dispose(unit);
    loader_.retire_scene_model(model);
}

void UnitFactory::preload_unit(idstring type, bool mass_unit) {
    std::vector<idstring> walk;
    preload(type, mass_unit, walk);
}

void UnitFactory::preload(idstring type, bool mass_unit, std::vector<idstring>& walk) {
    unit_database::UnitData* data = database_.get_unit_data(type);
    if (data == nullptr) return;
    if (data->preloaded && data->textures_loaded && !mass_unit) return;
    if (std::find(walk.begin(), walk.end(), type) != walk.end()) return;
    walk.push_back(type);

    data->preloaded = true;
    data->textures_loaded = mass_unit;
    for (const idstring dependency : data->depends_on()) preload(dependency, mass_unit, walk);
    if (!data->model().empty()) {
        const SceneModelLoader::AskedBy asker(loader_, data->model_place());
        loader_.preload(data->model(), mass_unit, data->name());
    }
    if (mass_unit) {
        if (MassUnitTextureListener* listener = MassUnitTextureListener::instance(); listener != nullptr) {
            listener->type_textures_loaded(data->name());
        }
    }
    check_soundbanks(*data);
    for (const idstring bank : data->soundbanks()) add_soundbank(bank);
    for (const std::unique_ptr<UE_Description>& description : data->extensions()) {
        if (description) description->preload();
    }
}

void UnitFactory::load_textures(idstring type) {
    unit_database::UnitData* data = database_.get_unit_data(type);
    if (data == nullptr || !data->preloaded || data->textures_loaded) return;
    loader_.acquire_textures(data->model());
    if (MassUnitTextureListener* listener = MassUnitTextureListener::instance(); listener != nullptr) {
        listener->type_textures_loaded(data->name());
    }
    data->textures_loaded = true;
}

void UnitFactory::unload_textures(idstring type) {
    unit_database::UnitData* data = database_.get_unit_data(type);
    if (data == nullptr || !data->preloaded || !data->textures_loaded) return;
    loader_.release_textures(data->model());
    if (MassUnitTextureListener* listener = MassUnitTextureListener::instance(); listener != nullptr) {
        listener->type_textures_unloaded(data->name());
    }
    data->textures_loaded = false;
}

void UnitFactory::reset() {
    for (const auto& [name, data] : database_.units()) data->preloaded = false;
    loader_.purge();
}

}  // namespace kvr
