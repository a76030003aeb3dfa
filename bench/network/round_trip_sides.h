// The two ends of the RPC round-trip comparison (rpc_round_trip_bench.cpp
// and the echo program processes/network_echo.cpp): a request carries a
// number, the reply carries it back, and the requester sends the next
// number when the reply arrives. Each end runs frames at a fixed cadence;
// a frame services the network once.
//
// The engine's end is a network object whose receiver is a native object;
// ENet's end is a host with one peer, a reliable packet each way, flushed
// once a frame. Both talk to 127.0.0.2, which must be an address of the
// machine's loopback device (a network namespace with it added), since the
// engine hands everything sent to 127.0.0.1 to itself.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "network/network.h"
#include "network/reference_counted.h"
#include "network/rpc_caller.h"
#include "network/rpc_definitions.h"
#include "script/class.h"
#include "script/libraries/timer_manager.h"
#include "script/member_binding.h"
#include "xml/xml_parser.h"

namespace kvr::bench {

using Clock = std::chrono::steady_clock;

inline constexpr const char* round_trip_declarations =
    "<rpc>"
    "<message name='ping' delivery='reliable'><param type='int' min='0' max='10000000'/></message>"
    "<message name='pong' delivery='reliable'><param type='int' min='0' max='10000000'/></message>"
    "</rpc>";

// Sleeps to the start of the next frame.
class FrameClock {
public:
    explicit FrameClock(double frame_ms) : period_(std::chrono::duration<double, std::milli>(frame_ms)) {}
    void wait() {
        next_ += std::chrono::duration_cast<Clock::duration>(period_);
        const auto now = Clock::now();
        if (next_ > now) {
            std::this_thread::sleep_until(next_);
        } else {
            next_ = now;
        }
    }

private:
    std::chrono::duration<double, std::milli> period_;
    Clock::time_point next_ = Clock::now();
};

// The engine's end: answers "ping" with "pong" (echo) or "pong" with the
// next "ping" (requester), counting the replies.
class RoundTripReceiver : public Class<RoundTripReceiver> {
public:
    static constexpr std::uint32_t class_id = 0x8E7C0001;
    static constexpr std::string_view script_name = "RoundTripReceiver";

    static void register_members(script::MemberSet& set) {
        set.add_factory(script::idstring("ping"),
                        std::make_unique<script::MethodFactory>(&RoundTripReceiver::heard, 0));
        set.add_factory(script::idstring("pong"),
                        std::make_unique<script::MethodFactory>(&RoundTripReceiver::heard, 1));
    }

    script::ScriptValue heard(int message, const script::ArgumentList& arguments) {
        auto* const sender = script::to_native<RPCCaller>(arguments.back());
        const float number = arguments.front().to_number();
        if (message == 1) ++replies;
        // A ping is answered, a pong followed by the next ping.
        sender->send_message(message == 0 ? 1 : 0,
                             {script::ScriptValue::from_number(message == 0 ? number : number + 1.0f)});
        return {};
    }

    std::int64_t replies = 0;
};

class TorvanEnd {
public:
    explicit TorvanEnd(int port) {
        XMLParser document;
        document.parse_memory(round_trip_declarations);
        network.definitions().load(document.root);
        network.bind(port, receiver.make_value());
    }
    void start(int server_port) {
        peer = script::ScriptValue::from_object(
            network.make_caller(NetworkAddress::make(127, 0, 0, 2, static_cast<std::uint16_t>(server_port))));
        script::to_native<RPCCaller>(peer)->send_message(0, {script::ScriptValue::from_number(0.0f)});
    }
    void frame() {
        TimerManager::instance().update();
        network.update();
        ReferenceCounted::release_all(ReferenceCounted::deferred_release_list());
    }
    std::int64_t replies() const { return receiver.replies; }

    Network network;
    RoundTripReceiver receiver;
    script::ScriptValue peer;
};

class ENetEnd {
public:
    explicit ENetEnd(int port) {
        enet_initialize();
        ENetAddress address{};
        address.host = ENET_HOST_ANY;
        address.port = static_cast<enet_uint16>(port);
        host_ = enet_host_create(port != 0 ? &address : nullptr, 4, 1, 0, 0);
    }
    ~ENetEnd() {
        if (host_ != nullptr) enet_host_destroy(host_);
        enet_deinitialize();
    }
    bool ready() const { return host_ != nullptr; }
    // Makes this end the requester.
    void start(int server_port) {
        requester_ = true;
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.2");
        address.port = static_cast<enet_uint16>(server_port);
        enet_host_connect(host_, &address, 1, 0);
    }
    void frame() {
        ENetEvent event;
        while (enet_host_service(host_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT && requester_) send(event.peer, 'p', 0);
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            std::uint8_t kind = 0;
            std::uint32_t number = 0;
            if (event.packet->dataLength == 5) {
                kind = event.packet->data[0];
                std::memcpy(&number, event.packet->data + 1, 4);
            }
            enet_packet_destroy(event.packet);
            if (kind == 'p') {
                send(event.peer, 'r', number);
            } else if (kind == 'r') {
                ++replies_;
                send(event.peer, 'p', number + 1);
            }
        }
        enet_host_flush(host_);
    }
    std::int64_t replies() const { return replies_; }

private:
    static void send(ENetPeer* peer, std::uint8_t kind, std::uint32_t number) {
        std::uint8_t bytes[5] = {kind};
        std::memcpy(bytes + 1, &number, 4);
        enet_peer_send(peer, 0, enet_packet_create(bytes, sizeof bytes, ENET_PACKET_FLAG_RELIABLE));
    }

    ENetHost* host_ = nullptr;
    bool requester_ = false;
    std::int64_t replies_ = 0;
};

}  // namespace kvr::bench
