// Sound objects of the OpenAL device and the device's registry of playing
// sounds: lookup, controls for new and playing instances, position by own
// node or output object, a new device, velocity, destruction, the distance
// cull, voices stolen by priority, ambient sounds, stopping everything and
// the sounds to resume.
#include "sound/sound_object.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/value_test_support.h"
#include "sound_play_support.h"
#include "support/started_up.h"

namespace openal {
namespace {

class SoundObjectTest : public test::PlayingDevice {};

const char* const looping_and_plain =
    "<sound name='hum' wave='long' loop='true' zero_distance='10'/>"
    "<sound name='shot' wave='tone' zero_distance='10'/>"
    "<sound name='flat' wave='tone' positioning='2d' zero_distance='10'/>";

TEST_F(SoundObjectTest, MadeForDefinitionsTheBanksHave) {
    start(looping_and_plain);
    EXPECT_EQ(device->create_sound(idstring("nowhere")), nullptr);
    EXPECT_EQ(device->create_sound(idstring()), nullptr);
    EXPECT_EQ(device->create_sound_from_bank(idstring("other"), idstring("hum")), nullptr);
    EXPECT_EQ(device->create_sound_from_bank(idstring(), idstring("hum")), nullptr);
    std::unique_ptr<kvr::Sound> made(device->create_sound_from_bank(idstring("main"), idstring("hum")));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->is_a(SoundObject::class_id));
    EXPECT_TRUE(made->is_a(kvr::Sound::class_id));
    EXPECT_EQ(static_cast<SoundObject&>(*made).definition, device->soundbanks.find_sound(idstring("hum")));
}

// A sound whose wave cannot play starts nothing: play answers 0 at once
// (its read not even made) and says why, with the file; a file that comes
// later plays.
TEST_F(SoundObjectTest, AWaveThatCannotPlayStartsNothing) {
    struct Case {
        const char* what;
        const char* sound;
        const char* file;
        std::function<void(test::SoundFiles&, const char*)> spoil;
        std::string said;
    };
    const auto refused = [](std::size_t data_bytes) {
        return [data_bytes](test::SoundFiles& spoilt, const char* file) {
            spoilt.write(file,
                         test::riff(test::fmt_chunk(1, 1, 8000, 24, 3) +
                                    (data_bytes ? test::chunk("data", std::string(data_bytes, '\0')) : "")));
        };
    };
    const Case cases[] = {
        {"missing", "shot", "tone.wav",
         [](test::SoundFiles& spoilt, const char* file) { std::filesystem::remove(spoilt.data.path(file)); },
         "tone.wav: no such file\n"},
        {"no wave", "shot", "tone.wav",
         [](test::SoundFiles& spoilt, const char* file) { spoilt.write(file, "garbage\n"); },
         "tone.wav: Not enough WAV header data.\n"},
        {"refused", "shot", "tone.wav", refused(0), "tone.wav: 24-bit sound not supported (only 8 and 16)\n"},
        // More bytes than the look at play reads: its format is known all
        // the same.
        {"refused, long", "shot", "tone.wav", refused(24000),
         "tone.wav: 24-bit sound not supported (only 8 and 16)\n"},
        // Its format behind a first chunk longer than the look at play: the
        // look goes on past that chunk (it answered a sound that never played).
        {"refused, behind a long chunk", "shot", "tone.wav",
         [](test::SoundFiles& spoilt, const char* file) {
             spoilt.write(file, test::riff(test::chunk("LIST", std::string(10000, 'x')) +
                                           test::fmt_chunk(1, 1, 8000, 24, 3) +
                                           test::chunk("data", std::string(300, '\0'))));
         },
         "tone.wav: 24-bit sound not supported (only 8 and 16)\n"},
        {"refused, streamed", "river", "streamed.wav", refused(24000),
         "streamed.wav: 24-bit sound not supported (only 8 and 16)\n"},
        {"missing, streamed", "river", "streamed.wav",
         [](test::SoundFiles& spoilt, const char* file) { std::filesystem::remove(spoilt.data.path(file)); },
         "streamed.wav: no such file\n"},
    };
    const std::string sounds = std::string(looping_and_plain) + "<sound name='river' wave='streamed'/>";
    for (const Case& c : cases) {
        start(sounds);
        c.spoil(files, c.file);
        const std::unique_ptr<SoundObject> shot = sound(c.sound);
        testing::internal::CaptureStderr();
        EXPECT_EQ(shot->play({}), 0) << c.what;
        EXPECT_FALSE(shot->is_playing(-1)) << c.what;
        EXPECT_EQ(device->playing_sounds(), 0) << c.what;
        // Said once, however often it is asked, and by whichever read.
        EXPECT_EQ(shot->play({}), 0) << c.what;
        step(0.1f);
        EXPECT_EQ(shot->play({}), 0) << c.what << ": after the frame's hand-over";
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(said.starts_with("[WAV] ") && said.ends_with(c.said) &&
                    said.find('\n') + 1 == said.size())
            << c.what << ": " << said;
    }
    files.write("tone.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 8820)));
    start(looping_and_plain);
    std::filesystem::remove(files.data.path("tone.wav"));
    const std::unique_ptr<SoundObject> shot = sound("shot");
    testing::internal::CaptureStderr();
    EXPECT_EQ(shot->play({}), 0);
    testing::internal::GetCapturedStderr();
    files.write("tone.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 8820)));
    EXPECT_GT(shot->play({}), 0);
    // A sound file behind a long first chunk plays.
    start(looping_and_plain);
    files.write("tone.wav", test::riff(test::chunk("LIST", std::string(10000, 'x')) +
                                       test::fmt_chunk(1, 1, 8000, 16, 2) +
                                       test::chunk("data", std::string(1600, '\0'))));
    EXPECT_GT(sound("shot")->play({}), 0);
}

// A unit plays from its type's banks at each step: an unknown bank is said
// once, however often it is asked for outside a script, and not at all when
// the unit's type said it with its own place.
TEST_F(SoundObjectTest, AnUnknownBankIsSaidOnceToNativeCallers) {
    start(looping_and_plain);
    device->unknown_soundbank_said(idstring("drums"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device->create_sound_from_bank(idstring("steps"), idstring("hum")), nullptr);
        EXPECT_EQ(device->create_sound_from_bank(idstring("drums"), idstring("hum")), nullptr);
        EXPECT_EQ(device->create_sound_from_bank(idstring("main"), idstring("nothing")), nullptr);
    }
    // A cue of the bank near the one asked for is named.
    EXPECT_EQ(device->create_sound_from_bank(idstring("main"), idstring("hmu")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Sound] No sound bank \"steps\"\n"
              "[Sound] No sound \"nothing\" in the bank \"main\"\n"
              "[Sound] No sound \"nothing\" in the bank \"main\"\n"
              "[Sound] No sound \"nothing\" in the bank \"main\"\n"
              "[Sound] No sound \"hmu\" in the bank \"main\" (did you mean hum?)\n");
}

TEST_F(SoundObjectTest, ControlsForNewAndPlayingInstances) {
    start(looping_and_plain);
    auto hum = sound("hum");
    const idstring gain("gain");
    const idstring pitch("pitch");
    const struct {
        idstring control;
        float value;
        float gain;
        float pitch;
    } cases[] = {{gain, -50.0f, 0.0f, 1.0f},
                 {gain, -49.9f, 0.0031989f, 1.0f},
                 {gain, 0.0f, 1.0f, 1.0f},
                 {pitch, 12.0f, 1.0f, 2.0f},
                 {pitch, -12.0f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        hum->new_gain = hum->new_pitch = 1.0f;
        hum->set_control(c.control, c.value, -1);
        EXPECT_NEAR(hum->new_gain, c.gain, 1e-6f) << c.control.text() << " " << c.value;
        EXPECT_NEAR(hum->new_pitch, c.pitch, 1e-6f) << c.control.text() << " " << c.value;
    }

    hum->set_control(gain, 0.0f, -1);
    const std::int32_t id = hum->start(nullptr);
    ASSERT_NE(id, 0);
    auto& playing = static_cast<PlayingInstance&>(*device->find_instance(id));
    EXPECT_FLOAT_EQ(playing.control.instance_gain, 1.0f);
    // -2 changes only later instances; -1 the playing ones too, in linear.
    hum->set_control(gain, -20.0f, -2);
    EXPECT_FLOAT_EQ(playing.control.instance_gain, 1.0f);
    EXPECT_NEAR(
        static_cast<PlayingInstance&>(*device->find_instance(hum->start(nullptr))).control.instance_gain,
        0.1f, 1e-6f);
    hum->set_control(gain, -40.0f, -1);
    EXPECT_NEAR(playing.control.instance_gain, 0.01f, 1e-6f);
    // A control of no sound's own is still passed on, and stores nothing;
    // it is said, with the one meant.
    testing::internal::CaptureStderr();
    hum->set_control(idstring("other"), 3.0f, -1);
    hum->set_control_ramp(idstring("gian"), 0.0f, 1.0f, 2.0f, -1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Sound] set_control: No sound control \"other\" (\"gain\", \"pitch\", \"crossfade\", \"t\"); "
        "nothing takes it\n"
        "[Sound] set_control_ramp: No sound control \"gian\" (\"gain\", \"pitch\", \"crossfade\", \"t\"); "
        "nothing takes it (did you mean gain?)\n");
    device->ramps.clear();
    EXPECT_NEAR(hum->new_gain, 0.01f, 1e-6f);

    // Ramps go through the sound on the wall clock; a sound's ramp replaces
    // its earlier one of the same control.
    kvr::Timer& wall = kvr::TimerManager::instance().wall;
    step();
    hum->set_control_ramp(gain, -40.0f, 0.0f, 4.0f, id);
    hum->set_control_ramp(gain, -40.0f, 0.0f, 2.0f, id);
    ASSERT_EQ(device->ramps.size(), 1u);
    wall.advance(1.0f);
    step();
    EXPECT_NEAR(playing.control.instance_gain, 0.1f, 1e-4f);
    wall.advance(1.5f);
    step();
    EXPECT_TRUE(device->ramps.empty());
    EXPECT_NEAR(playing.control.instance_gain, 1.0f, 1e-4f);
    // Over no positive time the end is set at once, and no ramp runs on.
    for (const float seconds : {-1.0f, NAN}) {
        hum->set_control_ramp(gain, 0.0f, -20.0f, seconds, id);
        EXPECT_TRUE(device->ramps.empty());
        EXPECT_NEAR(playing.control.instance_gain, 0.1f, 1e-6f);
    }
}

// A script's gain of 1000 dB is an infinite linear gain; a muted category
// times it must still be silence, not a NaN that OpenAL refuses (leaving
// the source at its earlier gain).
TEST_F(SoundObjectTest, AHugeControlTimesAMutedCategoryIsSilence) {
    start(looping_and_plain);
    auto hum = sound("hum");
    const std::int32_t id = hum->start(nullptr);
    ASSERT_NE(id, 0);
    auto& playing = static_cast<PlayingInstance&>(*device->find_instance(id));
    ASSERT_NE(playing.control.category, nullptr);
    step();
    ALfloat gain = 0.0f;
    alGetSourcef(playing.control.voice->source(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
    playing.control.category->gain = 0.0f;
    playing.control.category->pitch = 0.0f;
    hum->set_control(idstring("gain"), 1000.0f, -1);
    hum->set_control(idstring("pitch"), 3.0e38f, -1);
    step();
    alGetSourcef(playing.control.voice->source(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
    ALfloat pitch = 1.0f;
    alGetSourcef(playing.control.voice->source(), AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 0.0f);
}

TEST_F(SoundObjectTest, PositionFromOwnNodeOrOutputObject) {
    start(looping_and_plain);
    auto hum = sound("hum");
    EXPECT_EQ(hum->scene_object(), nullptr);
    auto output = std::make_unique<kvr::Object3D>();
    output->set_local_position({5.0f, 0.0f, 0.0f});
    output->apply_animation();

    hum->set_position({100.0f, 0.0f, 0.0f});
    hum->set_output(output.get());
    EXPECT_EQ(hum->scene_object(), output.get());
    hum->set_position({200.0f, 0.0f, 0.0f});
    ASSERT_NE(hum->scene_object(), output.get());
    EXPECT_FLOAT_EQ(hum->scene_object()->world_position().x, 200.0f);

    hum->set_output(output.get());
    output.reset();
    EXPECT_EQ(hum->scene_object(), nullptr);
    // Without a position the sound plays next to the listener.
    const std::int32_t id = hum->start(nullptr);
    ASSERT_NE(id, 0);
    step();
    ALint relative = AL_FALSE;
    alGetSourcei(device->find_instance(id)->voice->source(), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
}

TEST_F(SoundObjectTest, VelocityMovesTheSoundOncePerUpdate) {
    start(looping_and_plain);
    auto hum = sound("hum");
    hum->set_velocity({100.0f, 0.0f, 0.0f});
    ASSERT_NE(hum->start(nullptr), 0);
    ASSERT_NE(hum->start(nullptr), 0);
    const float before = hum->scene_object()->world_position().x;
    step(0.05f);
    EXPECT_NEAR(hum->scene_object()->world_position().x - before, 5.0f, 1e-4f);
}

TEST_F(SoundObjectTest, ANewDeviceResolvesTheDefinitionAgain) {
    start(looping_and_plain);
    auto hum = sound("hum");
    std::unique_ptr<kvr::Sound> from_bank(device->create_sound_from_bank(idstring("main"), idstring("shot")));
    device.reset();
    // Without a device nothing plays and nothing fails.
    EXPECT_EQ(hum->start(nullptr), 0);
    EXPECT_FALSE(hum->is_playing(-1));
    hum->set_control(idstring("gain"), -20.0f, -1);
    EXPECT_FLOAT_EQ(hum->new_gain, 1.0f);

    start(looping_and_plain);
    EXPECT_NE(hum->start(nullptr), 0);
    EXPECT_EQ(hum->definition, device->soundbanks.find_sound(idstring("hum")));
    // A device whose banks lack the definition's bank finds nothing.
    device.reset();
    device = std::make_unique<Device>("", DeviceOptions{0, &files.reader});
    EXPECT_EQ(from_bank->start(nullptr), 0);
}

TEST_F(SoundObjectTest, DestroyingASoundStopsItsInstancesRampsAndEcho) {
    start(looping_and_plain + std::string("<sound name='loud' wave='long' loop='true' echo='hum'/>"));
    kvr::Object3D ears;
    device->set_listener(&ears);
    auto loud = sound("loud");
    loud->set_position({300.0f, 0.0f, 0.0f});
    const std::int32_t id = loud->start(nullptr);
    ASSERT_NE(id, 0);
    loud->set_control_ramp(idstring("gain"), 0.0f, -10.0f, 5.0f, -1);
    ASSERT_EQ(device->events.size(), 1u);
    for (int i = 0; i < 3; ++i) step(0.05f);
    ASSERT_EQ(device->playing_sounds(), 2);
    EXPECT_EQ(device->sound_of_instance(id), loud.get());
    loud.reset();
    EXPECT_EQ(device->playing_sounds(), 0);
    EXPECT_TRUE(device->ramps.empty());
    // What is left is the stop of the echo, which no longer plays.
    step(0.1f);
    EXPECT_TRUE(device->events.empty());
    EXPECT_EQ(device->sound_of_instance(id), nullptr);
}

// A sound whose end began (its holder retired it, to free it later) plays
// nothing and registers no ambient sound.
TEST_F(SoundObjectTest, AnEndedSoundStartsNothing) {
    start(looping_and_plain);
    kvr::Object3D ears;
    device->set_listener(&ears);
    auto hum = sound("hum");
    auto shot = sound("shot");
    hum->set_ambient(true);
    hum->set_position({0.0f, 0.0f, 0.0f});
    hum->retire();
    shot->retire();
    EXPECT_EQ(shot->start(nullptr), 0);
    EXPECT_EQ(shot->play({}), 0);
    EXPECT_EQ(hum->start(nullptr), 0);
    EXPECT_EQ(device->playing_sounds(), 0);
    EXPECT_TRUE(device->ambient.empty());
}

TEST_F(SoundObjectTest, FarOneShotsAreCulled) {
    start(looping_and_plain);
    kvr::Object3D ears;
    auto shot = sound("shot");
    auto hum = sound("hum");
    auto flat = sound("flat");
    for (auto* s : {shot.get(), hum.get(), flat.get()}) s->set_position({1001.0f, 0.0f, 0.0f});
    // Without a listener the cull does not apply.
    EXPECT_NE(shot->start(nullptr), 0);
    device->set_listener(&ears);
    const std::int32_t free_voices = device->free_voice_count();
    EXPECT_EQ(shot->start(nullptr), 0);
    EXPECT_EQ(device->free_voice_count(), free_voices);
    EXPECT_NE(hum->start(nullptr), 0);
    EXPECT_NE(flat->start(nullptr), 0);
    shot->set_position({999.0f, 0.0f, 0.0f});
    EXPECT_NE(shot->start(nullptr), 0);
}

TEST_F(SoundObjectTest, VoicesAreStolenByPriority) {
    use_voices(3);
    start(
        "<sound name='five' wave='long' loop='true' priority='5'/>"
        "<sound name='four' wave='long' loop='true' priority='4'/>"
        "<sound name='six' wave='long' loop='true' priority='6'/>");
    auto five = sound("five");
    auto four = sound("four");
    auto six = sound("six");
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(five->start(nullptr));
        step(0.01f);
    }
    EXPECT_EQ(four->start(nullptr), 0);
    const std::int32_t took = six->start(nullptr);
    EXPECT_NE(took, 0);
    // The oldest instance gave its voice up.
    EXPECT_FALSE(device->is_playing(ids[0]));
    EXPECT_TRUE(device->is_playing(ids[1]));
    EXPECT_TRUE(device->is_playing(ids[2]));
    EXPECT_NE(five->start(nullptr), 0);
    EXPECT_TRUE(device->is_playing(took));
}

TEST_F(SoundObjectTest, AmbientSoundsStartAndStopByDistance) {
    start(looping_and_plain);
    kvr::Object3D ears;
    device->set_listener(&ears);
    auto hum = sound("hum");
    hum->set_ambient(true);
    hum->set_position({1200.0f, 0.0f, 0.0f});
    EXPECT_EQ(hum->start(nullptr), 0);
    EXPECT_EQ(hum->start(nullptr), 0);
    ASSERT_EQ(device->ambient.size(), 1u);
    EXPECT_TRUE(hum->ambient_registered);
    // Range 1000: it starts below 1100, stops beyond 1300, and keeps its
    // state in between.
    const struct {
        float x;
        bool playing;
    } path[] = {{1200.0f, false}, {1050.0f, true}, {1250.0f, true}, {1350.0f, false}, {1250.0f, false}};
    for (const auto& at : path) {
        hum->set_position({at.x, 0.0f, 0.0f});
        step(0.01f);
        EXPECT_EQ(hum->is_playing(-1), at.playing) << at.x;
    }

    hum->set_position({0.0f, 0.0f, 0.0f});
    step(0.01f);
    ASSERT_TRUE(hum->is_playing(-1));
    // Both ambient and looping: listed once.
    std::vector<kvr::Sound*> resumable;
    device->collect_resumable_sounds(&resumable);
    EXPECT_EQ(resumable, std::vector<kvr::Sound*>{hum.get()});

    device->stop_all();
    EXPECT_TRUE(device->instances.empty());
    EXPECT_TRUE(device->sound_instances.empty());
    EXPECT_TRUE(device->ambient.empty());
    EXPECT_FALSE(hum->ambient_registered);
}

// The statistics view: nothing unless its switch says so; then the ambient
// sounds nearer the listener than 5000 draw their zero-gain spheres.
TEST_F(SoundObjectTest, TheDebugViewDrawsAmbientSoundsNearTheListenerWhileItsSwitchIsOn) {
    start(looping_and_plain);
    kvr::Object3D ears;
    device->set_listener(&ears);
    auto near = sound("hum");
    near->set_ambient(true);
    near->set_position({1200.0f, 0.0f, 0.0f});
    near->start(nullptr);
    auto far = sound("hum");
    far->set_ambient(true);
    far->set_position({6000.0f, 0.0f, 0.0f});
    far->start(nullptr);
    ASSERT_EQ(device->ambient.size(), 2u);
    kvr::LineObject3D* const kept = kvr::debug_lines[0];
    const auto drawn_with = [&](std::function<bool()> shown) {
        kvr::LineObject3D drawn;
        kvr::debug_lines[0] = &drawn;
        device->set_debug_switch(std::move(shown));
        device->draw_debug();
        kvr::debug_lines[0] = kept;
        return drawn.batch_count() > 0 ? drawn.batch(0) : std::vector<kvr::LineVertex>{};
    };
    EXPECT_TRUE(drawn_with({}).empty());
    EXPECT_TRUE(drawn_with([] { return false; }).empty());
    kvr::LineObject3D expected;
    expected.add_sphere({1200.0f, 0.0f, 0.0f}, 1000.0f, 0xFFFFFF00u, 20, 2);
    const auto got = drawn_with([] { return true; });
    ASSERT_EQ(got.size(), expected.batch(0).size());
    for (std::size_t v = 0; v < got.size(); ++v) {
        EXPECT_EQ(got[v].color, expected.batch(0)[v].color);
        EXPECT_NEAR(got[v].position.x, expected.batch(0)[v].position.x, 1e-2f);
        EXPECT_NEAR(got[v].position.y, expected.batch(0)[v].position.y, 1e-2f);
    }
}

TEST_F(SoundObjectTest, TheAmbientPassExaminesThirtyEntriesRoundRobin) {
    start(looping_and_plain);
    kvr::Object3D ears;
    device->set_listener(&ears);
    std::vector<std::unique_ptr<SoundObject>> sounds;
    for (int i = 0; i < 45; ++i) {
        sounds.push_back(sound("hum"));
        sounds.back()->set_ambient(true);
        sounds.back()->set_position({5000.0f, 0.0f, 0.0f});
        sounds.back()->start(nullptr);
    }
    step();
    EXPECT_EQ(device->ambient_cursor, 30u);
    step();
    EXPECT_EQ(device->ambient_cursor, 15u);
}

struct ScriptMadeSounds : kvr::test::StartedUp<kvr::StartUpLibrary::sound>, test::PlayingDevice {
    static kvr::script::ScriptValue call(const kvr::script::ScriptValue& object, const char* member,
                                         kvr::script::ArgumentList arguments = {}) {
        return object.get_member(idstring(member), true).call(arguments);
    }
};

TEST_F(ScriptMadeSounds, MakeGivesASoundThatPlaysUntilItsLastValueGoes) {
    using kvr::script::test::num;
    using kvr::script::test::str;
    start(looping_and_plain);
    const auto sound_device = kvr::script::ScriptValue::from_object(device.get());
    EXPECT_TRUE(call(sound_device, "make", {str("nowhere")}).is_void());
    auto hum = call(sound_device, "make", {str("hum")});
    ASSERT_FALSE(hum.is_void());
    EXPECT_EQ(hum.type_name(), "<SoundObject>");
    const float id = call(hum, "play").to_number();
    EXPECT_GT(id, 0.0f);
    EXPECT_TRUE(call(hum, "is_playing").to_bool());
    call(hum, "loop", {kvr::script::ScriptValue::from_bool(false)});
    ALint loops = AL_TRUE;
    alGetSourcei(device->find_instance(static_cast<std::int32_t>(id))->voice->source(), AL_LOOPING, &loops);
    EXPECT_EQ(loops, AL_FALSE);
    EXPECT_EQ(device->playing_sounds(), 1);
    hum = {};
    EXPECT_EQ(device->playing_sounds(), 0);
}

}  // namespace
}  // namespace openal
