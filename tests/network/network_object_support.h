// For the tests of the network object: a native script receiver that
// records the calls it hears, and a remote peer in the same process.
//
// The network's socket stays unbound, so what it sends waits in its send
// queue; the remote takes the datagrams addressed to it from there and puts
// its own into the socket's receive queue, as if they had come from its
// address. Nothing leaves the process.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "network/connection_test_support.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/rpc_caller.h"
#include "script/class.h"
#include "script/member_binding.h"

namespace kvr::test {

class Recorder : public Class<Recorder> {
public:
    static constexpr std::uint32_t class_id = 0x7E57C0DE;
    static constexpr std::string_view script_name = "Recorder";

    struct Call {
        std::string name;
        script::ArgumentList arguments;
        // The sender's address text: the last argument's first peer.
        std::string sender() const {
            if (arguments.empty()) return "";
            auto* caller = script::to_native<RPCCaller>(arguments.back());
            return caller != nullptr && !caller->peers.empty() ? caller->peers.front().text() : "";
        }
    };

    static const std::vector<std::string>& names() {
        static const std::vector<std::string> list{"hello", "order",     "to_server",   "lobby_talk",
                                                   "quiet", "lost_peer", "lost_client", "lost_server"};
        return list;
    }
    static void register_members(script::MemberSet& set) {
        for (std::size_t i = 0; i < names().size(); ++i) {
            set.add_factory(script::idstring(names()[i]),
                            std::make_unique<script::MethodFactory>(&Recorder::heard, static_cast<int>(i)));
        }
    }

    script::ScriptValue heard(int id, const script::ArgumentList& arguments) {
        calls.push_back({names()[static_cast<std::size_t>(id)], arguments});
        if (on_call) on_call(calls.back());
        return {};
    }

    std::vector<std::string> heard_names() const {
        std::vector<std::string> list;
        for (const Call& call : calls) list.push_back(call.name);
        return list;
    }

    std::vector<Call> calls;
    // What the receiving script does besides being recorded.
    std::function<void(const Call&)> on_call;
};

// The test's declarations.
inline constexpr const char* test_declarations =
    "<rpc>"
    "<message name='hello' delivery='reliable'><param type='string'/><param type='int' min='0' "
    "max='100'/></message>"
    "<message name='order'><param type='int' min='0' max='1000'/></message>"
    "<message name='to_server' delivery='reliable' check='client_to_server'/>"
    "<message name='lobby_talk' receiver='lobby' delivery='reliable'/>"
    "<message name='quiet' delivery='unreliable'/>"
    "</rpc>";

// Silences the network's log for a scope and keeps its lines.
struct QuietNetworkLog {
    QuietNetworkLog() {
        network_handlers().log = [this](const std::string& line) { lines.push_back(line); };
    }
    ~QuietNetworkLog() { network_handlers().log = nullptr; }
    std::vector<std::string> lines;
};

struct Remote {
    explicit Remote(NetworkAddress seen_as) : address(seen_as) {}

    // Datagrams the network sent to this peer, handed to its connection.
    void collect(Network& network) {
        auto& queue = network.socket().send_queue();
        for (auto record = queue.begin(); record != queue.end();) {
            if (record->address == address) {
                connection.receive(record->data.get(), static_cast<std::size_t>(record->length));
                record = queue.erase(record);
            } else {
                ++record;
            }
        }
    }
    // This peer's datagrams, into the network's receive queue.
    void deliver(Network& network) {
        for (const auto& bytes : host.datagrams) push(network, address, bytes);
        host.datagrams.clear();
    }
    static void push(Network& network, const NetworkAddress& from, const std::vector<std::uint8_t>& bytes) {
        UDPSocket::Datagram record;
        record.address = from;
        record.length = static_cast<std::int32_t>(bytes.size());
        record.data = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
        std::memcpy(record.data.get(), bytes.data(), bytes.size());
        network.socket().receive_queue().push_back(std::move(record));
    }

    NetworkAddress address;
    TestHost host;
    // The network as this peer sees it.
    Connection connection{host, NetworkAddress::make(127, 0, 0, 9, 5000)};
};

// One frame of the network and of the remotes.
inline void frame(Network& network, std::vector<Remote*> remotes = {}, float seconds = 0.02f) {
    advance(seconds);
    network.update();
    for (Remote* remote : remotes) {
        remote->collect(network);
        remote->connection.flush();
        remote->deliver(network);
    }
    end_frame();
}

}  // namespace kvr::test
