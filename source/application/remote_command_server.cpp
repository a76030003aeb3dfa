#include "application/remote_command_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "utility/system/console_commands.h"
#include "utility/system/stream_socket.h"
#include "utility/system/system_directory.h"
#include "utility/text/number_reader.h"

namespace platform = kvr::platform;

namespace {

constexpr std::int32_t command_frame = 1;

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void write_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Every byte is looked at whatever the texts hold, so the time taken says
// nothing about where they differ.
bool equal_in_constant_time(const std::string& a, const std::string& b) {
    std::uint8_t difference = a.size() == b.size() ? 0 : 1;
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = i < a.size() ? static_cast<std::uint8_t>(a[i]) : std::uint8_t{0};
        const auto y = i < b.size() ? static_cast<std::uint8_t>(b[i]) : std::uint8_t{0};
        difference = static_cast<std::uint8_t>(difference | (x ^ y));
    }
    return difference == 0;
}

// Control bytes shown as '?', so a peer cannot forge log lines.
std::string printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    return shown;
}

}  // namespace

void RemoteFrameReader::append(const std::uint8_t* data, std::size_t size) {
    if (broken_) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

RemoteFrameReader::Result RemoteFrameReader::next(std::string& command) {
    if (broken_) return Result::bad;
    if (frame_type_ == -1) {
        if (buffered() < 8) return Result::need_more;
        const std::uint32_t type = read_be32(&buffer_[start_]);
        frame_length_ = read_be32(&buffer_[start_ + 4]);
        start_ += 8;
        if (frame_length_ > max_frame_length) {
            broken_ = true;
            return Result::bad;
        }
        frame_type_ = static_cast<std::int32_t>(type & 0x7fffffffu);
        if (type == 3 || (type & 0x80000000u) != 0) frame_type_ = 0;  // never a command
    }
    if (buffered() < frame_length_) return Result::need_more;
    // An empty frame may end the buffer: no element to index there.
    const std::uint8_t* payload = buffer_.data() + start_;
    Result result = Result::skipped;
    if (frame_type_ == command_frame) {
        if (frame_length_ < 4 || read_be32(payload) != frame_length_ - 4) {
            broken_ = true;
            return Result::bad;
        }
        command.assign(reinterpret_cast<const char*>(payload + 4), frame_length_ - 4);
        result = Result::command;
    }
    start_ += frame_length_;
    frame_type_ = -1;
    if (start_ > 4096 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return result;
}

void write_command_frame(std::vector<std::uint8_t>& out, const std::string& text) {
    write_be32(out, command_frame);
    write_be32(out, static_cast<std::uint32_t>(text.size() + 4));
    write_be32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

struct RemoteCommandServer::Connection {
    int socket = -1;
    std::string peer;
    RemoteFrameReader reader;
    std::vector<std::uint8_t> outgoing;
    bool authenticated = false;
    bool closing = false;
    double accepted_at = 0.0;
};

RemoteCommandServer::RemoteCommandServer()
    : log([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }),
      clock([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {}

RemoteCommandServer::~RemoteCommandServer() {
    for (auto& connection : connections_) platform::stream_close(connection->socket);
    platform::stream_close(listen_socket_);
    if (!token_path_.empty()) platform::remove_file(token_path_);
}

bool RemoteCommandServer::start_from_setting() {
    const char* setting = std::getenv(port_setting);
    if (setting == nullptr || setting[0] == '\0') return false;
    const kvr::NumberReading<std::int32_t> port = kvr::read_int32_number(setting, {0, 65535});
    if (!port) {
        log(std::string("[RemoteCommandServer] Not started: ") + port_setting + " is not a port number");
        return false;
    }
    return start(static_cast<std::uint16_t>(port.value), platform::user_runtime_folder());
}

bool RemoteCommandServer::start(std::uint16_t port, const std::string& token_folder) {
    if (listening()) return true;
    if (token_folder.empty()) {
        log("[RemoteCommandServer] Not started: no private runtime folder for the token");
        return false;
    }
    std::array<std::uint8_t, 32> secret{};
    if (!platform::system_random_bytes(secret.data(), secret.size())) {
        log("[RemoteCommandServer] Not started: no random source");
        return false;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (std::uint8_t byte : secret) {
        token.push_back(hex[byte >> 4]);
        token.push_back(hex[byte & 15]);
    }
    const int socket = platform::stream_listen_loopback(port);
    if (socket < 0) {
        log("[RemoteCommandServer] Not started: cannot listen on 127.0.0.1:" + std::to_string(port));
        return false;
    }
    std::string path = token_folder;
    if (path.back() != '/') path.push_back('/');
    path += token_file_name;
    if (!platform::write_private_file(path, token + "\n")) {
        platform::stream_close(socket);
        log("[RemoteCommandServer] Not started: cannot write " + path);
        return false;
    }
    listen_socket_ = socket;
    port_ = platform::stream_local_port(socket);
    token_ = std::move(token);
    token_path_ = std::move(path);
    log("[RemoteCommandServer] Listening on 127.0.0.1:" + std::to_string(port_) + ", token in " + token_path_);
    return true;
}

void RemoteCommandServer::poll() {
    if (!listening()) return;
    accept_connections();
    const double now = clock();
    for (auto& connection : connections_) {
        if (!connection->authenticated && now - connection->accepted_at > token_deadline)
            close_connection(*connection, "no token in time");
        if (!connection->closing) receive(*connection);
        if (!connection->closing || !connection->outgoing.empty()) send(*connection);
    }
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& connection) {
        if (!connection->closing) return false;
        platform::stream_close(connection->socket);
        return true;
    });
}

void RemoteCommandServer::accept_connections() {
    for (;;) {
        std::string peer;
        const int socket = platform::stream_accept(listen_socket_, peer);
        if (socket < 0) return;
        if (connections_.size() >= max_connections) {
            platform::stream_close(socket);
            // A flood of connections writes a line a second, not one each.
            const double now = clock();
            if (now - refusal_logged_at_ < 1.0 && now >= refusal_logged_at_) {
                ++refusals_not_logged_;
                continue;
            }
            std::string line = "[RemoteCommandServer] Refused " + peer + ": too many connections";
            if (refusals_not_logged_ > 0)
                line += " (and " + std::to_string(refusals_not_logged_) + " more refused, not logged)";
            log(line);
            refusal_logged_at_ = now;
            refusals_not_logged_ = 0;
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->peer = std::move(peer);
        connection->accepted_at = clock();
        log("[RemoteCommandServer] Connection from " + connection->peer);
        connections_.push_back(std::move(connection));
    }
}

void RemoteCommandServer::receive(Connection& connection) {
    std::array<std::uint8_t, 2048> piece{};
    int frames = 0;
    std::size_t read = 0;
    // Frames left from the last poll first; then read while the budget lasts
    // and no more than one whole frame waits unhandled.
    while (handle_buffered(connection, frames) && read < max_bytes_per_poll &&
           connection.reader.buffered() <= RemoteFrameReader::max_frame_length + 8) {
        std::size_t received = 0;
        const platform::StreamStatus status =
            platform::stream_receive(connection.socket, piece.data(), piece.size(), received);
        if (status == platform::StreamStatus::ok) {
            connection.reader.append(piece.data(), received);
            read += received;
            continue;
        }
        if (status == platform::StreamStatus::would_block) return;
        close_connection(connection, status == platform::StreamStatus::closed ? "closed by peer" : "receive failed");
        return;
    }
}

bool RemoteCommandServer::handle_buffered(Connection& connection, int& frames) {
    std::string command;
    while (frames < max_frames_per_poll) {
        const RemoteFrameReader::Result result = connection.reader.next(command);
        if (result == RemoteFrameReader::Result::need_more) return true;
        if (result == RemoteFrameReader::Result::bad) {
            close_connection(connection, "bad frame");
            return false;
        }
        ++frames;
        if (result == RemoteFrameReader::Result::command) {
            handle(connection, command);
            if (connection.closing) return false;
        }
    }
    return false;
}

void RemoteCommandServer::handle(Connection& connection, const std::string& command) {
    if (!connection.authenticated) {
        if (!equal_in_constant_time(command, token_)) {
            close_connection(connection, "wrong token");
            return;
        }
        connection.authenticated = true;
        log("[RemoteCommandServer] " + connection.peer + " authenticated");
        return;
    }
    log("[RemoteCommandServer] " + connection.peer + ": " + printable(command));
    std::vector<std::string> words;
    tokenize_command_line(command, words);
    std::string output;
    if (const ConsoleCommandRegistry* registry = ConsoleCommandRegistry::instance()) {
        registry->run(words, output);
    } else {
        output = "No console commands";
    }
    write_command_frame(connection.outgoing, output);
    if (connection.outgoing.size() > max_outgoing) close_connection(connection, "output not read");
}

void RemoteCommandServer::send(Connection& connection) {
    std::size_t offset = 0;
    while (offset < connection.outgoing.size()) {
        std::size_t sent = 0;
        const platform::StreamStatus status = platform::stream_send(
            connection.socket, connection.outgoing.data() + offset, connection.outgoing.size() - offset, sent);
        if (status == platform::StreamStatus::ok && sent > 0) {
            offset += sent;
            continue;
        }
        if (status != platform::StreamStatus::would_block && status != platform::StreamStatus::ok) {
            close_connection(connection, "send failed");
            connection.outgoing.clear();
            return;
        }
        break;
    }
    connection.outgoing.erase(connection.outgoing.begin(),
                              connection.outgoing.begin() + static_cast<std::ptrdiff_t>(offset));
}

void RemoteCommandServer::close_connection(Connection& connection, const std::string& reason) {
    if (connection.closing) return;
    connection.closing = true;
    log("[RemoteCommandServer] Closed " + connection.peer + ": " + reason);
}

void RemoteCommandServer::execute(const std::string& line) {
    std::vector<std::string> words;
    tokenize_command_line(line, words);
    std::string output;
    if (const ConsoleCommandRegistry* registry = ConsoleCommandRegistry::instance()) registry->run(words, output);
    // The log ends each line itself; most answers end in a line feed too.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (!output.empty()) log(output);
}
