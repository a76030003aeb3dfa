// Wave bank and sound bank files read through the device's settings, their
// lookups and preloading, and sound definitions read from "sound" elements:
// blocks with their units and groups, variations of every kind, and
// references that reach only definitions read earlier.
#include "sound/sound_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/wave.h"
#include "sound_test_support.h"

namespace openal {
namespace {

class SoundBankTest : public ::testing::Test {
protected:
    SoundBankTest() {
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities.clear();
        info.load_settings("");
        info.set_settings(idstring(), false, idstring());
    }

    // A device on a settings file of these elements.
    Device& start(const std::string& settings) {
        device.reset();
        DeviceOptions options;
        options.reader = &files.reader;
        device = std::make_unique<Device>(files.write("sound.xml", "<s>" + settings + "</s>"), options);
        return *device;
    }

    // A device whose one sound bank holds these sounds, over one wave bank
    // "sfx" holding door_open, shot and loop.
    Device& start_with_sounds(const std::string& sounds, const std::string& groups = "") {
        files.write("sfx.xml",
                    "<b name='sfx'><wave name='door_open' file='door.wav'/><wave file='shot.wav'/>"
                    "<wave file='loop.wav'/></b>");
        files.write("bank.xml", "<b name='main'>" + sounds + "</b>");
        return start(groups +
                     "<wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                     "<soundbanks><soundbank path='bank.xml'/></soundbanks>");
    }

    const SoundDefinition& sound(const char* name) {
        const SoundDefinition* found = device->soundbanks.find_sound(idstring(name));
        EXPECT_NE(found, nullptr) << name;
        static const SoundDefinition none;
        return found != nullptr ? *found : none;
    }

    Wave* wave(const char* name) { return device->wavebanks.find_wave(idstring(name)); }

    test::SoundFiles files;
    std::unique_ptr<Device> device;
};

TEST_F(SoundBankTest, WaveBankFiles) {
    files.write("one.xml",
                "<anything name='weapons' dir='sfx' default_file_priority='highest'>"
                "<wave file='door_open.wav'/><wave name='' file='a\\b\\click.old.wav'/>"
                "<wave name='packed' bank='all.dat' offset='1024' size='5000' file_priority='high'/>"
                "<wave name='to_end' bank='all.dat' offset='8'/>"
                "<group><group><group><wave name='deep' file='deep.wav'/></group></group></group>"
                "<wave name='music' file='music.wav' stream='true' synth='true'/>"
                "<wave name='tone' synth='true'/><other name='skipped'/></anything>");
    files.write("two.xml",
                "<b name='weapons'><wave name='deep' file='other.wav'/><wave name='only' file='o.wav'/></b>");
    Device& d = start("<wavebanks><wavebank path='one.xml'/><wavebank path='two.xml'/></wavebanks>");
    ASSERT_EQ(d.wavebanks.banks.size(), 2u);
    WaveBank& one = *d.wavebanks.banks[0];
    EXPECT_EQ(one.folder, "sfx");
    EXPECT_EQ(one.default_priority, 7);
    EXPECT_EQ(one.file_path, "one.xml");

    Wave* door = one.find_wave(idstring("door_open"));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->path, "sfx\\door_open.wav");
    EXPECT_EQ(door->offset, 0);
    EXPECT_EQ(door->size, -1);
    EXPECT_EQ(door->priority, 7);
    EXPECT_NE(one.find_wave(idstring("click.old")), nullptr);  // only the last extension goes

    Wave* packed = one.find_wave(idstring("packed"));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->path, "sfx\\all.dat");
    EXPECT_EQ(packed->offset, 1024);
    EXPECT_EQ(packed->size, 5000);
    EXPECT_EQ(packed->priority, 5);
    EXPECT_EQ(one.find_wave(idstring("to_end"))->size, 0);  // to the end, as -1
    EXPECT_NE(one.find_wave(idstring("deep")), nullptr);
    EXPECT_EQ(one.find_wave(idstring("skipped")), nullptr);

    // Streamed and synthesized waves are entries but are never read whole.
    Wave* music = one.find_wave(idstring("music"));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->source, Wave::Source::stream);
    EXPECT_EQ(one.find_wave(idstring("tone"))->source, Wave::Source::synthesizer);
    music->request_load();
    EXPECT_FALSE(music->requested);
    EXPECT_EQ(music->request, nullptr);

    // Same bank name twice: the first; a wave in both: the first bank's.
    EXPECT_EQ(d.wavebanks.find_bank(idstring("weapons")), &one);
    EXPECT_EQ(d.wavebanks.find_wave(idstring("deep")), one.find_wave(idstring("deep")));
    EXPECT_EQ(d.wavebanks.find_wave(idstring("only")), d.wavebanks.banks[1]->find_wave(idstring("only")));
}

