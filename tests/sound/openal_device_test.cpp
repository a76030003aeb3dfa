// The OpenAL device on OpenAL Soft's null backend: start-up and its
// fallback, the settings it reads, categories with their controls and
// ramps, the listener, voice allocation and stealing, distance attenuation
// and the order of the per-frame update.
#include "sound/openal_device.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/slot_mask.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer_manager.h"
#include "script/member_set.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "sound/device_info.h"
#include "sound/instance.h"
#include "sound/sound_definition.h"
#include "sound/voice.h"
#include "sound_test_support.h"

namespace openal {
namespace {

using kvr::script::ScriptValue;
using kvr::script::test::num;
using kvr::script::test::str;

SoundDefinition def(const char* name, std::int32_t priority, const char* category = "") {
    SoundDefinition definition;
    definition.name = idstring(name);
    definition.category = idstring(category);
    definition.priority = priority;
    return definition;
}

kvr::Matrix4 placed_at(const kvr::Vector3& position) {
    kvr::Matrix4 m;
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

// A playing instance that records its updates and may finish.
class TestInstance final : public PlayingInstance {
public:
    explicit TestInstance(const VoiceControl::Setup& setup, std::function<void()> on_update = {})
        : PlayingInstance(setup), on_update_(std::move(on_update)) {}
    bool update() override {
        PlayingInstance::update();
        ++updates;
        if (on_update_) on_update_();
        return finish;
    }
    bool uses_wave(const Wave* w) const override { return w == wave; }

    int updates = 0;
    bool finish = false;
    const Wave* wave = nullptr;

private:
    std::function<void()> on_update_;
};

class DeviceTest : public ::testing::Test {
protected:
    DeviceTest() {
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities.clear();
        info.load_settings("");
        info.set_settings(idstring(), false, idstring());
    }

    std::unique_ptr<Device> make_device(const std::string& settings = "") {
        DeviceOptions options;
        options.reader = &files.reader;
        const std::string path = settings.empty() ? "" : files.write("sound.xml", "<s>" + settings + "</s>");
        return std::make_unique<Device>(path, options);
    }

    // Starts a test instance of the definition on the voice the device
    // allocates; its id, or 0 without a voice.
    std::int32_t play(Device& device, const SoundDefinition& definition, float start_time = 0.0f,
                      kvr::Object3D* object = nullptr) {
        Voice* voice = device.allocate_voice(definition, nullptr);
        if (voice == nullptr) return 0;
        VoiceControl::Setup setup;
        setup.cue = setup.definition = &definition;
        setup.voice = voice;
        setup.start_time = start_time;
        setup.category = &device.category(definition.category);
        if (object != nullptr) setup.locate = [object] { return object; };
        return device.start_instance(std::make_unique<TestInstance>(setup));
    }

    test::SoundFiles files;
};

// The settings file has two readers, the settings object and the device:
// each says what it leaves unread of its own elements, none of the other's.
TEST_F(DeviceTest, EachReaderOfTheSettingsWarnsOfItsOwnPartOnly) {
    testing::internal::CaptureStderr();
    const auto device = make_device(
        "<devices><device name='Generic Software' min_voices='4'/></devices>"
        "<settings autodetect='false' renderer='Generic Software' qualtiy='high'/>"
        "<groups><group name='props' prioriy='2'/></groups><noise level='1'/>");
    DeviceInfo::instance().load_settings(device->settings_path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Sound] sound.xml(1): <group> attribute \"prioriy\" is not read (did you mean \"priority\"?)\n"
              "[Sound] sound.xml(1): <settings> attribute \"qualtiy\" is not read (did you mean \"quality\"?)\n");
}

TEST_F(DeviceTest, StartsOnTheChosenRendererWithItsVoices) {
    auto device = make_device();
    EXPECT_EQ(Device::instance(), device.get());
    EXPECT_EQ(kvr::SoundDevice::instance(), device.get());
    EXPECT_EQ(device->description(), "<Device>");
    EXPECT_EQ(device->type_id(), 0x38FF8780u);
    EXPECT_TRUE(device->is_a(0x38FF8780));
    EXPECT_TRUE(device->is_a(kvr::SoundDevice::class_id));
    EXPECT_EQ(device->voices().size(), 32u);
    EXPECT_EQ(device->free_voice_count(), 32);
    EXPECT_FALSE(device->eax());
    EXPECT_EQ(device->wave_cache.budget, 10485760);
    EXPECT_FALSE(device->wave_cache.keep_data);
    ALint model = 0;
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_NONE);

    // A table of its own: the start-up (which other tests run) may have
    // rebuilt the class's table in its own order.
    kvr::script::MemberSet members;
    Device::register_members(members);
    ASSERT_GE(members.size(), 3u);
    EXPECT_EQ(members.entry(members.size() - 3).id.text(), "playing_sounds");
    EXPECT_EQ(members.entry(0).id.text(), "add_soundbank");
    const ScriptValue value = device->make_value();
    kvr::script::ArgumentList none;
    EXPECT_EQ(value.get_member(idstring("playing_voices"), true).call(none).to_number(), 0.0f);

