// Reliable ordered delivery of 100,000 small messages over loopback with 0%,
// 5% and 20% of the datagrams lost (the argument), in the engine's transport
// and in ENet under the same loss: messages per second and the
// 99th-percentile delay from the send call to the delivery. Both run in one
// loop without sleeps that offers 64 messages a turn and then services both
// ends. The engine's sockets are pumped every turn and its connections sent
// from as the network object does: send ticks at most 60 a second, the
// sender as a server with its reliable budget per tick, the receiver as a
// client; its timers follow the real clock. ENet's hosts are serviced every
// turn (cadence 0) or, like the engine's send ticks, at most 60 times a
// second (cadence 1). Loss: the engine's socket simulation on both sockets;
// ENet drops the same share of the datagrams both hosts receive.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "network/connection.h"
#include "network/game_packets.h"
#include "network/reference_counted.h"
#include "network/transmission_settings.h"
#include "network/udp_socket.h"
#include "script/libraries/timer_manager.h"
#include "utility/math/random.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int message_count = 100000;
constexpr int offered_per_turn = 64;
// The network object's send ticks: more than 1/60 s apart.
constexpr float tick_interval = 0.016666668f;

std::uint16_t bench_port() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint16_t>(30000 + generator() % 20000);
}

struct Results {
    std::vector<double> delays_ms;
    double seconds = 0.0;
};

double p99_of(std::vector<double>& delays) {
    if (delays.empty()) return 0.0;
    std::sort(delays.begin(), delays.end());
    return delays[static_cast<std::size_t>(0.99 * static_cast<double>(delays.size() - 1))];
}

void report(benchmark::State& state, Results& results) {
    const double p99 = p99_of(results.delays_ms);
    state.counters["messages_per_s"] = message_count / results.seconds;
    state.counters["p99_delay_ms"] = p99;
    state.counters["delivered"] = static_cast<double>(results.delays_ms.size());
}

// --- The engine's transport

std::vector<Clock::time_point> sent_at;
Results* torvan_results = nullptr;
int next_expected = 0;

// A 16-byte message: its number as text, padded.
class Message : public kvr::DebugStringPacket {
public:
    using DebugStringPacket::DebugStringPacket;
    void on_receive(kvr::Connection&, const kvr::TransmissionDetails&) override {
        const int index = std::stoi(value);
        if (index != next_expected) std::abort();  // out of order or twice
        ++next_expected;
        torvan_results->delays_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent_at[static_cast<std::size_t>(index)]).count());
    }
};

class SocketHost : public kvr::ConnectionHost {
public:
    void queue_datagram(const kvr::NetworkAddress& to, const std::uint8_t* bytes, std::int32_t length) override {
        socket.queue_datagram(to, bytes, length);
    }
    kvr::Connection& loopback_connection() override { std::abort(); }
    kvr::Packet* make_packet(std::int32_t type) override {
        return type == 3 ? new Message : kvr::ConnectionHost::make_packet(type);
    }
    kvr::UDPSocket socket;
};

std::string message_text(int index) {
    std::string text = std::to_string(index);
    text.resize(15, ' ');
    return text;
}

void end_frame() {
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
}

// One delivery of all the messages through the engine's transport.
Results run_torvan(float loss_percent) {
    Results results;
    torvan_results = &results;
    sent_at.assign(message_count, {});
    next_expected = 0;
    kvr::random_seed(5);
    SocketHost host_a, host_b;
    const std::uint16_t port = bench_port();
    host_a.socket.bind(port);
    host_b.socket.bind(port + 1);
    host_a.socket.set_packet_loss(loss_percent);
    host_b.socket.set_packet_loss(loss_percent);
    kvr::Connection a(host_a, kvr::NetworkAddress::make(127, 0, 0, 2, port + 1));
    kvr::Connection b(host_b, kvr::NetworkAddress::make(127, 0, 0, 2, port));
    kvr::TimerManager& timers = kvr::TimerManager::instance();

    // The network object's server settings without an explicit rate.
    kvr::TransmissionSettings& settings = kvr::transmission_settings();
    settings.compute(10000, 1);
    settings.resend_only_allowance = 10000;

    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    float last_tick_a = -1000.0f;
    float last_tick_b = -1000.0f;
    int sent = 0;
    const auto pump = [&] {
        for (SocketHost* host : {&host_a, &host_b}) host->socket.pump();
        for (auto [host, connection] : {std::pair{&host_a, &a}, std::pair{&host_b, &b}}) {
            for (const auto& datagram : host->socket.receive_queue()) {
                connection->receive(datagram.data.get(), static_cast<std::size_t>(datagram.length));
            }
            host->socket.receive_queue().clear();
        }
    };
    while (next_expected < message_count) {
        for (int i = 0; i < offered_per_turn && sent < message_count; ++i, ++sent) {
            sent_at[static_cast<std::size_t>(sent)] = Clock::now();
            a.send(new Message(message_text(sent)));
        }
        const Clock::time_point now = Clock::now();
        const float step = std::chrono::duration<float>(now - last).count();
        last = now;
        timers.wall_running.advance(step);
        timers.wall.advance(step);
        const float time = timers.wall_running.time();
        pump();
        // A's send tick as a server's, with its one client: at most 60 a
        // second, reliable data within the tick's budget.
        if (time - last_tick_a > tick_interval) {
            last_tick_a = time;
            a.update();
            a.flush_unreliable();
            std::int32_t allowance = settings.reliable_budget;
            while (allowance > 20) {
                const std::int32_t before = host_a.socket.byte_count;
                if (!a.send_reliable(allowance - 20)) break;
                allowance -= host_a.socket.byte_count - before;
            }
        }
        // B's as a client's.
        if (time - last_tick_b > tick_interval) {
            last_tick_b = time;
            b.flush();
        }
        pump();
        end_frame();
    }
    settings.reset();
    results.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    torvan_results = nullptr;
    return results;
}

