// Timed events and echoes: the queue's order, when events run, where and
// when an echo plays, and how long it lasts after its sound stops.
#include "sound/sound_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/object_3d.h"
#include "sound_play_support.h"

namespace openal {
namespace {

class RecordingEvent final : public SoundEvent {
public:
    RecordingEvent(std::string& log, char mark) : log_(log), mark_(mark) {}
    void execute(Device&) override { log_ += mark_; }
    bool concerns_sound(const SoundObject*) const override { return false; }

private:
    std::string& log_;
    char mark_;
};

class SoundEventsTest : public test::PlayingDevice {
protected:
    // A sound with an echo, and a listener at the origin.
    void start_echoing() {
        start(
            "<sound name='hum' wave='long' loop='true'/>"
            "<sound name='loud' wave='long' loop='true' echo='hum'/>"
            "<sound name='brief' wave='tone' echo='hum'/>"
            "<sound name='canyon' wave='long' loop='true' echo='canyon'/>");
        device->set_listener(&ears);
        step();
    }

    // The time from now to the first queued event.
    float first_event_in() const { return device->events.front().second - device->now; }

    kvr::Object3D ears;
};

TEST_F(SoundEventsTest, EventsRunInTimeOrderAfterTheirTime) {
    start("");
    step();
    std::string log;
    const float now = device->now;
    device->schedule(now + 0.02f, std::make_unique<RecordingEvent>(log, 'c'));
    device->schedule(now, std::make_unique<RecordingEvent>(log, 'a'));
    device->schedule(now, std::make_unique<RecordingEvent>(log, 'b'));
    step();
    EXPECT_EQ(log, "");
    step(0.01f);
    EXPECT_EQ(log, "ab");
    step(0.02f);
    EXPECT_EQ(log, "abc");
    device->schedule(device->now + 1.0f, std::make_unique<RecordingEvent>(log, 'd'));
    device->stop_all();
    EXPECT_TRUE(device->events.empty());
}

TEST_F(SoundEventsTest, EchoesAreDelayedByTheZonesEchoDistance) {
    start_echoing();
    auto loud = sound("loud");
    loud->set_position({0.0f, 300.0f, 0.0f});
    device->milieu.current.echo_distance = 1000.0f;
    const std::int32_t id = loud->start(nullptr);
    ASSERT_NE(id, 0);
    ASSERT_EQ(device->events.size(), 1u);
    EXPECT_NEAR(first_event_in(), 0.0588f, 1e-4f);
    EXPECT_EQ(device->find_instance(id)->echo_instance, -1);
    step(0.05f);
    EXPECT_EQ(device->playing_sounds(), 1);
    step(0.05f);
    ASSERT_EQ(device->playing_sounds(), 2);
    const std::int32_t echo = device->find_instance(id)->echo_instance;
    EXPECT_EQ(device->sound_of_instance(echo), loud->echo.get());
    // Stopping the sound stops its echo the echo's delay later.
    loud->stop(id);
    EXPECT_TRUE(device->is_playing(echo));
    step(0.05f);
    EXPECT_TRUE(device->is_playing(echo));
    step(0.02f);
    EXPECT_FALSE(device->is_playing(echo));
}

TEST_F(SoundEventsTest, WhereEchoesComeFrom) {
    start_echoing();
    device->echo_min_angle = device->echo_max_angle = 0.0f;
    const struct {
        kvr::Vector3 sound;
        kvr::Vector3 echo;
    } cases[] = {
        // On the listener: behind it, opposite its Y axis.
        {{0.0f, 0.0f, 0.0f}, {0.0f, -500.0f, 0.0f}},
        // The height stays the sound's.
        {{0.0f, 300.0f, 40.0f}, {0.0f, -795.62f, 40.0f}},
        // 2000 away: the radius is capped at 1500.
        {{2000.0f, 0.0f, 0.0f}, {-1500.0f, 0.0f, 0.0f}},
        {{0.0f, 300.0f, 0.0f}, {0.0f, -800.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        auto loud = sound("loud");
        loud->set_position(c.sound);
        ASSERT_NE(loud->start(nullptr), 0);
        const kvr::Vector3 at = loud->echo->scene_object()->world_position();
        EXPECT_NEAR(at.x, c.echo.x, 1e-2f);
        EXPECT_NEAR(at.y, c.echo.y, 1e-2f);
        EXPECT_NEAR(at.z, c.echo.z, 1e-2f);
    }

    // A zone's direction is used as it stands, and the automatic
    // direction's state stays.
    device->last_echo_time = -5.0f;
    device->echo_angle = 0.25f;
    device->milieu.current.echo_direction = {1.0f, 0.0f, 0.0f};
    auto loud = sound("loud");
    loud->set_position({0.0f, 300.0f, 0.0f});
    ASSERT_NE(loud->start(nullptr), 0);
    EXPECT_NEAR(loud->echo->scene_object()->world_position().x, 800.0f, 1e-2f);
    EXPECT_FLOAT_EQ(device->last_echo_time, -5.0f);
    EXPECT_FLOAT_EQ(device->echo_angle, 0.25f);
}

// After a quiet spell the automatic direction turns by a new angle, drawn
// between the bounds, to either side.
TEST_F(SoundEventsTest, EchoAnglesLieBetweenTheirBoundsOnEitherSide) {
    start_echoing();
    int left = 0;
    int right = 0;
    for (int i = 0; i < 200; ++i) {
        device->last_echo_time = device->now - 10.0f;
        auto loud = sound("loud");
        loud->set_position({0.0f, 300.0f, 0.0f});
        ASSERT_NE(loud->start(nullptr), 0);
        const float angle = std::fabs(device->echo_angle);
        ASSERT_GE(angle, device->echo_min_angle) << device->echo_angle;
        ASSERT_LE(angle, device->echo_max_angle) << device->echo_angle;
        (device->echo_angle < 0.0f ? left : right) += 1;
    }
    EXPECT_GT(left, 50);
    EXPECT_GT(right, 50);
}

TEST_F(SoundEventsTest, AnEchoStoppedBeforeItStartedPlaysForAsLongAsItsSound) {
    start_echoing();
    auto loud = sound("loud");
    loud->set_position({0.0f, 300.0f, 0.0f});
    const std::int32_t id = loud->start(nullptr);
    step(0.02f);
    loud->stop(id);
    ASSERT_EQ(device->events.size(), 1u);
    const auto& pending = static_cast<const PlayEchoEvent&>(*device->events.front().first);
    EXPECT_NEAR(pending.stop_after, 0.02f, 1e-4f);

    // Stopped in the update it started in: the echo plays to its end.
    const std::int32_t again = loud->start(nullptr);
    loud->stop(again);
    ASSERT_EQ(device->events.size(), 2u);
    EXPECT_EQ(static_cast<const PlayEchoEvent&>(*device->events.back().first).stop_after, 0.0f);
}

TEST_F(SoundEventsTest, ASoundThatEndsByItselfLeavesItsEchoPlaying) {
    start_echoing();
    load_waves();
    auto brief = sound("brief");
    brief->set_position({0.0f, 300.0f, 0.0f});
    const std::int32_t id = brief->start(nullptr);
    ASSERT_NE(id, 0);
    step(0.05f);
    const std::int32_t echo = device->find_instance(id)->echo_instance;
    ASSERT_GT(echo, 0);
    ASSERT_TRUE(play_until([&] { return !device->is_playing(id); }, 0.005f, 1.0f));
    EXPECT_TRUE(device->events.empty());
    step(1.0f);
    EXPECT_TRUE(device->is_playing(echo));
}

// A sound whose echo is the sound itself (or a loop of echoes) makes a
// bounded chain of echoes, not a new echo object and voice for ever.
TEST_F(SoundEventsTest, AnEchoOfItselfEchoesAFewTimesOnly) {
    start_echoing();
    auto canyon = sound("canyon");
    canyon->set_position({0.0f, 300.0f, 0.0f});
    device->milieu.current.echo_distance = 100.0f;
    ASSERT_NE(canyon->start(nullptr), 0);
    for (int i = 0; i < 200; ++i) step(0.01f);
    EXPECT_TRUE(device->events.empty());
    int chain = 0;
    for (const SoundObject* echo = canyon->echo.get(); echo != nullptr; echo = echo->echo.get()) ++chain;
    EXPECT_EQ(chain, max_echo_depth);
    EXPECT_EQ(device->playing_sounds(), 1 + max_echo_depth);
}

}  // namespace
}  // namespace openal