    // Names no file lists.
    EXPECT_EQ(device->create_sound(idstring("shot")), nullptr);
    EXPECT_EQ(device->environment_name(-1), idstring());
    EXPECT_EQ(device->num_environments(), 26);
    device->flush_wavebank(idstring("unlisted"));
    device.reset();
    EXPECT_EQ(Device::instance(), nullptr);
    EXPECT_EQ(kvr::SoundDevice::instance(), nullptr);

    // The voice count follows the quality and the renderer's limit.
    DeviceInfo::instance().qualities = {{idstring("tiny"), 0, 5}};
    DeviceInfo::instance().set_settings(idstring(), false, idstring("tiny"));
    EXPECT_EQ(make_device()->voices().size(), 5u);
}

// The silent device the application would make; counts what it made.
class SilentDevice final : public kvr::SoundDevice {
public:
    void update(float) override {}
    void stop_all() override {}
    void add_soundbank(idstring) override {}
    void commit_wavebanks() override {}
    void flush_wavebank(idstring) override {}
    void enable_headphones(bool) override {}
    void pause(idstring, bool) override {}
    void set_volume(idstring, float) override {}
    float get_volume(idstring) override { return 0.0f; }
    void clear_listener() override {}
    void set_listener(kvr::Object3D*) override {}
    kvr::Object3D* remove_listener(kvr::Object3D* o) override { return o; }
    kvr::Object3D* listener() override { return nullptr; }
    const kvr::Vector3& listener_position() override { return origin; }
    kvr::Sound* create_sound_from_bank(idstring, idstring) override { return nullptr; }
    kvr::Sound* create_sound(idstring) override { return nullptr; }
    void set_control(idstring, idstring, float) override {}
    float get_control(idstring, idstring) override { return 0.0f; }
    void set_control_ramp(idstring, idstring, float, float, float) override {}
    void set_variable(std::int32_t, std::int32_t) override {}
    kvr::script::ScriptVector* categories() override { return new kvr::script::ScriptVector(true); }
    void set_noise_level(float) override {}
    void set_environment(idstring) override {}
    std::int32_t num_environments() override { return 0; }
    idstring environment_name(std::int32_t) override { return {}; }
    float environment_parameter(idstring, idstring) override { return 0.0f; }
    void load_milieu(const std::string&) override {}
    void clear_milieu() override {}
    void add_milieu_point(const ArgumentList&) override {}
    void build_milieu() override {}
    void set_default_environment(idstring) override {}
    void set_occlusion_range(float, float) override {}
    void set_occlusion_slot_mask(const ArgumentList&) override {}
    std::int32_t sample_memory() override { return 0; }
    kvr::Sound* sound_of_instance(std::int32_t) override { return nullptr; }
    void draw_debug() override {}
    kvr::Matrix4 to_listener_space(const kvr::Matrix4&) override { return {}; }
    std::int32_t free_voice_count() override { return 0; }
    void collect_resumable_sounds(std::vector<kvr::Sound*>*) override {}

