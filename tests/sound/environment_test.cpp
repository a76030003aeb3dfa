// Environments: the standard list, file environments over their parents,
// selection and blending with what reaches an EAX driver, the device's
// environment operations, and reverb heard through OpenAL Soft's effects
// extension on its loopback device.
#include "sound/environment.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "sound/device_info.h"
#include "sound/eax.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/voice.h"
#include "sound/wave.h"
#include "sound_capture_support.h"
#include "sound_test_support.h"
#include "xml/xml_parser.h"

namespace openal {
namespace {

// A driver in place of EAX: setting the environment number fills the
// block with that number and room -number; every call is recorded.
struct FakeEax {
    struct Call {
        bool set;
        std::uint32_t property;
        std::uint32_t size;
        ReverbProperties block;
    };
    static inline ReverbProperties block{};
    static inline std::vector<Call> calls;

    static bool is_slot(const EaxGuid* set) { return std::memcmp(set, &eax_fx_slot_0, sizeof(EaxGuid)) == 0; }

    static std::int32_t set_call(const EaxGuid* set, std::uint32_t property, std::uint32_t, void* value,
                                 std::uint32_t size) {
        if (!is_slot(set)) return 0;
        if (property == 1) std::memcpy(&block, value, sizeof block);
        if (property == 2) {
            std::uint32_t number = 0;
            std::memcpy(&number, value, sizeof number);
            block = {};
            block.environment = number;
            block.room = -static_cast<std::int32_t>(number);
        }
        calls.push_back({true, property, size, block});
        return 1;
    }
    static std::int32_t get_call(const EaxGuid* set, std::uint32_t property, std::uint32_t, void* value,
                                 std::uint32_t size) {
        if (is_slot(set) && property == 1) std::memcpy(value, &block, sizeof block);
        calls.push_back({false, property, size, block});
        return 1;
    }
};

class EnvironmentTest : public ::testing::Test {
protected:
    ~EnvironmentTest() override {
        eax_set = nullptr;
        eax_get = nullptr;
    }

    void install_fake_eax() {
        FakeEax::calls.clear();
        FakeEax::block = {};
        FakeEax::block.room = 77;  // what plays before
        eax_set = &FakeEax::set_call;
        eax_get = &FakeEax::get_call;
    }

