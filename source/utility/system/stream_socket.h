// What the remote-command server needs of the system: loopback TCP sockets
// that never block, random bytes and a private file in the user's runtime
// folder. The sockets layer (platform/sockets) implements it.
//
// Sockets are small integers; -1 is none. Sends never raise SIGPIPE.
// Nothing here throws: failures are answered by the status, -1 or false.
// Any thread, one socket per thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvr::platform {

enum class StreamStatus { ok, would_block, closed, failed };

// A non-blocking listening socket on 127.0.0.1 and the port (0: one the
// system picks); -1 when it cannot be made.
int stream_listen_loopback(std::uint16_t port);
// The port a socket is bound to; 0 when unknown.
std::uint16_t stream_local_port(int socket);
// One connection if one waits, made non-blocking; -1 otherwise. peer gets
// the address as "a.b.c.d:port".
int stream_accept(int listener, std::string& peer);
// A non-blocking connection to 127.0.0.1:port, for tools and tests.
int stream_connect_loopback(std::uint16_t port);
StreamStatus stream_receive(int socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& received);
StreamStatus stream_send(int socket, const std::uint8_t* data, std::size_t size, std::size_t& sent);
void stream_close(int socket);

// Fills the buffer from the system's random source; false when it cannot.
bool system_random_bytes(std::uint8_t* buffer, std::size_t size);
// The user's runtime folder (XDG_RUNTIME_DIR) when it is set, absolute and
// a folder only the user may enter; empty otherwise.
std::string user_runtime_folder();
// Writes the file anew, readable and writable by the user only (0600);
// false when it cannot.
bool write_private_file(const std::string& path, const std::string& content);

}  // namespace kvr::platform