// A range of a packed file that names no bytes drops its wave, and says so
// with the file and line; the waves around it stay.
TEST_F(SoundBankTest, PackedRangesBeforeTheFileStartAreSaid) {
    files.write("one.xml",
                "<b name='w'><wave name='good' bank='all.dat' offset='4' size='8'/>\n"
                "<wave name='before' bank='all.dat' offset='-4' size='8'/>\n"
                "<wave name='after' bank='all.dat'/><wave name='good' bank='all.dat' offset='-1'/>\n"
                "<wave name='before' bank='all.dat' offset='2'/></b>");
    testing::internal::CaptureStderr();
    Device& d = start("<wavebanks><wavebank path='one.xml'/></wavebanks>");
    const std::string errors = testing::internal::GetCapturedStderr();
    WaveBank& bank = *d.wavebanks.banks.at(0);
    EXPECT_NE(bank.find_wave(idstring("good")), nullptr);
    EXPECT_NE(bank.find_wave(idstring("after")), nullptr);
    // A dropped wave replaces none of its name, nor is it replaced.
    EXPECT_EQ(bank.find_wave(idstring("good"))->offset, 4);
    EXPECT_EQ(bank.find_wave(idstring("before"))->offset, 2);
    EXPECT_EQ(errors.find("names a second"), std::string::npos) << errors;
    EXPECT_THAT(errors, ::testing::HasSubstr("[Sound] one.xml(2): offset=\"-4\" is before the start of the "
                                             "file; the wave \"before\" is dropped"));
}

TEST_F(SoundBankTest, LookupsAcrossBanksAndABankThatCannotBeRead) {
    files.write("a.xml",
                "<b name='a'><sound name='shot' priority='1'/><group><sound name='deep'/></group></b>");
    files.write("b.xml", "<b name='b'><sound name='shot' priority='2'/><sound name='own'/></b>");
    files.write("broken.xml", "<b name='broken'><sound name='x'>");
    testing::internal::CaptureStderr();
    Device& d = start(
        "<soundbanks><soundbank path='a.xml'/><soundbank path='broken.xml'/><soundbank path='missing.xml'/>"
        "<soundbank path='b.xml'/><other path='c.xml'/></soundbanks>");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, ::testing::HasSubstr("[Sound] Cannot read sound bank \"broken.xml\""));
    EXPECT_THAT(errors,
                ::testing::HasSubstr("[Sound] Cannot read sound bank \"missing.xml\": no such file\n"));

    ASSERT_EQ(d.soundbanks.banks.size(), 4u);
    EXPECT_EQ(d.soundbanks.banks[1]->name, idstring());
    EXPECT_TRUE(d.soundbanks.banks[1]->sounds.empty());
    EXPECT_EQ(d.soundbanks.banks[1]->path, "broken.xml");
    EXPECT_EQ(d.soundbanks.find_sound(idstring("shot"))->priority, 1);
    EXPECT_EQ(d.soundbanks.find_sound_in(idstring("b"), idstring("shot"))->priority, 2);
    EXPECT_EQ(d.soundbanks.find_sound_in(idstring(), idstring("shot"))->priority, 1);
    EXPECT_EQ(d.soundbanks.find_sound_in(idstring("c"), idstring("shot")), nullptr);
    EXPECT_EQ(d.soundbanks.find_sound_in(idstring("a"), idstring("own")), nullptr);
    EXPECT_NE(d.soundbanks.find_sound(idstring("deep")), nullptr);
    EXPECT_NE(d.soundbanks.find_sound(idstring("own")), nullptr);
    EXPECT_EQ(d.soundbanks.find_sound(idstring("x")), nullptr);
}

