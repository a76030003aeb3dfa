#include "sound/sound_subsystem.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "application/context/context_settings.h"
#include "application/context/system_info.h"
#include "online/stats_block.h"
#include "online/stats_subsystem.h"
#include "script/checked.h"
#include "script/global_libraries.h"
#include "script/interned_name.h"
#include "script/subsystems.h"
#include "sound/device_info.h"
#include "sound/nil_sound_device.h"
#include "sound/openal_device.h"
#include "sound/proxy_sound_device.h"
#include "sound/sound_device.h"

namespace kvr {

SoundSubsystem::SoundSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

SoundSubsystem::~SoundSubsystem() { release(); }

void SoundSubsystem::start(Stage stage) {
    if (stage != Stage::sound) return;
    const ContextSettings& context = ContextSettings::instance();
    start_device(context.sound_settings(), context.memory_mb(), SystemInfo::instance());
    subsystems_.libraries().offer("Sound", *proxy_);
}

void SoundSubsystem::stop(Stage stage) {
    if (stage == Stage::sound) release();
}

void SoundSubsystem::step(Phase phase, Frame& frame) {
    if (!device_) return;
    switch (phase) {
        case Phase::sound_debug:
            if (!frame.paused) device_->draw_debug();
            break;
        case Phase::sound: update(frame.game_step); break;
        case Phase::unload_sounds: device_->stop_all(); break;
        case Phase::loaded_sounds: device_->commit_wavebanks(); break;
        default: break;
    }
}

void SoundSubsystem::start_device(const std::string& settings_file, std::int32_t memory_mb,
                                  const SystemInfo* system_info) {
    // The settings choose the renderer: the OpenAL device unless they say
    // "nil", silent when OpenAL cannot start (a machine without sound).
    openal::SoundCard card;
    if (system_info != nullptr) {
        card = {system_info->sound_device_description(), system_info->sound_device_hardware_id(),
                system_info->sound_device_driver_name(), system_info->sound_device_driver_version()};
    }
    openal::DeviceInfo::instance().load_settings(settings_file, card);
    if (!device_factory) {
        device_factory = [memory_mb](const std::string& settings) -> std::unique_ptr<SoundDevice> {
            openal::DeviceOptions options;
            options.physical_memory_mb = memory_mb;
            std::string failure;
            auto openal_device = openal::make_sound_device(
                settings, options, [] { return nullptr; }, &failure);
            if (!failure.empty())
                std::fprintf(stderr, "[Application] Sound is silent: %s\n", failure.c_str());
            return openal_device;
        };
    }
    install(make_device(settings_file), nullptr);
}

bool SoundSubsystem::show_sound() const {
    const StatsSubsystem* const stats = subsystems_.find<StatsSubsystem>();
    const StatsBlock* const global = stats != nullptr ? stats->global_settings() : nullptr;
    const std::int32_t index = global != nullptr ? global->find_value(script::interned<"show_sound">()) : -1;
    return index >= 0 && global->get_bool_at(index);
}

std::unique_ptr<SoundDevice> SoundSubsystem::make_device(const std::string& settings_file) {
    std::unique_ptr<SoundDevice> device;
    const openal::DeviceInfo& info = openal::DeviceInfo::instance();
    if (device_factory && !info.sound_disabled()) {
        device = device_factory(settings_file);
    } else if (device_factory && info.renderers.empty()) {
        // The settings fell back to "nil" for want of a device: a game whose
        // sounds all answer 0 should hear why once.
        std::fprintf(stderr, "[Application] Sound is silent: no sound device was found\n");
    }
    if (!device) device = std::make_unique<NilSoundDevice>();
    return device;
}

void SoundSubsystem::install(std::unique_ptr<SoundDevice> device, Object3D* listener) {
    device_ = std::move(device);
    if (auto* openal_device = dynamic_cast<openal::Device*>(device_.get()))
        openal_device->set_debug_switch([this] { return show_sound(); });
    device_->clear_listener();
    if (listener != nullptr) device_->set_listener(listener);
    if (proxy_) {
        proxy_->target = device_.get();
    } else {
        proxy_ = std::make_unique<ProxySoundDevice>(device_.get());
    }
    if (device_replaced) device_replaced(device_.get());
}

Object3D* SoundSubsystem::release_device() {
    Object3D* listener = device_ ? device_->listener() : nullptr;
    // The proxy must not forward to the device while it is gone.
    device_.reset();
    return listener;
}

void SoundSubsystem::disable() {
    Object3D* listener = release_device();
    install(std::make_unique<NilSoundDevice>(), listener);
}

void SoundSubsystem::enable(const std::string& settings_file) {
    Object3D* listener = release_device();
    std::unique_ptr<SoundDevice> device;
    try {
        device = make_device(settings_file);
    } catch (...) {
        // The application keeps a device, and the listener, whatever the
        // error.
        install(std::make_unique<NilSoundDevice>(), listener);
        throw;
    }
    install(std::move(device), listener);
}

void SoundSubsystem::restart(const std::string& settings_file) {
    // The sounds to start again (ambient ones, and those playing a looping
    // definition) outlive the device, which stops them as it goes; each
    // finds its definition again on the new one. Held by their handles, so
    // that one deleted meanwhile is skipped, not reached.
    std::vector<Sound*> playing;
    if (device_) device_->collect_resumable_sounds(&playing);
    std::vector<script::Checked<Sound>> resumed;
    resumed.reserve(playing.size());
    for (Sound* sound : playing) resumed.emplace_back(sound);
    playing.clear();
    disable();
    enable(settings_file);
    for (const script::Checked<Sound>& held : resumed) {
        if (Sound* sound = held.get()) sound->start(nullptr);
    }
}

void SoundSubsystem::update(float step) {
    device_->update(step);
    // A lost OpenAL device cannot be reopened: the silent device takes its
    // place, as when none opened at start-up (the device said why).
    if (const auto* openal_device = dynamic_cast<const openal::Device*>(device_.get());
        openal_device != nullptr && openal_device->lost()) {
        disable();
    }
}

void SoundSubsystem::release() {
    proxy_.reset();
    device_.reset();
}

}  // namespace kvr
