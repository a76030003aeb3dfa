// What the remote-command server needs of the system: loopback TCP sockets
// that never block, random bytes and a private file in the user's runtime
// folder.
//
// Sockets are small integers; -1 is none. Sends never raise SIGPIPE.
// Nothing here throws once a layer is installed: failures are answered by
// the status, -1 or false. Any thread, one socket per thread at a time.
//
// The engine names what it needs here as the StreamSocketLayer; the
// platform's sockets role implements it (platform/sockets) and installs it
// at start-up. Every call below goes to the installed layer and throws
// std::logic_error "[Platform] No stream socket layer installed" when there
// is none.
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

// What the platform implements: the calls above, as they describe them.
class StreamSocketLayer {
public:
    virtual int stream_listen_loopback(std::uint16_t port) = 0;
    virtual std::uint16_t stream_local_port(int socket) = 0;
    virtual int stream_accept(int listener, std::string& peer) = 0;
    virtual int stream_connect_loopback(std::uint16_t port) = 0;
    virtual StreamStatus stream_receive(int socket, std::uint8_t* buffer, std::size_t capacity,
                                        std::size_t& received) = 0;
    virtual StreamStatus stream_send(int socket, const std::uint8_t* data, std::size_t size,
                                     std::size_t& sent) = 0;
    virtual void stream_close(int socket) = 0;
    virtual bool system_random_bytes(std::uint8_t* buffer, std::size_t size) = 0;
    virtual std::string user_runtime_folder() = 0;
    virtual bool write_private_file(const std::string& path, const std::string& content) = 0;

protected:
    ~StreamSocketLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
StreamSocketLayer* install_stream_socket_layer(StreamSocketLayer* layer);

}  // namespace kvr::platform