TEST_F(SoundBankTest, PreloadingMarksTheWaveBanksUsedOnce) {
    files.write("w1.xml", "<b name='w1'><wave name='a' file='a.wav'/></b>");
    files.write("w2.xml", "<b name='w2'><wave name='b' file='b.wav'/><wave name='a' file='a2.wav'/></b>");
    files.write("w3.xml", "<b name='w3'><wave name='c' file='c.wav'/></b>");
    files.write("s.xml",
                "<b name='s' default_wavebank='w2'><sound name='a'/><sound name='x'><wave name='c' "
                "bank='w3'/></sound>"
                "<sound name='y' wave='a' bank='w1'/><sound name='z' wave='c' bank='nowhere'/></b>");
    files.write("t.xml", "<b name='t'><sound name='a'/></b>");
    Device& d = start(
        "<wavebanks><wavebank path='w1.xml'/><wavebank path='w2.xml'/><wavebank path='w3.xml'/></wavebanks>"
        "<soundbanks><soundbank path='s.xml'/><soundbank path='t.xml'/></soundbanks>");
    SoundBank& s = *d.soundbanks.find_bank(idstring("s"));
    WaveBank* w1 = d.wavebanks.find_bank(idstring("w1"));
    WaveBank* w2 = d.wavebanks.find_bank(idstring("w2"));
    WaveBank* w3 = d.wavebanks.find_bank(idstring("w3"));
    // The default wave bank, a named one, and none when the named one is
    // not listed; without either, the first wave bank that has the wave.
    EXPECT_EQ(s.find_sound(idstring("a"))->variations[0]->wave, w2->find_wave(idstring("a")));
    EXPECT_EQ(s.find_sound(idstring("x"))->variations[0]->wave, w3->find_wave(idstring("c")));
    EXPECT_EQ(s.find_sound(idstring("y"))->variations[0]->wave, w1->find_wave(idstring("a")));
    EXPECT_EQ(s.find_sound(idstring("z"))->variations[0]->wave, nullptr);
    EXPECT_EQ(d.soundbanks.find_bank(idstring("t"))->find_sound(idstring("a"))->variations[0]->wave,
              w1->find_wave(idstring("a")));
    EXPECT_EQ(s.wave_banks_used, (std::set<WaveBank*>{w1, w2, w3}));

    d.add_soundbank(idstring("s"));
    EXPECT_TRUE(s.preloaded);
    EXPECT_TRUE(w1->in_use && w2->in_use && w3->in_use);
    // Asked again, nothing is marked until the marks are cleared.
    d.wavebanks.clear_marks();
    d.add_soundbank(idstring("s"));
    EXPECT_FALSE(w1->in_use);
    d.add_soundbank(idstring("unlisted"));
    d.stop_all();
    EXPECT_FALSE(s.preloaded);
    d.add_soundbank(idstring("s"));
    EXPECT_TRUE(w1->in_use);
}

