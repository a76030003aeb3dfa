#include "network/udp_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "script/libraries/timer_manager.h"
#include "support/syscall_faults.h"
#include "support/wait_until.h"
#include "utility/math/random.h"

namespace kvr {
namespace {

// A port that other test runs on the machine are unlikely to hold.
std::uint16_t some_port() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint16_t>(30000 + generator() % 20000);
}

const std::uint8_t hello[] = {1, 2, 3, 4, 5};

class UDPSocketTest : public ::testing::Test {
protected:
    void SetUp() override { random_seed(1); }
    static void advance(float seconds) { TimerManager::instance().wall.advance(seconds); }
};

TEST_F(UDPSocketTest, QueuedDatagramsWaitUntilBoundAndReachTheirPeer) {
    UDPSocket a, b;
    const std::uint16_t port = some_port();
    a.queue_datagram(NetworkAddress::make(127, 0, 0, 1, port), hello, 5);
    EXPECT_EQ(a.byte_count, 33);
    a.pump();
    EXPECT_EQ(a.send_queue().size(), 1u);  // unbound: nothing leaves
    b.bind(port);
    a.bind(port + 1);
    a.bind(port + 1);  // the same port again changes nothing
    EXPECT_EQ(a.bound_port(), port + 1);
    a.pump();
    EXPECT_TRUE(a.send_queue().empty());
    ASSERT_TRUE(test::wait_until([&] {
        b.pump();
        return !b.receive_queue().empty();
    }));
    ASSERT_EQ(b.receive_queue().size(), 1u);
    const UDPSocket::Datagram& got = b.receive_queue().front();
    EXPECT_EQ(got.length, 5);
    EXPECT_EQ(got.data[4], 5);
    EXPECT_EQ(got.data[5], 0);
    EXPECT_EQ(got.address.port(), port + 1);
    a.unbind();
    EXPECT_EQ(a.bound_port(), -1);
}

// The system's sockets, but for binds, which it refuses.
class RefusedBinds final : public platform::SocketLayer {
public:
    RefusedBinds() : real_(platform::install_socket_layer(this)) {}
    ~RefusedBinds() { platform::install_socket_layer(real_); }
    RefusedBinds(const RefusedBinds&) = delete;
    RefusedBinds& operator=(const RefusedBinds&) = delete;

