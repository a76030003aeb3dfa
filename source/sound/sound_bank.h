// Sound banks: the files of sound definitions that game code plays by name,
// and the device's list of them.
//
// The settings file's "soundbanks" element names the bank files; each is an
// XML document whose root (any name) has "name" and "default_wavebank" and
// holds "sound" elements, possibly inside nested "group" elements. A
// definition enters its bank's map only once it has been read, so its
// references reach only definitions read before it; a later definition of
// the same name replaces the earlier one in the map, while the earlier one
// stays alive for whatever resolved it. Waves are looked up in the device's
// wave banks while reading, so the wave banks (and the groups) must be read
// first; a bank remembers the wave banks its definitions took waves from,
// and preloading the bank marks those in use.
//
// Ownership: the list owns its banks, a bank its definitions. Banks point at
// waves and wave banks without owning them, so the sound banks must go
// before the wave banks.
//
// Failures: a bank file that cannot be read leaves an empty bank (empty
// name, no sounds) in the list and one line on standard error
// ("[Sound] Cannot read sound bank <path>..."); the other banks work as
// before. A reference to a definition that already nests max_sound_depth
// definitions (a chain of thousands of sequences, say) is dropped, and the
// first one a bank drops is a line on standard error with its file and
// line. A wave bank named that the device does not have is a line on
// standard error with the file and line of its name; its sounds stay
// silent. Lookups of names not present answer null. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sound/sound_definition.h"

namespace openal {

class SoundBankList;
class WaveBank;
class WaveBankList;

class SoundBank {
public:
    explicit SoundBank(SoundBankList& owner) : list(owner) {}
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;
    ~SoundBank();

    // Reads the bank file; false when it cannot be read (the bank then
    // stays empty).
    bool load(const std::string& file);
    const SoundDefinition* find_sound(idstring sound_name) const;
    // The definition of that name read so far, for a reference from the
    // element; null when there is none, or when it already nests
    // max_sound_depth definitions (the first such reference of the bank is
    // reported with the element's file and line).
    const SoundDefinition* find_reference(idstring sound_name, const kvr::XMLNode& where);
    // Marks the wave banks used in use, once until clear_preloaded.
    void preload();

    // The wave of that name: in the named wave bank, else in the bank's
    // default wave bank, else (neither named) in the first wave bank that
    // has it. A found wave's bank joins wave_banks_used. A named wave bank
    // that does not exist is reported with the element's file and line
    // (the default one is when the bank loads).
    Wave* find_wave(idstring wave_name, idstring wave_bank_name, const kvr::XMLNode& element);
    // The settings' group of that name, or null.
    const SoundGroup* find_group(idstring group_name) const;
    // Drops every wave (and wave bank) the definitions resolved, before the
    // wave banks are replaced: they keep none, as if read before them.
    void forget_waves();

    SoundBankList& list;
    idstring name;
    std::string path;
    idstring default_wavebank;
    std::map<idstring, std::unique_ptr<SoundDefinition>> sounds;
    bool preloaded = false;
    std::set<WaveBank*> wave_banks_used;

private:
    void read_sounds(const kvr::XMLNode& parent);

    // Definitions displaced from `sounds` by a later one of the same name.
    std::vector<std::unique_ptr<SoundDefinition>> replaced_;
    // Where each sound was first defined, while the bank is read.
    std::map<idstring, std::string> sound_places_;
    bool reported_depth_ = false;
};

class SoundBankList {
public:
    SoundBankList(WaveBankList& wave_banks, const std::map<idstring, SoundGroup>& sound_groups)
        : wavebanks(wave_banks), groups(sound_groups) {}
    SoundBankList(const SoundBankList&) = delete;
    SoundBankList& operator=(const SoundBankList&) = delete;

    // The settings' "soundbanks" element: replaces every bank by those its
    // "soundbank" children name, read or not.
    void load(const kvr::XMLNode& element);
    SoundBank& add_bank();
    SoundBank* find_bank(idstring bank_name) const;
    // The first definition of that name in list order.
    const SoundDefinition* find_sound(idstring sound_name) const;
    // With an empty bank name find_sound; else the named bank's.
    const SoundDefinition* find_sound_in(idstring bank_name, idstring sound_name) const;
    void clear_preloaded();
    void clear() { banks.clear(); }
    // forget_waves of every bank; false when there is none.
    bool forget_waves();

    WaveBankList& wavebanks;
    const std::map<idstring, SoundGroup>& groups;
    std::vector<std::unique_ptr<SoundBank>> banks;
};

}  // namespace openal
