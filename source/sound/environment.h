// Environments: named sets of EAX 4.0 reverb properties plus the device's
// own echo distance, echo gain and milieu range, and the device's set of
// them with its current environment.
//
// The set starts with the 26 standard environments ("generic" to
// "psychotic", by EAX environment number) and takes the settings file's
// "environments" element, whose "environment" children inherit from a
// parent listed before them and override single properties. Scripts
// select an environment by name; the milieu blends the current one toward
// another. Selecting or blending sends the current reverb block to the
// driver:
//   - through EAX ("EAXSet"/"EAXGet", eax.h) when the device found them;
//     the standard environments then take their values from the driver;
//   - otherwise through OpenAL's effects extension (ALC_EXT_EFX), which
//     OpenAL Soft has: the block is converted to an EAX reverb effect in
//     one auxiliary effect slot that every voice sends to; the standard
//     environments then hold the published EAX preset values;
//   - with neither, nothing is sent.
// Selecting or blending toward the first environment of the list, or one
// that is not listed, does nothing.
//
// Ownership: the set owns its environments (by value) and its effect and
// effect slot, which it deletes when destroyed: the device's OpenAL context
// must still be current then. Nothing here fails or reports: names that are
// not listed are ignored. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}

namespace openal {

using kvr::script::idstring;

class EnvironmentSet;

// The EAX 4.0 reverb property block exchanged with the driver as one
// record: mB for the integer levels, seconds, Hz for the references.
struct ReverbProperties {
    std::uint32_t environment = 0;
    float environment_size = 0.0f;
    float environment_diffusion = 0.0f;
    std::int32_t room = 0;
    std::int32_t room_hf = 0;
    std::int32_t room_lf = 0;
    float decay_time = 0.0f;
    float decay_hf_ratio = 0.0f;
    float decay_lf_ratio = 0.0f;
    std::int32_t reflections = 0;
    float reflections_delay = 0.0f;
    float reflections_pan[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t reverb = 0;
    float reverb_delay = 0.0f;
    float reverb_pan[3] = {0.0f, 0.0f, 0.0f};
    float echo_time = 0.0f;
    float echo_depth = 0.0f;
    float modulation_time = 0.0f;
    float modulation_depth = 0.0f;
    float air_absorption_hf = 0.0f;
    float hf_reference = 0.0f;
    float lf_reference = 0.0f;
    float room_rolloff_factor = 0.0f;
    std::uint32_t flags = 0;
};
static_assert(sizeof(ReverbProperties) == 112, "the driver exchanges 28 words");

class Environment {
public:
    static constexpr std::uint32_t standard_count = 26;
    // The environment number of file and blended environments.
    static constexpr std::uint32_t custom = 26;

    // A standard environment (index 0 to 25): from the driver with EAX, else
    // the published preset.
    static Environment from_preset(idstring name, std::uint32_t index);
    // An "environment" element over its parent in the set.
    static Environment read(const kvr::XMLNode& element, const EnvironmentSet& set);
    // a toward b by f: reals interpolated, integer levels truncated toward
    // zero; b's name and flags, number 26, and the default echo values.
    static Environment blend(const Environment& a, const Environment& b, float f);
    // "echo_distance", "echo_gain" or "milieu_range"; 0 for other names.
    float parameter(idstring parameter_name) const;

    idstring name;
    ReverbProperties reverb;
    float echo_distance = 500.0f;
    float echo_gain = 1.0f;
    float milieu_range = 1000.0f;
};

// The names of the standard environments, by index.
idstring standard_environment_name(std::uint32_t index);

class EnvironmentSet {
public:
    // Appends the standard environments; makes the effect and its slot when
    // the current OpenAL context has the effects extension and EAX is absent.
    EnvironmentSet();
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;
    ~EnvironmentSet();

    // The settings' "environments" element: replaces the list; the current
    // environment stays selected when it is still listed (at index 1 or
    // more).
    void load(const kvr::XMLNode& element);
    void add_presets();
    // The first of that name; -1 when none.
    std::int32_t index_of(idstring environment_name) const;
    const Environment* find(idstring environment_name) const;
    void select(idstring environment_name);
    void blend_toward(idstring environment_name, float f);
    // Sends the current reverb block to the driver.
    void apply();
    // The auxiliary effect slot voices send to; 0 without effects.
    std::uint32_t effect_slot() const;

    Environment current;
    std::vector<Environment> environments;

private:
    struct Effects;
    std::unique_ptr<Effects> effects_;
};

}  // namespace openal
