#include "network/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "network/control_packets.h"
#include "network/host_lookup.h"
#include "network/network_object_support.h"
#include "network/rpc_definitions.h"
#include "network/rpc_dispatcher.h"
#include "network/rpc_packets.h"
#include "network/system_socket.h"
#include "network/transmission_settings.h"
#include "network/udp_socket.h"
#include "online/stats_block.h"
#include "script/script_error.h"
#include "support/wait_until.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ScriptValue;
using test::Recorder;
using test::Remote;

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class NetworkTest : public test::FrameTest {
protected:
    NetworkTest() {
        XMLParser document;
        EXPECT_TRUE(document.parse_memory(test::test_declarations));
        network.definitions().load(document.root);
        receiver = recorder.make_value();
        network.set_receiver({}, receiver);
    }

    // A caller of one peer, held by a script value.
    ScriptValue group(const NetworkAddress& peer) {
        return ScriptValue::from_object(network.make_caller(peer));
    }
    static RPCCaller& caller(const ScriptValue& value) { return *script::to_native<RPCCaller>(value); }
    static std::string text(RPCCaller* made) {
        const ScriptValue held = ScriptValue::from_object(made);
        return made != nullptr ? made->to_string() : "void";
    }
    void send(const ScriptValue& peers, const char* message, script::ArgumentList arguments) {
        ScriptValue member = peers.get_member(script::idstring(message), true);
        member.call(arguments);
    }

    Network network;
    Recorder recorder;
    ScriptValue receiver;
};

TEST_F(NetworkTest, HandshakeTextsMakeGroupsAndSendNothing) {
    const auto made = [&](script::ArgumentList arguments) { return text(network.handshake(arguments)); };
    EXPECT_EQ(made({ScriptValue::from_string("10.0.0.5:7777")}), "10.0.0.5:7777");
    EXPECT_EQ(made({ScriptValue::from_string("10.0.0.5:7777"), ScriptValue::from_number(8000)}),
              "10.0.0.5:8000");
    EXPECT_EQ(made({ScriptValue::from_string("10.0.0.5")}), "10.0.0.5:0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(made({ScriptValue::from_string("10.0.0.5:70000")}), "10.0.0.5:0");
    EXPECT_EQ(made({ScriptValue::from_string("10.0.0.5:80x")}), "10.0.0.5:0");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Network] handshake: the port \"70000\" is outside 0 to 65535; it reads as 0"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("the port \"80x\" is not wholly a number"), std::string::npos) << warnings;
    EXPECT_EQ(made({ScriptValue::from_string("0.0.0.0:0")}), "void");
    EXPECT_EQ(failure_of([&] { network.handshake({ScriptValue::from_number(5)}); }),
              "Unexpected type in variant call. A text is wanted, not a number");
    EXPECT_TRUE(network.connections().empty());
    EXPECT_TRUE(network.socket().send_queue().empty());
}

// The system's sockets, with a resolver of the test's own: "slow.example"
// answers only once the test lets it, "far.example" at once, any other name
// never has an address; and a machine whose loopback device holds no
// address but 127.0.0.1 (it sends to the rest of 127/8 from 127.0.0.1).
class ScriptedResolver final : public platform::SocketLayer {
public:
    ScriptedResolver() : real_(platform::install_socket_layer(this)) {}
    ~ScriptedResolver() {
        answer();
        test::wait_until([] { return host_lookups_running() == 0; });
        platform::install_socket_layer(real_);
    }
    ScriptedResolver(const ScriptedResolver&) = delete;
    ScriptedResolver& operator=(const ScriptedResolver&) = delete;

    void answer() {
        const std::lock_guard<std::mutex> lock(mutex_);
        answered_ = true;
        released_.notify_all();
    }

    bool sockets_startup() override { return real_->sockets_startup(); }
    void sockets_cleanup() override { real_->sockets_cleanup(); }
    platform::SocketHandle udp_open() override { return real_->udp_open(); }
    void udp_close(platform::SocketHandle socket) override { real_->udp_close(socket); }
    bool udp_bind(platform::SocketHandle socket, std::uint16_t port) override {
        return real_->udp_bind(socket, port);
    }
    platform::SocketTransfer udp_send_to(platform::SocketHandle socket, const NetworkAddress& to,
                                         const void* bytes, std::size_t length) override {
        return real_->udp_send_to(socket, to, bytes, length);
    }
    platform::SocketTransfer udp_receive_from(platform::SocketHandle socket, void* buffer,
                                              std::size_t capacity, NetworkAddress& sender) override {
        return real_->udp_receive_from(socket, buffer, capacity, sender);
    }
    std::optional<NetworkAddress> resolve_host(const std::string& name, std::uint16_t port) override {
        if (name == "far.example") return NetworkAddress::make(10, 0, 0, 8, port);
        if (name != "slow.example") return std::nullopt;
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [this] { return answered_; });
        return NetworkAddress::make(10, 0, 0, 7, port);
    }
    std::string host_name_of(const NetworkAddress& address) override { return real_->host_name_of(address); }
    std::optional<NetworkAddress> source_address_for(const NetworkAddress& to) override {
        if (to.address[0] == 127) return NetworkAddress::loopback(40000);
        return real_->source_address_for(to);
    }