    kvr::Vector3 origin;
};

TEST_F(DeviceTest, FallsBackToTheSilentDevice) {
    int silent_made = 0;
    const auto make_silent = [&]() -> std::unique_ptr<kvr::SoundDevice> {
        // Whatever the failed device had made is gone by now.
        EXPECT_EQ(kvr::SoundDevice::instance(), nullptr);
        EXPECT_EQ(Device::instance(), nullptr);
        ++silent_made;
        return std::make_unique<SilentDevice>();
    };
    DeviceOptions options;
    options.reader = &files.reader;
    DeviceInfo& info = DeviceInfo::instance();
    const struct {
        const char* renderer;
        bool silent;
        const char* failure;
    } cases[] = {
        {"", false, ""},
        {"nil", true, ""},
        {"No Such Card", true, "Failed to initialize OpenAL"},
    };
    for (const auto& c : cases) {
        // An unlisted renderer normally falls back to the default one; a
        // listed renderer that no longer opens cannot.
        info.renderers.push_back({idstring("No Such Card"), RendererInfo::custom, 32, 0, 0, 1, 1, 0x1300, 0x1301});
        info.set_settings(idstring(c.renderer), false, idstring());
        silent_made = 0;
        std::string failure;
        std::unique_ptr<kvr::SoundDevice> device = make_sound_device("", options, make_silent, &failure);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(silent_made, c.silent ? 1 : 0) << c.renderer;
        EXPECT_EQ(dynamic_cast<Device*>(device.get()) == nullptr, c.silent) << c.renderer;
        EXPECT_EQ(failure, c.failure) << c.renderer;
        EXPECT_EQ(kvr::SoundDevice::instance(), device.get());
        info.renderers.pop_back();
    }
}

TEST_F(DeviceTest, ReadsItsPartOfTheSettingsFile) {
    auto device = make_device(
        "<groups><g name='weapons' priority='5' zero_distance='40' category='sfx' reverb='-3' "
        "air_absorption_factor='0.5' reference_distance='2'/><g name='music'/></groups>"
        "<groups><g name='weapons' priority='7'/></groups>"
        "<echo min_angle='15' max_angle='45'/><noise level='9'/><occlusion max='50'/>"
        "<settings renderer='nil'/><environments/>");
    EXPECT_EQ(device->settings_path(), "sound.xml");
    ASSERT_EQ(device->groups.size(), 2u);
    const SoundGroup* weapons = device->find_group(idstring("weapons"));
    ASSERT_NE(weapons, nullptr);
    EXPECT_EQ(weapons->priority, 7);
    EXPECT_EQ(weapons->zero_distance, 10.0f);
    const SoundGroup* music = device->find_group(idstring("music"));
    EXPECT_EQ(music->reference_distance, 1.0f);
    EXPECT_NEAR(device->echo_min_angle, 0.2617994f, 1e-6f);
    EXPECT_NEAR(device->echo_max_angle, 45.0f * 0.017453292f, 1e-6f);
    EXPECT_EQ(device->quiet_time_before_move, 2.0f);
    EXPECT_EQ(device->occlusion.depth, 1.0f);
    device.reset();

    device = make_device("<groups><g name='a' priority='3' zero_distance='40' category='sfx' reverb='-3' "
                         "air_absorption_factor='0.5'/></groups><occlusion/><echo quiet_time_before_move='4'/>");
    const SoundGroup& a = *device->find_group(idstring("a"));
    EXPECT_EQ(a.category, idstring("sfx"));
    EXPECT_EQ(a.zero_distance, 40.0f);
    EXPECT_EQ(a.reverb, -3.0f);
    EXPECT_EQ(a.air_absorption_factor, 0.5f);
    EXPECT_NEAR(device->occlusion.depth, 0.96838f, 1e-5f);
    EXPECT_EQ(device->quiet_time_before_move, 4.0f);
    EXPECT_NEAR(device->echo_min_angle, 0.2617994f, 1e-6f);
}

// Numbers that are not finite keep the values before them (and are named
// with the file and line); a negative occlusion maximum counts as 0 dB, no
// louder for being hidden.
TEST_F(DeviceTest, SettingsNumbersStayFiniteAndInRange) {
    testing::internal::CaptureStderr();
    auto device = make_device(
        "<groups><g name='a' reference_distance='nan' zero_distance='inf' reverb='-nan' "
        "air_absorption_factor='1e39'/></groups>"
        "<echo quiet_time_before_move='nan' min_angle='inf' max_angle='nan'/><occlusion max='nan'/>");
    const std::string warnings = testing::internal::GetCapturedStderr();
    const SoundGroup& a = *device->find_group(idstring("a"));
    EXPECT_EQ(a.reference_distance, 1.0f);
    EXPECT_EQ(a.zero_distance, 10.0f);
    EXPECT_EQ(a.reverb, 0.0f);
    EXPECT_EQ(a.air_absorption_factor, 0.0f);
    EXPECT_EQ(device->quiet_time_before_move, 2.0f);
    EXPECT_NEAR(device->echo_min_angle, 0.2617994f, 1e-6f);
    EXPECT_NEAR(device->echo_max_angle, 30.0f * 0.017453292f, 1e-6f);
    EXPECT_NEAR(device->occlusion.depth, 0.96838f, 1e-5f);
    EXPECT_NE(
        warnings.find("[Sound] sound.xml(1): zero_distance=\"inf\" is not a finite number; it is ignored"),
        std::string::npos)
        << warnings;
    device.reset();
    device = make_device("<occlusion max='-20'/>");
    EXPECT_EQ(device->occlusion.depth, 0.0f);
}

// The EAX room a voice sends stays within what the driver takes, however
// large the reverb a definition and its group add up to.
TEST_F(DeviceTest, AVoicesRoomStaysInTheDriversRange) {
    auto device = make_device();
    static std::vector<std::int32_t> rooms;
    rooms.clear();
    const EaxCall kept = eax_set;
    eax_set = [](const EaxGuid*, std::uint32_t property, std::uint32_t, void* value,
                 std::uint32_t) -> std::int32_t {
        std::int32_t room = 0;
        std::memcpy(&room, value, sizeof room);
        if (property == 7) rooms.push_back(room);
        return 1;
    };
    Voice voice;
    Positioning block;
    for (const float reverb : {-2.5f, 3e38f, -3e38f, 1e30f, INFINITY}) {
        block.reverb = reverb;
        voice.set_3d(block);
    }
    eax_set = kept;
    EXPECT_EQ(rooms, (std::vector<std::int32_t>{-250, 1000, -10000, 1000, 1000}));
}

TEST_F(DeviceTest, CategoryControls) {
    auto device = make_device();
    EXPECT_EQ(device->get_volume(idstring("music")), 0.0f);
    device->set_volume(idstring("music"), -50.0f);
    EXPECT_EQ(device->get_volume(idstring("music")), -100.0f);
    device->set_volume(idstring("music"), -6.0f);
    EXPECT_NEAR(device->get_volume(idstring("music")), -6.0f, 1e-4f);
    EXPECT_NEAR(device->category(idstring("music")).gain, 0.501187f, 1e-5f);
    device->set_control(idstring("voice"), idstring("pitch"), 12.0f);
    EXPECT_FLOAT_EQ(device->category(idstring("voice")).pitch, 2.0f);
    EXPECT_NEAR(device->get_control(idstring("voice"), idstring("pitch")), 12.0f, 1e-4f);
    device->set_control(idstring("voice"), idstring("crossfade"), 3.0f);
    EXPECT_EQ(device->get_control(idstring("voice"), idstring("crossfade")), -1.0f);
    std::unique_ptr<kvr::script::ScriptVector> names(device->categories());
    ASSERT_EQ(names->size(), 2);
    EXPECT_EQ(names->get(0).to_string(), idstring("music") < idstring("voice") ? "music" : "voice");
}

// A script's 1000 dB or 3e38 semitones are past the float range as a gain
// or pitch: the category keeps the largest float, and answers a finite
// volume (it answered inf dB).
TEST_F(DeviceTest, HugeCategoryControlsStayFinite) {
    auto device = make_device();
    for (const float huge : {1000.0f, std::numeric_limits<float>::max()}) {
        device->set_volume(idstring("music"), huge);
        device->set_control(idstring("music"), idstring("pitch"), huge);
        const Category& music = device->category(idstring("music"));
        EXPECT_EQ(music.gain, std::numeric_limits<float>::max()) << huge;
        EXPECT_TRUE(std::isfinite(music.pitch)) << huge;
        EXPECT_TRUE(std::isfinite(device->get_volume(idstring("music")))) << huge;
        EXPECT_GT(device->get_volume(idstring("music")), 700.0f) << huge;
        EXPECT_TRUE(std::isfinite(device->get_control(idstring("music"), idstring("pitch")))) << huge;
    }
}

TEST_F(DeviceTest, ControlRampsRunOnTheWallClock) {
    auto device = make_device();
    kvr::Timer& wall = kvr::TimerManager::instance().wall;
    const idstring gain("gain");
    device->update(0.0f);
    device->set_control_ramp(idstring("music"), gain, -40.0f, 0.0f, 0.0f);
    EXPECT_EQ(device->get_volume(idstring("music")), 0.0f);
    EXPECT_TRUE(device->ramps.empty());

    device->set_control_ramp(idstring("music"), gain, -40.0f, 0.0f, 4.0f);
    device->set_control_ramp(idstring("music"), gain, -40.0f, 0.0f, 2.0f);
    ASSERT_EQ(device->ramps.size(), 1u);
    wall.advance(1.0f);
    device->update(0.0f);
    EXPECT_NEAR(device->get_volume(idstring("music")), -20.0f, 1e-3f);
    wall.advance(1.0f);
    device->update(0.0f);
    EXPECT_NEAR(device->get_volume(idstring("music")), 0.0f, 1e-3f);
    wall.advance(0.5f);
    device->update(0.0f);
    EXPECT_TRUE(device->ramps.empty());
    device->set_control_ramp(idstring("music"), gain, -40.0f, 0.0f, 2.0f);
    device->stop_all();
    EXPECT_TRUE(device->ramps.empty());
}

// A wall clock set back (a timer reset) puts a ramp before its start:
// it holds its start value rather than running on past it without bound.
TEST_F(DeviceTest, ARampOnAClockSetBackHoldsItsStartValue) {
    auto device = make_device();
    kvr::Timer& wall = kvr::TimerManager::instance().wall;
    wall.advance(100.0f);
    device->update(0.0f);
    device->set_control_ramp(idstring("voice"), idstring("pitch"), 0.0f, 12.0f, 1.0f);
    const float start = wall.time();
    wall.reset();
    device->update(0.0f);
    EXPECT_NEAR(device->get_control(idstring("voice"), idstring("pitch")), 0.0f, 1e-4f);
    EXPECT_EQ(device->ramps.size(), 1u);
    wall.advance(start + 0.5f);
    device->update(0.0f);
    EXPECT_NEAR(device->get_control(idstring("voice"), idstring("pitch")), 6.0f, 1e-3f);
}

// A ramp over a time that is negative or no number (a script's) sets its
// end value at once: it would otherwise run on for ever, past its end value
// without bound or at no number.
TEST_F(DeviceTest, ARampOverNoPositiveTimeSetsItsEndAtOnce) {
    auto device = make_device();
    kvr::Timer& wall = kvr::TimerManager::instance().wall;
    const idstring gain("gain");
    for (const float seconds : {-1.0f, NAN}) {
        SCOPED_TRACE(seconds);
        device->set_control_ramp(idstring("music"), gain, 0.0f, -10.0f, seconds);
        EXPECT_EQ(device->get_volume(idstring("music")), -10.0f);
        EXPECT_TRUE(device->ramps.empty());
        wall.advance(3.0f);
        device->update(0.0f);
        EXPECT_EQ(device->get_volume(idstring("music")), -10.0f);
    }
}

TEST_F(DeviceTest, ListenerReachesOpenAl) {
    auto device = make_device();
    kvr::Object3D ears;
    kvr::Matrix4 world = placed_at({100.0f, 200.0f, 300.0f});
    ears.set_world_transform(world);
    ears.update_world_transform();
    device->set_listener(&ears);
    EXPECT_EQ(device->listener_position(), kvr::Vector3(100.0f, 200.0f, 300.0f));
    device->update(0.0f);
    ALfloat x = 0, y = 0, z = 0;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(z, 3.0f);
    ALfloat orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(orientation[1], 1.0f);
    EXPECT_EQ(orientation[5], 1.0f);

    const kvr::Matrix4 local = device->to_listener_space(placed_at({110.0f, 200.0f, 300.0f}));
    EXPECT_FLOAT_EQ(local.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(local.m[3][1], 0.0f);

    kvr::Object3D other;
    EXPECT_EQ(device->remove_listener(&other), &ears);
    EXPECT_EQ(device->listener(), &ears);
    EXPECT_EQ(device->remove_listener(&ears), &ears);
    EXPECT_EQ(device->listener(), nullptr);
    EXPECT_EQ(device->listener_position(), kvr::Vector3());
    device->update(0.0f);
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);

    // A listener deleted while it listens (a camera its scene deleted) is
    // no listener from then on.
    auto camera = std::make_unique<kvr::Object3D>();
    camera->set_world_transform(world);
    camera->update_world_transform();
    device->set_listener(camera.get());
    camera.reset();
    device->update(0.0f);
    EXPECT_EQ(device->listener(), nullptr);
    EXPECT_EQ(device->listener_position(), kvr::Vector3());
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
}

// With every voice busy, a request steals only from sounds of no higher
// priority, from the largest group of one cue, its oldest instance.
TEST_F(DeviceTest, VoiceAllocationAndStealingByPriority) {
    DeviceInfo::instance().qualities = {{idstring("five"), 0, 5}};
    DeviceInfo::instance().set_settings(idstring(), false, idstring("five"));
    auto device = make_device();
    SoundDefinition a = def("a", 5);
    SoundDefinition b = def("b", 5);
    SoundDefinition low = def("low", 4);
    SoundDefinition high = def("high", 6);
    SoundDefinition top = def("top", 9);
    std::vector<std::int32_t> ids;
    // Three of a, two of b; the second a is the oldest.
    ids.push_back(play(*device, a, 3.0f));
    ids.push_back(play(*device, a, 1.0f));
    ids.push_back(play(*device, b, 0.5f));
    ids.push_back(play(*device, a, 2.0f));
    ids.push_back(play(*device, b, 0.1f));
    EXPECT_EQ(device->free_voice_count(), 0);
    EXPECT_EQ(device->playing_voices(), 5);
    EXPECT_EQ(play(*device, low), 0);
    EXPECT_EQ(device->playing_sounds(), 5);

    const std::int32_t stolen_by_equal = play(*device, a, 4.0f);
    EXPECT_NE(stolen_by_equal, 0);
    EXPECT_FALSE(device->is_playing(ids[1]));
    EXPECT_TRUE(device->is_playing(ids[4]));

    // Four of top priority now; requests below it take only the others.
    for (std::int32_t id : ids) device->stop_instance(id);
    device->stop_instance(stolen_by_equal);
    std::vector<std::int32_t> tops;
    for (int i = 0; i < 4; ++i) tops.push_back(play(*device, top, static_cast<float>(i)));
    const std::int32_t only_low = play(*device, a, 10.0f);
    const std::int32_t took = play(*device, high, 11.0f);
    EXPECT_NE(took, 0);
    EXPECT_FALSE(device->is_playing(only_low));
    EXPECT_EQ(play(*device, low), 0);
    const std::int32_t again = play(*device, high, 12.0f);
    EXPECT_NE(again, 0);
    EXPECT_FALSE(device->is_playing(took));
    for (std::int32_t id : tops) EXPECT_TRUE(device->is_playing(id));
    EXPECT_EQ(device->playing_sounds(), 5);

    // The voice to keep is never taken, even when it is the only one left
    // of low enough priority.
    EXPECT_EQ(device->allocate_voice(high, device->find_instance(again)->voice), nullptr);
    EXPECT_TRUE(device->is_playing(again));
}

TEST_F(DeviceTest, StealingWorksAtEveryPriorityABankMayGive) {
    DeviceInfo::instance().qualities = {{idstring("two"), 0, 2}};
    DeviceInfo::instance().set_settings(idstring(), false, idstring("two"));
    auto device = make_device();
    SoundDefinition busy = def("busy", 200000);
    SoundDefinition urgent = def("urgent", 300000);
    const std::int32_t first = play(*device, busy, 1.0f);
    const std::int32_t second = play(*device, busy, 2.0f);
    ASSERT_NE(second, 0);
    EXPECT_EQ(device->free_voice_count(), 0);
    EXPECT_NE(play(*device, urgent, 3.0f), 0);
    EXPECT_FALSE(device->is_playing(first));
    EXPECT_TRUE(device->is_playing(second));
}

TEST_F(DeviceTest, PartnersAndReleasedVoices) {
    DeviceInfo::instance().qualities = {{idstring("two"), 0, 2}};
    DeviceInfo::instance().set_settings(idstring(), false, idstring("two"));
    auto device = make_device();
    SoundDefinition a = def("a", 1);
    const std::int32_t id = play(*device, a);
    auto* instance = static_cast<PlayingInstance*>(device->find_instance(id));
    EXPECT_TRUE(instance->reserve_partner());
    EXPECT_TRUE(instance->reserve_partner());
    EXPECT_EQ(device->free_voice_count(), 0);
    // A held partner is neither handed out nor stolen; the owner is.
    SoundDefinition other = def("other", 1);
    const std::int32_t second = play(*device, other);
    EXPECT_NE(second, 0);
    EXPECT_FALSE(device->is_playing(id));
    EXPECT_EQ(device->free_voice_count(), 1);
    // Claiming a voice that is owned fails and leaves it alone.
    VoiceControl::Setup setup;
    setup.cue = setup.definition = &a;
    setup.voice = device->find_instance(second)->voice;
    try {
        TestInstance refused(setup);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error, source was not free.");
    }
    EXPECT_TRUE(device->is_playing(second));
}

TEST_F(DeviceTest, DistanceAttenuationGainAndPitch) {
    auto device = make_device();
    kvr::Object3D ears;
    device->set_listener(&ears);
    kvr::Object3D source;
    SoundDefinition linear = def("linear", 1, "sfx");
    linear.positioning.zero_distance = 10.0f;
    SoundDefinition flat = def("linear", 1, "sfx");
    flat.positioning = linear.positioning;
    flat.positioning.attenuation = Positioning::none;
    SoundDefinition two_d = def("linear", 1, "sfx");
    two_d.positioning = linear.positioning;
    two_d.positioning.positioning = Positioning::two_d;
    const std::int32_t linear_id = play(*device, linear, 0.0f, &source);
    const std::int32_t flat_id = play(*device, flat, 0.0f, &source);
    const std::int32_t two_d_id = play(*device, two_d, 0.0f, &source);
    auto control = [&](std::int32_t id) -> VoiceControl& {
        return static_cast<PlayingInstance*>(device->find_instance(id))->control;
    };
    const struct {
        float metres, gain;
    } cases[] = {{0.0f, 1.0f}, {1.4f, 1.0f}, {2.0f, 0.5f}, {10.0f, 0.02f}, {100.0f, 0.0002f}};
    for (const auto& c : cases) {
        source.set_world_transform(placed_at({0.0f, c.metres * 100.0f, 0.0f}));
        source.update_world_transform();
        EXPECT_NEAR(control(linear_id).attenuation(), c.gain, 1e-5f) << c.metres;
        EXPECT_EQ(control(flat_id).attenuation(), 1.0f);
    }
    // The gain sent is attenuation x instance x definition x category.
    device->set_volume(idstring("sfx"), -6.0f);
    device->update(0.0f);
    ALfloat gain = 0.0f;
    alGetSourcef(control(linear_id).voice->source(), AL_GAIN, &gain);
    EXPECT_NEAR(gain, 0.0002f * 0.501187f, 1e-6f);
    alGetSourcef(control(flat_id).voice->source(), AL_GAIN, &gain);
    EXPECT_NEAR(gain, 0.501187f, 1e-5f);
    device->find_instance(flat_id)->set_control(idstring("gain"), 4.0f);
    device->find_instance(flat_id)->set_control(idstring("pitch"), 3.0f);
    device->update(0.0f);
    alGetSourcef(control(flat_id).voice->source(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
    ALfloat pitch = 0.0f;
    alGetSourcef(control(flat_id).voice->source(), AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 2.0f);
    // A 2D sound sits on the listener.
    ALint relative = 0;
    alGetSourcei(control(two_d_id).voice->source(), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    ALfloat x = 1, y = 1, z = 1;
    alGetSourcef(control(two_d_id).voice->source(), AL_POSITION, &x);
    alGetSource3f(control(two_d_id).voice->source(), AL_POSITION, &x, &y, &z);
    EXPECT_EQ(y, 0.0f);
    alGetSource3f(control(linear_id).voice->source(), AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(y, 100.0f);
    // Without EAX a sound without its direct path is silent.
    SoundDefinition muted = def("linear", 1, "sfx");
    muted.positioning = flat.positioning;
    muted.positioning.disable_direct_path = true;
    const std::int32_t muted_id = play(*device, muted, 0.0f, &source);
    alGetSourcef(control(muted_id).voice->source(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
}

TEST_F(DeviceTest, APlayingSoundDrawsItsRangesAsDebugShapes) {
    auto device = make_device();
    kvr::Object3D source;
    source.set_world_transform(placed_at({100.0f, 200.0f, 300.0f}));
    source.update_world_transform();
    const kvr::Vector3 p{100.0f, 200.0f, 300.0f};
    const kvr::Vector3 y{0.0f, 1.0f, 0.0f};
    const std::uint32_t white = 0xFFFFFFFFu, green = 0xFF00FF00u, grey = 0xFF555555u;
    // Zero distance 10 m: the zero-gain range is 1000 cm, full gain reaches
    // sqrt(0.02) of it.
    const float z = 1000.0f;
    const float n = std::sqrt(0.02f) * z;
    const struct {
        float inner, outer, zero_distance;
        std::function<void(kvr::LineObject3D&)> expected;
    } cases[] = {
        {360.0f, 360.0f, 10.0f,
         [&](kvr::LineObject3D& l) {
             l.add_sphere(p, n, white, 20, 2);
             l.add_sphere(p, z, grey, 20, 2);
         }},
        {180.0f, 90.0f, 10.0f,
         [&](kvr::LineObject3D& l) {
             l.add_sphere(p, n, white, 20, 2);
             l.add_line(p, p + 2.0f * n * y, green);
             l.add_cone(p, p + z * y, z * std::tan(90.0f * 3.14159265f / 360.0f), grey, 20, 10);
         }},
        {60.0f, 120.0f, 10.0f,
         [&](kvr::LineObject3D& l) {
             l.add_cone(p, p + n * y, n * std::tan(60.0f * 3.14159265f / 360.0f), white, 20, 10);
             l.add_sphere(p, z, grey, 20, 2);
         }},
        // A range of 1000 m or more draws no zero-gain shape.
        {360.0f, 360.0f, 1000.0f,
         [&](kvr::LineObject3D& l) { l.add_sphere(p, std::sqrt(0.02f) * 100000.0f, white, 20, 2); }},
    };
    kvr::LineObject3D* const kept = kvr::debug_lines[0];
    for (const auto& c : cases) {
        SoundDefinition sound = def("ranged", 1);
        sound.positioning.cone_inner_angle = c.inner;
        sound.positioning.cone_outer_angle = c.outer;
        sound.positioning.zero_distance = c.zero_distance;
        const std::int32_t id = play(*device, sound, 0.0f, &source);
        ASSERT_NE(id, 0);
        kvr::LineObject3D drawn;
        kvr::LineObject3D expected;
        kvr::debug_lines[0] = &drawn;
        device->find_instance(id)->draw_debug();
        kvr::debug_lines[0] = kept;
        c.expected(expected);
        ASSERT_EQ(drawn.batch_count(), expected.batch_count()) << c.inner;
        ASSERT_EQ(drawn.vertex_count(), expected.vertex_count()) << c.inner;
        for (std::int32_t b = 0; b < drawn.batch_count(); ++b) {
            const auto& got = drawn.batch(b);
            const auto& want = expected.batch(b);
            for (std::size_t v = 0; v < got.size(); ++v) {
                EXPECT_EQ(got[v].color, want[v].color) << c.inner << " vertex " << v;
                EXPECT_NEAR(got[v].position.x, want[v].position.x, 1e-2f) << c.inner << " vertex " << v;
                EXPECT_NEAR(got[v].position.y, want[v].position.y, 1e-2f) << c.inner << " vertex " << v;
                EXPECT_NEAR(got[v].position.z, want[v].position.z, 1e-2f) << c.inner << " vertex " << v;
            }
        }
        device->stop_instance(id);
    }
    // Without a scene object nothing is drawn.
    const SoundDefinition unplaced = def("unplaced", 1);
    const std::int32_t id = play(*device, unplaced);
    kvr::LineObject3D drawn;
    kvr::debug_lines[0] = &drawn;
    device->find_instance(id)->draw_debug();
    kvr::debug_lines[0] = kept;
    EXPECT_EQ(drawn.vertex_count(), 0);
}

TEST_F(DeviceTest, OcclusionMeasuresThroughTheRayHook) {
    auto device = make_device();
    kvr::Object3D ears;
    device->set_listener(&ears);
    kvr::Object3D source;
    source.set_world_transform(placed_at({0.0f, 1000.0f, 0.0f}));
    source.update_world_transform();
    int casts = 0;
    device->occlusion.ray_cast = [&](const kvr::Vector3&, const kvr::Vector3&, std::uint32_t,
                                     std::uint64_t) -> std::optional<float> {
        ++casts;
        return 100.0f;
    };
    SoundDefinition definition = def("o", 1);
    const std::int32_t id = play(*device, definition, 0.0f, &source);
    auto& control = static_cast<PlayingInstance*>(device->find_instance(id))->control;
    EXPECT_EQ(casts, 1);
    EXPECT_FLOAT_EQ(control.occlusion.smoothed, 1.0f);
    for (int i = 0; i < 3; ++i) device->update(0.0f);
    EXPECT_EQ(casts, 1);
    device->update(0.0f);
    EXPECT_EQ(casts, 2);
    // Nearer than the near distance nothing occludes.
    source.set_world_transform(placed_at({0.0f, 100.0f, 0.0f}));
    source.update_world_transform();
    for (int i = 0; i < 4; ++i) device->update(0.0f);
    EXPECT_EQ(casts, 2);
    EXPECT_FLOAT_EQ(control.occlusion.smoothed, 0.8f);

    device->set_occlusion_range(10.0f, 20.0f);
    EXPECT_EQ(device->occlusion.near_distance, 10.0f);
    device->set_occlusion_slot_mask({num(0), num(33)});
    EXPECT_EQ(device->occlusion.slot_bits(), (std::uint64_t(1) << 33) | 1u);
    device->set_occlusion_slot_mask({});
    EXPECT_EQ(device->occlusion.slot_bits(), ~std::uint64_t(0));
    // The slots are read as every other slot list: masks and nested
    // vectors too, and a number outside the slots is an error.
    kvr::SlotMask three_five;
    three_five.set(3);
    three_five.set(5);
    device->set_occlusion_slot_mask({kvr::script::from_slot_mask(three_five), num(40)});
    EXPECT_EQ(device->occlusion.slot_bits(), (std::uint64_t(1) << 40) | (1u << 3) | (1u << 5));
    EXPECT_THROW(device->set_occlusion_slot_mask({num(64)}), kvr::script::TSError);

    // The widest range a script can give, and a sound as far as a float
    // goes: the share of the range is no number, and must not become one.
    const float largest = std::numeric_limits<float>::max();
    device->set_occlusion_range(-largest, largest);
    source.set_world_transform(placed_at({largest, 0.0f, 0.0f}));
    source.update_world_transform();
    for (int i = 0; i < 4; ++i) device->update(0.0f);
    EXPECT_EQ(casts, 3);
    EXPECT_TRUE(std::isfinite(control.occlusion.smoothed));
}

// Occlusion casts its rays in the level's physics world, against the bodies
// of the collision group "sound".
class OcclusionInTheWorld : public kvr::test::PhysicsTest {
protected:
    OcclusionInTheWorld() {
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities.clear();
        info.load_settings("");
        info.set_settings(idstring(), false, idstring());
    }

    // A fixed box between the listener at the origin and a sound 1000 away.
    kvr::Body& wall() {
        model("wall", {0.0f, 500.0f, 0.0f}, {200.0f, 10.0f, 200.0f});
        kvr::BodyDescription* description =
            describe("<body name='wall' fixed='true'><s name='wall' collision_type='box'/></body>");
        EXPECT_NE(description, nullptr);
        body.reset(static_cast<kvr::Body*>(description->create().release()));
        body->set_in_world(true, false);
        return *body;
    }

    kvr::PhysicsWorld world{kvr::PhysicsWorldSettings{}};
    std::unique_ptr<kvr::Body> body;
    test::SoundFiles files;
};

TEST_F(OcclusionInTheWorld, AWallOfTheSoundGroupMuffles) {
    const struct {
        const char* ray_type;
        bool muffled;
    } cases[] = {{"sound", true}, {"body", false}};
    for (const auto& c : cases) {
        kvr::Body& between = wall();
        between.remove_ray_type(idstring("body"));
        between.add_ray_type(idstring(c.ray_type));
        DeviceOptions options;
        options.reader = &files.reader;
        auto sound_device = std::make_unique<Device>("", options);
        kvr::Object3D ears;
        sound_device->set_listener(&ears);
        kvr::Object3D source;
        source.set_world_transform(placed_at({0.0f, 1000.0f, 0.0f}));
        source.update_world_transform();
        const SoundDefinition definition = def("behind", 1);
        Voice* voice = sound_device->allocate_voice(definition, nullptr);
        ASSERT_NE(voice, nullptr);
        VoiceControl::Setup setup;
        setup.cue = setup.definition = &definition;
        setup.voice = voice;
        setup.category = &sound_device->category(definition.category);
        setup.locate = [&source] { return &source; };
        const std::int32_t id = sound_device->start_instance(std::make_unique<TestInstance>(setup));
        const auto& control = static_cast<PlayingInstance*>(sound_device->find_instance(id))->control;
        // Struck about 490 in: 1000 / (490 + 50) - 1, at the full far factor.
        if (c.muffled) {
            EXPECT_NEAR(control.occlusion.smoothed, 0.85f, 0.02f) << c.ray_type;
        } else {
            EXPECT_EQ(control.occlusion.smoothed, 0.0f) << c.ray_type;
        }
        sound_device->stop_instance(id);
    }
}

// Each update: counter, clocks, listener, instances, ramps, then the cache.
TEST_F(DeviceTest, TheUpdateRunsItsStepsInOrder) {
    auto device = make_device();
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    kvr::Object3D ears;
    ears.set_world_transform(placed_at({500.0f, 0.0f, 0.0f}));
    ears.update_world_transform();
    device->set_listener(&ears);
    device->set_control_ramp(idstring("sfx"), idstring("gain"), -40.0f, 0.0f, 1.0f);
    SoundDefinition definition = def("d", 1, "sfx");
    std::string seen;
    Voice* voice = device->allocate_voice(definition, nullptr);
    VoiceControl::Setup setup;
    setup.cue = setup.definition = &definition;
    setup.voice = voice;
    setup.category = &device->category(idstring("sfx"));
    auto instance = std::make_unique<TestInstance>(setup, [&] {
        ALfloat x = 0, y = 0, z = 0;
        alGetListener3f(AL_POSITION, &x, &y, &z);
        seen = std::to_string(device->frame_count) + " now=" + std::to_string(device->now == timers.game_animation.time()) +
               " listener=" + std::to_string(static_cast<int>(x)) + " gain=" +
               std::to_string(static_cast<int>(std::lround(device->get_volume(idstring("sfx"))))) +
               " cache=" + std::to_string(device->wave_cache.use_counter);
    });
    TestInstance* watched = instance.get();
    const std::int32_t id = device->start_instance(std::move(instance));
    EXPECT_EQ(watched->updates, 1);
    timers.game_animation.advance(0.05f);
    timers.wall.advance(0.5f);
    device->update(0.0f);
    EXPECT_EQ(seen, "1 now=1 listener=5 gain=0 cache=0");
    EXPECT_NEAR(device->get_volume(idstring("sfx")), -20.0f, 1e-3f);
    EXPECT_EQ(device->wave_cache.use_counter, 1u);
    // A finished root is stopped once, after the pass.
    watched->finish = true;
    device->update(0.0f);
    EXPECT_FALSE(device->is_playing(id));
    EXPECT_EQ(device->free_voice_count(), 32);
}

}  // namespace
}  // namespace openal
