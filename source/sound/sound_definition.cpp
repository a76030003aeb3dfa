#include "sound/sound_definition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "sound/category.h"
#include "sound/sound_bank.h"
#include "utility/files/path.h"
#include "utility/text/number_reader.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace openal {

using kvr::XMLNode;
using kvr::script::interned;

namespace {

// A number attribute; false (the value unchanged) when absent or not
// finite, which is reported with the file and line.
bool read_number(const XMLNode& element, idstring attribute, float& value) {
    return kvr::read_finite_float(element, value, attribute, "Sound");
}

// A decibel attribute as a linear gain; false when absent.
bool read_decibels(const XMLNode& element, idstring attribute, float& gain) {
    float decibels = 0.0f;
    if (!read_number(element, attribute, decibels)) return false;
    gain = gain_from_decibels(decibels);
    return true;
}

bool read_semitones(const XMLNode& element, idstring attribute, float& pitch) {
    float semitones = 0.0f;
    if (!read_number(element, attribute, semitones)) return false;
    pitch = pitch_from_semitones(semitones);
    return true;
}

// The definition that the element's "name" gives, among those the bank has
// read so far (none when it nests too deep).
const SoundDefinition* named_sound(const XMLNode& element, SoundBank& bank) {
    idstring sound_name;
    element.read_id(sound_name, interned<"name">());
    if (!sound_name.empty() && bank.find_sound(sound_name) == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& [name, definition] : bank.sounds) known.push_back(name.text());
        kvr::warn_data_value("Sound", element, interned<"name">(),
                             "names no sound of the bank above it; it plays nothing there", known);
        return nullptr;
    }
    return bank.find_reference(sound_name, element);
}

// The deepest definition the variation refers to; 0 for none.
std::int32_t reference_depth(const Variation& variation) {
    std::int32_t most = 0;
    const auto take = [&most](const SoundDefinition* sound) {
        if (sound != nullptr) most = std::max(most, sound->depth);
    };
    take(variation.sound);
    if (variation.sequence) {
        for (const SequenceStep& step : *variation.sequence) take(step.sound);
    }
    if (variation.crossfade) {
        for (const SoundDefinition* sound : variation.crossfade->sounds) take(sound);
    }
    if (variation.parametric) {
        for (const ParametricTrack& track : *variation.parametric) take(track.sound);
    }
    if (variation.queue) {
        for (const SoundDefinition* sound : *variation.queue) take(sound);
    }
    if (variation.distance_map) {
        for (const DistanceBand& band : *variation.distance_map) take(band.sound);
    }
    return most;
}

std::vector<std::string> blank_separated(const std::string& text) {
    std::vector<std::string> pieces;
    kvr::split_string(pieces, text, " ", false);
    return pieces;
}

template <class Read>
void for_each_element(const XMLNode& parent, Read&& read) {
    for (auto child = parent.children_begin(XMLNode::element); child != parent.children_end(); ++child)
        read(**child);
}

}  // namespace

// --- Blocks ------------------------------------------------------------------

void Positioning::read(const XMLNode& element, const SoundGroup* group) {
    if (group != nullptr) {
        float multiplier = 1.0f;
        read_number(element, interned<"zero_distance_multiplier">(), multiplier);
        zero_distance = group->zero_distance * multiplier;
    } else {
        read_number(element, interned<"zero_distance">(), zero_distance);
    }
    read_number(element, interned<"cone_inner_angle">(), cone_inner_angle);
    read_number(element, interned<"cone_outer_angle">(), cone_outer_angle);
    read_decibels(element, interned<"cone_outer_gain">(), cone_outer_gain);
    read_number(element, interned<"min_gain">(), min_gain);
    read_number(element, interned<"max_gain">(), max_gain);
    // Any other word keeps what was there, and is said.
    static const char* const modes[] = {"2d", "3d", ""};
    const std::int32_t mode_values[] = {two_d, three_d, positioning};
    element.read_choice(positioning, interned<"positioning">(), modes, mode_values);
    static const char* const rules[] = {"linear", "none", ""};
    const std::int32_t rule_values[] = {linear, none, attenuation};
    element.read_choice(attenuation, interned<"attenuation">(), rules, rule_values);
    element.read_bool(occlusion, interned<"occlusion">());
    element.read_bool(inverted_occlusion, interned<"inverted_occlusion">());
    if (inverted_occlusion) occlusion = true;
    read_number(element, interned<"reverb">(), reverb);
    if (group != nullptr) reverb += group->reverb;
    element.read_bool(disable_direct_path, interned<"disable_direct_path">());
    if (group != nullptr) air_absorption_factor = group->air_absorption_factor;
    element.read_bool(noise, interned<"noise">());
}

void GainPitch::read(const XMLNode& element) {
    read_decibels(element, interned<"gain">(), gain);
    read_semitones(element, interned<"pitch">(), pitch);
    read_number(element, interned<"random_gain">(), random_gain);
    read_number(element, interned<"random_pitch">(), random_pitch);
}