void BM_TorvanOrderedDelivery(benchmark::State& state) {
    const float loss_percent = static_cast<float>(state.range(0));
    for (auto _ : state) {
        Results results = run_torvan(loss_percent);
        report(state, results);
    }
}
BENCHMARK(BM_TorvanOrderedDelivery)
    ->ArgName("loss")
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- ENet

std::mt19937 enet_random{5};
float enet_loss_percent = 0.0f;

int drop_some(ENetHost*, ENetEvent*) {
    return std::uniform_real_distribution<float>(0.0f, 100.0f)(enet_random) < enet_loss_percent ? 1 : 0;
}

// One delivery of all the messages through ENet.
Results run_enet(float loss_percent, bool at_tick_cadence) {
    enet_loss_percent = loss_percent;
    enet_initialize();
    enet_random.seed(5);
    Results results;
    sent_at.assign(message_count, {});
    const std::uint16_t port = bench_port();
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    ENetHost* server = enet_host_create(&address, 1, 1, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    enet_address_set_host(&address, "127.0.0.1");
    ENetPeer* peer = enet_host_connect(client, &address, 1, 0);
    ENetEvent event;
    bool connected = false;
    while (!connected) {
        while (enet_host_service(client, &event, 0) > 0) connected |= event.type == ENET_EVENT_TYPE_CONNECT;
        while (enet_host_service(server, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) enet_peer_timeout(event.peer, 0, 60000, 300000);
        }
    }
    server->intercept = drop_some;
    client->intercept = drop_some;
    // At 20% loss ENet's default time-outs may give the peer up; it gets
    // as long as the engine's connection has. A disconnect ends the run
    // with what was delivered.
    enet_peer_timeout(peer, 0, 60000, 300000);
    bool disconnected = false;

    const Clock::time_point start = Clock::now();
    Clock::time_point last_tick = start - std::chrono::seconds(1);
    int sent = 0;
    int received = 0;
    while (received < message_count && !disconnected) {
        for (int i = 0; i < offered_per_turn && sent < message_count; ++i, ++sent) {
            sent_at[static_cast<std::size_t>(sent)] = Clock::now();
            const std::string text = message_text(sent);
            enet_peer_send(peer, 0, enet_packet_create(text.data(), text.size() + 1, ENET_PACKET_FLAG_RELIABLE));
        }
        if (at_tick_cadence) {
            const Clock::time_point now = Clock::now();
            if (std::chrono::duration<float>(now - last_tick).count() <= tick_interval) continue;
            last_tick = now;
        }
        while (enet_host_service(client, &event, 0) > 0) disconnected |= event.type == ENET_EVENT_TYPE_DISCONNECT;
        while (enet_host_service(server, &event, 0) > 0) {
            disconnected |= event.type == ENET_EVENT_TYPE_DISCONNECT;
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            const int index = std::atoi(reinterpret_cast<const char*>(event.packet->data));
            if (index != received) std::abort();
            ++received;
            results.delays_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent_at[static_cast<std::size_t>(index)])
                    .count());
            enet_packet_destroy(event.packet);
        }
    }
    results.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    enet_peer_reset(peer);
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
    return results;
}

void BM_ENetReliableDelivery(benchmark::State& state) {
    for (auto _ : state) {
        Results results = run_enet(static_cast<float>(state.range(0)), state.range(1) != 0);
        report(state, results);
    }
}
BENCHMARK(BM_ENetReliableDelivery)
    ->ArgsProduct({{0, 5, 20}, {0, 1}})
    ->ArgNames({"loss", "cadence"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The engine and ENet at the same send-tick cadence, in turns (which goes
// first alternates), so that load from the rest of the machine falls on
// both alike: the medians of the rounds' throughputs and 99th-percentile
// delays, and the medians of each round's ratios (ours over ENet's).
void BM_InterleavedDelivery(benchmark::State& state) {
    const auto loss_percent = static_cast<float>(state.range(0));
    const auto rounds = static_cast<std::size_t>(state.range(1));
    std::vector<double> ours_rate, peer_rate, ours_p99, peer_p99, rate_ratio, p99_ratio;
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds; ++round) {
            Results ours;
            Results peer;
            if (round % 2 == 0) {
                ours = run_torvan(loss_percent);
                peer = run_enet(loss_percent, true);
            } else {
                peer = run_enet(loss_percent, true);
                ours = run_torvan(loss_percent);
            }
            if (ours.delays_ms.size() != message_count || peer.delays_ms.size() != message_count) {
                state.SkipWithError("not every message was delivered");
                return;
            }
            ours_rate.push_back(message_count / ours.seconds);
            peer_rate.push_back(message_count / peer.seconds);
            ours_p99.push_back(p99_of(ours.delays_ms));
            peer_p99.push_back(p99_of(peer.delays_ms));
            rate_ratio.push_back(ours_rate.back() / peer_rate.back());
            p99_ratio.push_back(ours_p99.back() / peer_p99.back());
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["messages_per_s"] = median(ours_rate);
    state.counters["enet_messages_per_s"] = median(peer_rate);
    state.counters["p99_ms"] = median(ours_p99);
    state.counters["enet_p99_ms"] = median(peer_p99);
    state.counters["throughput_ratio"] = median(rate_ratio);
    state.counters["p99_ratio"] = median(p99_ratio);
}
BENCHMARK(BM_InterleavedDelivery)
    ->ArgNames({"loss", "rounds"})
    ->Args({5, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
