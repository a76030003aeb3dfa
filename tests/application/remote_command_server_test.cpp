#include "application/remote_command_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_environment.h"
#include "support/syscall_faults.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utility/system/console_commands.h"
#include "utility/system/stream_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = RemoteFrameReader::Result;

void be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes frame(std::uint32_t type, const Bytes& payload) {
    Bytes out;
    be32(out, type);
    be32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes text(const std::string& s, std::uint32_t count) {
    Bytes out;
    be32(out, count);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

Bytes command(const std::string& s) { return frame(1, text(s, static_cast<std::uint32_t>(s.size()))); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the stream in the given cut points and lists what came out.
std::vector<std::string> read_all(const Bytes& stream, std::vector<std::size_t> cuts) {
    RemoteFrameReader reader;
    std::vector<std::string> events;
    cuts.push_back(stream.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        reader.append(stream.data() + from, cut - from);
        from = cut;
        std::string c;
        for (Result r = reader.next(c); r != Result::need_more; r = reader.next(c)) {
            events.push_back(r == Result::command ? "cmd:" + c : r == Result::skipped ? "skip" : "bad");
            if (r == Result::bad) return events;
        }
        events.push_back("|");
    }
    return events;
}

TEST(RemoteFrameReader, FrameTable) {
    using Events = std::vector<std::string>;
    const struct {
        const char* name;
        Bytes stream;
        std::vector<std::size_t> cuts;
        Events events;
    } cases[] = {
        {"split header", command("help"), {5}, {"|", "cmd:help", "|"}},
        {"half payload", command("network rate"), {8 + 8}, {"|", "cmd:network rate", "|"}},
        {"unknown type skipped",
         join({frame(7, {1, 2, 3}), frame(7, {}), command("x")}),
         {},
         {"skip", "skip", "cmd:x", "|"}},
        {"type 2 payload skipped", join({frame(2, {0, 0, 0, 1}), command("y")}), {}, {"skip", "cmd:y", "|"}},
        {"type 3 is no command", join({frame(3, text("z", 1)), command("w")}), {}, {"skip", "cmd:w", "|"}},
        {"oversize length", join({Bytes{0, 0, 0, 1, 0x7f, 0xff, 0xff, 0xff}}), {}, {"bad"}},
        {"count larger than frame", frame(1, text("abc", 9)), {}, {"bad"}},
        {"count smaller than frame", frame(1, text("abc", 1)), {}, {"bad"}},
        {"command frame without count", frame(1, {0, 0}), {}, {"bad"}},
        {"empty command", command(""), {}, {"cmd:", "|"}},
        {"empty frame ends the bytes", frame(7, {}), {}, {"skip", "|"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.stream, c.cuts), c.events) << c.name;
}

class RemoteCommandServerTest : public ::testing::Test {
protected:
    RemoteCommandServerTest() : registry("XCMD") {
        server.log = [this](const std::string& line) { log += line + "\n"; };
        registry.register_command("echo", "Echoes its words.", [](const std::vector<std::string>& words) {
            std::string out;
            for (const std::string& w : words) out += "[" + w + "]";
            return out;
        });
    }

    std::string token() {
        std::ifstream in(server.token_path());
        std::string t;
        in >> t;
        return t;
    }

    void send_all(int socket, const Bytes& bytes) {
        std::size_t sent = 0;
        ASSERT_EQ(kvr::platform::stream_send(socket, bytes.data(), bytes.size(), sent), kvr::platform::StreamStatus::ok);
        ASSERT_EQ(sent, bytes.size());
    }

    // Polls until the client has a reply frame's text or the peer closed.
    std::string reply(int socket, bool& closed) {
        closed = false;
        std::string c;
        const bool answered = kvr::test::wait_until([&] {
            server.poll();
            std::uint8_t buffer[512];
            std::size_t n = 0;
            const auto status = kvr::platform::stream_receive(socket, buffer, sizeof buffer, n);
            if (status == kvr::platform::StreamStatus::ok) reader.append(buffer, n);
            if (status == kvr::platform::StreamStatus::closed) {
                closed = true;
                c.clear();
                return true;
            }
            return reader.next(c) == Result::command;
        });
        return answered ? c : "<timeout>";
    }

    RemoteFrameReader reader;
    kvr::test::TempDir folder;
    ConsoleCommandRegistry registry;
    RemoteCommandServer server;
    std::string log;
};

TEST_F(RemoteCommandServerTest, StartsOnlyWhenAskedAndWritesAPrivateToken) {
    {
        const kvr::test::ScopedEnvironment unset(RemoteCommandServer::port_setting, nullptr);
        EXPECT_FALSE(server.start_from_setting());
    }
    {
        const kvr::test::ScopedEnvironment bad(RemoteCommandServer::port_setting, "80;rm");
        EXPECT_FALSE(server.start_from_setting());
    }
    EXPECT_FALSE(server.listening());
    EXPECT_FALSE(server.start(0, ""));  // no private folder: no server

    ASSERT_TRUE(server.start(0, folder.path().string()));
    EXPECT_NE(server.port(), 0);
    const auto permissions = std::filesystem::status(server.token_path()).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(token().size(), 64u);
}

TEST_F(RemoteCommandServerTest, TokenFirstThenRegisteredCommands) {
    ASSERT_TRUE(server.start(0, folder.path().string()));
    const int client = kvr::platform::stream_connect_loopback(server.port());
    ASSERT_GE(client, 0);
    const std::string secret = token();
    send_all(client, join({command(secret), command("echo gr\xc3\xbc\xc3\x9f \"a b\""), command("rm -rf /")}));
    bool closed = false;
    EXPECT_EQ(reply(client, closed), "[gr\xc3\xbc\xc3\x9f][a b]");
    EXPECT_EQ(reply(client, closed), "Unknown command: rm");
    EXPECT_EQ(server.connection_count(), 1u);
    EXPECT_NE(log.find("127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find(": rm -rf /"), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);

    // The peer goes: its connection is removed.
    kvr::platform::stream_close(client);
    EXPECT_TRUE(kvr::test::wait_until([&] {
        server.poll();
        return server.connection_count() == 0;
    }));
}

// A receive or a send that finds the machine short of buffers for the
// moment is no failure of the connection: its commands are answered later.
TEST_F(RemoteCommandServerTest, AMachineShortOfBuffersKeepsTheConnection) {
    ASSERT_TRUE(server.start(0, folder.path().string()));
    const int client = kvr::platform::stream_connect_loopback(server.port());
    ASSERT_GE(client, 0);
    send_all(client, command(token()));
    ASSERT_TRUE(kvr::test::wait_until([&] {
        server.poll();
        return server.connection_count() == 1;
    }));
    for (const int error : {ENOMEM, ENOBUFS}) {
        ASSERT_TRUE(kvr::test::run_with_syscall_error(SYS_recvfrom, error, [&] { server.poll(); }))
            << "no seccomp here";
        EXPECT_EQ(server.connection_count(), 1u) << error;
    }
    send_all(client, command("echo a"));
    // The command is read, and its answer waits for the send to go.
    ASSERT_TRUE(kvr::test::run_with_syscall_error(SYS_sendto, ENOBUFS, [&] {
        kvr::test::wait_until([&] {
            server.poll();
            return log.find(": echo a") != std::string::npos;
        });
    }));
    EXPECT_EQ(server.connection_count(), 1u);
    bool closed = false;
    EXPECT_EQ(reply(client, closed), "[a]");
    EXPECT_FALSE(closed);
    kvr::platform::stream_close(client);
}

TEST_F(RemoteCommandServerTest, ABadTokenOrABadFrameClosesTheSocket) {
    ASSERT_TRUE(server.start(0, folder.path().string()));
    const std::string secret = token();
    const Bytes attempts[] = {
        command("echo hi"),                                   // a command before the token
        command(secret.substr(0, 63) + "x"),                  // one byte off
        join({command(secret), frame(1, text("echo", 40))}),  // a count that does not match
    };
    for (const Bytes& attempt : attempts) {
        const int client = kvr::platform::stream_connect_loopback(server.port());
        ASSERT_GE(client, 0);
        send_all(client, attempt);
        bool closed = false;
        const std::string got = reply(client, closed);
        EXPECT_TRUE(closed) << got;
        kvr::platform::stream_close(client);
    }
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_EQ(log.find("echo hi"), std::string::npos);  // never run, never logged as run
    EXPECT_EQ(log.find(secret), std::string::npos);
}

// Peers that never send the token lose their place after a short time, so
// they cannot lock the user out.
TEST_F(RemoteCommandServerTest, ConnectionsWithoutTheTokenAreClosedAfterTheDeadline) {
    double now = 100.0;
    server.clock = [&now] { return now; };
    ASSERT_TRUE(server.start(0, folder.path().string()));
    std::vector<int> idle;
    for (std::size_t i = 0; i < RemoteCommandServer::max_connections; ++i) {
        idle.push_back(kvr::platform::stream_connect_loopback(server.port()));
        kvr::test::wait_until([&] {
            server.poll();
            return server.connection_count() > i;
        });
    }
    ASSERT_EQ(server.connection_count(), RemoteCommandServer::max_connections);
    now += RemoteCommandServer::token_deadline + 0.5;
    server.poll();
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_NE(log.find("no token in time"), std::string::npos);

    // The user gets in.
    const int client = kvr::platform::stream_connect_loopback(server.port());
    send_all(client, join({command(token()), command("echo in")}));
    bool closed = false;
    EXPECT_EQ(reply(client, closed), "[in]");
    for (const int socket : idle) kvr::platform::stream_close(socket);
    kvr::platform::stream_close(client);
}

// Connections past the limit are refused with a line a second, which counts
// the ones it left out.
TEST_F(RemoteCommandServerTest, RefusedConnectionsWriteALineASecond) {
    double now = 100.0;
    server.clock = [&now] { return now; };
    ASSERT_TRUE(server.start(0, folder.path().string()));
    std::vector<int> held;
    for (std::size_t i = 0; i < RemoteCommandServer::max_connections; ++i) {
        held.push_back(kvr::platform::stream_connect_loopback(server.port()));
        kvr::test::wait_until([&] {
            server.poll();
            return server.connection_count() > i;
        });
    }
    ASSERT_EQ(server.connection_count(), RemoteCommandServer::max_connections);
    const auto refuse = [&] {
        const int extra = kvr::platform::stream_connect_loopback(server.port());
        bool closed = false;
        EXPECT_EQ(reply(extra, closed), "");
        EXPECT_TRUE(closed);
        kvr::platform::stream_close(extra);
    };
    for (int i = 0; i < 5; ++i) refuse();
    const auto lines = [&] {
        std::size_t count = 0;
        for (std::size_t at = log.find("too many connections"); at != std::string::npos;
             at = log.find("too many connections", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(lines(), 1u);
    now += 1.5;
    refuse();
    EXPECT_EQ(lines(), 2u);
    EXPECT_NE(log.find("too many connections (and 4 more refused, not logged)"), std::string::npos) << log;
    for (const int socket : held) kvr::platform::stream_close(socket);
}

// A flood of frames is handled a bounded part at a time, never in one
// frame of the game.
TEST_F(RemoteCommandServerTest, EachPollHandlesABoundedShareOfAFlood) {
    ASSERT_TRUE(server.start(0, folder.path().string()));
    const int client = kvr::platform::stream_connect_loopback(server.port());
    ASSERT_GE(client, 0);
    Bytes flood = command(token());
    for (int i = 0; i < 200; ++i) {
        const Bytes skipped = frame(2, Bytes(4, 0));
        flood.insert(flood.end(), skipped.begin(), skipped.end());
    }
    const Bytes last = command("echo done");
    flood.insert(flood.end(), last.begin(), last.end());
    send_all(client, flood);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.poll();
    server.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint8_t buffer[64];
    std::size_t n = 0;
    EXPECT_EQ(kvr::platform::stream_receive(client, buffer, sizeof buffer, n), kvr::platform::StreamStatus::would_block)
        << "two polls handled at most " << 2 * RemoteCommandServer::max_frames_per_poll << " frames";
    bool closed = false;
    EXPECT_EQ(reply(client, closed), "[done]");
    kvr::platform::stream_close(client);
}

}  // namespace
