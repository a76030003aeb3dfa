// The unit's sounds, rumble and script callbacks: what its animation keys
// and its script members play through.
#include <algorithm>

#include "game/units/controller_extension.h"
#include "game/units/extension.h"
#include "game/units/unit.h"
#include "input/input_controller.h"
#include "scene/model/scene_model.h"
#include "script/script_warning.h"
#include "sound/sound_device.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"

namespace kvr {

using script::idstring;

namespace {

Object3D* object_named(const SceneModel* model, idstring name) {
    return model != nullptr ? model->object_by_name(name) : nullptr;
}

// The arguments from `first` on, as names.
std::vector<idstring> names_from(const script::ArgumentList& arguments, std::size_t first) {
    std::vector<idstring> names;
    for (std::size_t i = first; i < arguments.size(); ++i) names.push_back(arguments[i].to_id());
    return names;
}

// Play ids belong to the sound device, not to a unit.
Sound* sound_of_play_id(std::int32_t id) {
    SoundDevice* const device = SoundDevice::instance();
    return device != nullptr && id != 0 ? device->sound_of_instance(id) : nullptr;
}

}  // namespace

Sound* Unit::sound_for(idstring cue, idstring object) {
    // Its end deleted its sound objects; one made now would never be.
    if (retired()) return nullptr;
    const auto found = sounds_.find({cue, object});
    if (found != sounds_.end()) return found->second;
    SoundDevice* device = SoundDevice::instance();
    if (device == nullptr) return nullptr;
    Sound* made = nullptr;
    for (const idstring bank : sound_banks_) {
        made = device->create_sound_from_bank(bank, cue);
        if (made != nullptr) break;
    }
    if (made == nullptr) return nullptr;
    made->set_output(object_named(scene_model_, object));
    sounds_.emplace(std::pair{cue, object}, made);
    sounds_by_cue_.emplace(cue, made);
    return made;
}

std::vector<Sound*> Unit::sounds_of(idstring cue) const {
    std::vector<Sound*> found;
    const auto [first, last] = sounds_by_cue_.equal_range(cue);
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    return found;
}

std::int32_t Unit::play_on(idstring cue, idstring object, const std::vector<idstring>& keywords) {
    Sound* sound = sound_for(cue, object);
    if (sound == nullptr) return 0;
    Object3D* output = object_named(scene_model_, object);
    if (output == nullptr) return 0;
    sound->set_output(output);
    return sound->start(&keywords);
}

idstring Unit::sound_source_of(idstring cue) const {
    if (sound_redirects_ != nullptr) {
        const auto redirect = sound_redirects_->find(cue);
        if (redirect != sound_redirects_->end()) return redirect->second;
    }
    return default_sound_object_;
}

std::int32_t Unit::play_cue(idstring cue, const std::vector<idstring>& keywords) {
    return play_on(cue, sound_source_of(cue), keywords);
}

void Unit::set_control(idstring cue, idstring control, float value) {
    for (Sound* sound : sounds_of(cue)) sound->set_control(control, value, -1);
}

std::int32_t Unit::play(const script::ArgumentList& arguments) {
    if (arguments.empty()) return 0;
    const idstring cue = arguments[0].to_id();
    return play_cue(cue, names_from(arguments, 1));
}

std::int32_t Unit::play_at(const script::ArgumentList& arguments) {
    if (arguments.size() < 2) return 0;
    const idstring object = arguments[1].to_id();
    if (scene_model_ != nullptr && object_named(scene_model_, object) == nullptr) {
        std::vector<std::string_view> known;
        for (const Object3D* named : scene_model_->objects()) {
            if (named != nullptr) known.push_back(named->name().text());
        }
        script::warn("Unit", "play_at: No object \"" + object.text() +
                                 "\" in the unit's model; nothing plays" +
                                 did_you_mean(object.text(), known));
        return 0;
    }
    return play_on(arguments[0].to_id(), object, names_from(arguments, 2));
}

bool Unit::is_playing(idstring cue) const {
    const std::vector<Sound*> sounds = sounds_of(cue);
    return std::any_of(sounds.begin(), sounds.end(), [](Sound* sound) { return sound->is_playing(-1); });
}

bool Unit::is_playing_id(std::int32_t id) const {
    Sound* const sound = sound_of_play_id(id);
    return sound != nullptr && sound->is_playing(id);
}

void Unit::set_control_for_new(idstring cue, idstring control, float value) {
    if (Sound* sound = sound_for(cue, idstring())) sound->set_control(control, value, -2);
}

void Unit::set_control_id(std::int32_t id, idstring control, float value) {
    if (Sound* sound = sound_of_play_id(id)) sound->set_control(control, value, id);
}

void Unit::set_control_ramp(idstring cue, idstring control, float from, float to, float seconds) {
    for (Sound* sound : sounds_of(cue)) sound->set_control_ramp(control, from, to, seconds, -1);
}

void Unit::set_control_ramp_id(std::int32_t id, idstring control, float from, float to, float seconds) {
    if (Sound* sound = sound_of_play_id(id)) sound->set_control_ramp(control, from, to, seconds, id);
}

void Unit::set_ambient(idstring cue, bool ambient) {
    if (Sound* sound = sound_for(cue, sound_source_of(cue))) sound->set_ambient(ambient);
}

void Unit::stop(idstring cue) {
    for (Sound* sound : sounds_of(cue)) sound->stop(-1);
    if (scene_model_ != nullptr) scene_model_->stop(cue);
}

void Unit::stop_id(std::int32_t id) {
    if (Sound* sound = sound_of_play_id(id)) sound->stop(id);
}

void Unit::stop_all() {
    for (const auto& [key, sound] : sounds_) sound->stop(-1);
}

void Unit::rumble(std::int32_t side, float amplitude, float duration) {
    for (UnitExtension* extension : extensions_) {
        if (UE_UnitController* bound = extension != nullptr ? extension->unit_controller() : nullptr)
            bound->controller()->rumble(side, amplitude, duration);
    }
}

script::ScriptValue Unit::invoke_callback(idstring class_name, const script::ScriptValue& callback_object,
                                          idstring function, script::ArgumentList& arguments,
                                          const DataPlace* place) {
    if (function == idstring()) return {};
    script::ScriptValue target = callback_object;
    if (class_name != idstring()) {
        // The extension of that member name holds the functions, whether
        // scripts reach it as a property or through its accessor
        // (unit.brain()); any other member of that name is taken as it is.
        target = {};
        for (UnitExtension* entry : extensions_) {
            if (entry != nullptr && entry->description() != nullptr &&
                entry->description()->member_name() == class_name) {
                script::ArgumentList none;
                target = entry->description()->is_property() ? entry->value() : entry->call(none);
                break;
            }
        }
        if (target.is_void()) target = script::ScriptValue::from_object(this).get_member(class_name, false);
        if (target.is_void() && place != nullptr) {
            warn_data_place_once("Unit", *place,
                                 "is not called: the unit has no extension or member \"" + class_name.text() +
                                     "\" (its class_name) to hold it");
        }
    }
    if (!target.to_bool()) return {};
    const script::ScriptValue callable = target.get_member(function, false);
    if (callable.is_void() || !callable.to_bool()) {
        // A callback object without the function: the name is misspelt
        // (no object yet is the script's choice, and not said).
        if (callable.is_void() && place != nullptr)
            warn_data_place_once("Unit", *place,
                                 "names no function of the callback object; nothing is called");
        return {};
    }
    return callable.call(arguments);
}

}  // namespace kvr
