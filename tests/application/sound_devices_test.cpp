// The silent device and sound, and the forwarding device that scripts see as
// "Sound".
#include <gtest/gtest.h>

#include <vector>

#include "sound/nil_sound_device.h"
#include "sound/proxy_sound_device.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;
using script::idstring;
using script::test::str;

ScriptValue call(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}

TEST(NilSoundDevice, EverythingSucceedsAndAnswersNeutralValues) {
    NilSoundDevice device;
    EXPECT_EQ(SoundDevice::instance(), &device);
    const idstring music("music");
    device.update(0.1f);
    device.set_volume(music, 5.0f);
    device.set_control(music, idstring("gain"), 3.0f);
    EXPECT_EQ(device.get_volume(music), 0.0f);
    EXPECT_EQ(device.get_control(music, idstring("gain")), 0.0f);
    EXPECT_EQ(device.environment_parameter(idstring("cave"), idstring("decay")), 0.0f);
    EXPECT_EQ(device.num_environments(), 0);
    EXPECT_EQ(device.sample_memory(), 0);
    EXPECT_EQ(device.free_voice_count(), 0);
    EXPECT_TRUE(device.environment_name(0).empty());
    EXPECT_EQ(device.sound_of_instance(1), nullptr);
    EXPECT_EQ(device.listener_position(), Vector3(0.0f, 0.0f, 0.0f));
    Matrix4 world;
    world.m[3][0] = 5.0f;
    EXPECT_EQ(device.to_listener_space(world).m[3][0], 0.0f);
    EXPECT_EQ(device.type_id(), 0x62F88862u);
    std::vector<Sound*> resumable;
    device.collect_resumable_sounds(&resumable);
    EXPECT_TRUE(resumable.empty());

    // A new empty vector for the scripts on every call.
    std::unique_ptr<script::ScriptVector> a(device.categories());
    std::unique_ptr<script::ScriptVector> b(device.categories());
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->size(), 0);
    EXPECT_TRUE(a->script_owned());
}

TEST(NilSoundDevice, TheFirstListenerStays) {
    NilSoundDevice device;
    Object3D a;
    Object3D b;
    EXPECT_EQ(device.listener(), nullptr);
    device.set_listener(&a);
    device.set_listener(&b);
    EXPECT_EQ(device.listener(), &a);
    EXPECT_EQ(device.remove_listener(&b), &a);
    EXPECT_EQ(device.listener(), &a);
    device.clear_listener();
    device.set_listener(&b);
    EXPECT_EQ(device.listener(), &b);
    device.remove_listener(&b);
    EXPECT_EQ(device.listener(), nullptr);
}

TEST(NilSoundDevice, EverySoundIsANewSilentSound) {
    NilSoundDevice device;
    std::unique_ptr<Sound> first(device.create_sound(idstring("shot")));
    std::unique_ptr<Sound> second(device.create_sound_from_bank(idstring("weapons"), idstring("shot")));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(first->script_owned());
    EXPECT_EQ(first->play({str("loud")}), 0);
    EXPECT_EQ(first->start(nullptr), 0);
    EXPECT_FALSE(first->is_playing(0));
    EXPECT_TRUE(first->last_queued_wave(-1).empty());
    EXPECT_TRUE(first->last_queued_cue(-1).empty());
    EXPECT_EQ(first->type_id(), 0x9D07E0E0u);
    EXPECT_EQ(first->description(), "<Sound>");

    // Through the scripts: script-owned, and "loop" is no member of it.
    const ScriptValue made = call(device.make_value(), "make", {str("anything")});
    EXPECT_EQ(made.type_name(), "<Sound>");
    EXPECT_EQ(call(made, "play").to_number(), 0.0f);
    EXPECT_FALSE(call(made, "is_playing").to_bool());
    EXPECT_TRUE(made.get_member(idstring("loop"), false).is_void());
}

// A device with a volume of its own, to tell the targets apart.
class LoudDevice final : public NilSoundDevice {
public:
    float get_volume(idstring) override { return 12.0f; }
    std::uint32_t type_id() override { return 0x1234; }
    Sound* create_sound(idstring) override {
        ++made;
        return NilSoundDevice::create_sound({});
    }
    int made = 0;
};

TEST(ProxySoundDevice, ForwardsToTheCurrentDeviceAndKeepsItsOwnIdentity) {
    auto* silent = new NilSoundDevice;
    ProxySoundDevice proxy(silent);
    EXPECT_EQ(SoundDevice::instance(), silent);
    const ScriptValue sound_library = proxy.make_value();
    EXPECT_EQ(call(sound_library, "get_volume", {str("music")}).to_number(), 0.0f);

    // The application replaces the device: the old one goes first.
    Object3D ears;
    silent->set_listener(&ears);
    Object3D* const listener = silent->listener();
    delete silent;
    EXPECT_EQ(SoundDevice::instance(), nullptr);
    LoudDevice loud;
    loud.clear_listener();
    loud.set_listener(listener);
    proxy.target = &loud;

    EXPECT_EQ(call(sound_library, "get_volume", {str("music")}).to_number(), 12.0f);
    EXPECT_EQ(proxy.listener(), &ears);
    EXPECT_EQ(&proxy.listener_position(), &loud.listener_position());
    const ScriptValue made = call(sound_library, "make", {str("shot")});
    EXPECT_EQ(loud.made, 1);
    EXPECT_EQ(made.type_name(), "<Sound>");
    proxy.remove_listener(&ears);
    EXPECT_EQ(loud.listener(), nullptr);

    EXPECT_EQ(loud.type_id(), 0x1234u);
    EXPECT_EQ(proxy.type_id(), 0x62F88862u);
    EXPECT_EQ(proxy.description(), "<SoundDevice>");
    EXPECT_EQ(&proxy.member_set(), &SoundDevice::members());
    EXPECT_EQ(SoundDevice::instance(), &loud);
}

TEST(ProxySoundDevice, TakesNoRegistrationAndDeletingAnotherDeviceLeavesItAlone) {
    NilSoundDevice registered;
    {
        ProxySoundDevice proxy(&registered);
        EXPECT_EQ(SoundDevice::instance(), &registered);
    }
    EXPECT_EQ(SoundDevice::instance(), &registered);
}

}  // namespace
}  // namespace kvr
