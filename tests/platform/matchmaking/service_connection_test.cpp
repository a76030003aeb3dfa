// The connection to the matchmaking service against a listener of the
// test's own on the loopback, with the machine's faults injected into its
// system calls.
#include "platform/matchmaking/service_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/syscall_faults.h"
#include "support/wait_until.h"

namespace kvr::platform {
namespace {

// A listening socket on a port of the system's choice, and the one
// connection it accepts.
class Listener {
public:
    Listener() {
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listening_, 1) == 0 &&
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        if (accepted_ >= 0) ::close(accepted_);
        ::close(listening_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    NetworkAddress address() const { return NetworkAddress::make(127, 0, 0, 1, port_); }
    bool accept() {
        pollfd entry{listening_, POLLIN, 0};
        if (::poll(&entry, 1, 10'000) != 1) return false;
        accepted_ = ::accept(listening_, nullptr, nullptr);
        return accepted_ >= 0;
    }
    // What arrived until the text ends with `end`, or nothing after 10 s.
    std::string receive_until(const std::string& end) {
        std::string got;
        while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
            pollfd entry{accepted_, POLLIN, 0};
            char buffer[256];
            if (::poll(&entry, 1, 10'000) != 1) return {};
            const ssize_t n = ::recv(accepted_, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    bool send(const std::string& text) {
        return ::send(accepted_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

private:
    int listening_ = -1;
    int accepted_ = -1;
    std::uint16_t port_ = 0;
};

// A signal that interrupts a send or a receive, or a machine short of
// buffers, is no failure of the connection: what waits goes later.
TEST(ServiceConnection, InterruptedOrUnbufferedCallsKeepTheConnection) {
    Listener service;
    ServiceConnection connection(service.address());
    ASSERT_TRUE(connection.open());
    ASSERT_TRUE(service.accept());
    matchmaking_protocol::LineReader reader;
    ASSERT_TRUE(test::wait_until([&] { return connection.pump(reader); }));

    for (const int error : {EINTR, ENOBUFS}) {
        ASSERT_TRUE(test::run_with_syscall_error(SYS_sendto, error, [&] {
            connection.send({"hello", std::to_string(error)});
        })) << "no seccomp here";
        EXPECT_TRUE(connection.is_open()) << error;
    }
    ASSERT_TRUE(test::run_with_syscall_error(SYS_recvfrom, EINTR, [&] {
        EXPECT_TRUE(connection.pump(reader));
    }));
    EXPECT_TRUE(connection.is_open());

    // Nothing was lost meanwhile, either way.
    ASSERT_TRUE(connection.pump(reader));
    const std::string sent = service.receive_until(std::to_string(ENOBUFS) + "\n");
    EXPECT_EQ(sent, matchmaking_protocol::encode_message({"hello", std::to_string(EINTR)}) +
                        matchmaking_protocol::encode_message({"hello", std::to_string(ENOBUFS)}));
    ASSERT_TRUE(service.send(matchmaking_protocol::encode_message({"welcome"})));
    EXPECT_TRUE(test::wait_until([&] {
        connection.wait_readable(100);
        return connection.pump(reader) && reader.next().has_value();
    }));
}

}  // namespace
}  // namespace kvr::platform