    // The set after reading an "environments" element.
    void load(EnvironmentSet& set, const std::string& element) {
        kvr::XMLParser document;
        ASSERT_TRUE(document.parse_memory(element));
        set.load(document.root);
    }
};

TEST_F(EnvironmentTest, TheStandardEnvironmentsWithoutADriver) {
    EnvironmentSet set;
    ASSERT_EQ(set.environments.size(), 26u);
    EXPECT_EQ(set.environments[0].name, idstring("generic"));
    EXPECT_EQ(set.environments[25].name, idstring("psychotic"));
    EXPECT_EQ(set.index_of(idstring("cave")), 8);
    EXPECT_EQ(set.index_of(idstring("nowhere")), -1);
    EXPECT_EQ(set.find(idstring("nowhere")), nullptr);
    const Environment& generic = set.environments[0];
    EXPECT_EQ(generic.echo_distance, 500.0f);
    EXPECT_EQ(generic.echo_gain, 1.0f);
    EXPECT_EQ(generic.milieu_range, 500.0f);
    // The published presets.
    EXPECT_EQ(generic.reverb.environment, 0u);
    EXPECT_EQ(generic.reverb.environment_size, 7.5f);
    EXPECT_EQ(generic.reverb.room, -1000);
    EXPECT_EQ(generic.reverb.room_hf, -100);
    EXPECT_EQ(generic.reverb.reflections, -2602);
    EXPECT_EQ(generic.reverb.reverb, 200);
    EXPECT_FLOAT_EQ(generic.reverb.decay_time, 1.49f);
    EXPECT_FLOAT_EQ(generic.reverb.air_absorption_hf, -5.0f);
    EXPECT_EQ(generic.reverb.flags, 0x3Fu);
    const Environment& cave = set.environments[8];
    EXPECT_EQ(cave.reverb.environment, 8u);
    EXPECT_EQ(cave.reverb.flags, 0x1Fu);
    EXPECT_EQ(set.environments[18].reverb.reflections, -10000);  // the quarry's silent reflections
    EXPECT_EQ(set.environments[1].reverb.room_hf, -6000);
    // Before any selection a blend starts from the first environment.
    EXPECT_EQ(set.current.name, idstring());
    EXPECT_EQ(set.current.milieu_range, 1000.0f);
    EXPECT_EQ(set.current.reverb.room, -1000);
}

TEST_F(EnvironmentTest, SelectingSendsToTheDriver) {
    install_fake_eax();
    EnvironmentSet set;
    // Each preset came from the driver, which was left as it was.
    EXPECT_EQ(set.environments[8].reverb.environment, 8u);
    EXPECT_EQ(set.environments[8].reverb.room, -8);
    EXPECT_EQ(FakeEax::block.room, 77);
    FakeEax::calls.clear();

    set.select(idstring("generic"));
    set.select(idstring("nowhere"));
    set.blend_toward(idstring("generic"), 0.5f);
    EXPECT_TRUE(FakeEax::calls.empty());
    EXPECT_EQ(set.current.name, idstring());

    set.select(idstring("cave"));
    ASSERT_EQ(FakeEax::calls.size(), 1u);
    EXPECT_TRUE(FakeEax::calls[0].set);
    EXPECT_EQ(FakeEax::calls[0].property, 1u);
    EXPECT_EQ(FakeEax::calls[0].size, 112u);
    EXPECT_EQ(FakeEax::calls[0].block.environment, 8u);
    EXPECT_EQ(set.current.name, idstring("cave"));
    EXPECT_EQ(set.current.milieu_range, 500.0f);

    // Reloading keeps it selected while it is listed at index 1 or more.
    FakeEax::calls.clear();
    load(set, "<environments><environment name='hall' room='-300'/></environments>");
    EXPECT_EQ(set.environments.size(), 27u);
    EXPECT_EQ(set.current.name, idstring("cave"));
    ASSERT_FALSE(FakeEax::calls.empty());
    EXPECT_EQ(FakeEax::calls.back().property, 1u);
    EXPECT_EQ(FakeEax::calls.back().block.environment, 8u);
    // Not listed: only the four calls that read "generic" from the driver.
    FakeEax::calls.clear();
    load(set, "<environments include_eax_defaults='false'/>");
    EXPECT_EQ(FakeEax::calls.size(), 4u);
}

TEST_F(EnvironmentTest, FileEnvironmentsOverTheirParents) {
    EnvironmentSet set;
    testing::internal::CaptureStderr();
    load(set,
         "<environments>"
         "<environment name='slow' decay_time='2.5'/>"
         "<environment name='damp' parent='slow' room='-1000.7' reflections_pan='0.5 -1 0.25' reverb_pan='1' "
         "echo_distance='40' echo_gain='0.5' milieu_range='77' air_absorption_hf='-7.5' flags='0'/>"
         "<environment name='orphan' parent='nowhere' decay_time='3'/>"
         "<environment name='slow' decay_time='9'/><other name='skipped'/></environments>");
    // A parent that is not there is said, with the name meant.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("parent=\"nowhere\" names no environment listed before it; its values start from none\n"),
        std::string::npos)
        << said;
    ASSERT_EQ(set.environments.size(), 30u);
    const Environment& slow = *set.find(idstring("slow"));
    Environment expected = set.environments[0];
    EXPECT_EQ(slow.reverb.environment, 26u);
    EXPECT_EQ(slow.reverb.decay_time, 2.5f);
    EXPECT_EQ(slow.reverb.room, expected.reverb.room);
    EXPECT_EQ(slow.reverb.environment_size, expected.reverb.environment_size);
    EXPECT_EQ(slow.reverb.flags, expected.reverb.flags);
    EXPECT_EQ(slow.echo_distance, 500.0f);
    EXPECT_EQ(slow.echo_gain, 1.0f);
    EXPECT_EQ(slow.milieu_range, 500.0f);
    EXPECT_EQ(set.index_of(idstring("slow")), 26);  // the earlier of two

