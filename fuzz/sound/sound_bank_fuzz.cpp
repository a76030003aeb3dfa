// Any bytes as a sound bank file, read over two wave banks and a group made
// here, and as the settings file's "environments" element: the bank either
// reads the file or answers false and stays empty; every definition it
// keeps is found by its name, nests at most max_sound_depth definitions,
// holds finite numbers, its variations belong to it, and every query of the
// playing side answers (a variation of this bank or none, durations of at
// least a second, finite and sorted curve keys, crossfade values).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sound/environment.h"
#include "sound/sound_bank.h"
#include "sound/sound_queries.h"
#include "sound/wave.h"
#include "utility/files/async_file_reader.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* file = "sound\\banks\\fuzz.xml";

struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == file; }
};

kvr::AsyncFileReader& reader() {
    static kvr::AsyncFileReader* const instance = new kvr::AsyncFileReader;
    return *instance;
}

void check(bool condition) {
    if (!condition) std::abort();
}

void query(const openal::SoundDefinition& definition) {
    using namespace openal;
    std::vector<idstring> keywords;
    for (const auto& [keyword, variation] : definition.keyword_index) keywords.push_back(keyword);
    for (int i = 0; i < 4; ++i) choose_variation(definition, i % 2 == 0 ? &keywords : nullptr);
    check(sound_duration(definition) >= 1.0f);
    is_looping(definition);
    for (const auto& variation : definition.variations) {
        check(variation->owner == &definition);
        variation_duration(*variation);
        if (!variation->next_variations.empty()) pick_next_variation(*variation);
        if (variation->crossfade) {
            check(variation->crossfade->points.size() >= 2 && variation->crossfade->filled <= 2);
            for (float x : {-1.0f, 0.0f, 0.5f, 1.0f, 1e9f}) crossfade_point_at(*variation->crossfade, x);
        }
        if (variation->parametric) {
            for (const ParametricTrack& track : *variation->parametric) {
                // Finite and sorted.
                const CurveKey* last = nullptr;
                for (const CurveKey& key : track.curve.keys) {
                    check(std::isfinite(key.t) && std::isfinite(key.blend) && std::isfinite(key.pitch));
                    check(last == nullptr || last->t < key.t);
                    last = &key;
                }
                for (float x : {-1.0f, 0.0f, 0.5f, 3.0f, 1e9f}) track_gain_pitch(track, x);
            }
        }
        if (variation->distance_map) band_sound_at(*variation->distance_map, 5.0f);
        if (variation->sequence) {
            for (const SequenceStep& step : *variation->sequence) {
                check(step.kind != SequenceStep::sound_step || step.sound != nullptr);
                wait_time(step);
            }
        }
    }
    check(definition.depth >= 1 && definition.depth <= max_sound_depth);
    const Positioning& place = definition.positioning;
    for (float value :
         {place.zero_distance, place.cone_inner_angle, place.cone_outer_angle, place.min_gain, place.max_gain,
          place.reverb, definition.gain_pitch.random_gain, definition.gain_pitch.random_pitch})
        check(std::isfinite(value));
    random_gain_factor(definition.gain_pitch);
    random_pitch_factor(definition.gain_pitch);
}

void read_bank() {
    openal::WaveCache cache;
    openal::WaveBankList wave_banks(cache, reader());
    openal::WaveBank& weapons = wave_banks.add_bank();
    weapons.name = openal::idstring("weapons");
    weapons.add_wave(openal::idstring("shot"), "shot.wav", 0, -1, 3);
    weapons.add_wave(openal::idstring("reload"), "reload.wav", 0, -1, 3);
    openal::WaveBank& ambience = wave_banks.add_bank();
    ambience.name = openal::idstring("ambience");
    ambience.add_wave(openal::idstring("wind"), "wind.wav", 0, -1, 3);
    std::map<openal::idstring, openal::SoundGroup> groups;
    groups[openal::idstring("weapons")] = {
        openal::idstring("weapons"), openal::idstring("sfx"), 5, 1.0f, 40.0f, -3.0f, 0.5f};
    openal::SoundBankList list(wave_banks, groups);
    openal::SoundBank& bank = list.add_bank();
    if (!bank.load("sound/banks/fuzz.xml")) {
        check(bank.sounds.empty());
        return;
    }
    for (const auto& [name, definition] : bank.sounds) {
        check(bank.find_sound(name) == definition.get() && list.find_sound(name) == definition.get());
        query(*definition);
    }
    for (openal::WaveBank* used : bank.wave_banks_used) check(used == &weapons || used == &ambience);
    bank.preload();
    list.clear_preloaded();
}

void read_environments() {
    kvr::XMLParser document;
    if (!document.load_file("sound/banks/fuzz.xml")) return;
    openal::EnvironmentSet set;
    set.load(document.root);
    check(set.environments.size() >= 1);
    for (const openal::Environment& environment : set.environments) {
        set.select(environment.name);
        set.blend_toward(set.environments.front().name, 0.5f);
        set.blend_toward(environment.name, 0.25f);
    }
}

}  // namespace

namespace fuzz::sound_bank {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    kvr::set_xml_rethrow(false);
    fuzz::mounted<MemoryFileSystem>().bytes.assign(reinterpret_cast<const char*>(data), size);
    read_bank();
    read_environments();
    return 0;
}

}  // namespace fuzz::sound_bank