private:
    platform::SocketLayer* real_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool answered_ = false;
};

// Host texts the network cannot take, and names: each said at the calling
// line; a resolver that does not answer holds the call up half a second at
// most, and a later hand-shake with the name takes its answer.
TEST_F(NetworkTest, HostNamesAreResolvedOffTheFrameAndWhatCannotBeIsSaid) {
    ScriptedResolver resolver;
    const auto made = [&](const char* host) {
        return text(network.handshake({ScriptValue::from_string(host)}));
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(made("[::1]:5000"), "void");
    EXPECT_EQ(made("fe80::1"), "void");
    EXPECT_EQ(made(" 10.0.0.5:7777 "), "10.0.0.5:7777");
    EXPECT_EQ(made("far.example:80"), "10.0.0.8:80");
    EXPECT_EQ(made("nowhere.example:80"), "void");
    EXPECT_EQ(made("slow.example:5000"), "void");  // returns while the resolver still waits
    resolver.answer();
    EXPECT_TRUE(test::wait_until([] { return host_lookups_running() == 0; }));
    EXPECT_EQ(made("slow.example:5000"), "10.0.0.7:5000");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings,
              "[Network] handshake: \"[::1]:5000\" is an IPv6 address; the network speaks IPv4 only "
              "(a.b.c.d:port or "
              "a host name), so it answers void\n"
              "[Network] handshake: \"fe80::1\" is an IPv6 address; the network speaks IPv4 only "
              "(a.b.c.d:port or a "
              "host name), so it answers void\n"
              "[Network] handshake: the host \"nowhere.example\" has no IPv4 address (no such name, or the "
              "resolver "
              "cannot be reached); it answers void\n"
              "[Network] handshake: the host \"slow.example\" was not resolved within 500 ms (the name "
              "server is slow "
              "or unreachable); it answers void, and the look-up goes on: a handshake with the name later "
              "takes its "
              "answer\n");
}

// Two copies on one machine: what cannot reach the other is said where it
// happens, at the hand-shake and when such a datagram comes.
TEST_F(NetworkTest, LoopbackAddressesThatReachNoOtherCopyAreSaid) {
    ScriptedResolver resolver;
    const auto made = [&](const char* host) {
        return text(network.handshake({ScriptValue::from_string(host)}));
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(made("127.0.0.1:47001"), "127.0.0.1:47001");
    EXPECT_EQ(made("127.0.0.1"), "127.0.0.1:0");  // this copy, as Network.self(): nothing to say
    EXPECT_EQ(made("127.0.0.2:47001"), "127.0.0.2:47001");
    EXPECT_EQ(made("10.0.0.5:47001"), "10.0.0.5:47001");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        warnings,
        "[Network] handshake: 127.0.0.1:47001 is this copy itself: calls to 127.0.0.1 run here, at once, and "
        "reach no other program (another copy on this machine is reached at another address of the loopback "
        "device; see docs/network.md)\n"
        "[Network] handshake: this machine sends to 127.0.0.2:47001 from 127.0.0.1, which the copy there "
        "takes for itself, so it cannot answer; give the loopback device the address first (as root: ip addr "
        "add 127.0.0.2/32 dev lo)\n");
    const test::QuietNetworkLog log;
    for (int i = 0; i < 3; ++i) {
        Remote::push(network, NetworkAddress::make(127, 0, 0, 1, 47002),
                     {static_cast<std::uint8_t>(i + 1), 0, 15});
        test::frame(network);
    }
    EXPECT_EQ(
        log.lines,
        std::vector<std::string>{
            "[Network] A datagram came from 127.0.0.1:47002, another program on this machine: here 127.0.0.1 "
            "stands for this copy itself, so nothing can answer it and its calls are refused; that program "
            "should send to another address of the loopback device that this machine holds, such as "
            "127.0.0.2 "
            "after \"ip addr add 127.0.0.2/32 dev lo\" (docs/network.md) (said once)"});
}