// Silent sounds a misspelt bank name makes say so: names in a bank file
// with the file and line, names from scripts with the script's line.
TEST_F(SoundBankTest, BankNamesThatNameNoBankSaySo) {
    files.write("w.xml", "<b name='w'><wave name='a' file='a.wav'/></b>");
    files.write("s.xml",
                "<b name='s' default_wavebank='wx'>\n<sound name='a' wave='a' bank='w'/>\n"
                "<sound name='z' wave='a' bank='nowhere'/>\n</b>");
    testing::internal::CaptureStderr();
    Device& d = start("<wavebanks><wavebank path='w.xml'/></wavebanks><soundbanks><soundbank path='s.xml'/></soundbanks>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Sound] s.xml(1): No wave bank \"wx\"; its sounds stay silent\n"
              "[Sound] s.xml(3): No wave bank \"nowhere\"; its sounds stay silent\n");
    EXPECT_NE(d.soundbanks.find_sound(idstring("a"))->variations[0]->wave, nullptr);

    struct Case {
        void (kvr::SoundDevice::*member)(idstring);
        const char* bank;
        std::string said;
    };
    const Case cases[] = {
        {&kvr::SoundDevice::add_soundbank_for_script, "s", ""},
        {&kvr::SoundDevice::add_soundbank_for_script, "w", "[Sound] No sound bank \"w\"\n"},
        {&kvr::SoundDevice::add_soundbank_for_script, "", ""},
        {&kvr::SoundDevice::flush_wavebank_for_script, "w", ""},
        {&kvr::SoundDevice::flush_wavebank_for_script, "s", "[Sound] No wave bank \"s\"\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        (d.*c.member)(idstring(c.bank));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.bank;
    }
    EXPECT_TRUE(d.soundbanks.find_bank(idstring("s"))->preloaded);
}

// A wave that no bank looked in has is said where it is named, with the
// name meant; the sound plays nothing in its place.
TEST_F(SoundBankTest, WaveNamesThatNameNoWaveSaySo) {
    files.write("w.xml", "<b name='w'><wave file='chime.wav'/><wave name='knock' file='k.wav'/></b>");
    files.write("s.xml",
                "<b name='s' default_wavebank='w'>\n<sound name='chme'/>\n<sound name='a' wave='knok'/>\n"
                "<sound name='b'><wave name='chime'/></sound>\n</b>");
    files.write("t.xml", "<b name='t'>\n<sound name='c' wave='knock'/>\n<sound name='d' wave='gong'/>\n</b>");
    testing::internal::CaptureStderr();
    Device& d = start(
        "<wavebanks><wavebank path='w.xml'/></wavebanks><soundbanks><soundbank path='s.xml'/><soundbank "
        "path='t.xml'/></soundbanks>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Sound] s.xml(2): No wave \"chme\" in the wave bank \"w\"; the sound plays nothing there (did you "
        "mean chime?)\n"
        "[Sound] s.xml(3): No wave \"knok\" in the wave bank \"w\"; the sound plays nothing there (did you "
        "mean knock?)\n"
        "[Sound] t.xml(3): No wave \"gong\" in the wave bank \"w\"; the sound plays nothing there\n");
    EXPECT_NE(d.soundbanks.find_sound(idstring("b"))->variations[0]->wave, nullptr);
    EXPECT_NE(d.soundbanks.find_sound(idstring("c"))->variations[0]->wave, nullptr);
}

// A sound a variation or sequence names that the bank has not defined above
// it, and a group the settings lack, are said with the name meant.
TEST_F(SoundBankTest, SoundAndGroupNamesThatNameNothingSaySo) {
    files.write("w.xml", "<b name='w'><wave file='chime.wav'/></b>");
    files.write("s.xml",
                "<b name='s' default_wavebank='w'>\n<sound name='chime'/>\n"
                "<sound name='door'><sound name='chme'/></sound>\n"
                "<sound name='bell'><sequence><sound name='chim'/><sound name='chime'/></sequence></sound>\n"
                "<sound name='shot' wave='chime' group='weapon'/>\n</b>");
    testing::internal::CaptureStderr();
    start(
        "<groups><g name='weapons' priority='9'/></groups><wavebanks><wavebank path='w.xml'/></wavebanks>"
        "<soundbanks><soundbank path='s.xml'/></soundbanks>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Sound] s.xml(3): name=\"chme\" names no sound of the bank above it; it plays nothing there (did "
        "you mean chime?)\n"
        "[Sound] s.xml(4): name=\"chim\" names no sound of the bank above it; it plays nothing there (did "
        "you mean chime?)\n"
        "[Sound] s.xml(5): group=\"weapon\" names no sound group listed before the sound banks; the sound "
        "keeps its own settings (did you mean weapons?)\n");
}

TEST_F(SoundBankTest, SoundBanksReadBeforeTheirWaveBanksAndGroupsFindNothing) {
    files.write("w.xml", "<b name='w'><wave name='shot' file='shot.wav'/></b>");
    files.write("s.xml", "<b><sound name='shot' group='weapons'/></b>");
    testing::internal::CaptureStderr();
    Device& d = start(
        "<soundbanks><soundbank path='s.xml'/></soundbanks><wavebanks><wavebank path='w.xml'/></wavebanks>"
        "<groups><g name='weapons' priority='9' category='sfx'/></groups>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Sound] s.xml(1): group=\"weapons\" names no sound group listed before the sound banks; the sound "
        "keeps its own settings\n"
        "[Sound] sound.xml(1): Wave banks listed after sound banks: the sounds read before play no "
        "wave\n");
    const SoundDefinition* shot = d.soundbanks.find_sound(idstring("shot"));
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->variations.size(), 1u);
    EXPECT_EQ(shot->variations[0]->wave, nullptr);
    EXPECT_EQ(shot->priority, 0);
    EXPECT_EQ(shot->category, idstring());
}

// Wave banks listed again after the sound banks replace the waves those
// sounds resolved: the sounds keep no wave (nor wave bank) that is gone,
// as sounds read before any wave bank keep none, and this is said.
TEST_F(SoundBankTest, WaveBanksListedAgainLeaveTheSoundsReadBeforeNoWave) {
    files.write("w.xml", "<b name='w'><wave name='shot' file='shot.wav'/></b>");
    files.write("s.xml", "<b name='s'><sound name='shot'/><sound name='shot'/></b>");
    testing::internal::CaptureStderr();
    Device& d = start(
        "<wavebanks><wavebank path='w.xml'/></wavebanks><soundbanks><soundbank path='s.xml'/></soundbanks>\n"
        "<wavebanks><wavebank path='w.xml'/></wavebanks>");
    // The second sound of the name replaces the first, and is said.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Sound] s.xml(1): name=\"shot\" names a second sound of the bank \"s\" (the first at s.xml(1)); "
              "this later one replaces it\n"
              "[Sound] sound.xml(2): Wave banks listed after sound banks: the sounds read before play no "
              "wave\n");
    const SoundDefinition* shot = d.soundbanks.find_sound(idstring("shot"));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->variations[0]->wave, nullptr);
    SoundBank& bank = *d.soundbanks.find_bank(idstring("s"));
    EXPECT_TRUE(bank.wave_banks_used.empty());
    bank.preload();
    std::unique_ptr<kvr::Sound> sound(d.create_sound(idstring("shot")));
    ASSERT_NE(sound, nullptr);
    sound->start(nullptr);
    d.update(0.0f);
}

