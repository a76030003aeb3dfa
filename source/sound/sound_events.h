// Events the OpenAL device runs at a later time on its sound clock:
// stopping an instance, and starting the echo of a sound.
//
// The device queues them by time (Device::schedule) and runs each once its
// time has passed; it deletes them after they run, when everything stops,
// or when the sound object they belong to goes (Device::forget_sound).
// Events own nothing. Main thread only.
#pragma once

#include <cstdint>

namespace openal {

class Device;
class SoundObject;
struct SoundDefinition;

// Echoes of echoes a sound makes at most: a sound whose echo is itself, or
// a loop of echo references, would otherwise echo for ever, each echo a new
// sound object and voice.
inline constexpr std::int32_t max_echo_depth = 4;

class SoundEvent {
public:
    SoundEvent() = default;
    SoundEvent(const SoundEvent&) = delete;
    SoundEvent& operator=(const SoundEvent&) = delete;
    virtual ~SoundEvent() = default;

    virtual void execute(Device& device) = 0;
    virtual bool concerns_sound(const SoundObject* sound) const = 0;
    virtual bool concerns_instance(std::int32_t) const { return false; }
};

class StopEvent final : public SoundEvent {
public:
    explicit StopEvent(std::int32_t id) : instance(id) {}
    void execute(Device& device) override;
    bool concerns_sound(const SoundObject*) const override { return false; }

    std::int32_t instance;
};

class PlayEchoEvent final : public SoundEvent {
public:
    PlayEchoEvent(SoundObject* echo, const SoundDefinition* echo_definition, float echo_delay, float stop,
                  std::int32_t origin_id)
        : sound(echo), definition(echo_definition), delay(echo_delay), stop_after(stop), origin(origin_id) {}
    void execute(Device& device) override;
    bool concerns_sound(const SoundObject* other) const override { return other == sound; }
    bool concerns_instance(std::int32_t id) const override { return id == origin; }

    SoundObject* sound;
    const SoundDefinition* definition;
    float delay;
    float stop_after;
    std::int32_t origin;
};

}  // namespace openal
