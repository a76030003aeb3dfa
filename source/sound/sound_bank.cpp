#include "sound/sound_bank.h"

#include <string>
#include <string_view>
#include <vector>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "sound/wave.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace openal {

using kvr::XMLNode;
using kvr::script::interned;

namespace {

void unknown_wave_bank(idstring bank, const XMLNode& where) {
    kvr::script::warn("Sound", "No wave bank \"" + bank.text() + "\"; its sounds stay silent", where.location_text());
}

// A wave that the banks it is looked for in lack: the sound plays nothing
// in its place.
void unknown_wave(idstring wave, const std::vector<const WaveBank*>& banks, const XMLNode& where) {
    std::vector<std::string_view> known;
    for (const WaveBank* bank : banks) {
        for (const auto& [name, entry] : bank->waves) known.push_back(name.text());
    }
    const std::string in = banks.size() == 1 ? "the wave bank \"" + banks.front()->name.text() + "\""
                                             : std::string("any wave bank");
    kvr::script::warn("Sound",
                      "No wave \"" + wave.text() + "\" in " + in + "; the sound plays nothing there" +
                          kvr::did_you_mean(wave.text(), known),
                      where.location_text());
}

}  // namespace

// --- SoundBank -------------------------------------------------------------

SoundBank::~SoundBank() = default;

bool SoundBank::load(const std::string& file) {
    path = file;
    sound_places_.clear();
    kvr::XMLParser document;
    if (!read_bank_document(document, file, "sound bank")) return false;
    const XMLNode& root = document.root;
    const kvr::XMLReadCheck check("Sound");
    root.read_id(name, interned<"name">());
    root.read_id(default_wavebank, interned<"default_wavebank">());
    if (!default_wavebank.empty() && list.wavebanks.find_bank(default_wavebank) == nullptr)
        unknown_wave_bank(default_wavebank, root);
    read_sounds(root);
    check.report(root);
    return true;
}

void SoundBank::read_sounds(const XMLNode& parent) {
    for (auto child = parent.children_begin(XMLNode::element); child != parent.children_end(); ++child) {
        const XMLNode& element = **child;
        if (element.name_id() == interned<"group">()) {
            read_sounds(element);
            continue;
        }
        if (element.name_id() != interned<"sound">()) continue;
        auto definition = std::make_unique<SoundDefinition>();
        definition->read(element, *this);
        std::unique_ptr<SoundDefinition>& entry = sounds[definition->name];
        std::string& first = sound_places_[definition->name];
        // Whatever resolved the earlier definition keeps pointing at it.
        if (entry) {
            replaced_.push_back(std::move(entry));
            kvr::warn_named_twice("Sound", element, interned<"name">(),
                                  "sound of the bank \"" + name.text() + "\"", first,
                                  "this later one replaces it");
        }
        first = element.location_text();
        entry = std::move(definition);
    }
}

const SoundDefinition* SoundBank::find_sound(idstring sound_name) const {
    const auto found = sounds.find(sound_name);
    return found == sounds.end() ? nullptr : found->second.get();
}

const SoundDefinition* SoundBank::find_reference(idstring sound_name, const XMLNode& where) {
    const SoundDefinition* found = find_sound(sound_name);
    if (found == nullptr || found->depth < max_sound_depth) return found;
    if (!reported_depth_) {
        reported_depth_ = true;
        kvr::script::warn(
            "Sound",
            "Sound bank \"" + name.text() + "\": \"" + sound_name.text() + "\" already nests " +
                std::to_string(max_sound_depth) +
                " sounds; a sound that refers to it plays nothing in its place (further ones of "
                "this bank are not reported)",
            where.location_text());
    }
    return nullptr;
}

void SoundBank::preload() {
    if (preloaded) return;
    preloaded = true;
    for (WaveBank* used : wave_banks_used) used->mark_in_use();
}

Wave* SoundBank::find_wave(idstring wave_name, idstring wave_bank_name, const XMLNode& element) {
    const idstring bank_name = wave_bank_name.empty() ? default_wavebank : wave_bank_name;
    Wave* wave = nullptr;
    if (!bank_name.empty()) {
        if (const WaveBank* named = list.wavebanks.find_bank(bank_name)) {
            wave = named->find_wave(wave_name);
            if (wave == nullptr && !wave_name.empty()) unknown_wave(wave_name, {named}, element);
        } else if (!wave_bank_name.empty()) {
            unknown_wave_bank(wave_bank_name, element);
        }
    } else {
        wave = list.wavebanks.find_wave(wave_name);
        // No banks at all is said where the banks are listed.
        if (wave == nullptr && !wave_name.empty() && !list.wavebanks.banks.empty()) {
            std::vector<const WaveBank*> all;
            for (const auto& each : list.wavebanks.banks) all.push_back(each.get());
            unknown_wave(wave_name, all, element);
        }
    }
    if (wave != nullptr) wave_banks_used.insert(&wave->bank);
    return wave;
}

void SoundBank::forget_waves() {
    wave_banks_used.clear();
    const auto forget = [](SoundDefinition& definition) {
        for (const auto& variation : definition.variations) variation->wave = nullptr;
    };
    for (auto& [sound_name, definition] : sounds) forget(*definition);
    for (const auto& definition : replaced_) forget(*definition);
}

const SoundGroup* SoundBank::find_group(idstring group_name) const {
    const auto found = list.groups.find(group_name);
    return found == list.groups.end() ? nullptr : &found->second;
}

// --- SoundBankList -----------------------------------------------------------

void SoundBankList::load(const XMLNode& element) {
    clear();
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        if ((*child)->name_id() != interned<"soundbank">()) continue;
        std::string file;
        (*child)->read_string(file, interned<"path">());
        SoundBank& added = add_bank();
        added.load(file);
        // Lookups by the bank's name find the first.
        for (const auto& bank : banks) {
            if (bank.get() == &added || added.name.empty() || bank->name != added.name) continue;
            kvr::warn_data_value("Sound", **child, interned<"path">(),
                                 "holds a second sound bank named \"" + added.name.text() +
                                     "\" (the first in " + bank->path + "); its name finds the first");
            break;
        }
    }
}

SoundBank& SoundBankList::add_bank() {
    banks.push_back(std::make_unique<SoundBank>(*this));
    return *banks.back();
}

SoundBank* SoundBankList::find_bank(idstring bank_name) const {
    for (const auto& bank : banks) {
        if (bank->name == bank_name) return bank.get();
    }
    return nullptr;
}

const SoundDefinition* SoundBankList::find_sound(idstring sound_name) const {
    for (const auto& bank : banks) {
        if (const SoundDefinition* found = bank->find_sound(sound_name)) return found;
    }
    return nullptr;
}

const SoundDefinition* SoundBankList::find_sound_in(idstring bank_name, idstring sound_name) const {
    if (bank_name.empty()) return find_sound(sound_name);
    const SoundBank* bank = find_bank(bank_name);
    return bank != nullptr ? bank->find_sound(sound_name) : nullptr;
}

void SoundBankList::clear_preloaded() {
    for (auto& bank : banks) bank->preloaded = false;
}

bool SoundBankList::forget_waves() {
    for (auto& bank : banks) bank->forget_waves();
    return !banks.empty();
}

}  // namespace openal