    const Environment& damp = *set.find(idstring("damp"));
    EXPECT_EQ(damp.reverb.decay_time, 2.5f);
    EXPECT_EQ(damp.reverb.room, -1000);
    EXPECT_EQ(damp.reverb.reflections_pan[0], 0.5f);
    EXPECT_EQ(damp.reverb.reflections_pan[1], -1.0f);
    EXPECT_EQ(damp.reverb.reflections_pan[2], 0.25f);
    EXPECT_EQ(damp.reverb.reverb_pan[0], 1.0f);
    EXPECT_EQ(damp.reverb.reverb_pan[1], 0.0f);
    EXPECT_EQ(damp.reverb.air_absorption_hf, -7.5f);
    EXPECT_EQ(damp.reverb.flags, expected.reverb.flags);
    EXPECT_EQ(damp.echo_distance, 40.0f);
    EXPECT_EQ(damp.echo_gain, 0.5f);
    EXPECT_EQ(damp.milieu_range, 77.0f);
    EXPECT_EQ(damp.parameter(idstring("echo_distance")), 40.0f);
    EXPECT_EQ(damp.parameter(idstring("echo_gain")), 0.5f);
    EXPECT_EQ(damp.parameter(idstring("milieu_range")), 77.0f);
    EXPECT_EQ(damp.parameter(idstring("room")), 0.0f);

    const Environment& orphan = *set.find(idstring("orphan"));
    EXPECT_EQ(orphan.reverb.room, 0);
    EXPECT_EQ(orphan.reverb.decay_time, 3.0f);
    EXPECT_EQ(orphan.milieu_range, 1000.0f);