// A port number past 16 bits would name another port, and -1 would leave
// the socket counting as unbound: each member says so. bind keeps the
// socket as it is; the groups take port 0, as a host text's bad port does.
TEST_F(NetworkTest, PortArgumentsOutsideSixteenBitsAreSaid) {
    std::mt19937 generator{std::random_device{}()};
    const auto port = static_cast<int>(30000 + generator() % 20000);
    network.bind(port, receiver);
    ASSERT_EQ(network.socket().bound_port(), port);
    testing::internal::CaptureStderr();
    for (const int wrong : {-1, 65536, port + 65536}) {
        network.bind(wrong, receiver);
        EXPECT_EQ(network.socket().bound_port(), port) << wrong;
        EXPECT_EQ(text(network.broadcast(wrong)), "255.255.255.255:0") << wrong;
        const script::ArgumentList host{ScriptValue::from_string("10.0.0.5:7777"),
                                        ScriptValue::from_number(static_cast<float>(wrong))};
        EXPECT_EQ(text(network.handshake(host)), "10.0.0.5:0") << wrong;
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::vector<std::string> said = {
        "[Network] bind: the port -1 is outside 0 to 65535; the socket stays as it is",
        "[Network] bind: the port " + std::to_string(port + 65536) + " is outside 0 to 65535",
        "[Network] broadcast: the port 65536 is outside 0 to 65535; it reads as 0",
        "[Network] handshake: the port -1 is outside 0 to 65535; it reads as 0"};
    for (const std::string& line : said) {
        EXPECT_NE(warnings.find(line), std::string::npos) << line << "\n" << warnings;
    }
    EXPECT_TRUE(network.receiver.equals(receiver).to_bool());
    EXPECT_EQ(text(network.broadcast(7000)), "255.255.255.255:7000");
    network.unbind();
}

TEST_F(NetworkTest, FakeClientsStopWhereTheirAddressesWouldRepeat) {
    network.set_server(true);
    network.fake_client_counter = 65532;
    testing::internal::CaptureStderr();
    network.add_fake_clients(5, false);
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_EQ(network.client_records.size(), 2u);
    for (const auto& record : network.client_records) EXPECT_TRUE(record.address.is_fake());
    EXPECT_NE(network.client_records[0].address, network.client_records[1].address);
    EXPECT_NE(
        warnings.find(
            "[Network] add_fake_clients: there can be no more than 65534 fake clients; 3 are not added"),
        std::string::npos)
        << warnings;
}

TEST_F(NetworkTest, PeerGroupsFollowTheRole) {
    EXPECT_EQ(text(network.all()), "127.0.0.1:0");
    EXPECT_EQ(text(network.server()), "");
    network.add_fake_clients(3, false);  // disconnected: only the counter moves
    EXPECT_EQ(network.fake_client_counter, 1);
    network.set_server(true);
    network.add_fake_clients(2, false);
    const ScriptValue real = group(NetworkAddress::make(127, 0, 0, 2, 4000));
    network.add_client(&caller(real));
    EXPECT_EQ(network.client_records.size(), 3u);
    EXPECT_EQ(network.client_records[0].address, NetworkAddress::fake(2));
    EXPECT_EQ(network.client_records[0].address.port_field[0], 3);  // n + 1, written by the host
    EXPECT_EQ(text(network.all()), text(network.clients()) + ", 127.0.0.1:0");
    EXPECT_EQ(text(network.server()), "127.0.0.1:0");
    EXPECT_EQ(text(network.clients_except(&caller(real))), "0.0.0.0:768, 0.0.0.0:1024");
    network.set_disconnected();
    EXPECT_EQ(text(network.clients()), "");
    EXPECT_EQ(network.client_records.size(), 3u);
    network.set_client(&caller(real), true);
    EXPECT_EQ(text(network.server()), "127.0.0.2:4000");
    EXPECT_EQ(text(network.all()), "");
    network.set_server(true);
    EXPECT_TRUE(network.client_records.empty());
}

TEST_F(NetworkTest, ACallToItselfRunsAtOnceWithTheLoopbackSender) {
    const ScriptValue self = ScriptValue::from_object(network.self());
    send(self, "hello", {ScriptValue::from_string("hi"), ScriptValue::from_number(7)});
    ASSERT_EQ(recorder.heard_names(), std::vector<std::string>{"hello"});
    EXPECT_EQ(recorder.calls[0].arguments[0].to_string(), "hi");
    EXPECT_EQ(recorder.calls[0].sender(), "127.0.0.1:0");
    // Checked against the declaration before anything is sent.
    EXPECT_EQ(failure_of([&] { send(self, "hello", {ScriptValue::from_string("hi")}); }),
              "[RPC] hello takes 2 arguments, not 1.");
    EXPECT_EQ(failure_of([&] {
                  send(self, "hello", {ScriptValue::from_number(1), ScriptValue::from_number(7)});
              }),
              "Unexpected type in variant call. A text is wanted, not a number");
    // A client-to-server call from itself is accepted; a named receiver
    // that was never set drops the call.
    send(self, "to_server", {});
    send(self, "lobby_talk", {});
    EXPECT_EQ(recorder.heard_names(), (std::vector<std::string>{"hello", "to_server"}));
    EXPECT_EQ(network.dispatcher().dropped_calls, 1);
    Recorder lobby;
    network.set_receiver(script::idstring("lobby"), lobby.make_value());
    send(self, "lobby_talk", {});
    EXPECT_EQ(lobby.heard_names(), std::vector<std::string>{"lobby_talk"});
}

TEST_F(NetworkTest, APeerIsHeardOnlyOnceItAnswersTheHandshake) {
    Remote remote(NetworkAddress::make(127, 0, 0, 2, 6000));
    remote.connection.send(
        new RPCReliablePacket(0, {ScriptValue::from_string("early"), ScriptValue::from_number(3)}));
    remote.connection.flush();
    remote.deliver(network);
    test::frame(network);
    EXPECT_TRUE(recorder.calls.empty());
    Connection* const seen = network.find_connection(remote.address);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(seen->confirmed());
    EXPECT_EQ(seen->refused_packets(), 1);
    for (int i = 0; i < 10 && recorder.calls.empty(); ++i) test::frame(network, {&remote});
    EXPECT_TRUE(seen->confirmed());
    ASSERT_EQ(recorder.heard_names(), std::vector<std::string>{"hello"});
    EXPECT_EQ(recorder.calls[0].arguments[0].to_string(), "early");
    EXPECT_EQ(recorder.calls[0].arguments[1].to_number(), 3.0f);
    EXPECT_EQ(recorder.calls[0].sender(), "127.0.0.2:6000");
}

// Four calls, two of them with a number outside the declared range: all
// four arrive, those two as the nearest end of it, said once for the place
// that called; a text the wire cannot carry whole is not sent, and said.
TEST_F(NetworkTest, NumbersOutsideTheirRangeArriveClampedAndLongTextsStayHere) {
    Remote remote(NetworkAddress::make(127, 0, 0, 2, 6020));
    remote.connection.send(new PingPacket);
    for (int i = 0; i < 5; ++i) test::frame(network, {&remote});
    ASSERT_TRUE(network.find_connection(remote.address)->confirmed());
    const ScriptValue peer = group(remote.address);
    testing::internal::CaptureStderr();
    for (const float count : {50.0f, 150.0f, -5.0f, 70.0f})
        send(peer, "hello", {ScriptValue::from_string("n"), ScriptValue::from_number(count)});
    send(peer, "hello", {ScriptValue::from_string(std::string(1000, 'x')), ScriptValue::from_number(1)});
    send(peer, "hello", {ScriptValue::from_string(std::string(255, 'y')), ScriptValue::from_number(2)});
    network.send_debug_string(&caller(peer), std::string(300, 'z'));
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        warnings,
        "[RPC] hello: argument 2 is 150, outside 0 to 100, the parameter's range; it is sent as 100\n"
        "[RPC] hello: argument 1 is a text of 1000 bytes, longer than the 255 a text travels with; the "
        "message is not sent\n"
        "[Network] send_debug_string: a text of 300 bytes, longer than the 255 a text travels with; it is "
        "not sent\n");
    // What the remote receives runs on this process's receiver.
    remote.host.packets = [](std::int32_t type) { return make_rpc_packet(type); };
    for (int i = 0; i < 20 && recorder.calls.size() < 5; ++i) test::frame(network, {&remote});
    ASSERT_EQ(recorder.calls.size(), 5u);
    std::vector<std::string> arrived;
    for (const Recorder::Call& call : recorder.calls)
        arrived.push_back(call.arguments[0].to_string().substr(0, 3) + " " + call.arguments[1].to_string());
    EXPECT_EQ(arrived, (std::vector<std::string>{"n 50", "n 100", "n 0", "n 70", "yyy 2"}));
}

