// The matchmaking object's frame step as its load grows: events of a room
// of 1,000 players delivered to a script object, and a listing of up to
// 10,000 games taken in, each per item so that the cost shows linear; and
// the frames (of 1 ms) from a login to a started game against the stand-in
// service in this process. There is no other implementation to measure
// against: the kit this one stands in for is gone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "matchmaking_service.h"
#include "network/network.h"
#include "online/matchmaking/fake_kit.h"
#include "online/matchmaking/gamespy.h"
#include "platform/matchmaking/stand_in_kit.h"
#include "script/libraries/script_vector.h"

namespace {

using kvr::Gamespy;
using kvr::platform::RoomIndex;

// think with that many players joining the room and talking in it.
void BM_ThinkPerDeliveredEvent(benchmark::State& state) {
    kvr::test::FakeKit kit;
    Gamespy gamespy(&kit);
    kvr::test::EventRecorder recorder;
    kit.start(gamespy);
    gamespy.set_callback_object(recorder.value());
    const auto players = static_cast<int>(state.range(0));
    std::vector<std::string> nicks;
    for (int i = 0; i < players; ++i) nicks.push_back("pilot" + std::to_string(i));
    for (auto _ : state) {
        for (const std::string& nick : nicks) {
            kit.callbacks->player_joined(RoomIndex::title, nick);
            kit.callbacks->room_message(RoomIndex::title, nick, "hello", 0);
        }
        gamespy.think();
        recorder.events.clear();
        kit.calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * players * 2);
}
BENCHMARK(BM_ThinkPerDeliveredEvent)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// That many games reported in one frame, the one change event delivered
// and the scripts' list of ids made.
void BM_ThinkPerListedGame(benchmark::State& state) {
    kvr::test::FakeKit kit;
    Gamespy gamespy(&kit);
    kvr::test::EventRecorder recorder;
    kit.start(gamespy);
    gamespy.set_callback_object(recorder.value());
    gamespy.start_listing_games("");
    const auto games = static_cast<int>(state.range(0));
    std::vector<kvr::platform::ServerHandle> records;
    for (int i = 0; i < games; ++i) records.push_back(kvr::test::make_record());
    for (auto _ : state) {
        for (const auto& record : records) kit.lobby->listing(true, "Harbour game", record, true, 0, 50);
        gamespy.think();
        delete gamespy.game_list();
        kit.lobby->listing(true, "", nullptr, false, 3, 100);
        recorder.events.clear();
        kit.calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * games);
}
BENCHMARK(BM_ThinkPerListedGame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A host's login, staging room, ready flag and start against the stand-in
// service, in frames of 1 ms (the object's step, then the network's).
void BM_FramesFromConnectToGameStarted(benchmark::State& state) {
    kvr::tools::RunningService running;
    const kvr::NetworkAddress service = *kvr::platform::matchmaking_protocol::parse_address(running.address());
    kvr::Network network;
    network.socket().bind(47101);
    std::int64_t frames = 0;
    int round = 0;
    for (auto _ : state) {
        kvr::platform::StandInKit kit(service);
        Gamespy gamespy(&kit);
        kvr::test::EventRecorder recorder;
        gamespy.settings_loaded();
        gamespy.set_callback_object(recorder.value());
        bool connecting = false;
        const auto frame = [&] {
            gamespy.think();
            network.update();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        const auto heard = [&](const std::string& prefix) {
            for (const std::string& event : recorder.events) {
                if (event.starts_with(prefix)) return true;
            }
            return false;
        };
        while (!heard("game_started")) {
            if (!connecting && gamespy.available()) {
                connecting = true;
                gamespy.connect("host" + std::to_string(round++));
            }
            if (heard("connect_succeeded") && gamespy.main_room() == "none" && !heard("join_room")) {
                gamespy.create_staging_room("Harbour game", 2, "");
                recorder.events.push_back("join_room asked");
            }
            if (gamespy.main_room() == "staging" && !heard("ready asked")) {
                gamespy.set_ready(true);
                recorder.events.push_back("ready asked");
            }
            if (heard("ready_changed") && !heard("start asked")) {
                gamespy.start_game();
                recorder.events.push_back("start asked");
            }
            frame();
        }
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramesFromConnectToGameStarted)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
