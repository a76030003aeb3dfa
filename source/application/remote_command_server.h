// The remote-command server: developer tools on this machine send console
// commands to the running program over TCP.
//
// It starts only when the developer setting asks for it: the environment
// variable TORVAN_REMOTE_COMMAND_PORT holding a port number. It then listens
// on 127.0.0.1 only, draws a 32-byte token from the system's random source,
// and writes its hex text to "torvan-remote-command.token" (mode 0600) in
// the user's runtime folder; without that folder it does not start. The
// first frame of a connection must be a command frame holding the token
// (compared in constant time), or the connection is closed. After that each
// command frame is tokenised and run through the console registry, by
// registered name only; the reply is a command frame holding the output.
// The log names the peer and the command, never the token.
//
// Frames, both ways: a 4-byte big-endian type, a 4-byte big-endian length,
// then the payload. Type 1 is a command: its payload is a text (a 4-byte
// big-endian count, then the bytes) whose size must be the whole payload.
// Type 2 carries no meaning; its payload, like that of any other type, is
// skipped. A length over max_frame_length, or a command whose count does not
// match, closes the connection.
//
// Polling never waits: sockets are non-blocking, sends are partial, and a
// connection whose unsent output passes max_outgoing is closed. A peer that
// closes is removed and its socket closed. No peer can slow the game or
// lock the user out: a connection that has not sent the token within
// token_deadline seconds is closed, and each poll reads at most
// max_bytes_per_poll bytes and handles at most max_frames_per_poll frames
// of each connection (the rest waits for the next frame).
//
// Ownership: the server owns its sockets and connections and removes the
// token file when it goes. One instance; main thread only. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utility/objects/singleton.h"

// The incoming half of a connection: bytes in, frames out.
class RemoteFrameReader {
public:
    static constexpr std::uint32_t max_frame_length = 64 * 1024;

    enum class Result {
        need_more,  // wait for more bytes
        command,    // a command frame; its text is in `command`
        skipped,    // a frame of another type, payload dropped
        bad,        // the stream is broken: close the connection
    };

    void append(const std::uint8_t* data, std::size_t size);
    // The next frame of what was appended. Once bad, always bad.
    Result next(std::string& command);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::int32_t frame_type_ = -1;
    std::uint32_t frame_length_ = 0;
    bool broken_ = false;
};

// Appends one frame of type 1 holding the text.
void write_command_frame(std::vector<std::uint8_t>& out, const std::string& text);

class RemoteCommandServer : public kvr::Singleton<RemoteCommandServer> {
public:
    static constexpr const char* port_setting = "TORVAN_REMOTE_COMMAND_PORT";
    static constexpr const char* token_file_name = "torvan-remote-command.token";
    static constexpr std::size_t max_outgoing = 256 * 1024;
    static constexpr std::size_t max_connections = 8;
    static constexpr double token_deadline = 3.0;
    static constexpr std::size_t max_bytes_per_poll = 64 * 1024;
    static constexpr int max_frames_per_poll = 16;

    RemoteCommandServer();
    ~RemoteCommandServer();
    RemoteCommandServer(const RemoteCommandServer&) = delete;
    RemoteCommandServer& operator=(const RemoteCommandServer&) = delete;

    // Starts when the developer setting names a port; false (logged when
    // the setting is present but unusable) otherwise.
    bool start_from_setting();
    // Listens on 127.0.0.1:port (0: any free port) with a new token written
    // into the folder; false and logged when any step fails.
    bool start(std::uint16_t port, const std::string& token_folder);
    bool listening() const { return listen_socket_ >= 0; }
    std::uint16_t port() const { return port_; }
    const std::string& token_path() const { return token_path_; }

    // Accepts waiting connections, reads and runs their commands, sends
    // what is pending and closes the connections that ended or failed.
    void poll();
    // The application's "console_command": runs the line through the
    // console registry here; the output goes to the log.
    void execute(const std::string& line);
    std::size_t connection_count() const { return connections_.size(); }

    // Where log lines go; standard error by default.
    std::function<void(const std::string&)> log;
    // Seconds on a steady clock; tests step it by hand.
    std::function<double()> clock;

private:
    struct Connection;

    void accept_connections();
    void receive(Connection& connection);
    // Handles the frames already read, up to the poll's frame budget; false
    // when the connection closed or the budget is spent.
    bool handle_buffered(Connection& connection, int& frames);
    void handle(Connection& connection, const std::string& command);
    void send(Connection& connection);
    void close_connection(Connection& connection, const std::string& reason);

    int listen_socket_ = -1;
    std::uint16_t port_ = 0;
    std::string token_;
    std::string token_path_;
    std::vector<std::unique_ptr<Connection>> connections_;
    double refusal_logged_at_ = -1.0e300;
    std::size_t refusals_not_logged_ = 0;
};