    bool sockets_startup() override { return real_->sockets_startup(); }
    void sockets_cleanup() override { real_->sockets_cleanup(); }
    platform::SocketHandle udp_open() override { return real_->udp_open(); }
    void udp_close(platform::SocketHandle socket) override { real_->udp_close(socket); }
    bool udp_bind(platform::SocketHandle, std::uint16_t) override { return false; }
    platform::SocketTransfer udp_send_to(platform::SocketHandle socket, const NetworkAddress& to,
                                         const void* bytes, std::size_t length) override {
        return real_->udp_send_to(socket, to, bytes, length);
    }
    platform::SocketTransfer udp_receive_from(platform::SocketHandle socket, void* buffer,
                                              std::size_t capacity, NetworkAddress& sender) override {
        return real_->udp_receive_from(socket, buffer, capacity, sender);
    }
    std::optional<NetworkAddress> resolve_host(const std::string& name, std::uint16_t port) override {
        return real_->resolve_host(name, port);
    }
    std::string host_name_of(const NetworkAddress& address) override { return real_->host_name_of(address); }

private:
    platform::SocketLayer* real_;
};

// A port the system refuses (another program's) is said; the socket still
// counts as bound, so it sends, from a port the system picked.
TEST_F(UDPSocketTest, ARefusedBindIsSaidAndTheSocketStillSends) {
    UDPSocket peer;
    const std::uint16_t port = some_port();
    peer.bind(port);
    {
        RefusedBinds refused;
        UDPSocket socket;
        testing::internal::CaptureStderr();
        socket.bind(port + 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[UDPSocket] Cannot bind UDP port " + std::to_string(port + 1) +
                      " (held by another program, or not allowed): datagrams go out from a port the system "
                      "chooses\n");
        EXPECT_EQ(socket.bound_port(), port + 1);
        socket.queue_datagram(NetworkAddress::make(127, 0, 0, 1, port), hello, 5);
        socket.pump();
    }
    for (int i = 0; i < 100 && peer.receive_queue().empty(); ++i) peer.pump();
    ASSERT_EQ(peer.receive_queue().size(), 1u);
    EXPECT_NE(peer.receive_queue().front().address.port(), port + 1);

    testing::internal::CaptureStderr();
    UDPSocket bound;
    bound.bind(port + 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Anyone may send to the port: an empty datagram, or one larger than the
// receive buffer, is passed over and holds back none behind it.
TEST_F(UDPSocketTest, EmptyAndOversizedDatagramsHoldBackNoneBehindThem) {
    UDPSocket a, b;
    const std::uint16_t port = some_port();
    b.bind(port);
    a.bind(port + 1);
    const std::vector<std::uint8_t> oversized(UDPSocket::receive_buffer_size + 1, 7);
    const NetworkAddress to = NetworkAddress::make(127, 0, 0, 1, port);
    a.queue_datagram(to, hello, 0);
    a.queue_datagram(to, oversized.data(), static_cast<std::int32_t>(oversized.size()));
    a.queue_datagram(to, hello, 5);
    a.pump();
    ASSERT_TRUE(a.send_queue().empty());
    // Sent in order on the loopback device: once the last is in, the two
    // before it were passed over.
    ASSERT_TRUE(test::wait_until([&] {
        b.pump();
        return !b.receive_queue().empty();
    }));
    ASSERT_EQ(b.receive_queue().size(), 1u);
    EXPECT_EQ(b.receive_queue().front().length, 5);
}

TEST_F(UDPSocketTest, AFullReceiveQueueLeavesTheRestWithTheSystem) {
    UDPSocket a, b;
    const std::uint16_t port = some_port();
    b.bind(port);
    a.bind(port + 1);
    // Datagrams not yet dispatched fill the queue but for one place.
    for (std::size_t i = 0; i + 1 < UDPSocket::max_received_datagrams; ++i) b.receive_queue().emplace_back();
    const NetworkAddress to = NetworkAddress::make(127, 0, 0, 1, port);
    for (int i = 0; i < 3; ++i) a.queue_datagram(to, hello, 5);
    a.pump();
    ASSERT_TRUE(test::wait_until([&] {
        b.pump();
        return b.receive_queue().size() >= UDPSocket::max_received_datagrams;
    }));
    EXPECT_EQ(b.receive_queue().size(), UDPSocket::max_received_datagrams);
    // Once dispatched, the two left behind arrive.
    b.receive_queue().clear();
    ASSERT_TRUE(test::wait_until([&] {
        b.pump();
        return b.receive_queue().size() >= 2;
    }));
    EXPECT_EQ(b.receive_queue().size(), 2u);
}

TEST_F(UDPSocketTest, SimulatedLossDropsAboutTheFractionAndCountsOnlyWhatIsQueued) {
    UDPSocket socket;
    socket.set_packet_loss(50.0f);
    EXPECT_TRUE(socket.simulation_enabled());
    const std::uint8_t data[100] = {};
    for (int i = 0; i < 1000; ++i) socket.queue_datagram(NetworkAddress::fake(0), data, 100);
    const auto queued = static_cast<int>(socket.send_queue().size());
    EXPECT_GT(queued, 420);
    EXPECT_LT(queued, 580);
    EXPECT_EQ(socket.byte_count, queued * 128);
    socket.set_packet_loss(0.0f);
    EXPECT_FALSE(socket.simulation_enabled());
}

TEST_F(UDPSocketTest, LatencyKeepsOrderUnlessOutOfOrderIsOn) {
    for (const bool out_of_order : {false, true}) {
        UDPSocket socket;
        socket.set_latency(100.0f, 300.0f);
        socket.set_out_of_order(out_of_order);
        for (int i = 0; i < 200; ++i) {
            const std::uint8_t n = static_cast<std::uint8_t>(i);
            socket.queue_datagram(NetworkAddress::fake(1), &n, 1);
        }
        std::vector<float> dues;
        for (const auto& record : socket.send_queue()) dues.push_back(record.due_time);
        const bool sorted = std::is_sorted(dues.begin(), dues.end());
        EXPECT_EQ(sorted, out_of_order);
        for (float due : dues) {
            EXPECT_GE(due, TimerManager::instance().wall.time() + 0.0999f);
            EXPECT_LE(due, TimerManager::instance().wall.time() + 0.3001f);
        }
        // Fake peers count as sent without a system call once due; without
        // reordering a datagram waits for the one before it.
        socket.bind(some_port());
        socket.flush_send_queue();
        EXPECT_EQ(socket.send_queue().size(), 200u);
        advance(0.31f);
        socket.flush_send_queue();
        EXPECT_TRUE(socket.send_queue().empty());
        EXPECT_TRUE(socket.reset_addresses().empty());
    }
}

TEST_F(UDPSocketTest, APeerThatQuitIsRecordedAsReset) {
    // The peer's port is closed: the system answers "port unreachable",
    // which the socket must notice although it is not connected.
    std::uint16_t closed_port = 0;
    {
        UDPSocket gone;
        closed_port = some_port();
        gone.bind(closed_port);
    }
    UDPSocket socket;
    socket.bind(some_port());
    const NetworkAddress peer = NetworkAddress::make(127, 0, 0, 1, closed_port);
    socket.queue_datagram(peer, hello, 5);
    socket.pump();
    socket.queue_datagram(peer, hello, 5);
    ASSERT_TRUE(test::wait_until([&] {
        socket.pump();
        return !socket.reset_addresses().empty();
    }));
    ASSERT_EQ(socket.reset_addresses().size(), 1u);
    EXPECT_EQ(socket.reset_addresses().front(), peer);
}

// The system's answer to datagrams for a closed port names that port alone:
// the peer that keeps listening is neither recorded nor deprived of its
// datagrams, however many answers come.
TEST_F(UDPSocketTest, OnlyTheDestinationsFoundUnreachableAreRecordedAsReset) {
    std::uint16_t closed_port = 0;
    {
        UDPSocket gone;
        closed_port = some_port();
        gone.bind(closed_port);
    }
    UDPSocket socket, server;
    socket.bind(some_port());
    const std::uint16_t server_port = some_port();
    server.bind(server_port);
    const NetworkAddress dead = NetworkAddress::make(127, 0, 0, 1, closed_port);
    const NetworkAddress live = NetworkAddress::make(127, 0, 0, 1, server_port);
    constexpr int frames = 60;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame < 50) socket.queue_datagram(dead, hello, 5);
        socket.queue_datagram(live, hello, 5);
        socket.pump();
        server.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(test::wait_until([&] {
        socket.pump();
        server.pump();
        return server.receive_queue().size() >= frames && !socket.reset_addresses().empty();
    }));
    EXPECT_EQ(socket.reset_addresses(), std::vector<NetworkAddress>{dead});
    EXPECT_EQ(server.receive_queue().size(), static_cast<std::size_t>(frames));
}

// The machine short of buffers (a congested interface, which the system
// reports on sockets that ask for errors, as this one does): the datagram is
// lost as on the wire, and neither its peer nor the datagrams behind it pay.
TEST_F(UDPSocketTest, ASendTheMachineCannotBufferLosesTheDatagramAlone) {
    UDPSocket socket, server;
    socket.bind(some_port());
    const std::uint16_t server_port = some_port();
    server.bind(server_port);
    const NetworkAddress live = NetworkAddress::make(127, 0, 0, 1, server_port);
    for (const int error : {ENOBUFS, ENOMEM}) {
        for (int i = 0; i < 3; ++i) socket.queue_datagram(live, hello, 5);
        ASSERT_TRUE(test::run_with_syscall_error(SYS_sendto, error, [&] { socket.flush_send_queue(); }))
            << "no seccomp here";
        EXPECT_TRUE(socket.send_queue().empty()) << error;
        EXPECT_TRUE(socket.reset_addresses().empty()) << error;
    }
    socket.queue_datagram(live, hello, 5);
    socket.pump();
    EXPECT_TRUE(test::wait_until([&] {
        server.pump();
        return !server.receive_queue().empty();
    }));
    EXPECT_EQ(server.receive_queue().size(), 1u);
}

}  // namespace
}  // namespace kvr