// A peer that read other declarations would run "hello" as another
// message: it never completes the hand-shake, its calls never run, none is
// sent to it, and both are said. So is one that completed it and comes back
// (restarted) with other declarations.
TEST_F(NetworkTest, APeerThatDeclaresOtherCallsIsRefused) {
    const std::uint32_t other = network.definitions().declarations_digest() + 1;
    const test::QuietNetworkLog log;
    Remote remote(NetworkAddress::make(127, 0, 0, 2, 6030));
    remote.host.declarations = other;
    remote.connection.send(
        new RPCReliablePacket(0, {ScriptValue::from_string("hi"), ScriptValue::from_number(1)}));
    for (int i = 0; i < 60; ++i) test::frame(network, {&remote});
    Connection* const seen = network.find_connection(remote.address);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(seen->confirmed());
    EXPECT_TRUE(seen->declarations_differ());
    EXPECT_TRUE(recorder.calls.empty());
    char digests[64];
    std::snprintf(digests, sizeof digests, "declarations %08x, here %08x", other, other - 1);
    // Both ends say it (the remote's end, in this process too, names the
    // network as it sees it).
    const auto said_of = [&log](const std::string& peer) {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines)
            if (line.rfind("[Network] " + peer + " ", 0) == 0) lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(
        said_of("127.0.0.2:6030"),
        std::vector<std::string>{"[Network] 127.0.0.2:6030 declares other remote calls than this copy (its "
                                 "network settings differ: " +
                                 std::string(digests) +
                                 "); nothing of it is taken and no call goes to it, since each would run as "
                                 "another message (said once)"});
    EXPECT_EQ(said_of("127.0.0.9:5000").size(), 1u);
    const ScriptValue peer = group(remote.address);
    testing::internal::CaptureStderr();
    send(peer, "hello", {ScriptValue::from_string("x"), ScriptValue::from_number(1)});
    send(peer, "hello", {ScriptValue::from_string("y"), ScriptValue::from_number(1)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[RPC] hello: 127.0.0.2:6030 declares other remote calls than this copy (its network settings "
              "differ), so it is sent nothing\n");
    EXPECT_EQ(seen->reliable_sender().pending_count(), 0u);

    // Same declarations: heard; then back with others, refused from then on.
    Remote same(NetworkAddress::make(127, 0, 0, 2, 6031));
    same.connection.send(new PingPacket);
    for (int i = 0; i < 10; ++i) test::frame(network, {&same});
    ASSERT_TRUE(network.find_connection(same.address)->confirmed());
    Remote restarted(same.address);
    restarted.host.declarations = other;
    restarted.host.handshake = true;
    restarted.host.packets = [](std::int32_t type) { return make_rpc_packet(type); };
    restarted.connection.send(
        new RPCReliablePacket(0, {ScriptValue::from_string("late"), ScriptValue::from_number(1)}));
    for (int i = 0; i < 60; ++i) test::frame(network, {&restarted});
    EXPECT_TRUE(network.find_connection(same.address)->declarations_differ());
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(said_of("127.0.0.2:6031").size(), 1u);
}

TEST_F(NetworkTest, AStrangerThatNeverAnswersIsIgnored) {
    const test::QuietNetworkLog quiet;
    const NetworkAddress stranger = NetworkAddress::make(127, 0, 0, 3, 6001);
    // Datagram 1: an unreliable call of "quiet", then an unknown message.
    for (int i = 0; i < 20; ++i) {
        Remote::push(network, stranger, {1, 0, 4, 4});
        Remote::push(network, stranger, {2, 0, 4, 200});
        test::frame(network);
    }
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(network.find_connection(stranger)->confirmed());
    EXPECT_EQ(network.find_connection(stranger)->refused_packets(), 40);
    // A datagram that claims to come from 127.0.0.1, whose calls the
    // direction checks would take as this machine's own: the answer never
    // leaves the engine, so the sender never completes the hand-shake.
    const NetworkAddress spoofed = NetworkAddress::make(127, 0, 0, 1, 6002);
    for (int i = 0; i < 20; ++i) {
        Remote::push(network, spoofed, {static_cast<std::uint8_t>(i + 1), 0, 15, 4, 2});
        test::frame(network);
    }
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(network.find_connection(spoofed)->confirmed());
}

// A sender that never reads what it is sent: calls, each datagram with
// acknowledgements of guessed numbers, every number in turn, then one guess a
// datagram. None of its calls runs.
TEST_F(NetworkTest, ABlindSendersCallsNeverRun) {
    const test::QuietNetworkLog quiet;
    const NetworkAddress blind = NetworkAddress::make(127, 0, 0, 4, 6010);
    const auto send_blind = [&](const std::vector<std::uint16_t>& guesses) {
        test::TestHost host;
        Connection sender(host, NetworkAddress::make(127, 0, 0, 9, 5000));
        for (const std::uint16_t guess : guesses) sender.send(new AcknowledgePacket(guess));
        sender.send(new RPCReliablePacket(0, {ScriptValue::from_string("blind"), ScriptValue::from_number(1)}));
        sender.flush();
        for (const auto& bytes : host.datagrams) Remote::push(network, blind, bytes);
        test::frame(network, {}, 0.3f);
    };
    send_blind({});  // the network answers with its hand-shake ping
    for (std::uint32_t next = 0; next < 65536;) {
        std::vector<std::uint16_t> guesses;
        for (int i = 0; i < 400 && next < 65536; ++i) guesses.push_back(static_cast<std::uint16_t>(next++));
        send_blind(guesses);
    }
    std::mt19937 draw(3);
    for (int i = 0; i < 300; ++i) send_blind({static_cast<std::uint16_t>(draw())});
    EXPECT_TRUE(recorder.calls.empty());
    ASSERT_NE(network.find_connection(blind), nullptr);
    EXPECT_FALSE(network.find_connection(blind)->confirmed());
    EXPECT_GT(network.find_connection(blind)->refused_packets(), 400);
}

// The sending script's own mistake: a script error where it called, and
// nothing sent.
TEST_F(NetworkTest, AStatsBlockLackingADeclaredValueFailsTheCallAsAScriptError) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<rpc><statsblock name='score'><var name='kills' type='int'/></statsblock>"
        "<message name='scored'><param name='score' type='statsblock'/></message></rpc>"));
    network.definitions().load(document.root);
    StatsBlock block;
    block.add_value(script::idstring("deaths"), StatsBlock::kind_number);
    const ScriptValue peers = group(NetworkAddress::make(10, 0, 0, 2, 4000));
    std::string error = "none";
    try {
        send(peers, "scored", {block.make_value()});
    } catch (const script::TSError& failure) {
        error = failure.what();
    } catch (const std::exception& failure) {
        error = std::string("not a script error: ") + failure.what();
    }
    EXPECT_EQ(error, "[RPC] Value kills not found in statsblock.");
    EXPECT_EQ(network.find_connection(NetworkAddress::make(10, 0, 0, 2, 4000)), nullptr);
}

