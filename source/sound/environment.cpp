#include "sound/environment.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "script/interned_name.h"
#include "sound/eax.h"
#include "utility/math/math_types.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace openal {

using kvr::XMLNode;
using kvr::script::interned;

namespace {

// EAX 4.0 reverb properties of an FX slot.
constexpr std::uint32_t eax_all_parameters = 1;
constexpr std::uint32_t eax_environment = 2;

// EAX flags: the five scale flags, and the high-frequency decay limit.
constexpr std::uint32_t eax_scale_flags = 0x1F;
constexpr std::uint32_t eax_decay_hf_limit = 0x20;

const char* const standard_names[Environment::standard_count] = {
    "generic",      "padded_cell", "room",    "bathroom",  "livingroom",       "stone_room", "auditorium",
    "concert_hall", "cave",        "arena",   "hangar",    "carpeted_hallway", "hallway",    "stone_corridor",
    "alley",        "forest",      "city",    "mountains", "quarry",           "plain",      "parking_lot",
    "sewer_pipe",   "under_water", "drugged", "dizzy",     "psychotic"};

// The published presets, as OpenAL Soft's header gives them (its gains are
// the EAX levels made linear), with the environment sizes that its
// densities were made from.
struct Preset {
    EFXEAXREVERBPROPERTIES efx;
    float size;
};

const Preset presets[Environment::standard_count] = {
    {EFX_REVERB_PRESET_GENERIC, 7.5f},     {EFX_REVERB_PRESET_PADDEDCELL, 1.4f},
    {EFX_REVERB_PRESET_ROOM, 1.9f},        {EFX_REVERB_PRESET_BATHROOM, 1.4f},
    {EFX_REVERB_PRESET_LIVINGROOM, 2.5f},  {EFX_REVERB_PRESET_STONEROOM, 11.6f},
    {EFX_REVERB_PRESET_AUDITORIUM, 21.6f}, {EFX_REVERB_PRESET_CONCERTHALL, 19.6f},
    {EFX_REVERB_PRESET_CAVE, 14.6f},       {EFX_REVERB_PRESET_ARENA, 36.2f},
    {EFX_REVERB_PRESET_HANGAR, 50.3f},     {EFX_REVERB_PRESET_CARPETEDHALLWAY, 1.9f},
    {EFX_REVERB_PRESET_HALLWAY, 1.8f},     {EFX_REVERB_PRESET_STONECORRIDOR, 13.5f},
    {EFX_REVERB_PRESET_ALLEY, 7.5f},       {EFX_REVERB_PRESET_FOREST, 38.0f},
    {EFX_REVERB_PRESET_CITY, 7.5f},        {EFX_REVERB_PRESET_MOUNTAINS, 100.0f},
    {EFX_REVERB_PRESET_QUARRY, 17.5f},     {EFX_REVERB_PRESET_PLAIN, 42.5f},
    {EFX_REVERB_PRESET_PARKINGLOT, 8.3f},  {EFX_REVERB_PRESET_SEWERPIPE, 1.7f},
    {EFX_REVERB_PRESET_UNDERWATER, 1.8f},  {EFX_REVERB_PRESET_DRUGGED, 1.9f},
    {EFX_REVERB_PRESET_DIZZY, 1.8f},       {EFX_REVERB_PRESET_PSYCHOTIC, 1.0f}};

// mB of a linear gain; silence is -10000 mB.
float millibels(float gain) { return 2000.0f * std::log10(std::max(gain, 1e-5f)); }
std::int32_t level(float gain) { return static_cast<std::int32_t>(std::lround(millibels(gain))); }
float linear(float millibel) { return std::pow(10.0f, millibel / 2000.0f); }

ReverbProperties published(std::uint32_t index) {
    const EFXEAXREVERBPROPERTIES& e = presets[index].efx;
    ReverbProperties r;
    r.environment = index;
    r.environment_size = presets[index].size;
    r.environment_diffusion = e.flDiffusion;
    r.room = level(e.flGain);
    r.room_hf = level(e.flGainHF);
    r.room_lf = level(e.flGainLF);
    r.decay_time = e.flDecayTime;
    r.decay_hf_ratio = e.flDecayHFRatio;
    r.decay_lf_ratio = e.flDecayLFRatio;
    r.reflections = level(e.flReflectionsGain);
    r.reflections_delay = e.flReflectionsDelay;
    std::copy_n(e.flReflectionsPan, 3, r.reflections_pan);
    r.reverb = level(e.flLateReverbGain);
    r.reverb_delay = e.flLateReverbDelay;
    std::copy_n(e.flLateReverbPan, 3, r.reverb_pan);
    r.echo_time = e.flEchoTime;
    r.echo_depth = e.flEchoDepth;
    r.modulation_time = e.flModulationTime;
    r.modulation_depth = e.flModulationDepth;
    r.air_absorption_hf = std::round(millibels(e.flAirAbsorptionGainHF) * 10.0f) / 10.0f;
    r.hf_reference = e.flHFReference;
    r.lf_reference = e.flLFReference;
    r.room_rolloff_factor = e.flRoomRolloffFactor;
    r.flags = eax_scale_flags | (e.iDecayHFLimit != 0 ? eax_decay_hf_limit : 0);
    return r;
}

std::int32_t eax_reverb(std::uint32_t property, void* value, std::uint32_t size, bool set) {
    return set ? eax_set_source(0, eax_fx_slot_0, property, value, size)
               : eax_get_source(0, eax_fx_slot_0, property, value, size);
}

// g * a + f * b, truncated toward zero and kept within 32 bits.
std::int32_t blend_level(std::int32_t a, std::int32_t b, float f) {
    const double value = (1.0 - static_cast<double>(f)) * a + static_cast<double>(f) * b;
    if (!(value > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (!(value < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

float blend_real(float a, float b, float f) { return (1.0f - f) * a + f * b; }

// A real property; one that is not finite keeps the parent's value and is
// reported with the file and line.
void read_real(const XMLNode& element, idstring attribute, float& value) {
    kvr::read_finite_float(element, value, attribute, "Sound");
}

void read_pan(const XMLNode& element, idstring attribute, float (&pan)[3]) {
    kvr::Vector3 value{pan[0], pan[1], pan[2]};
    if (!kvr::read_finite_vector3(element, value, attribute, "Sound")) return;
    pan[0] = value.x;
    pan[1] = value.y;
    pan[2] = value.z;
}

}  // namespace

idstring standard_environment_name(std::uint32_t index) {
    return index < Environment::standard_count ? idstring(standard_names[index]) : idstring();
}

// --- Environment -------------------------------------------------------------

Environment Environment::from_preset(idstring preset_name, std::uint32_t index) {
    Environment made;
    made.name = preset_name;
    made.milieu_range = 500.0f;
    if (eax_set == nullptr || eax_get == nullptr) {
        made.reverb = published(index);
        return made;
    }
    // The driver fills the preset in; what plays does not change.
    ReverbProperties kept;
    eax_reverb(eax_all_parameters, &kept, sizeof kept, false);
    std::uint32_t number = index;
    eax_reverb(eax_environment, &number, sizeof number, true);
    eax_reverb(eax_all_parameters, &made.reverb, sizeof made.reverb, false);
    eax_reverb(eax_all_parameters, &kept, sizeof kept, true);
    return made;
}

Environment Environment::read(const XMLNode& element, const EnvironmentSet& set) {
    Environment made;
    element.read_id(made.name, interned<"name">());
    idstring parent_name = interned<"generic">();
    const bool parent_named = element.read_id(parent_name, interned<"parent">());
    const Environment* parent = set.find(parent_name);
    if (parent == nullptr && parent_named) {
        // Said: the environment starts from nothing instead of its parent.
        std::vector<std::string_view> known;
        for (const Environment& each : set.environments) known.push_back(each.name.text());
        kvr::warn_data_value("Sound", element, interned<"parent">(),
                             "names no environment listed before it; its values start from none", known);
    }
    if (parent != nullptr) {
        made.reverb = parent->reverb;
        made.echo_distance = parent->echo_distance;
        made.echo_gain = parent->echo_gain;
        made.milieu_range = parent->milieu_range;
    }
    ReverbProperties& r = made.reverb;
    r.environment = custom;
    read_real(element, interned<"environment_size">(), r.environment_size);
    read_real(element, interned<"environment_diffusion">(), r.environment_diffusion);
    element.read_long(r.room, interned<"room">());
    element.read_long(r.room_hf, interned<"room_hf">());
    element.read_long(r.room_lf, interned<"room_lf">());
    read_real(element, interned<"decay_time">(), r.decay_time);
    read_real(element, interned<"decay_hf_ratio">(), r.decay_hf_ratio);
    read_real(element, interned<"decay_lf_ratio">(), r.decay_lf_ratio);
    element.read_long(r.reflections, interned<"reflections">());
    read_real(element, interned<"reflections_delay">(), r.reflections_delay);
    read_pan(element, interned<"reflections_pan">(), r.reflections_pan);
    element.read_long(r.reverb, interned<"reverb">());
    read_real(element, interned<"reverb_delay">(), r.reverb_delay);
    read_pan(element, interned<"reverb_pan">(), r.reverb_pan);
    read_real(element, interned<"echo_time">(), r.echo_time);
    read_real(element, interned<"echo_depth">(), r.echo_depth);
    read_real(element, interned<"modulation_time">(), r.modulation_time);
    read_real(element, interned<"modulation_depth">(), r.modulation_depth);
    read_real(element, interned<"air_absorption_hf">(), r.air_absorption_hf);
    read_real(element, interned<"hf_reference">(), r.hf_reference);
    read_real(element, interned<"lf_reference">(), r.lf_reference);
    read_real(element, interned<"room_rolloff_factor">(), r.room_rolloff_factor);
    read_real(element, interned<"echo_distance">(), made.echo_distance);
    read_real(element, interned<"echo_gain">(), made.echo_gain);
    read_real(element, interned<"milieu_range">(), made.milieu_range);
    return made;
}

Environment Environment::blend(const Environment& a, const Environment& b, float f) {
    Environment made;
    made.name = b.name;
    const ReverbProperties& x = a.reverb;
    const ReverbProperties& y = b.reverb;
    ReverbProperties& r = made.reverb;
    r.environment = custom;
    r.environment_size = blend_real(x.environment_size, y.environment_size, f);
    r.environment_diffusion = blend_real(x.environment_diffusion, y.environment_diffusion, f);
    r.room = blend_level(x.room, y.room, f);
    r.room_hf = blend_level(x.room_hf, y.room_hf, f);
    r.room_lf = blend_level(x.room_lf, y.room_lf, f);
    r.decay_time = blend_real(x.decay_time, y.decay_time, f);
    r.decay_hf_ratio = blend_real(x.decay_hf_ratio, y.decay_hf_ratio, f);
    r.decay_lf_ratio = blend_real(x.decay_lf_ratio, y.decay_lf_ratio, f);
    r.reflections = blend_level(x.reflections, y.reflections, f);
    r.reflections_delay = blend_real(x.reflections_delay, y.reflections_delay, f);
    r.reverb = blend_level(x.reverb, y.reverb, f);
    r.reverb_delay = blend_real(x.reverb_delay, y.reverb_delay, f);
    for (int i = 0; i < 3; ++i) {
        r.reflections_pan[i] = blend_real(x.reflections_pan[i], y.reflections_pan[i], f);
        r.reverb_pan[i] = blend_real(x.reverb_pan[i], y.reverb_pan[i], f);
    }
    r.echo_time = blend_real(x.echo_time, y.echo_time, f);
    r.echo_depth = blend_real(x.echo_depth, y.echo_depth, f);
    r.modulation_time = blend_real(x.modulation_time, y.modulation_time, f);
    r.modulation_depth = blend_real(x.modulation_depth, y.modulation_depth, f);
    r.air_absorption_hf = blend_real(x.air_absorption_hf, y.air_absorption_hf, f);
    r.hf_reference = blend_real(x.hf_reference, y.hf_reference, f);
    r.lf_reference = blend_real(x.lf_reference, y.lf_reference, f);
    r.room_rolloff_factor = blend_real(x.room_rolloff_factor, y.room_rolloff_factor, f);
    r.flags = y.flags;
    return made;
}

float Environment::parameter(idstring parameter_name) const {
    if (parameter_name == interned<"echo_distance">()) return echo_distance;
    if (parameter_name == interned<"echo_gain">()) return echo_gain;
    if (parameter_name == interned<"milieu_range">()) return milieu_range;
    return 0.0f;
}

// --- The effects extension -------------------------------------------------------

// One EAX reverb effect in one auxiliary slot, through the extension's entry
// points.
struct EnvironmentSet::Effects {
    LPALGENEFFECTS gen_effects = nullptr;
    LPALDELETEEFFECTS delete_effects = nullptr;
    LPALEFFECTI effect_i = nullptr;
    LPALEFFECTF effect_f = nullptr;
    LPALEFFECTFV effect_fv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS gen_slots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS delete_slots = nullptr;
    LPALAUXILIARYEFFECTSLOTI slot_i = nullptr;
    ALuint effect = 0;
    ALuint slot = 0;

    // Null when the context lacks the extension or its EAX reverb.
    static std::unique_ptr<Effects> make() {
        ALCcontext* context = alcGetCurrentContext();
        if (context == nullptr) return nullptr;
        if (alcIsExtensionPresent(alcGetContextsDevice(context), "ALC_EXT_EFX") != ALC_TRUE) return nullptr;
        auto made = std::make_unique<Effects>();
        made->gen_effects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        made->delete_effects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        made->effect_i = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        made->effect_f = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        made->effect_fv = reinterpret_cast<LPALEFFECTFV>(alGetProcAddress("alEffectfv"));
        made->gen_slots =
            reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
        made->delete_slots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(
            alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        made->slot_i = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        if (!made->gen_effects || !made->delete_effects || !made->effect_i || !made->effect_f ||
            !made->effect_fv || !made->gen_slots || !made->delete_slots || !made->slot_i) {
            return nullptr;
        }
        alGetError();
        made->gen_effects(1, &made->effect);
        if (alGetError() != AL_NO_ERROR) return nullptr;
        made->effect_i(made->effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        made->gen_slots(1, &made->slot);
        // A failure deletes what was made through the destructor.
        if (alGetError() != AL_NO_ERROR) return nullptr;
        return made;
    }

    Effects() = default;
    Effects(const Effects&) = delete;
    Effects& operator=(const Effects&) = delete;
    ~Effects() {
        if (slot != 0) {
            slot_i(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
            delete_slots(1, &slot);
        }
        if (effect != 0) delete_effects(1, &effect);
    }

    // Out-of-range values (a file may say anything) would be refused whole.
    void set(ALenum parameter, float value, float low, float high) {
        effect_f(effect, parameter, !(value >= low) ? low : std::min(value, high));
    }

    void set_pan(ALenum parameter, const float (&pan)[3]) {
        float clamped[3];
        for (int i = 0; i < 3; ++i) clamped[i] = !(pan[i] >= -1.0f) ? -1.0f : std::min(pan[i], 1.0f);
        effect_fv(effect, parameter, clamped);
    }

    void send(const ReverbProperties& r) {
        const float size = r.environment_size;
        set(AL_EAXREVERB_DENSITY, size * size * size / 16.0f, AL_EAXREVERB_MIN_DENSITY,
            AL_EAXREVERB_MAX_DENSITY);
        set(AL_EAXREVERB_DIFFUSION, r.environment_diffusion, AL_EAXREVERB_MIN_DIFFUSION,
            AL_EAXREVERB_MAX_DIFFUSION);
        set(AL_EAXREVERB_GAIN, linear(static_cast<float>(r.room)), AL_EAXREVERB_MIN_GAIN,
            AL_EAXREVERB_MAX_GAIN);
        set(AL_EAXREVERB_GAINHF, linear(static_cast<float>(r.room_hf)), AL_EAXREVERB_MIN_GAINHF,
            AL_EAXREVERB_MAX_GAINHF);
        set(AL_EAXREVERB_GAINLF, linear(static_cast<float>(r.room_lf)), AL_EAXREVERB_MIN_GAINLF,
            AL_EAXREVERB_MAX_GAINLF);
        set(AL_EAXREVERB_DECAY_TIME, r.decay_time, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
        set(AL_EAXREVERB_DECAY_HFRATIO, r.decay_hf_ratio, AL_EAXREVERB_MIN_DECAY_HFRATIO,
            AL_EAXREVERB_MAX_DECAY_HFRATIO);
        set(AL_EAXREVERB_DECAY_LFRATIO, r.decay_lf_ratio, AL_EAXREVERB_MIN_DECAY_LFRATIO,
            AL_EAXREVERB_MAX_DECAY_LFRATIO);
        set(AL_EAXREVERB_REFLECTIONS_GAIN, linear(static_cast<float>(r.reflections)),
            AL_EAXREVERB_MIN_REFLECTIONS_GAIN, AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
        set(AL_EAXREVERB_REFLECTIONS_DELAY, r.reflections_delay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
            AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
        set_pan(AL_EAXREVERB_REFLECTIONS_PAN, r.reflections_pan);
        set(AL_EAXREVERB_LATE_REVERB_GAIN, linear(static_cast<float>(r.reverb)),
            AL_EAXREVERB_MIN_LATE_REVERB_GAIN, AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
        set(AL_EAXREVERB_LATE_REVERB_DELAY, r.reverb_delay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
            AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
        set_pan(AL_EAXREVERB_LATE_REVERB_PAN, r.reverb_pan);
        set(AL_EAXREVERB_ECHO_TIME, r.echo_time, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
        set(AL_EAXREVERB_ECHO_DEPTH, r.echo_depth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
        set(AL_EAXREVERB_MODULATION_TIME, r.modulation_time, AL_EAXREVERB_MIN_MODULATION_TIME,
            AL_EAXREVERB_MAX_MODULATION_TIME);
        set(AL_EAXREVERB_MODULATION_DEPTH, r.modulation_depth, AL_EAXREVERB_MIN_MODULATION_DEPTH,
            AL_EAXREVERB_MAX_MODULATION_DEPTH);
        set(AL_EAXREVERB_AIR_ABSORPTION_GAINHF, linear(r.air_absorption_hf),
            AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF, AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
        set(AL_EAXREVERB_HFREFERENCE, r.hf_reference, AL_EAXREVERB_MIN_HFREFERENCE,
            AL_EAXREVERB_MAX_HFREFERENCE);
        set(AL_EAXREVERB_LFREFERENCE, r.lf_reference, AL_EAXREVERB_MIN_LFREFERENCE,
            AL_EAXREVERB_MAX_LFREFERENCE);
        set(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.room_rolloff_factor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
            AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
        effect_i(effect, AL_EAXREVERB_DECAY_HFLIMIT,
                 (r.flags & eax_decay_hf_limit) != 0 ? AL_TRUE : AL_FALSE);
        // The slot takes a copy of the effect's parameters.
        slot_i(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    }
};

// --- EnvironmentSet ----------------------------------------------------------------

EnvironmentSet::EnvironmentSet() {
    if (eax_set == nullptr || eax_get == nullptr) effects_ = Effects::make();
    add_presets();
    // What a blend starts from before the first selection.
    current.reverb = environments.front().reverb;
}

EnvironmentSet::~EnvironmentSet() = default;

void EnvironmentSet::add_presets() {
    for (std::uint32_t index = 0; index < Environment::standard_count; ++index) {
        environments.push_back(Environment::from_preset(standard_environment_name(index), index));
    }
}

void EnvironmentSet::load(const XMLNode& element) {
    const idstring selected = current.name;
    environments.clear();
    bool include_defaults = true;
    element.read_bool(include_defaults, interned<"include_eax_defaults">());
    if (include_defaults) {
        add_presets();
    } else {
        environments.push_back(Environment::from_preset(standard_environment_name(0), 0));
    }
    // Lookups by name find the first environment of the name.
    std::map<idstring, std::string> places;
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        if ((*child)->name_id() != interned<"environment">()) continue;
        environments.push_back(Environment::read(**child, *this));
        const idstring read_name = environments.back().name;
        if (read_name.empty()) continue;
        const auto [first, fresh] = places.try_emplace(read_name, (*child)->location_text());
        if (!fresh) {
            kvr::warn_named_twice("Sound", **child, interned<"name">(), "environment", first->second,
                                  "its name finds the first");
        } else if (index_of(read_name) != static_cast<std::int32_t>(environments.size()) - 1) {
            kvr::warn_data_value("Sound", **child, interned<"name">(),
                                 "names a standard environment; its name finds the standard one");
        }
    }
    if (!selected.empty() && index_of(selected) >= 1) select(selected);
}

std::int32_t EnvironmentSet::index_of(idstring environment_name) const {
    for (std::size_t i = 0; i < environments.size(); ++i) {
        if (environments[i].name == environment_name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

const Environment* EnvironmentSet::find(idstring environment_name) const {
    const std::int32_t index = index_of(environment_name);
    return index < 0 ? nullptr : &environments[index];
}

void EnvironmentSet::select(idstring environment_name) {
    const std::int32_t index = index_of(environment_name);
    if (index <= 0) return;
    current = environments[index];
    apply();
}

void EnvironmentSet::blend_toward(idstring environment_name, float f) {
    const std::int32_t index = index_of(environment_name);
    if (index <= 0) return;
    current = Environment::blend(current, environments[index], f);
    apply();
}

void EnvironmentSet::apply() {
    if (eax_set != nullptr && eax_get != nullptr) {
        eax_reverb(eax_all_parameters, &current.reverb, sizeof current.reverb, true);
    } else if (effects_) {
        effects_->send(current.reverb);
    }
}

std::uint32_t EnvironmentSet::effect_slot() const { return effects_ ? effects_->slot : 0; }

}  // namespace openal
