// The stand-in service's web pages, spoken to as a plain HTTP client would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "matchmaking_service.h"
#include "support/wait_until.h"

namespace kvr::platform {
namespace {

int connect_to(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Sends the request whole, then reads until the service closes (or 10 s).
std::string exchange(std::uint16_t port, const std::string& request) {
    const int socket = connect_to(port);
    if (socket < 0) return "(no connection)";
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd polled{socket, POLLIN, 0};
        if (::poll(&polled, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(socket);
    return answer;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// As a client that sends its request, ends its sending side (shutdown) and
// reads the answer to its end, with the service stepped on this thread: it
// finds the request and the end in one read, however busy the machine.
std::string exchange_half_closed(tools::MatchmakingService& service, const std::string& request) {
    const int socket = connect_to(service.port());
    if (socket < 0) return "(no connection)";
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(socket, SHUT_WR);
    std::string answer;
    const bool closed = test::wait_until([&] {
        service.step(1);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    });
    ::close(socket);
    return closed ? answer : "(not closed) " + answer;
}

// A service on this thread, on a port the system picks.
tools::MatchmakingService::Options stepped_options() {
    auto options = tools::RunningService::with_any_port();
    options.request_seconds = 600;
    return options;
}

TEST(MatchmakingServiceHttp, EveryRequestIsAnsweredWithAStatus) {
    tools::RunningService running;
    const std::uint16_t port = running.service().port();
    const std::string long_target(9000, 'a');
    const struct {
        std::string request;
        std::string status;
        std::string header;  // a header the answer must have, if any
    } cases[] = {
        {"GET /other HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found", "Content-Length: 0"},
        {"GET /password/Enc.aspx?cry=0&cod=0 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
        // Lines ended by a line feed alone are lines.
        {"GET /password/Enc.aspx?cry=0&cod=0 HTTP/1.1\nHost: x\n\n", "HTTP/1.1 200 OK", ""},
        {"GET /other HTTP/1.0\n\n", "HTTP/1.1 404 Not Found", ""},
        {"HEAD /password/Enc.aspx HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"HEAD /other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"POST /password/Send.aspx HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed",
         "Allow: GET, HEAD"},
        {"PUT /x HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD"},
        {"OPTIONS * HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD"},
        {"BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented", ""},
        {"GET /x\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET /x HTTP/2\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET /" + long_target + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 URI Too Long", ""},
        {"GET / HTTP/1.1\r\nX-Big: " + long_target + "\r\n\r\n", "HTTP/1.1 431 Request Header Fields Too Large", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        const std::string answer = exchange(port, c.request);
        EXPECT_EQ(status_line(answer), c.status);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
        if (answer.find("\r\n\r\n") == std::string::npos) {
            ADD_FAILURE() << "no whole header block";
            continue;
        }
        if (!c.header.empty()) {
            EXPECT_NE(answer.find("\r\n" + c.header + "\r\n"), std::string::npos);
        }
        if (c.request.starts_with("HEAD")) {
            EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << "no body";
        }
    }
    // HEAD acts on nothing: a key is made by GET only, numbered from 1.
    const std::string answer = exchange(port, "GET /password/Enc.aspx?cry=0&cod=0 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(answer.ends_with("OK 3 0 0")) << answer;
}

// A client that never ends its request, or never says anything, must not
// hold a connection for good: enough of them would take every descriptor.
TEST(MatchmakingServiceHttp, ARequestNotSentInTimeIsClosedWithAStatus) {
    auto options = tools::RunningService::with_any_port();
    options.request_seconds = 0.2;
    tools::RunningService running(options);
    const std::string answer = exchange(running.service().port(), "GET / HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 408 Request Timeout");
}

// A client may end its sending side once its request is out (HTTP/1.0
// tools do): what it sent is answered all the same, and a request cut
// short before its empty line is told so.
TEST(MatchmakingServiceHttp, AClientThatHalfClosesIsAnswered) {
    tools::MatchmakingService service(stepped_options());
    service.start();
    const struct {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET /password/Enc.aspx?cry=0&cod=0 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /other HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /other HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /other HTTP/1.1", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = exchange_half_closed(service, c.request);
        EXPECT_EQ(status_line(answer), c.status) << answer;
    }
    // The lobby too: a connect whose client sends nothing more still hears
    // who it is.
    const std::string answer = exchange_half_closed(service, "connect\tace\t0\tironwakegd\t000\t000\n");
    EXPECT_NE(answer.find("connected\tace"), std::string::npos) << answer;
}

// Each key page makes a key that the send page names: keys go after their
// time, and the oldest goes first once the table is full, so a stream of
// key requests holds a bounded table.
TEST(MatchmakingServiceHttp, ReminderKeysExpireAndTheTableIsBounded) {
    auto options = stepped_options();
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    options.clock = [&now] { return now; };
    options.reminder_key_seconds = 60;
    options.max_reminder_keys = 3;
    tools::MatchmakingService service(options);
    service.start();
    const auto make_key = [&] {
        const std::string answer =
            exchange_half_closed(service, "GET /password/Enc.aspx?cry=0&cod=0 HTTP/1.1\r\n\r\n");
        const std::size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? answer : answer.substr(body + 4);
    };
    const auto send_with = [&](const std::string& version) {
        const std::string answer = exchange_half_closed(
            service, "GET /password/Send.aspx?template=t&email=a%40b.c&cv=" + version + " HTTP/1.1\r\n\r\n");
        return answer.substr(answer.find("\r\n\r\n") + 4);
    };
    EXPECT_EQ(make_key(), "OK 1 0 0");
    now += std::chrono::seconds(30);
    EXPECT_EQ(make_key(), "OK 2 0 0");
    EXPECT_EQ(send_with("1"), "sent");
    now += std::chrono::seconds(31);
    // Key 1 is 61 seconds old, key 2 31.
    EXPECT_EQ(send_with("1"), "error bad_request");
    EXPECT_EQ(send_with("2"), "sent");
    // Three more: key 2 is the oldest of four, and goes; the numbers go on.
    EXPECT_EQ(make_key(), "OK 3 0 0");
    EXPECT_EQ(make_key(), "OK 4 0 0");
    EXPECT_EQ(make_key(), "OK 5 0 0");
    EXPECT_EQ(send_with("2"), "error bad_request");
    for (const char* version : {"3", "4", "5"}) EXPECT_EQ(send_with(version), "sent") << version;
    for (const char* version : {"", "03x", "-1", "99999999999999999999999"})
        EXPECT_EQ(send_with(version), "error bad_request") << version;
}

TEST(MatchmakingServiceHttp, ConnectionsPastTheLimitAreClosedAndTheRestServed) {
    auto options = tools::RunningService::with_any_port();
    options.max_sessions = 2;
    options.request_seconds = 600;
    tools::RunningService running(options);
    const std::uint16_t port = running.service().port();
    const int first = connect_to(port);
    const int second = connect_to(port);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(exchange(port, "GET / HTTP/1.1\r\n\r\n"), "");
    ::close(first);
    // The service sees the close in its own time.
    std::string answer;
    for (int attempt = 0; attempt < 200 && answer.empty(); ++attempt) {
        answer = exchange(port, "GET / HTTP/1.1\r\n\r\n");
        if (answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status_line(answer), "HTTP/1.1 404 Not Found");
    ::close(second);
}

}  // namespace
}  // namespace kvr::platform