// --- Steps and curves ------------------------------------------------------------

bool SequenceStep::read(const XMLNode& element, SoundBank& bank) {
    if (element.name_id() == interned<"sound">()) {
        kind = sound_step;
        sound = named_sound(element, bank);
        return sound != nullptr;
    }
    bool timed = false;
    float time = 0.0f;
    if (read_number(element, interned<"time">(), time)) {
        min = time;
        max = time;
        timed = true;
    }
    timed = read_number(element, interned<"min">(), min) || timed;
    timed = read_number(element, interned<"max">(), max) || timed;
    kind = timed ? timed_wait : wait_for_sounds;
    return true;
}

void ParameterCurve::insert_key(float t, float pitch, float blend) {
    if (!std::isfinite(t)) return;
    const auto at = std::find_if(keys.begin(), keys.end(), [t](const CurveKey& key) { return !(key.t < t); });
    if (at == keys.end()) {
        keys.push_back({t, pitch, blend});
    } else if (at->t == t) {
        at->pitch = pitch;
        at->blend = blend;
    } else {
        keys.insert(at, {t, pitch, blend});
    }
    // The cached interval may now name other keys.
    cached_lower_ = -1;
    cached_upper_ = -1;
    if (empty) {
        min_t = t;
        max_t = t;
        empty = false;
    }
    min_t = std::min(min_t, t);
    max_t = std::max(max_t, t);
}

std::optional<ParameterCurve::Evaluation> ParameterCurve::evaluate(float x) const {
    if (keys.empty()) return std::nullopt;
    const bool cached = cached_lower_ >= 0 && keys[cached_lower_].t <= x && x <= keys[cached_upper_].t;
    if (!cached) {
        const auto found = std::lower_bound(keys.begin(), keys.end(), x,
                                            [](const CurveKey& key, float value) { return key.t < value; });
        const auto index = static_cast<std::int32_t>(found - keys.begin());
        if (found == keys.end()) {
            cached_lower_ = cached_upper_ = static_cast<std::int32_t>(keys.size()) - 1;
        } else if (index == 0) {
            cached_lower_ = cached_upper_ = 0;
        } else {
            cached_upper_ = index;
            cached_lower_ = index - 1;
        }
    }
    Evaluation result;
    result.lower = keys[cached_lower_];
    result.upper = keys[cached_upper_];
    result.span = result.upper.t - result.lower.t;
    result.f = result.span > 1e-6f ? (x - result.lower.t) / result.span : 0.0f;
    return result;
}

// --- Variations ------------------------------------------------------------------