TEST_F(NetworkTest, CallsAreCheckedByDirectionAndCounted) {
    const test::QuietNetworkLog log;
    Remote remote(NetworkAddress::make(127, 0, 0, 2, 6002));
    remote.connection.send(new PingPacket);
    for (int i = 0; i < 5; ++i) test::frame(network, {&remote});
    ASSERT_TRUE(network.find_connection(remote.address)->confirmed());
    remote.connection.send(new RPCReliablePacket(2, {}));
    for (int i = 0; i < 5; ++i) test::frame(network, {&remote});
    EXPECT_TRUE(recorder.calls.empty());  // not a client of this server
    EXPECT_EQ(network.dispatcher().dropped_calls, 1);
    network.set_server(true);
    const ScriptValue peer = group(remote.address);
    network.add_client(&caller(peer));
    remote.connection.send(new RPCReliablePacket(2, {}));
    for (int i = 0; i < 5; ++i) test::frame(network, {&remote});
    EXPECT_EQ(recorder.heard_names(), std::vector<std::string>{"to_server"});
}

// Each kind of drop is said once for its message, with the sender and why;
// a flood of the same call adds nothing to the log.
TEST_F(NetworkTest, DroppedCallsAreSaidOncePerMessageAndReason) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<rpc><message name='to_server' check='client_to_server'/>"
                                      "<message name='to_client' check='server_to_client'/>"
                                      "<message name='lobby_talk' receiver='lobby'/>"
                                      "<message name='shout'/></rpc>"));
    RPCDefinitions definitions;
    definitions.load(document.root);
    RPCDispatcher dispatcher(definitions);
    dispatcher.default_receiver = receiver;
    const NetworkAddress peer = NetworkAddress::make(10, 0, 0, 9, 5000);
    test::QuietNetworkLog log;
    for (int i = 0; i < 3; ++i) {
        for (const std::int32_t message : {0, 1, 2, 3, 7, 200}) dispatcher.dispatch(message, {}, peer);
    }
    EXPECT_EQ(dispatcher.dropped_calls, 18);
    EXPECT_TRUE(recorder.calls.empty());
    const std::vector<std::string> said = {
        "[RPC] A call of \"to_server\" from 10.0.0.9:5000 was dropped: its check \"client_to_server\" takes "
        "calls only from a client of this server (said once)",
        "[RPC] A call of \"to_client\" from 10.0.0.9:5000 was dropped: its check \"server_to_client\" takes "
        "calls only from this client's server (said once)",
        "[RPC] A call of \"lobby_talk\" from 10.0.0.9:5000 was dropped: no receiver \"lobby\" is set "
        "(Network.set_receiver) (said once)",
        "[RPC] A call of \"shout\" from 10.0.0.9:5000 was dropped: its receiver has no method \"shout\" "
        "(said once)",
        "[RPC] A call from 10.0.0.9:5000 was dropped: it names message 7, which is not declared (said once)"};
    EXPECT_EQ(log.lines, said);
}

