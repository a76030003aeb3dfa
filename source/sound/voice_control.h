// The per-frame control of a playing voice: distance attenuation, gain,
// pitch, position and occlusion, and the occlusion settings of the device.
//
// A VoiceControl belongs to the playing instance that owns a voice; it
// claims the voice when initialised and gives it back when released (the
// instance's destructor). Definitions, categories and the voice are not
// owned.
//
// Occlusion casts a ray from the listener to the sound in the level's
// physics world (OcclusionSettings::ray_cast, which tests may replace),
// against the bodies of the collision group "sound" in the settings' slots;
// without a level nothing occludes. Obstruction is sent through EAX, so on
// a device without EAX the measurement runs and changes nothing audible.
//
// Failures: init on a voice that is not free throws std::runtime_error
// "Error, source was not free." and leaves the voice alone. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
class Object3D;
}

namespace openal {

using kvr::script::idstring;

class Voice;
class PlayingInstance;
class SoundObject;
struct Category;
struct SoundDefinition;

// The distance from `from` at which a ray towards `to` strikes a body of
// the collision groups in its slots, in the level's physics world; none
// without a hit (or a level).
std::optional<float> cast_in_physics_world(const kvr::Vector3& from, const kvr::Vector3& to,
                                           std::uint32_t group_mask, std::uint64_t slot_mask);

struct OcclusionSettings {
    // Hit distance from `from`, or none.
    using RayCast = std::function<std::optional<float>(const kvr::Vector3& from, const kvr::Vector3& to,
                                                       std::uint32_t group_mask, std::uint64_t slot_mask)>;

    // The strongest attenuation as a linear depth: 1 - 10^(-max/20).
    float depth = 0.96837722f;
    float hit_margin = 50.0f;
    float near_distance = 300.0f;
    float far_distance = 1000.0f;
    float frames_between_measurements = 3.0f;
    std::array<std::uint32_t, 2> slot_mask{0xFFFFFFFFu, 0xFFFFFFFFu};
    RayCast ray_cast = cast_in_physics_world;

    // The collision group named "sound" of the body-template database; none
    // without one.
    static std::uint32_t group_mask();

    // The settings file's "max" in decibels; 50 or more is the full depth.
    void set_max_decibels(float decibels);
    std::uint64_t slot_bits() const { return (std::uint64_t(slot_mask[1]) << 32) | slot_mask[0]; }
};

struct OcclusionState {
    float smoothed = -1.0f;
    std::int32_t countdown = -1;
    Voice* voice = nullptr;
    bool inverted = false;
};

class VoiceControl {
public:
    // What a starting instance hands over.
    struct Setup {
        SoundObject* sound = nullptr;
        const SoundDefinition* cue = nullptr;
        const SoundDefinition* definition = nullptr;
        Voice* voice = nullptr;
        std::vector<idstring> keywords;
        float start_time = 0.0f;
        Category* category = nullptr;
        // The sound's controls for new instances.
        float new_gain = 1.0f;
        float new_pitch = 1.0f;
        // Finds the sound's scene object (the sound object's own object or
        // its output); empty for a sound that follows nothing.
        std::function<kvr::Object3D*()> locate;
    };

    VoiceControl() = default;
    VoiceControl(const VoiceControl&) = delete;
    VoiceControl& operator=(const VoiceControl&) = delete;

    // Claims the voice for the instance and sets the source up.
    void init(PlayingInstance& instance, const Setup& setup);
    // The per-frame step; never reports completion.
    bool update();
    // Distance attenuation in [0, 1].
    float attenuation() const;
    // "gain" and "pitch" (linear); others are ignored.
    void set_control(idstring control, float value);
    void release();

    const SoundDefinition* cue = nullptr;
    const SoundDefinition* definition = nullptr;
    Voice* voice = nullptr;
    std::vector<idstring> keywords;
    float start_time = 0.0f;
    Category* category = nullptr;
    float definition_gain = 1.0f;
    float instance_gain = 1.0f;
    float definition_pitch = 1.0f;
    float instance_pitch = 1.0f;
    OcclusionState occlusion;

private:
    void measure_occlusion(const kvr::Vector3& position);

    PlayingInstance* instance_ = nullptr;
};

}  // namespace openal
