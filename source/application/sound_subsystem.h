// The application's sound subsystem: the sound device in use, the factory
// that makes the loud one, and the forwarding device that scripts see as
// "Sound".
//
// start reads the sound settings and makes the first device, then the
// proxy over it; enable, disable and restart replace the device while the
// proxy (and every script value of "Sound") stays. Each replacement deletes
// the old device first, installs the new one, carries the listener over
// and then calls device_replaced, so that whoever holds the old device
// (a world viewport's listener) moves to the new one. release deletes the
// proxy, then the device; the destructor runs it when nobody did.
//
// Switching: enable makes the factory's device unless the sound settings
// choose "nil"; without a factory, or when it answers null, the silent
// device. An error of the factory leaves the silent device in place and
// then reaches the caller. restart is disable then enable; the old
// device's sounds are not started again (they went with it). Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SystemInfo;

namespace kvr {
class Object3D;
class ProxySoundDevice;
class SoundDevice;
}  // namespace kvr

class SoundSubsystem {
public:
    SoundSubsystem();
    ~SoundSubsystem();
    SoundSubsystem(const SoundSubsystem&) = delete;
    SoundSubsystem& operator=(const SoundSubsystem&) = delete;

    // Start-up: the sound-device information reads the sound settings file
    // (for the card the system information describes; null: none), the
    // factory becomes the OpenAL device's unless one is set, and the first
    // device is installed with the proxy over it. An OpenAL device that
    // cannot start leaves sound silent (a line on standard error says why).
    void start(const std::string& settings_file, std::int32_t memory_mb, const SystemInfo* system_info);

    // See Switching above. settings_file is the sound settings file the
    // factory is given.
    void enable(const std::string& settings_file);
    void disable();
    void restart(const std::string& settings_file);
    // The device becomes the one in use (the old one deleted first), its
    // listener the given one (none: null), and the proxy forwards to it;
    // made when there is none yet.
    void install(std::unique_ptr<kvr::SoundDevice> device, kvr::Object3D* listener = nullptr);
    // The device's per-frame update with the game step.
    void update(float step);
    void release();

    // Null before start (or after release).
    kvr::SoundDevice* device() const { return device_.get(); }
    kvr::ProxySoundDevice* proxy() const { return proxy_.get(); }

    // Makes the sound device that sound is on with (the OpenAL device,
    // which start installs), from the sound settings file; null when that
    // device cannot start. Unset: sound stays silent.
    std::function<std::unique_ptr<kvr::SoundDevice>(const std::string& sound_settings)> device_factory;
    // Called with the new device after every replacement.
    std::function<void(kvr::SoundDevice* device)> device_replaced;

private:
    std::unique_ptr<kvr::SoundDevice> make_device(const std::string& settings_file);
    // Deletes the device; answers its listener.
    kvr::Object3D* release_device();

    std::unique_ptr<kvr::SoundDevice> device_;
    std::unique_ptr<kvr::ProxySoundDevice> proxy_;
};