TEST_F(NetworkTest, ReliableCallsWaitForADefaultReceiver) {
    network.set_receiver({}, ScriptValue());
    Remote remote(NetworkAddress::make(127, 0, 0, 2, 6003));
    remote.connection.send(new PingPacket);
    for (int i = 0; i < 5; ++i) test::frame(network, {&remote});
    remote.connection.send(
        new RPCReliablePacket(0, {ScriptValue::from_string("wait"), ScriptValue::from_number(1)}));
    remote.connection.send(new RPCUnreliablePacket(4, {}));
    for (int i = 0; i < 5; ++i) test::frame(network, {&remote});
    EXPECT_EQ(network.dispatcher().pending.size(), 1u);
    network.set_receiver({}, receiver);
    test::frame(network, {&remote});
    ASSERT_EQ(recorder.heard_names(), std::vector<std::string>{"hello"});
    EXPECT_EQ(recorder.calls[0].sender(), "127.0.0.2:6003");
}

TEST_F(NetworkTest, FailedAndSilentPeersAreReported) {
    const NetworkAddress quit = NetworkAddress::make(127, 0, 0, 2, 6004);
    network.set_server(true);
    const ScriptValue client = group(quit);
    network.add_client(&caller(client));
    network.set_timeout(&caller(client), 1);
    // Unreachable: lost once that has lasted longer than its time-out; a
    // datagram from it meanwhile would have made it reachable again.
    network.socket().reset_addresses().push_back(quit);
    network.socket().reset_addresses().push_back(NetworkAddress::make(127, 0, 0, 2, 6005));  // no connection
    test::frame(network);
    EXPECT_TRUE(recorder.calls.empty());
    test::frame(network, {}, 0.7f);
    network.socket().reset_addresses().push_back(quit);  // the next datagram's answer
    test::frame(network, {}, 0.2f);
    EXPECT_TRUE(recorder.calls.empty());
    test::frame(network, {}, 0.2f);  // 1.1 s
    ASSERT_EQ(recorder.heard_names(), std::vector<std::string>{"lost_client"});
    EXPECT_EQ(recorder.calls[0].sender(), "127.0.0.2:6004");
    EXPECT_EQ(text(network.clients()), "127.0.0.2:6004");  // the record stays
    EXPECT_NE(network.find_connection(quit), nullptr);     // with a fresh connection

    // A client's server that goes quiet: not before its time-out has stood
    // for as long as itself.
    recorder.calls.clear();
    network.set_client(&caller(client), true);
    for (int i = 0; i < 5; ++i) test::frame(network, {}, 2.1f);  // 10.5 s of silence
    network.set_timeout(&caller(client), 20);
    for (int i = 0; i < 9; ++i) test::frame(network, {}, 2.1f);  // 18.9 s later, 29.4 s of silence
    EXPECT_TRUE(recorder.calls.empty());
    for (int i = 0; i < 2; ++i) test::frame(network, {}, 2.1f);
    EXPECT_EQ(recorder.heard_names(), std::vector<std::string>{"lost_server"});
}

