// The unit's sounds, rumble and script callbacks: what its animation keys
// and its script members play through.
#include <algorithm>

#include "game/units/controller_extension.h"
#include "game/units/unit.h"
#include "input/input_controller.h"
#include "scene/model/scene_model.h"
#include "sound/sound_device.h"

namespace kvr {

using script::idstring;

namespace {

Object3D* object_named(const SceneModel* model, idstring name) {
    return model != nullptr ? model->object_by_name(name) : nullptr;
}

}  // namespace

Sound* Unit::sound_for(idstring cue, idstring object) {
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

std::int32_t Unit::play_cue(idstring cue, const std::vector<idstring>& keywords) {
    idstring source = default_sound_object_;
    if (sound_redirects_ != nullptr) {
        const auto redirect = sound_redirects_->find(cue);
        if (redirect != sound_redirects_->end()) source = redirect->second;
    }
    return play_on(cue, source, keywords);
}

void Unit::set_control(idstring cue, idstring control, float value) {
    for (Sound* sound : sounds_of(cue)) sound->set_control(control, value, -1);
}

void Unit::rumble(std::int32_t side, float amplitude, float duration) {
    for (UnitExtension* extension : extensions_) {
        if (extension == nullptr || extension->extension_class_id() != UE_UnitController::class_id) continue;
        static_cast<UE_UnitController*>(extension)->controller()->rumble(side, amplitude, duration);
    }
}

script::ScriptValue Unit::invoke_callback(idstring class_name, const script::ScriptValue& callback_object,
                                          idstring function, script::ArgumentList& arguments) {
    if (function == idstring()) return {};
    script::ScriptValue target = callback_object;
    if (class_name != idstring()) target = script::ScriptValue::from_object(this).get_member(class_name, false);
    if (!target.to_bool()) return {};
    const script::ScriptValue callable = target.get_member(function, false);
    if (callable.is_void() || !callable.to_bool()) return {};
    return callable.call(arguments);
}

}  // namespace kvr