void Variation::read(const XMLNode& element, SoundBank& bank) {
    // A weight below 0 would make the choice's sums wrong: said, and 1 kept.
    float written = weight;
    if (read_number(element, interned<"weight">(), written)) {
        if (written >= 0.0f)
            weight = written;
        else
            kvr::warn_data_value("Sound", element, interned<"weight">(), "is below 0; it is ignored");
    }
    element.read_bool(monitor, interned<"monitor">());
    element.read_id(keyword, interned<"keyword">());
    silent = false;
    const idstring kind = element.name_id();
    if (kind == interned<"wave">()) {
        idstring wave_name;
        idstring wave_bank;
        element.read_id(wave_name, interned<"name">());
        element.read_id(wave_bank, interned<"bank">());
        wave = bank.find_wave(wave_name, wave_bank, element);
    } else if (kind == interned<"sound">()) {
        sound = named_sound(element, bank);
    } else if (kind == interned<"sequence">()) {
        sequence.emplace();
        for_each_element(element, [&](const XMLNode& child) {
            if (child.name_id() != interned<"sound">() && child.name_id() != interned<"wait">()) return;
            SequenceStep step;
            if (step.read(child, bank)) sequence->push_back(step);
        });
    } else if (kind == interned<"crossfade">()) {
        crossfade.emplace();
        for_each_element(element, [&](const XMLNode& child) {
            if (child.name_id() == interned<"sound">()) {
                if (crossfade->filled < 2) crossfade->sounds[crossfade->filled++] = named_sound(child, bank);
            } else if (child.name_id() == interned<"control_point">()) {
                CrossfadePoint point;
                read_number(child, interned<"blend_1">(), point.blend_1);
                read_semitones(child, interned<"pitch_1">(), point.pitch_1);
                read_number(child, interned<"blend_2">(), point.blend_2);
                read_semitones(child, interned<"pitch_2">(), point.pitch_2);
                read_number(child, interned<"at">(), point.at);
                crossfade->points.push_back(point);
            }
        });
        if (crossfade->points.size() < 2) {
            crossfade->points = {{0.0f, 1.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f, 1.0f}};
        }
    } else if (kind == interned<"parametric">()) {
        parametric.emplace();
        for_each_element(element, [&](const XMLNode& child) {
            if (child.name_id() != interned<"sound">()) return;
            ParametricTrack& track = parametric->emplace_back();
            track.sound = named_sound(child, bank);
            for_each_element(child, [&](const XMLNode& key) {
                if (key.name_id() != interned<"key">()) return;
                float values[3] = {0.0f, 0.0f, 0.0f};
                bool finite = true;
                const idstring names[3] = {interned<"t">(), interned<"blend">(), interned<"pitch">()};
                for (std::size_t k = 0; k < 3; ++k) {
                    if (key.has_parameter_id(names[k]) && !read_number(key, names[k], values[k]))
                        finite = false;
                }
                // A key with a value that is not finite would unorder or
                // poison the curve: skipped.
                if (finite) track.curve.insert_key(values[0], values[2], values[1]);
            });
        });
    } else if (kind == interned<"queue">()) {
        queue.emplace();
        for_each_element(element, [&](const XMLNode& child) {
            if (child.name_id() != interned<"sound">()) return;
            if (const SoundDefinition* found = named_sound(child, bank)) queue->push_back(found);
        });
    } else if (kind == interned<"distance_map">()) {
        distance_map.emplace();
        for_each_element(element, [&](const XMLNode& child) {
            if (child.name_id() != interned<"sound">()) return;
            DistanceBand band;
            read_number(child, interned<"max_distance">(), band.max_distance);
            band.sound = named_sound(child, bank);
            if (band.sound != nullptr) distance_map->push_back(band);
        });
    } else {
        silent = true;
    }
    std::string text;
    if (element.read_string(text, interned<"next_variation">())) {
        // Whole numbers (indices); one that is not makes the list go unread.
        std::vector<NextVariation> read;
        for (const std::string& piece : blank_separated(text)) {
            const kvr::NumberReading<std::int32_t> index = kvr::read_int32_number(piece);
            if (!index) {
                kvr::script::warn("Sound",
                                  "next variation \"" + piece + "\" " +
                                      kvr::number_fault_text(index, kvr::NumberRange<std::int32_t>{}) +
                                      "; the list is ignored",
                                  element.location_text());
                read.clear();
                break;
            }
            read.push_back({index.value, 0.0f});
        }
        next_variations.insert(next_variations.end(), read.begin(), read.end());
    }
    if (element.read_string(text, interned<"next_variation_weights">())) {
        const std::vector<std::string> weights = blank_separated(text);
        // Below 0 would keep the entries before it from ever being picked.
        const kvr::NumberRange<float> weight_range{0.0f, std::numeric_limits<float>::max()};
        for (std::size_t k = 0; k < weights.size() && k < next_variations.size(); ++k) {
            const kvr::NumberReading<float> given = kvr::read_float_number(weights[k], weight_range);
            if (given) {
                next_variations[k].weight = given.value;
            } else {
                kvr::script::warn("Sound",
                                  "next variation weight \"" + weights[k] + "\" " +
                                      kvr::number_fault_text(given, weight_range) + "; it reads as 0",
                                  element.location_text());
            }
        }
    }
}

// --- Definitions -----------------------------------------------------------------

void SoundDefinition::add_variation(std::unique_ptr<Variation> variation) {
    if (!variation->keyword.empty()) keyword_index[variation->keyword] = variation.get();
    variations.push_back(std::move(variation));
}

void SoundDefinition::read(const XMLNode& element, SoundBank& bank) {
    element.read_id(name, interned<"name">());
    bank_name = bank.name;
    element.read_id(echo, interned<"echo">());
    element.read_id(group, interned<"group">());
    const SoundGroup* group_record = group.empty() ? nullptr : bank.find_group(group);
    if (!group.empty() && group_record == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& [group_name, each] : bank.list.groups) known.push_back(group_name.text());
        kvr::warn_data_value(
            "Sound", element, interned<"group">(),
            "names no sound group listed before the sound banks; the sound keeps its own settings", known);
    }
    if (group_record != nullptr) {
        category = group_record->category;
        priority = group_record->priority;
    }
    element.read_id(category, interned<"category">());
    element.read_int(priority, interned<"priority">());
    element.read_bool(has_custom_distances, interned<"has_custom_distances">());
    positioning.read(element, has_custom_distances ? nullptr : group_record);
    gain_pitch.read(element);
    element.read_bool(loop, interned<"loop">());
    bool any_child = false;
    for_each_element(element, [&](const XMLNode& child) {
        any_child = true;
        auto variation = std::make_unique<Variation>();
        variation->owner = this;
        variation->read(child, bank);
        depth = std::max(depth, reference_depth(*variation) + 1);
        add_variation(std::move(variation));
    });
    idstring wave_name;
    if (!element.read_id(wave_name, interned<"wave">())) {
        if (any_child) return;
        wave_name = name;
        if (wave_name.empty()) return;
    }
    idstring wave_bank;
    element.read_id(wave_bank, interned<"bank">());
    auto variation = std::make_unique<Variation>();
    variation->owner = this;
    variation->wave = bank.find_wave(wave_name, wave_bank, element);
    variation->silent = false;
    add_variation(std::move(variation));
}

}  // namespace openal