// A receiver that removes each lost client: the records behind the removed
// one are still checked in the same step, and none of them is taken for it.
TEST_F(NetworkTest, AClientRemovedWhileItsLossIsHeardHidesNoOtherLoss) {
    network.set_server(true);
    std::vector<ScriptValue> groups;
    for (const std::uint8_t host : {2, 3, 4}) {
        groups.push_back(group(NetworkAddress::make(10, 0, 0, host, 6010)));
        network.add_client(&caller(groups.back()));
    }
    network.set_timeout(&caller(groups[0]), 5);
    network.set_timeout(&caller(groups[1]), 5);
    recorder.on_call = [this](const Recorder::Call& call) {
        if (call.name == "lost_client") network.remove_client(&caller(call.arguments.back()));
    };
    for (int i = 0; i < 4; ++i) test::frame(network, {}, 2.1f);  // 8.4 s of silence
    EXPECT_EQ(recorder.heard_names(), (std::vector<std::string>{"lost_client", "lost_client"}));
    EXPECT_EQ(text(network.clients()), "10.0.0.4:6010");
    recorder.on_call = nullptr;
}

// Real sockets on the loopback device, where all of 127/8 is this machine:
// the system answers a datagram for a closed port with "port unreachable".
TEST_F(NetworkTest, ACallToAPortNobodyListensOnIsReportedForThatPeerOnly) {
    std::mt19937 generator{std::random_device{}()};
    const auto bind_somewhere = [&generator](UDPSocket& socket) {
        for (int i = 0; i < 50 && socket.bound_port() <= 0; ++i)
            socket.bind(static_cast<std::int32_t>(30000 + generator() % 20000));
        return static_cast<std::uint16_t>(socket.bound_port());
    };
    UDPSocket live;  // a server that hears everything and answers nothing
    const std::uint16_t live_port = bind_somewhere(live);
    std::uint16_t closed_port = 0;
    {
        UDPSocket gone;
        closed_port = bind_somewhere(gone);
    }
    ASSERT_GT(bind_somewhere(network.socket()), 0);
    const ScriptValue server = group(NetworkAddress::make(127, 0, 0, 2, live_port));
    network.set_client(&caller(server), true);
    const ScriptValue nobody = group(NetworkAddress::make(127, 0, 0, 3, closed_port));
    // Unreachable for longer than its time-out of a second: lost then.
    network.set_timeout(&caller(nobody), 1);
    send(nobody, "quiet", {});
    EXPECT_TRUE(test::wait_until([&] {
        test::frame(network);
        live.pump();
        return !recorder.calls.empty();
    }));
    for (int i = 0; i < 20; ++i) test::frame(network);
    ASSERT_EQ(recorder.heard_names(), std::vector<std::string>{"lost_peer"});
    EXPECT_EQ(recorder.calls[0].sender(), "127.0.0.3:" + std::to_string(closed_port));
    EXPECT_EQ(network.find_connection(NetworkAddress::make(127, 0, 0, 3, closed_port)), nullptr);
    network.unbind();
}

// A server that is not up yet, then restarts on the same port: the system
// answers the calls sent meanwhile with "port unreachable", which no longer
// ends the connection and its queued calls; they go again until the server
// hears them. The server is a connection of the test's own over a real
// socket, whose datagrams the test hands back as coming from its address.
TEST_F(NetworkTest, CallsQueuedWhileTheServerIsDownArriveOnceItIsUp) {
    std::mt19937 generator{std::random_device{}()};
    const auto bind_somewhere = [&generator](UDPSocket& socket) {
        for (int i = 0; i < 50 && socket.bound_port() <= 0; ++i)
            socket.bind(static_cast<std::int32_t>(30000 + generator() % 20000));
        return static_cast<std::uint16_t>(socket.bound_port());
    };
    std::uint16_t port = 0;
    {
        UDPSocket probe;
        port = bind_somewhere(probe);
    }
    ASSERT_GT(bind_somewhere(network.socket()), 0);
    const NetworkAddress address = NetworkAddress::make(127, 0, 0, 2, port);
    const ScriptValue server = group(address);
    network.set_client(&caller(server), true);
    const auto call = [&](int n) {
        if (n % 2 == 0) {
            send(server, "hello",
                 {ScriptValue::from_string("call " + std::to_string(n)), ScriptValue::from_number(1)});
        } else {
            send(server, "order", {ScriptValue::from_number(static_cast<float>(n))});
        }
    };
    // Until the system said the server's port is closed, and a while after.
    const auto while_down = [&] {
        EXPECT_TRUE(test::wait_until([&] {
            test::frame(network);
            const Connection* const connection = network.find_connection(address);
            return connection == nullptr || connection->unreachable_since() >= 0.0f;
        }));
        const std::size_t heard = recorder.calls.size();
        for (int i = 0; i < 30; ++i) test::frame(network);
        ASSERT_NE(network.find_connection(address), nullptr);
        EXPECT_EQ(recorder.calls.size(), heard);
    };
    // The server's calls arrive at the receiver of this process.
    const auto serve_until = [&](std::size_t calls) {
        test::TestHost host;
        host.handshake = true;
        host.packets = [](std::int32_t type) { return make_rpc_packet(type); };
        UDPSocket socket;
        socket.bind(port);
        Connection end(host, NetworkAddress::make(127, 0, 0, 9, 5000));
        // Each run of the server answers too: the second's groups count from
        // 0 again, which must not pass for copies of the first's.
        end.send(new RPCReliablePacket(
            0, {ScriptValue::from_string("back " + std::to_string(calls)), ScriptValue::from_number(1)}));
        EXPECT_TRUE(test::wait_until([&] {
            test::frame(network);
            socket.pump();
            for (const UDPSocket::Datagram& datagram : socket.receive_queue())
                end.receive(datagram.data.get(), static_cast<std::size_t>(datagram.length));
            socket.receive_queue().clear();
            end.flush();
            for (const auto& bytes : host.datagrams) Remote::push(network, address, bytes);
            host.datagrams.clear();
            test::end_frame();
            return recorder.calls.size() >= calls;
        })) << recorder.calls.size();
    };

    for (int n = 1; n <= 8; ++n) call(n);
    while_down();
    serve_until(9);
    // The server goes, calls are made, and it starts again on its port.
    for (int n = 9; n <= 12; ++n) call(n);
    while_down();
    serve_until(14);
    for (int i = 0; i < 30; ++i) test::frame(network);

    std::vector<std::string> reliable, ordered;
    for (const Recorder::Call& heard : recorder.calls) {
        (heard.name == "hello" ? reliable : ordered).push_back(heard.arguments[0].to_string());
    }
    std::sort(reliable.begin(), reliable.end());
    EXPECT_EQ(reliable, (std::vector<std::string>{"back 14", "back 9", "call 10", "call 12", "call 2",
                                                  "call 4", "call 6", "call 8"}));
    EXPECT_EQ(ordered, (std::vector<std::string>{"1", "3", "5", "7", "9", "11"}));
    network.unbind();
}

