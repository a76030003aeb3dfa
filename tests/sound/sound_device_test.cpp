// The sound interfaces' own code: registration as the one global device,
// script identity, and the script members, on a recording device and sound.
#include "sound/sound_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/member_set.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;
using script::idstring;
using script::test::error_text;
using script::test::num;
using script::test::str;

ScriptValue call(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}

// Records what reaches it; counts the live sounds.
class RecordingSound final : public Sound {
public:
    explicit RecordingSound(int& live) : live_(live) { ++live_; }
    ~RecordingSound() override { --live_; }

    std::int32_t start(const std::vector<idstring>*) override { return 1; }
    std::int32_t play(const ArgumentList& keywords) override {
        log += "play" + std::to_string(keywords.size()) + " ";
        return 7;
    }
    void stop(std::int32_t instance) override { log += "stop" + std::to_string(instance) + " "; }
    bool is_playing(std::int32_t) override { return true; }
    void set_output(Object3D* output) override { log += output ? "output " : "no_output "; }
    void set_position(const Vector3&) override {}
    void set_transform(const Matrix4&) override {}
    void set_velocity(const Vector3&) override {}
    void set_ambient(bool) override {}
    void set_control(idstring control, float value, std::int32_t instance) override {
        log += control.text() + "=" + std::to_string(static_cast<int>(value)) + "@" + std::to_string(instance) + " ";
    }
    void set_control_ramp(idstring, float, float, float, std::int32_t) override {}
    void switch_sound(Sound* other, std::int32_t) override { log += other ? "switch " : "switch_none "; }
    idstring last_queued_wave(std::int32_t) override { return idstring("wave"); }
    idstring last_queued_cue(std::int32_t) override { return {}; }

    std::string log;

private:
    int& live_;
};

// Makes recording sounds for names other than "none".
class RecordingDevice : public SoundDevice {
public:
    void update(float) override {}
    void stop_all() override {}
    void add_soundbank(idstring) override {}
    void commit_wavebanks() override {}
    void flush_wavebank(idstring) override {}
    void enable_headphones(bool) override {}
    void pause(idstring, bool) override {}
    void set_volume(idstring, float) override {}
    float get_volume(idstring) override { return -3.0f; }
    void clear_listener() override {}
    void set_listener(Object3D*) override {}
    Object3D* remove_listener(Object3D*) override { return nullptr; }
    Object3D* listener() override { return nullptr; }
    const Vector3& listener_position() override { return position; }
    Sound* create_sound_from_bank(idstring bank, idstring name) override {
        return bank.empty() ? nullptr : create_sound(name);
    }
    Sound* create_sound(idstring name) override {
        return name == idstring("none") ? nullptr : new RecordingSound(live_sounds);
    }
    void set_control(idstring, idstring, float) override {}
    float get_control(idstring, idstring) override { return 0.0f; }
    void set_control_ramp(idstring, idstring, float, float, float) override {}
    void set_variable(std::int32_t, std::int32_t) override {}
    script::ScriptVector* categories() override { return new script::ScriptVector(true); }
    void set_noise_level(float) override {}
    void set_environment(idstring) override {}
    std::int32_t num_environments() override { return 0; }
    idstring environment_name(std::int32_t) override { return {}; }
    float environment_parameter(idstring, idstring) override { return 0.0f; }
    void load_milieu(const std::string&) override {}
    void clear_milieu() override {}
    void add_milieu_point(const ArgumentList& values) override { milieu_points += static_cast<int>(values.size()); }
    void build_milieu() override {}
    void set_default_environment(idstring) override {}
    void set_occlusion_range(float, float) override {}
    void set_occlusion_slot_mask(const ArgumentList&) override {}
    std::int32_t sample_memory() override { return 0; }
    Sound* sound_of_instance(std::int32_t) override { return nullptr; }
    void draw_debug() override {}
    Matrix4 to_listener_space(const Matrix4&) override { return {}; }
    std::int32_t free_voice_count() override { return 0; }
    void collect_resumable_sounds(std::vector<Sound*>*) override {}

    Vector3 position{1.0f, 2.0f, 3.0f};
    int live_sounds = 0;
    int milieu_points = 0;
};

TEST(SoundDevice, TheDeviceIsTheOneGlobalDeviceWhileItLives) {
    EXPECT_EQ(SoundDevice::instance(), nullptr);
    {
        RecordingDevice device;
        EXPECT_EQ(SoundDevice::instance(), &device);
    }
    EXPECT_EQ(SoundDevice::instance(), nullptr);
    EXPECT_DEATH({ RecordingDevice first; RecordingDevice second; }, "second sound device");
}

