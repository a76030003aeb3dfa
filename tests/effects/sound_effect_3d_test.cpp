#include "effects/sound_effect_3d.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "sound/nil_sound_device.h"

namespace kvr::test {
namespace {

using EffectClasses::SoundEffect3D;
using script::idstring;

// What one sound was asked to do; the device keeps every record.
struct SoundLog {
    std::string made;  // "bank/cue" or "cue"
    std::vector<Matrix4> transforms;
    std::vector<Vector3> velocities;
    int starts = 0;
    bool playing = true;
    bool deleted = false;
};

class LoggedSound final : public Sound {
public:
    explicit LoggedSound(SoundLog& log) : log_(log) {}
    ~LoggedSound() override { log_.deleted = true; }
    std::int32_t start(const std::vector<idstring>*) override { return ++log_.starts; }
    std::int32_t play(const script::ArgumentList&) override { return 0; }
    void stop(std::int32_t) override {}
    bool is_playing(std::int32_t instance) override { return instance == -1 && log_.playing; }
    void set_output(Object3D*) override {}
    void set_position(const Vector3&) override {}
    void set_transform(const Matrix4& transform) override { log_.transforms.push_back(transform); }
    void set_velocity(const Vector3& velocity) override { log_.velocities.push_back(velocity); }
    void set_ambient(bool) override {}
    void set_control(idstring, float, std::int32_t) override {}
    void set_control_ramp(idstring, float, float, float, std::int32_t) override {}
    void switch_sound(Sound*, std::int32_t) override {}
    idstring last_queued_wave(std::int32_t) override { return {}; }
    idstring last_queued_cue(std::int32_t) override { return {}; }

private:
    SoundLog& log_;
};

// The silent device, except that it knows the cue "hum" alone and in the
// bank "engine", and logs the sounds it makes.
class CueDevice final : public NilSoundDevice {
public:
    Sound* create_sound_from_bank(idstring bank, idstring cue) override {
        return bank.text() == "engine" && cue.text() == "hum" ? make(bank.text() + "/" + cue.text()) : nullptr;
    }
    Sound* create_sound(idstring cue) override { return cue.text() == "hum" ? make(cue.text()) : nullptr; }

    std::vector<std::unique_ptr<SoundLog>> logs;

private:
    Sound* make(const std::string& name) {
        logs.push_back(std::make_unique<SoundLog>());
        logs.back()->made = name;
        return new LoggedSound(*logs.back());
    }
};

class SoundEffectTest : public EffectTest {
protected:
    // The running effects own sounds whose logs live in device_sounds, which
    // goes before the base's manager: end the effects while it still exists.
    ~SoundEffectTest() override { manager.kill_all_effects(); }

    std::int32_t start(const char* name, const Vector3& normal, const Vector3& velocity = {}) {
        EffectSpawnParameters params;
        params.position = {1, 2, 3};
        params.normal = normal;
        params.velocity = velocity;
        return manager.spawn_effect(idstring(name), params, {}, 0.0f, every_viewport, nullptr, &timer);
    }
    static void expect_rows(const Matrix4& m, const std::vector<Vector3>& rows) {
        for (std::size_t row = 0; row < rows.size(); ++row) {
            SCOPED_TRACE(row);
            EXPECT_NEAR(m.m[row][0], rows[row].x, 1e-6f);
            EXPECT_NEAR(m.m[row][1], rows[row].y, 1e-6f);
            EXPECT_NEAR(m.m[row][2], rows[row].z, 1e-6f);
        }
    }

    CueDevice device_sounds;
};

TEST_F(SoundEffectTest, ACueComesFromItsBankElseAloneAndPlaysPlacedAndMoving) {
    load("<effect name='banked'><sound3d cue='hum' soundbank='engine'/></effect>"
         "<effect name='fallback'><sound3d cue='hum' soundbank='birds'/></effect>"
         "<effect name='plain'><sound3d cue='hum'/></effect>"
         "<effect name='unknown'><sound3d cue='roar'/></effect>");
    EXPECT_GE(start("banked", {0, 0, 1}, {5, 0, 0}), 0);
    EXPECT_GE(start("fallback", {0, 0, 1}), 0);
    EXPECT_GE(start("plain", {0, 0, 1}), 0);
    EXPECT_EQ(start("unknown", {0, 0, 1}), -1) << "a cue the device cannot make starts nothing";
    ASSERT_EQ(device_sounds.logs.size(), 3u);
    EXPECT_EQ(device_sounds.logs[0]->made, "engine/hum");
    EXPECT_EQ(device_sounds.logs[1]->made, "hum");
    EXPECT_EQ(device_sounds.logs[2]->made, "hum");
    for (const auto& log : device_sounds.logs) {
        EXPECT_EQ(log->starts, 1);
        ASSERT_EQ(log->transforms.size(), 1u);
        expect_rows(log->transforms[0], {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 2, 3}});
    }
    EXPECT_EQ(device_sounds.logs[0]->velocities, (std::vector<Vector3>{{5, 0, 0}}));
    EXPECT_TRUE(device_sounds.logs[1]->velocities.empty()) << "no velocity is set when it is zero";
}

TEST_F(SoundEffectTest, TheInstanceLivesWhileItsSoundPlaysAndTakesItAlong) {
    load("<effect name='plain'><sound3d cue='hum'/></effect>");
    ASSERT_GE(start("plain", {0, 0, 1}), 0);
    SoundLog& log = *device_sounds.logs.at(0);
    step(0.1f);
    EXPECT_EQ(manager.main_list().entries.size(), 1u);
    EXPECT_FALSE(log.deleted);
    log.playing = false;
    step(0.1f);
    EXPECT_TRUE(manager.main_list().entries.empty());
    EXPECT_TRUE(log.deleted);
}

TEST_F(SoundEffectTest, TheSoundsFrameFollowsTheNormal) {
    struct Case {
        Vector3 normal;
        std::vector<Vector3> rows;  // rows 0 to 2
    };
    const Case cases[] = {
        {{0, 0, 1}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        {{1, 0, 0}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        // Neither x nor y near zero: the reference drops x.
        {{0.6f, 0.8f, 0}, {{0, 0, 1}, {0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}}},
        // A zero normal keeps the reference whole as row 2.
        {{0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal.x << " " << c.normal.y << " " << c.normal.z);
        const Matrix4 m = SoundEffect3D::transform(c.normal, {7, 8, 9});
        std::vector<Vector3> rows = c.rows;
        rows.push_back({7, 8, 9});
        expect_rows(m, rows);
    }
}

TEST_F(SoundEffectTest, ASoundWithoutCueIsSaidAndTheRestOfItsEffectPlays) {
    write("e_test.xml",
          "<effect name='mute'>\n<sound3d soundbank='engine'/><sound3d cue='hum'/></effect>"
          "<effect name='after'><sound3d cue='hum'/></effect>");
    testing::internal::CaptureStderr();
    load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Effects] \\data\\effects\\e_test.xml(2): <sound3d> has no cue; it plays nothing\n");
    EXPECT_GE(start("mute", {0, 0, 1}), 0);
    EXPECT_GE(start("after", {0, 0, 1}), 0) << "the file reads on";
    ASSERT_EQ(device_sounds.logs.size(), 2u);
    EXPECT_EQ(device_sounds.logs[0]->made, "hum");
}

}  // namespace
}  // namespace kvr::test
