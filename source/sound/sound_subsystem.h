// The sound subsystem: the sound device in use, the factory that makes the
// loud one, and the forwarding device that scripts see as "Sound".
//
// Stage sound reads the sound settings the context names and makes the
// first device, then the proxy over it (offered as "Sound"); stopping it
// deletes both. Phases: the device's debug view while the game runs, its
// update with the game step every frame; a level load stops every sound
// and, once the level's script has run, commits the wave banks it chose.
// enable, disable and restart replace the device while the
// proxy (and every script value of "Sound") stays. Each replacement deletes
// the old device first, installs the new one, carries the listener over
// and then calls device_replaced, so that whoever holds the old device
// (a world viewport's listener) moves to the new one. release deletes the
// proxy, then the device; the destructor runs it when nobody did.
//
// Switching: enable makes the factory's device unless the sound settings
// choose "nil"; without a factory, or when it answers null, the silent
// device. An error of the factory leaves the silent device in place and
// then reaches the caller. restart asks the old device for the sounds to
// resume (ambient ones and those playing a looping definition), disables,
// enables, and starts each again with no keywords on the new device (one
// deleted meanwhile is skipped). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "script/subsystem.h"

class SystemInfo;

namespace kvr {

class Object3D;
class ProxySoundDevice;
class SoundDevice;
class Subsystems;

class SoundSubsystem final : public Subsystem {
public:
    explicit SoundSubsystem(Subsystems& subsystems);
    ~SoundSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Start-up: the sound-device information reads the sound settings file
    // (for the card the system information describes; null: none), the
    // factory becomes the OpenAL device's unless one is set, and the first
    // device is installed with the proxy over it. An OpenAL device that
    // cannot start leaves sound silent (a line on standard error says why).
    void start_device(const std::string& settings_file, std::int32_t memory_mb, const SystemInfo* system_info);

    // See Switching above. settings_file is the sound settings file the
    // factory is given.
    void enable(const std::string& settings_file);
    void disable();
    void restart(const std::string& settings_file);
    // The device becomes the one in use (the old one deleted first), its
    // listener the given one (none: null), and the proxy forwards to it;
    // made when there is none yet.
    void install(std::unique_ptr<SoundDevice> device, Object3D* listener = nullptr);
    // The device's per-frame update with the game step. An OpenAL device
    // that found its renderer lost is then replaced by the silent device
    // (as disable does: the listener carried over, device_replaced called).
    void update(float step);
    void release();

    // Null before start (or after release).
    SoundDevice* device() const { return device_.get(); }
    ProxySoundDevice* proxy() const { return proxy_.get(); }

    // Makes the sound device that sound is on with (the OpenAL device,
    // which start installs), from the sound settings file; null when that
    // device cannot start. Unset: sound stays silent.
    std::function<std::unique_ptr<SoundDevice>(const std::string& sound_settings)> device_factory;
    // Called with the new device after every replacement.
    std::function<void(SoundDevice* device)> device_replaced;

private:
    std::unique_ptr<SoundDevice> make_device(const std::string& settings_file);
    // The application's "show_sound": the OpenAL device's debug view.
    bool show_sound() const;
    // Deletes the device; answers its listener.
    Object3D* release_device();

    Subsystems& subsystems_;
    std::unique_ptr<SoundDevice> device_;
    std::unique_ptr<ProxySoundDevice> proxy_;
};

}  // namespace kvr
