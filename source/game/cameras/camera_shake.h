// Camera shake: named shake definitions read from the shake file, and the
// mixer through which scripts play them on one director's camera.
//
// A definition gives, as six formulas of the time "t" (utility/text/
// expression.h), how far the camera moves along its right, forward and up
// axes (cx, cy, cz) and how far it turns about them (spin, tilt, roll),
// with a frequency, two amplitudes and an attack / sustain / decay
// envelope. The one CameraShakeLibrary of the process holds them; the
// application fills it once at start-up from the file its context names.
//
// Shake file: any root element; each child element "shake" is one
// definition, all values attributes: "name", the numbers "frequency" (1),
// "move_amplitude" (1), "rotation_amplitude" (1), "attack" (0), "decay"
// (0), "sustain" (-1: until stopped), then "amplitude" overriding both
// amplitudes, then the formulas "cx", "cy", "cz", "spin", "tilt", "roll"
// (absent: 0). Other children, nested elements and texts are ignored. A
// number that is not finite ("nan", "inf", "1e39") reads as 0 with the XML
// reader's warning; a component of the mixed offset that is not finite
// (from a formula or a script's parameter) is 0.
//
// Each director owns a CameraShakeMixer ("<CameraShakeMixer>" to scripts):
// "play" starts a layer of a definition with an amplitude, a frequency and
// a time offset and answers its id (ids start at 1 and are never reused;
// -1 for an unknown name); layers and their parameters ("sustain",
// "attack", "decay", "amplitude", "frequency", "offset") change while they
// run, at once, blended or ramped over a time. Once per camera update the
// director asks compute_offset for the sum of all layers. Every time here
// is the "game" timer's (script/libraries/timer_manager.h), so shakes
// freeze while the game is paused.
//
// A layer keeps its definition alive, so reloading the library while
// layers play leaves them playing the definitions they started with.
//
// Main thread only. The library's one formula context is shared by all
// definitions and its "t" is overwritten at every sample: sampling does not
// nest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/text/expression.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

// Move x (right), y (forward), z (up), then spin, tilt and roll.
struct ShakeOffset {
    float move_x = 0.0f;
    float move_y = 0.0f;
    float move_z = 0.0f;
    float spin = 0.0f;
    float tilt = 0.0f;
    float roll = 0.0f;
};

class CameraShakeLibrary;

class CameraShakeDefinition {
public:
    // The formulas' slots, in the order of ShakeOffset.
    static constexpr int formula_count = 6;

    // Reads the element's attributes; formulas compile into the library's
    // context. A text the formula compiler cannot read is said with its file,
    // line and the compiler's error, and leaves its slot without a formula
    // (0).
    CameraShakeDefinition(CameraShakeLibrary& library, const kvr::XMLNode& element);

    // The offset at shake time x (in seconds of the definition's own time,
    // before its frequency).
    ShakeOffset sample(float x) const;

    std::string name;
    float frequency = 1.0f;
    float move_amplitude = 1.0f;
    float rotation_amplitude = 1.0f;
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = -1.0f;

private:
    CameraShakeLibrary& library_;
    std::int32_t t_variable_;
    std::optional<kvr::ExpressionProgram> formulas_[formula_count];
};

class CameraShakeLibrary {
public:
    // The process's library, made empty on first use.
    static CameraShakeLibrary& instance();

    CameraShakeLibrary();
    CameraShakeLibrary(const CameraShakeLibrary&) = delete;
    CameraShakeLibrary& operator=(const CameraShakeLibrary&) = delete;

    // The definitions of the file replace all others. An error of the XML
    // reader leaves the previous definitions in place.
    void load_file(const std::string& path);
    // Reads the definitions of a parsed root element as load_file does.
    void load(const kvr::XMLNode& root);
    // The first definition of that name (same bytes), or null.
    std::shared_ptr<const CameraShakeDefinition> find(std::string_view name) const;
    // The definitions' names, for naming the one meant.
    std::vector<std::string_view> names() const;

    std::size_t size() const { return definitions_.size(); }
    kvr::Expression& context() { return context_; }
    std::int32_t t_variable() const { return t_variable_; }

private:
    std::vector<std::shared_ptr<const CameraShakeDefinition>> definitions_;
    kvr::Expression context_;
    std::int32_t t_variable_;
};

class CameraShakeMixer : public kvr::Class<CameraShakeMixer> {
public:
    static constexpr std::uint32_t class_id = 0xbf56899f;
    static constexpr std::string_view script_name = "CameraShakeMixer";
    static void register_members(kvr::script::MemberSet& set);

    enum State : std::int32_t { attack_state = 0, sustain_state = 1, decay_state = 2, done_state = 3 };

    // The parameters by index.
    static constexpr std::int32_t sustain_parameter = 0;
    static constexpr std::int32_t attack_parameter = 1;
    static constexpr std::int32_t decay_parameter = 2;
    static constexpr std::int32_t amplitude_parameter = 3;
    static constexpr std::int32_t frequency_parameter = 4;
    static constexpr std::int32_t offset_parameter = 5;
    // The index of a parameter name (exact, case-sensitive), or -1.
    static std::int32_t parameter_index(std::string_view name);

    struct Layer {
        std::shared_ptr<const CameraShakeDefinition> definition;
        std::int32_t id = 0;
        std::int32_t state = attack_state;
        float sustain = 0.0f;
        float attack = 0.0f;
        float decay = 0.0f;
        float amplitude = 0.0f;
        float frequency = 0.0f;
        float offset = 0.0f;
        float start_time = 0.0f;
        float phase_start = 0.0f;
    };
    struct Ramp {
        std::int32_t layer = 0;
        std::int32_t parameter = 0;
        float from = 0.0f;
        float to = 0.0f;
        float start = 0.0f;
        float duration = 0.0f;
    };

    // A layer of the library's definition; its id, or -1 (no id used up)
    // for an unknown name.
    std::int32_t play(const std::string& name, float amplitude, float frequency, float offset);
    // Starts the layer's decay now, from any state.
    void stop(std::int32_t id);
    // The layer goes at the next compute_offset, contributing nothing.
    void stop_immediately(std::int32_t id);
    void stop_all();
    // Unknown names and ids change nothing; each cancels the layer's ramp of
    // that parameter.
    void set_parameter(std::int32_t id, const std::string& name, float value);
    void set_parameter_soft(std::int32_t id, const std::string& name, float value, float weight);
    // Replaces the ramp of that layer and parameter; the field is first
    // written by the next compute_offset. A duration of 0 or less sets the
    // end value at that update.
    void set_parameter_ramp(std::int32_t id, const std::string& name, float from, float to, float duration);
    // 0 for an unknown name or id.
    float get_parameter(std::int32_t id, const std::string& name) const;

    // Advances ramps and envelopes to the game time, drops finished layers
    // and answers the sum of the others.
    ShakeOffset compute_offset();

    const std::vector<Layer>& layers() const { return layers_; }
    const std::vector<Ramp>& ramps() const { return ramps_; }

private:
    static float now();
    Layer* layer(std::int32_t id);
    const Layer* layer(std::int32_t id) const;
    // The layer's field for a parameter index; nothing without the layer.
    void store(std::int32_t id, std::int32_t parameter, float value);
    void remove_ramp(std::int32_t id, std::int32_t parameter);

    std::int32_t last_id_ = 0;
    std::vector<Layer> layers_;
    std::vector<Ramp> ramps_;
};
