// A server's send tick with 1,000 moving units and one client: each tick
// every unit steps along x and the network's update sends their states
// (positions and rotations in unit packets) into the socket's queue, which
// nothing empties but the benchmark. Moving the units and counting the
// queued bytes are not timed. Counters: us_per_unit (the tick's time over
// the units) and bytes_per_unit (the datagrams' bytes of a tick over the
// units, headers included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/world.h"
#include "network/network.h"
#include "network/network_address.h"
#include "network/udp_socket.h"
#include "script/libraries/timer_manager.h"
#include "support/bench_engine.h"

namespace {

using kvr::script::idstring;

constexpr const char* unit_text = R"(<units><unit name="walker" type="prop" slot="2">
  <model file="units\box\box.xml"/><network sync="bodies"/></unit></units>)";

constexpr const char* box_text = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/>
</dynamic_object>)";

struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::game_world> {
    Engine() {
        data.write("units/u_sync.xml", unit_text);
        data.write("units/box/box.xml", box_text);
        data.write("units/box/box.mdl", kvr::test::box_model_file());
        database.load("\\units");
        world.make_unit_manager(database, {});
    }

    UnitDatabase database;
    World world{"\\data\\textures\\world\\"};
    std::unique_ptr<kvr::Network> network = std::make_unique<kvr::Network>();
};

Engine& engine() {
    static Engine made;
    return made;
}

void BM_ServerSendTick(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    kvr::Network& network = *e.network;
    network.set_server(true);
    const kvr::NetworkAddress client = kvr::NetworkAddress::make(127, 0, 0, 2, 7000);
    network.client_records.push_back({client, 0.0f});
    std::vector<kvr::Unit*> units;
    for (int n = 0; n < count; ++n) {
        const kvr::Vector3 at{0.0f, static_cast<float>(n) * 60.0f, 0.0f};
        kvr::Unit* unit = e.world.unit_manager()->spawn_unit(idstring("walker"), at, kvr::GQuat{}, {});
        if (unit == nullptr || unit->network_id() < 0) std::abort();
        unit->set_driving("script");
        units.push_back(unit);
    }
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    std::int64_t bytes = 0;
    std::int64_t ticks = 0;
    float x = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        x += 5.0f;
        for (kvr::Unit* unit : units) {
            const kvr::Vector3 at = unit->local_position();
            unit->set_position({x, at.y, at.z});
        }
        timers.wall_running.advance(1.0f / 60.0f + 0.0001f);
        timers.wall.advance(1.0f / 60.0f + 0.0001f);
        // The client is never heard: it must not time out.
        network.client_records[0].last_heard = kvr::network_now();
        state.ResumeTiming();

        network.update();

        state.PauseTiming();
        auto& queue = network.socket().send_queue();
        for (const auto& datagram : queue) bytes += datagram.length + 28;
        queue.clear();
        ++ticks;
        state.ResumeTiming();
    }
    if (bytes == 0) std::abort();
    state.counters["bytes_per_unit"] = static_cast<double>(bytes) / static_cast<double>(ticks * count);
    state.counters["us_per_unit"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
    e.world.delete_all_units();
}
BENCHMARK(BM_ServerSendTick)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