// Words no choice takes and weights below 0 are said, and the defaults kept.
TEST_F(SoundBankTest, ChoicesAndWeightsThatTheyDoNotTakeAreSaid) {
    testing::internal::CaptureStderr();
    start_with_sounds(
        "<sound name='odd' positioning='2D' attenuation='off'><wave name='door_open' weight='-3'/></sound>");
    const std::string said = testing::internal::GetCapturedStderr();
    for (const char* text : {"positioning=\"2D\" is none of 2d, 3d; it is ignored",
                             "attenuation=\"off\" is none of linear, none; it is ignored",
                             "weight=\"-3\" is below 0; it is ignored"})
        EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
    const SoundDefinition& odd = sound("odd");
    EXPECT_EQ(odd.positioning.positioning, Positioning::three_d);
    EXPECT_EQ(odd.positioning.attenuation, Positioning::linear);
}

TEST_F(SoundBankTest, DefinitionBlocksAndUnits) {
    start_with_sounds(
        "<sound name='plain'/>"
        "<sound name='set' gain='-49' pitch='12' cone_outer_gain='-50' cone_inner_angle='90' "
        "cone_outer_angle='180' "
        "min_gain='0.1' max_gain='0.9' zero_distance='25' reverb='-2' positioning='2d' attenuation='none' "
        "occlusion='false' inverted_occlusion='true' disable_direct_path='true' noise='true' random_gain='3' "
        "random_pitch='2' loop='true' echo='shot' category='ui' priority='4'/>"
        "<sound name='low' pitch='-12' gain='-50' positioning='4d' attenuation='log' occlusion='no'/>"
        "<sound name='grouped' group='weapons' zero_distance='99' zero_distance_multiplier='2' reverb='1'/>"
        "<sound name='custom' group='weapons' has_custom_distances='true' zero_distance='99' reverb='1' "
        "priority='8'/>"
        "<sound name='lost' group='nowhere' zero_distance='7'/>",
        "<groups><g name='weapons' priority='5' zero_distance='40' category='sfx' reverb='-3' "
        "air_absorption_factor='0.5'/></groups>");
    const SoundDefinition& plain = sound("plain");
    EXPECT_EQ(plain.positioning.cone_inner_angle, 360.0f);
    EXPECT_EQ(plain.positioning.cone_outer_gain, 0.0f);
    EXPECT_EQ(plain.positioning.max_gain, 1.0f);
    EXPECT_EQ(plain.positioning.zero_distance, 10.0f);
    EXPECT_EQ(plain.positioning.positioning, Positioning::three_d);
    EXPECT_EQ(plain.positioning.attenuation, Positioning::linear);
    EXPECT_TRUE(plain.positioning.occlusion);
    EXPECT_EQ(plain.gain_pitch.gain, 1.0f);
    EXPECT_EQ(plain.gain_pitch.pitch, 1.0f);
    EXPECT_FALSE(plain.loop);
    EXPECT_EQ(plain.last_choice, -1);

    const SoundDefinition& set = sound("set");
    EXPECT_NEAR(set.gain_pitch.gain, 0.003548f, 1e-6f);
    EXPECT_FLOAT_EQ(set.gain_pitch.pitch, 2.0f);
    EXPECT_EQ(set.gain_pitch.random_gain, 3.0f);
    EXPECT_EQ(set.gain_pitch.random_pitch, 2.0f);
    EXPECT_EQ(set.positioning.cone_outer_gain, 0.0f);
    EXPECT_EQ(set.positioning.cone_inner_angle, 90.0f);
    EXPECT_EQ(set.positioning.cone_outer_angle, 180.0f);
    EXPECT_FLOAT_EQ(set.positioning.min_gain, 0.1f);
    EXPECT_FLOAT_EQ(set.positioning.max_gain, 0.9f);
    EXPECT_EQ(set.positioning.zero_distance, 25.0f);
    EXPECT_EQ(set.positioning.reverb, -2.0f);
    EXPECT_EQ(set.positioning.positioning, Positioning::two_d);
    EXPECT_EQ(set.positioning.attenuation, Positioning::none);
    EXPECT_TRUE(set.positioning.occlusion);  // inverted occlusion forces it
    EXPECT_TRUE(set.positioning.inverted_occlusion);
    EXPECT_TRUE(set.positioning.disable_direct_path);
    EXPECT_TRUE(set.positioning.noise);
    EXPECT_TRUE(set.loop);
    EXPECT_EQ(set.echo, idstring("shot"));
    EXPECT_EQ(set.category, idstring("ui"));
    EXPECT_EQ(set.priority, 4);

    const SoundDefinition& low = sound("low");
    EXPECT_FLOAT_EQ(low.gain_pitch.pitch, 0.5f);
    EXPECT_EQ(low.gain_pitch.gain, 0.0f);
    EXPECT_EQ(low.positioning.positioning, Positioning::three_d);
    EXPECT_EQ(low.positioning.attenuation, Positioning::linear);
    EXPECT_FALSE(low.positioning.occlusion);

    // A known group without custom distances: the file's zero distance is
    // not read.
    const SoundDefinition& grouped = sound("grouped");
    EXPECT_EQ(grouped.category, idstring("sfx"));
    EXPECT_EQ(grouped.priority, 5);
    EXPECT_EQ(grouped.positioning.zero_distance, 80.0f);
    EXPECT_EQ(grouped.positioning.reverb, -2.0f);
    EXPECT_EQ(grouped.positioning.air_absorption_factor, 0.5f);
    const SoundDefinition& custom = sound("custom");
    EXPECT_EQ(custom.category, idstring("sfx"));
    EXPECT_EQ(custom.priority, 8);
    EXPECT_EQ(custom.positioning.zero_distance, 99.0f);
    EXPECT_EQ(custom.positioning.reverb, 1.0f);
    EXPECT_EQ(custom.positioning.air_absorption_factor, 0.0f);
    const SoundDefinition& lost = sound("lost");
    EXPECT_EQ(lost.group, idstring("nowhere"));
    EXPECT_EQ(lost.positioning.zero_distance, 7.0f);
    EXPECT_EQ(lost.priority, 0);
}

