// The unit's sound members: sound objects made once per cue and object,
// cues that no bank has, and the play-id members that ask the device.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "sound/nil_sound_device.h"
#include "support/started_up.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

class UnitSoundsDevice;

// Logs what reaches it; its instances play until stopped.
class LoggedSound final : public Sound {
public:
    LoggedSound(UnitSoundsDevice& device, std::string cue) : device_(device), cue_(std::move(cue)) {}
    std::int32_t start(const std::vector<idstring>*) override;
    std::int32_t play(const ArgumentList&) override { return 0; }
    void stop(std::int32_t instance) override {
        log("stop", instance);
        for (auto& [id, playing] : instances) {
            if (instance == -1 || instance == id) playing = false;
        }
    }
    bool is_playing(std::int32_t instance) override {
        for (const auto& [id, playing] : instances) {
            if (playing && (instance == -1 || instance == id)) return true;
        }
        return false;
    }
    void set_output(Object3D*) override {}
    void set_position(const Vector3&) override {}
    void set_transform(const Matrix4&) override {}
    void set_velocity(const Vector3&) override {}
    void set_ambient(bool ambient) override { log(ambient ? "ambient" : "not_ambient", 0); }
    void set_control(idstring control, float value, std::int32_t instance) override {
        log(control.text() + "=" + std::to_string(static_cast<int>(value)), instance);
    }
    void set_control_ramp(idstring control, float, float to, float, std::int32_t instance) override {
        log(control.text() + "->" + std::to_string(static_cast<int>(to)), instance);
    }
    void switch_sound(Sound*, std::int32_t) override {}
    idstring last_queued_wave(std::int32_t) override { return {}; }
    idstring last_queued_cue(std::int32_t) override { return {}; }

    std::map<std::int32_t, bool> instances;

private:
    void log(const std::string& what, std::int32_t instance);
    UnitSoundsDevice& device_;
    std::string cue_;
};

// Has every cue but "missing"; play ids count from 1.
class UnitSoundsDevice final : public NilSoundDevice {
public:
    Sound* create_sound_from_bank(idstring, idstring cue) override {
        if (cue == idstring("missing")) return nullptr;
        ++made;
        return new LoggedSound(*this, cue.text());
    }
    Sound* sound_of_instance(std::int32_t instance) override {
        const auto found = owners.find(instance);
        return found == owners.end() ? nullptr : found->second;
    }

    int made = 0;
    std::int32_t next_id = 1;
    std::map<std::int32_t, Sound*> owners;
    std::vector<std::string> log;
};

std::int32_t LoggedSound::start(const std::vector<idstring>*) {
    const std::int32_t id = device_.next_id++;
    instances[id] = true;
    device_.owners[id] = this;
    return id;
}

void LoggedSound::log(const std::string& what, std::int32_t instance) {
    device_.log.push_back(cue_ + " " + what + "@" + std::to_string(instance));
}

struct UnitSoundsTest : test::StartedUp<StartUpLibrary::game_units>, testing::Test {
    UnitSoundsTest() { unit.sound_banks_ = {idstring("feet")}; }

    ScriptValue call(const char* member, ArgumentList arguments) {
        return ScriptValue::from_object(&unit).get_member(idstring(member), true).call(arguments);
    }
    static ScriptValue id(const char* text) { return ScriptValue::from_string(text); }
    static ScriptValue number(float n) { return ScriptValue::from_number(n); }

    UnitSoundsDevice device;
    Unit unit{-1};
};

TEST_F(UnitSoundsTest, CuesMakeOneSoundObjectPerObjectAndAMissingCueDoesNothing) {
    // Without a scene model no object is found: nothing starts, but the
    // sound objects are made and kept.
    EXPECT_EQ(call("play", {id("step"), id("loud")}).to_number(), 0.0f);
    EXPECT_EQ(call("play", {id("step")}).to_number(), 0.0f);
    EXPECT_EQ(call("play_at", {id("step"), id("left_foot")}).to_number(), 0.0f);
    EXPECT_EQ(device.made, 2) << "one per cue and object";
    EXPECT_EQ(unit.sounds_of(idstring("step")).size(), 2u);

    EXPECT_EQ(call("play", {id("missing")}).to_number(), 0.0f);
    EXPECT_FALSE(call("is_playing", {id("missing")}).to_bool());
    call("set_control", {id("missing"), id("pitch"), number(2)});
    call("set_ambient", {id("missing"), ScriptValue::from_bool(true)});
    call("stop", {id("missing")});
    EXPECT_TRUE(device.log.empty());
    EXPECT_EQ(device.made, 2);

    // Instances started on the unit's sound objects: the cue members reach
    // every object of the cue, the id members only the owner of the id.
    const std::int32_t first = unit.sound_for(idstring("step"), idstring())->start(nullptr);
    const std::int32_t second = unit.sound_for(idstring("step"), idstring("left_foot"))->start(nullptr);
    EXPECT_TRUE(call("is_playing", {id("step")}).to_bool());
    EXPECT_TRUE(call("is_playing_id", {number(static_cast<float>(second))}).to_bool());
    call("set_control", {id("step"), id("pitch"), number(2)});
    call("set_control_ramp", {id("step"), id("volume"), number(0), number(5), number(1)});
    call("set_control_id", {number(static_cast<float>(first)), id("pitch"), number(3)});
    call("set_control_for_new", {id("step"), id("pitch"), number(4)});
    call("set_control_ramp_id", {number(99), id("volume"), number(0), number(1), number(1)});
    call("stop_id", {number(static_cast<float>(first))});
    EXPECT_FALSE(call("is_playing_id", {number(static_cast<float>(first))}).to_bool());
    EXPECT_TRUE(call("is_playing", {id("step")}).to_bool());
    call("stop", {id("step")});
    EXPECT_FALSE(call("is_playing", {id("step")}).to_bool());
    EXPECT_EQ(device.log, (std::vector<std::string>{"step pitch=2@-1", "step pitch=2@-1", "step volume->5@-1",
                                                    "step volume->5@-1", "step pitch=3@1", "step pitch=4@-2",
                                                    "step stop@1", "step stop@-1", "step stop@-1"}));

    device.log.clear();
    call("stop_all", {});
    EXPECT_EQ(device.log.size(), 2u) << "every sound object of the unit";
    EXPECT_FALSE(call("is_playing_id", {number(0)}).to_bool());
}

}  // namespace
}  // namespace kvr