TEST(SoundDevice, ScriptIdentity) {
    RecordingDevice device;
    EXPECT_EQ(device.description(), "<SoundDevice>");
    EXPECT_EQ(device.type_id(), 0x62F88862u);
    EXPECT_TRUE(device.is_a(0x62F88862));
    EXPECT_FALSE(device.is_a(Sound::class_id));
    EXPECT_NE(device.cast_to(0x62F88862), nullptr);
    EXPECT_EQ(device.cast_to(Sound::class_id), nullptr);

    int live = 0;
    RecordingSound sound(live);
    EXPECT_EQ(sound.description(), "<Sound>");
    EXPECT_EQ(sound.type_id(), 0x9D07E0E0u);
    EXPECT_TRUE(sound.is_a(0x9D07E0E0));
    EXPECT_EQ(sound.cast_to(SoundDevice::class_id), nullptr);
}

TEST(SoundDevice, TheMemberTableInItsOrder) {
    const script::MemberSet& members = SoundDevice::members();
    std::string names;
    for (std::size_t i = 0; i < members.size(); ++i) names += members.entry(i).id.text() + " ";
    EXPECT_EQ(names,
              "add_soundbank flush_wavebank enable_headphones pause set_volume get_volume make make_bank "
              "set_control set_control_ramp set_variable categories set_noise_level set_environment "
              "num_environments environment_name environment_parameter load_milieu clear_milieu "
              "add_milieu_point build_milieu set_default_environment set_occlusion_range "
              "set_occlusion_slot_mask listener_position load ");
}

TEST(SoundDevice, MembersReachTheOperations) {
    RecordingDevice device;
    const ScriptValue value = device.make_value();
    EXPECT_EQ(call(value, "get_volume", {str("music")}).to_number(), -3.0f);
    EXPECT_EQ(call(value, "listener_position").to_vector3(), Vector3(1.0f, 2.0f, 3.0f));
    call(value, "add_milieu_point", {num(1), num(2), str("x")});
    EXPECT_EQ(device.milieu_points, 3);
    EXPECT_TRUE(call(value, "load", {str("anything")}).is_void());
    const ScriptValue categories = call(value, "categories");
    EXPECT_EQ(categories.type_name(), "<ScriptVector>");
}

TEST(SoundDevice, ScriptMadeSoundsLiveAsLongAsTheirScriptValues) {
    RecordingDevice device;
    const ScriptValue value = device.make_value();
    {
        const ScriptValue sound = call(value, "make", {str("shot")});
        EXPECT_EQ(sound.type_name(), "<Sound>");
        EXPECT_EQ(device.live_sounds, 1);
        const ScriptValue from_bank = call(value, "make_bank", {str("weapons"), str("shot")});
        EXPECT_EQ(device.live_sounds, 2);
    }
    EXPECT_EQ(device.live_sounds, 0);

    EXPECT_TRUE(call(value, "make", {str("none")}).is_void());
    EXPECT_TRUE(call(value, "make_bank", {str(""), str("shot")}).is_void());

    // A sound that native code made stays when the script lets go.
    {
        RecordingSound native(device.live_sounds);
        { const ScriptValue held = native.make_value(); }
        EXPECT_EQ(device.live_sounds, 1);
    }
}

TEST(Sound, MemberDefaultsSelectTheInstances) {
    RecordingDevice device;
    const ScriptValue sound = call(device.make_value(), "make", {str("shot")});
    auto* native = static_cast<RecordingSound*>(script::to_native<Sound>(sound));
    EXPECT_EQ(call(sound, "play", {str("a"), str("b")}).to_number(), 7.0f);
    call(sound, "stop");
    call(sound, "stop", {num(4)});
    call(sound, "set_control", {str("gain"), num(-6)});
    call(sound, "set_control_for_new", {str("gain"), num(-6)});
    call(sound, "set_output", {ScriptValue()});
    call(sound, "switch_sound", {ScriptValue()});
    call(sound, "switch_sound", {sound});
    EXPECT_EQ(native->log, "play2 stop-1 stop4 gain=-6@-1 gain=-6@-2 no_output switch_none switch ");
    EXPECT_TRUE(call(sound, "is_playing").to_bool());
    EXPECT_EQ(call(sound, "last_queued_wave").to_string(), "wave");
    EXPECT_EQ(error_text([&] { call(sound, "switch_sound", {num(3)}); }),
              "Value is not of type <Sound> it is of type <number> (Sound.switch_sound: argument 1, a Sound)");
}

}  // namespace
}  // namespace kvr