// Numbers that are not finite are refused where they are read, with the
// file and line: the value keeps its default, and a curve key holding one
// is skipped (a NaN key between two equal keys left the curve unordered).
TEST_F(SoundBankTest, NumbersThatAreNotFiniteAreRefused) {
    testing::internal::CaptureStderr();
    start_with_sounds(
        "<sound name='door_open'/>\n"
        "<sound name='odd' zero_distance='nan' gain='inf'><parametric><sound name='door_open'>\n"
        "<key t='0' blend='1'/><key t='nan' blend='0.5'/><key t='0' blend='0.25'/>\n"
        "<key t='1' blend='-inf'/><key t='2' pitch='1e39'/></sound></parametric>\n"
        "<sequence weight='nan'><wait time='inf'/></sequence></sound>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Sound] bank.xml(2): zero_distance=\"nan\" is not a finite number; it is ignored\n"
              "[Sound] bank.xml(2): gain=\"inf\" is not a finite number; it is ignored\n"
              "[Sound] bank.xml(3): t=\"nan\" is not a finite number; it is ignored\n"
              "[Sound] bank.xml(4): blend=\"-inf\" is not a finite number; it is ignored\n"
              "[Sound] bank.xml(4): pitch=\"1e39\" is not a finite number; it is ignored\n"
              "[Sound] bank.xml(5): weight=\"nan\" is not a finite number; it is ignored\n"
              "[Sound] bank.xml(5): time=\"inf\" is not a finite number; it is ignored\n");
    const SoundDefinition& odd = sound("odd");
    EXPECT_EQ(odd.positioning.zero_distance, 10.0f);
    EXPECT_EQ(odd.gain_pitch.gain, 1.0f);
    const std::vector<CurveKey>& keys = odd.variations[0]->parametric->at(0).curve.keys;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].t, 0.0f);
    EXPECT_EQ(keys[0].blend, 0.25f);
    EXPECT_EQ(odd.variations[1]->weight, 1.0f);
    EXPECT_EQ(odd.variations[1]->sequence->at(0).kind, SequenceStep::wait_for_sounds);

    // Whoever inserts keys directly cannot unorder a curve either.
    ParameterCurve curve;
    for (float t : {0.0f, std::nanf(""), 0.0f, INFINITY, -1.0f}) curve.insert_key(t, 0.0f, t);
    ASSERT_EQ(curve.keys.size(), 2u);
    EXPECT_TRUE(std::is_sorted(curve.keys.begin(), curve.keys.end(),
                               [](const CurveKey& a, const CurveKey& b) { return a.t < b.t; }));
}

