#include "sound/sound_device.h"

#include <cstdio>
#include <cstdlib>

#include "scene/object_3d.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"

namespace kvr {

void ListenerHandle::set(Object3D* object) {
    object_ = object != nullptr ? object->make_value() : script::ScriptValue();
}

Object3D* ListenerHandle::get() const {
    // Null once the object's owner destroyed it.
    return script::native_or_null<Object3D>(object_);
}

SoundDevice::SoundDevice() {
    if (global_ != nullptr) {
        std::fputs("[SoundDevice] A second sound device was created while one is registered\n", stderr);
        std::abort();
    }
    global_ = this;
}

SoundDevice::~SoundDevice() {
    if (global_ == this) global_ = nullptr;
}

void SoundDevice::add_soundbank_for_script(idstring bank) {
    if (!bank.empty() && !knows_soundbank(bank)) {
        script::warn("Sound", "No sound bank \"" + bank.text() + "\"");
        return;
    }
    add_soundbank(bank);
}

void SoundDevice::flush_wavebank_for_script(idstring bank) {
    if (!bank.empty() && !knows_wavebank(bank)) {
        script::warn("Sound", "No wave bank \"" + bank.text() + "\"");
        return;
    }
    flush_wavebank(bank);
}

Sound* SoundDevice::make_for_script(idstring name) {
    Sound* const sound = create_sound(name);
    if (sound != nullptr) sound->set_script_owned(true);
    return sound;
}

Sound* SoundDevice::make_bank_for_script(idstring bank, idstring name) {
    Sound* const sound = create_sound_from_bank(bank, name);
    if (sound != nullptr) sound->set_script_owned(true);
    return sound;
}

void SoundDevice::load_ignored(const std::string&) {}

void Sound::on_unregistered() {
    if (script_owned_) delete this;
}

}  // namespace kvr