    // Without the defaults only "generic" stays, and "cave" is no parent.
    load(set,
         "<environments include_eax_defaults='false'><environment name='c' parent='cave'/></environments>");
    ASSERT_EQ(set.environments.size(), 2u);
    EXPECT_EQ(set.environments[0].name, idstring("generic"));
    EXPECT_EQ(set.environments[1].reverb.room, 0);
    EXPECT_EQ(set.environments[1].milieu_range, 1000.0f);
}

// A property that is not finite keeps the parent's value: a NaN echo
// distance would reach the echo's delay and stall every timed sound event.
TEST_F(EnvironmentTest, NumbersThatAreNotFiniteKeepTheParents) {
    EnvironmentSet set;
    testing::internal::CaptureStderr();
    load(
        set,
        "<environments include_eax_defaults='false'><environment name='bad' decay_time='nan' "
        "reflections_pan='0 inf 0' echo_distance='nan' echo_gain='inf' milieu_range='-inf'/></environments>");
    testing::internal::GetCapturedStderr();
    const Environment& generic = *set.find(idstring("generic"));
    const Environment& bad = *set.find(idstring("bad"));
    EXPECT_EQ(bad.reverb.decay_time, generic.reverb.decay_time);
    EXPECT_EQ(bad.reverb.reflections_pan[1], generic.reverb.reflections_pan[1]);
    EXPECT_EQ(bad.echo_distance, generic.echo_distance);
    EXPECT_EQ(bad.echo_gain, generic.echo_gain);
    EXPECT_EQ(bad.milieu_range, generic.milieu_range);
}

TEST_F(EnvironmentTest, Blending) {
    Environment a;
    a.name = idstring("a");
    a.reverb.room = -1000;
    a.reverb.decay_time = 1.0f;
    a.reverb.reverb_pan[2] = -1.0f;
    a.reverb.flags = 1;
    a.echo_distance = 20.0f;
    Environment b;
    b.name = idstring("b");
    b.reverb.room = -2001;
    b.reverb.reflections = 1001;
    b.reverb.decay_time = 3.0f;
    b.reverb.reverb_pan[2] = 1.0f;
    b.reverb.flags = 2;
    b.echo_gain = 0.1f;
    b.milieu_range = 3.0f;
    const Environment c = Environment::blend(a, b, 0.5f);
    EXPECT_EQ(c.name, idstring("b"));
    EXPECT_EQ(c.reverb.environment, 26u);
    EXPECT_EQ(c.reverb.room, -1500);  // -1500.5 truncated toward zero
    EXPECT_EQ(c.reverb.reflections, 500);
    EXPECT_EQ(c.reverb.decay_time, 2.0f);
    EXPECT_EQ(c.reverb.reverb_pan[2], 0.0f);
    EXPECT_EQ(c.reverb.flags, 2u);
    EXPECT_EQ(c.echo_distance, 500.0f);
    EXPECT_EQ(c.echo_gain, 1.0f);
    EXPECT_EQ(c.milieu_range, 1000.0f);
    // A factor far out of range keeps the levels within 32 bits.
    EXPECT_EQ(Environment::blend(a, b, 1e30f).reverb.room, std::numeric_limits<std::int32_t>::min());

    install_fake_eax();
    EnvironmentSet set;
    set.select(idstring("cave"));
    FakeEax::calls.clear();
    set.blend_toward(idstring("room"), 1.0f);
    ASSERT_EQ(FakeEax::calls.size(), 1u);
    EXPECT_EQ(FakeEax::calls[0].block.environment, 26u);
    EXPECT_EQ(FakeEax::calls[0].block.room, -2);
    EXPECT_EQ(set.current.name, idstring("room"));
}

TEST_F(EnvironmentTest, TheDevicesEnvironmentOperations) {
    DeviceInfo& info = DeviceInfo::instance();
    info.device_settings.clear();
    info.qualities.clear();
    info.load_settings("");
    info.set_settings(idstring(), false, idstring());
    test::SoundFiles files;
    DeviceOptions options;
    options.reader = &files.reader;
    Device device(
        files.write("sound.xml",
                    "<s><environments><environment name='hall' parent='nowhere'/></environments></s>"),
        options);
    EXPECT_EQ(device.num_environments(), 27);
    EXPECT_EQ(device.environment_name(0), idstring("generic"));
    EXPECT_EQ(device.environment_name(26), idstring("hall"));
    EXPECT_EQ(device.environment_name(27), idstring());
    EXPECT_EQ(device.environment_name(-1), idstring());
    EXPECT_EQ(device.environment_parameter(idstring("cave"), idstring("milieu_range")), 500.0f);
    EXPECT_EQ(device.environment_parameter(idstring("hall"), idstring("milieu_range")), 1000.0f);
    EXPECT_EQ(device.environment_parameter(idstring("nowhere"), idstring("echo_gain")), 0.0f);
    // OpenAL Soft has the effects extension: one slot that every voice
    // feeds.
    const std::uint32_t slot = device.environments->effect_slot();
    EXPECT_NE(slot, 0u);
    alGetError();
    device.set_environment(idstring("cave"));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(device.environments->current.name, idstring("cave"));
    device.set_environment(idstring("generic"));
    EXPECT_EQ(device.environments->current.name, idstring("cave"));
}

// The energy, relative to the burst's, that follows the burst by 0.1 to
// 0.5 s in a capture of 50 ms of tone and 0.75 s of silence, played with
// the environment selected (none for an empty name).
float tail_energy(const char* environment) {
    std::string samples = test::sine_samples(440.0f, 44100, 2205);
    samples.append(2 * 33075, '\0');
    const std::vector<float> left = test::capture_playback(samples, environment);
    // The burst starts where the output first moves.
    const auto start = std::find_if(left.begin(), left.end(), [](float x) { return std::fabs(x) > 1e-3f; });
    if (start == left.end()) return -1.0f;
    const auto offset = static_cast<std::size_t>(start - left.begin());
    const auto energy = [&](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = offset + from; i < offset + to && i < left.size(); ++i) sum += left[i] * left[i];
        return sum;
    };
    const double burst = energy(0, 2205);
    return burst > 0.0 ? static_cast<float>(energy(4410, 22050) / burst) : -1.0f;
}

TEST(EnvironmentCapture, ASelectedEnvironmentIsHeardAsReverb) {
    const float dry = tail_energy("");
    const float cave = tail_energy("cave");
    ASSERT_GE(dry, 0.0f);
    EXPECT_LT(dry, 1e-4f);
    EXPECT_GT(cave, 0.01f);
}

}  // namespace
}  // namespace openal