TEST_F(SoundBankTest, VariationsOfEveryKind) {
    start_with_sounds(
        "<sound name='door_open'/>"
        "<sound name='with_children'><silent weight='2' keyword='quiet'/><unknown monitor='true'/></sound>"
        "<sound name='with_wave' wave='shot' bank='sfx'><wave name='door_open'/><sound "
        "name='door_open'/></sound>"
        "<sound name='refs'><sound name='later'/><sound name='refs'/><sound name='door_open'/>"
        "<wave name='missing'/></sound>"
        "<sound name='later'/>"
        "<sound name='steps'><sequence><sound name='door_open'/><wait/><wait max='2'/><wait time='1' "
        "max='3'/>"
        "<sound name='later'/><sound name='nowhere'/><other/></sequence></sound>"
        "<sound name='fades'><crossfade><sound name='door_open'/><control_point at='0.5' blend_1='0.3'/>"
        "<sound name='nowhere'/><sound name='later'/></crossfade>"
        "<crossfade><control_point at='2' blend_1='0.2' pitch_1='12' blend_2='0.7' pitch_2='-12'/>"
        "<control_point/></crossfade></sound>"
        "<sound name='tracks'><parametric><sound name='door_open'><key t='5' blend='1' pitch='2'/>"
        "<key t='1'/><key t='5' blend='0.5' pitch='3'/></sound><sound name='nowhere'/></parametric></sound>"
        "<sound name='lists'><queue><sound name='door_open'/><sound name='nowhere'/><sound "
        "name='later'/></queue>"
        "<distance_map><sound name='later' max_distance='50'/><sound name='nowhere'/>"
        "<sound name='door_open'/></distance_map></sound>"
        "<sound name='next'><silent next_variation=' 2  0 5 ' next_variation_weights='1 3'/>"
        "<silent next_variation='x 1' next_variation_weights='0.5 0.25 9'/></sound>");
    const Wave* door_wave = wave("door_open");
    ASSERT_NE(door_wave, nullptr);

    // No children and no wave: the wave of its own name.
    const SoundDefinition& door = sound("door_open");
    ASSERT_EQ(door.variations.size(), 1u);
    EXPECT_EQ(door.variations[0]->wave, door_wave);
    EXPECT_FALSE(door.variations[0]->silent);
    EXPECT_EQ(door.variations[0]->owner, &door);

    const SoundDefinition& with_children = sound("with_children");
    ASSERT_EQ(with_children.variations.size(), 2u);
    EXPECT_TRUE(with_children.variations[0]->silent);
    EXPECT_EQ(with_children.variations[0]->weight, 2.0f);
    EXPECT_TRUE(with_children.variations[1]->silent);
    EXPECT_TRUE(with_children.variations[1]->monitor);
    EXPECT_EQ(with_children.keyword_index.at(idstring("quiet")), with_children.variations[0].get());

    // A wave attribute adds the wave variation last.
    const SoundDefinition& with_wave = sound("with_wave");
    ASSERT_EQ(with_wave.variations.size(), 3u);
    EXPECT_EQ(with_wave.variations[0]->wave, door_wave);
    EXPECT_EQ(with_wave.variations[1]->sound, &door);
    EXPECT_EQ(with_wave.variations[2]->wave, wave("shot"));

    // Only definitions read earlier are found.
    const SoundDefinition& refs = sound("refs");
    ASSERT_EQ(refs.variations.size(), 4u);
    EXPECT_EQ(refs.variations[0]->sound, nullptr);
    EXPECT_FALSE(refs.variations[0]->silent);
    EXPECT_EQ(refs.variations[1]->sound, nullptr);
    EXPECT_EQ(refs.variations[2]->sound, &door);
    EXPECT_EQ(refs.variations[3]->wave, nullptr);

    const SoundDefinition& later = sound("later");
    const auto& steps = *sound("steps").variations[0]->sequence;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, SequenceStep::sound_step);
    EXPECT_EQ(steps[0].sound, &door);
    EXPECT_EQ(steps[1].kind, SequenceStep::wait_for_sounds);
    EXPECT_EQ(steps[2].kind, SequenceStep::timed_wait);
    EXPECT_EQ(steps[2].min, 0.0f);
    EXPECT_EQ(steps[2].max, 2.0f);
    EXPECT_EQ(steps[3].min, 1.0f);
    EXPECT_EQ(steps[3].max, 3.0f);
    EXPECT_EQ(steps[4].sound, &later);

    const SoundDefinition& fades = sound("fades");
    const Crossfade& one_point = *fades.variations[0]->crossfade;
    EXPECT_EQ(one_point.filled, 2);
    EXPECT_EQ(one_point.sounds[0], &door);
    EXPECT_EQ(one_point.sounds[1], nullptr);  // not found, the slot still counts
    ASSERT_EQ(one_point.points.size(), 2u);   // fewer than two: the defaults
    EXPECT_EQ(one_point.points[0].at, 0.0f);
    EXPECT_EQ(one_point.points[0].blend_1, 1.0f);
    EXPECT_EQ(one_point.points[0].blend_2, 0.0f);
    EXPECT_EQ(one_point.points[1].at, 1.0f);
    EXPECT_EQ(one_point.points[1].blend_1, 0.0f);
    EXPECT_EQ(one_point.points[1].blend_2, 1.0f);
    const Crossfade& two_points = *fades.variations[1]->crossfade;
    EXPECT_EQ(two_points.filled, 0);
    ASSERT_EQ(two_points.points.size(), 2u);
    EXPECT_EQ(two_points.points[0].at, 2.0f);  // in the order written
    EXPECT_FLOAT_EQ(two_points.points[0].blend_1, 0.2f);
    EXPECT_FLOAT_EQ(two_points.points[0].pitch_1, 2.0f);
    EXPECT_FLOAT_EQ(two_points.points[0].blend_2, 0.7f);
    EXPECT_FLOAT_EQ(two_points.points[0].pitch_2, 0.5f);
    EXPECT_EQ(two_points.points[1].at, 0.0f);
    EXPECT_EQ(two_points.points[1].blend_1, 1.0f);
    EXPECT_EQ(two_points.points[1].pitch_2, 1.0f);

    const auto& tracks = *sound("tracks").variations[0]->parametric;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].sound, &door);
    ASSERT_EQ(tracks[0].curve.keys.size(), 2u);
    EXPECT_EQ(tracks[0].curve.keys[0].t, 1.0f);
    EXPECT_EQ(tracks[0].curve.keys[0].blend, 0.0f);
    EXPECT_EQ(tracks[0].curve.keys[1].t, 5.0f);
    EXPECT_EQ(tracks[0].curve.keys[1].blend, 0.5f);  // the second key at t 5 replaced the first
    EXPECT_EQ(tracks[0].curve.keys[1].pitch, 3.0f);
    EXPECT_EQ(tracks[0].curve.min_t, 1.0f);
    EXPECT_EQ(tracks[0].curve.max_t, 5.0f);
    EXPECT_EQ(tracks[1].sound, nullptr);
    EXPECT_TRUE(tracks[1].curve.empty);

    const SoundDefinition& lists = sound("lists");
    EXPECT_EQ(*lists.variations[0]->queue, (std::vector<const SoundDefinition*>{&door, &later}));
    const auto& bands = *lists.variations[1]->distance_map;
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].sound, &later);
    EXPECT_EQ(bands[0].max_distance, 50.0f);
    EXPECT_EQ(bands[1].sound, &door);
    EXPECT_EQ(bands[1].max_distance, 1.0f);

    const SoundDefinition& next = sound("next");
    const auto& entries = next.variations[0]->next_variations;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].index, 2);
    EXPECT_EQ(entries[0].weight, 1.0f);
    EXPECT_EQ(entries[1].index, 0);
    EXPECT_EQ(entries[1].weight, 3.0f);
    EXPECT_EQ(entries[2].index, 5);
    EXPECT_EQ(entries[2].weight, 0.0f);
    EXPECT_TRUE(next.variations[1]->next_variations.empty()) << "\"x\" is no index: the list is not read";
}