TEST_F(NetworkTest, StrangersCannotCrowdOutPeers) {
    for (int i = 0; i < 60; ++i) {
        Remote::push(network, NetworkAddress::make(127, 0, 1, static_cast<std::uint8_t>(i), 7000),
                     {1, 0, 4, 4});
    }
    test::frame(network);
    EXPECT_EQ(network.connections().size(), Network::max_connections);
    EXPECT_TRUE(recorder.calls.empty());  // they were never peers: no loss to report
}

// Without a rate of its own the server keeps the client's thresholds and
// resend allowance; with one, the rate decides them too.
TEST_F(NetworkTest, TheServersRateDecidesTheThresholdsOnlyWhenItIsSet) {
    struct Case {
        std::int32_t kbps;
        float threshold;
        std::int32_t allowance;
        std::int32_t rate;
    };
    network.set_server(true);
    for (const Case& c : {Case{0, 0.0f, 10000, 10000}, Case{1000, 5.0f, 1, 1000}}) {
        network.set_server_kbps(c.kbps);
        network.refresh_transmission_settings();
        const TransmissionSettings& settings = transmission_settings();
        EXPECT_EQ(settings.send_rate, c.rate) << c.kbps;
        EXPECT_EQ(settings.change_threshold_1, c.threshold) << c.kbps;
        EXPECT_EQ(settings.change_threshold_3, c.threshold == 0.0f ? 0.0f : 0.3f) << c.kbps;
        EXPECT_EQ(settings.resend_only_allowance, c.allowance) << c.kbps;
    }
    network.set_server_kbps(0);
    network.set_disconnected();
    network.refresh_transmission_settings();
}

TEST_F(NetworkTest, TheSendBudgetIsCappedAndFloored) {
    network.set_server(true);
    network.refresh_transmission_settings();
    struct Case {
        std::int32_t budget;
        std::int32_t after;
    };
    // 10000 kbps over 0.1 s: 125000 bytes a frame, at most 3 frames saved,
    // at most one second's worth owed.
    for (const Case& c : {Case{1000000000, 500000}, Case{-1000000000, -1125000}, Case{0, 125000}}) {
        network.send_budget = c.budget;
        test::advance(0.1f);
        network.spend_send_budget();
        EXPECT_EQ(network.send_budget, c.after) << c.budget;
    }
    // With frames 0.01 s apart a tick runs every second frame.
    std::vector<float> ticks;
    for (int i = 0; i < 6; ++i) {
        test::advance(0.01f);
        const float before = network.last_send_tick_time;
        network.spend_send_budget();
        if (network.last_send_tick_time != before) ticks.push_back(network.last_send_tick_time);
    }
    EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(NetworkTest, DatagramsGoToTheMatchmakingKitByTheirFirstBytes) {
    const NetworkAddress from = NetworkAddress::make(127, 0, 0, 2, 6100);
    Remote::push(network, from, {0xFE, 0xFD});
    Remote::push(network, from, {0xFD, 0xFC, 0, 0, 0, 0});
    test::frame(network);
    EXPECT_EQ(network.dropped_matchmaking_datagrams, 2);  // no matchmaking object
    EXPECT_EQ(network.find_connection(from), nullptr);
    Remote::push(network, from, {0xFD, 0xFC, 0, 0, 0});
    test::frame(network);
    EXPECT_NE(network.find_connection(from), nullptr);
}

}  // namespace
}  // namespace kvr
