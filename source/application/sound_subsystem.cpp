#include "application/sound_subsystem.h"

#include <cstdio>
#include <utility>

#include "application/nil_sound_device.h"
#include "application/proxy_sound_device.h"
#include "application/system_info.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_device.h"

SoundSubsystem::SoundSubsystem() = default;

SoundSubsystem::~SoundSubsystem() { release(); }

void SoundSubsystem::start(const std::string& settings_file, std::int32_t memory_mb,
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
        device_factory = [memory_mb](const std::string& settings) -> std::unique_ptr<kvr::SoundDevice> {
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

std::unique_ptr<kvr::SoundDevice> SoundSubsystem::make_device(const std::string& settings_file) {
    std::unique_ptr<kvr::SoundDevice> device;
    if (device_factory && !openal::DeviceInfo::instance().sound_disabled())
        device = device_factory(settings_file);
    if (!device) device = std::make_unique<kvr::NilSoundDevice>();
    return device;
}

void SoundSubsystem::install(std::unique_ptr<kvr::SoundDevice> device, kvr::Object3D* listener) {
    device_ = std::move(device);
    device_->clear_listener();
    if (listener != nullptr) device_->set_listener(listener);
    if (proxy_) {
        proxy_->target = device_.get();
    } else {
        proxy_ = std::make_unique<kvr::ProxySoundDevice>(device_.get());
    }
    if (device_replaced) device_replaced(device_.get());
}

kvr::Object3D* SoundSubsystem::release_device() {
    kvr::Object3D* listener = device_ ? device_->listener() : nullptr;
    // The proxy must not forward to the device while it is gone.
    device_.reset();
    return listener;
}

void SoundSubsystem::disable() {
    kvr::Object3D* listener = release_device();
    install(std::make_unique<kvr::NilSoundDevice>(), listener);
}

void SoundSubsystem::enable(const std::string& settings_file) {
    kvr::Object3D* listener = release_device();
    std::unique_ptr<kvr::SoundDevice> device;
    try {
        device = make_device(settings_file);
    } catch (...) {
        // The application keeps a device, and the listener, whatever the
        // error.
        install(std::make_unique<kvr::NilSoundDevice>(), listener);
        throw;
    }
    install(std::move(device), listener);
}

void SoundSubsystem::restart(const std::string& settings_file) {
    // The sounds the old device was playing are that device's and go with
    // it, so nothing is started on the new one: starting them there would
    // reach a deleted device.
    disable();
    enable(settings_file);
}

void SoundSubsystem::update(float step) { device_->update(step); }

void SoundSubsystem::release() {
    proxy_.reset();
    device_.reset();
}