TEST_F(SoundBankTest, NextVariationsAreWhollyNumbers) {
    testing::internal::CaptureStderr();
    start_with_sounds(
        "<sound name='next'>\n<silent next_variation='1 2b' next_variation_weights='1'/>\n"
        "<silent next_variation='0 1' next_variation_weights='2 0.5x'/>\n"
        "<silent next_variation='0 1 2' next_variation_weights='-5 1 1'/></sound>");
    const std::string warnings = testing::internal::GetCapturedStderr();
    const SoundDefinition& next = sound("next");
    EXPECT_TRUE(next.variations[0]->next_variations.empty());
    const auto& weighed = next.variations[1]->next_variations;
    ASSERT_EQ(weighed.size(), 2u);
    EXPECT_EQ(weighed[0].weight, 2.0f);
    EXPECT_EQ(weighed[1].weight, 0.0f);
    // A weight below 0 would keep the entries before the last from ever
    // being picked (their running sum never passes the draw).
    const auto& negative = next.variations[2]->next_variations;
    ASSERT_EQ(negative.size(), 3u);
    EXPECT_EQ(negative[0].weight, 0.0f);
    EXPECT_EQ(negative[1].weight, 1.0f);
    EXPECT_EQ(warnings,
              "[Sound] bank.xml(2): next variation \"2b\" is not wholly a number; the list is ignored\n"
              "[Sound] bank.xml(3): next variation weight \"0.5x\" is not wholly a number; it reads as 0\n"
              "[Sound] bank.xml(4): next variation weight \"-5\" is below 0; it reads as 0\n");
}

TEST_F(SoundBankTest, AReplacedDefinitionLivesOnForWhatResolvedIt) {
    start_with_sounds(
        "<sound name='shot' gain='-6'/><sound name='burst'><sound name='shot'/></sound>"
        "<sound name='shot' gain='-12'/><sound name='again'><sound name='shot'/></sound>");
    const SoundDefinition* first = sound("burst").variations[0]->sound;
    const SoundDefinition* second = sound("again").variations[0]->sound;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(second, &sound("shot"));
    EXPECT_NEAR(first->gain_pitch.gain, 0.501187f, 1e-5f);
    EXPECT_NEAR(second->gain_pitch.gain, 0.251189f, 1e-5f);
}

}  // namespace
}  // namespace openal
