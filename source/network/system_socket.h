// The system's UDP sockets and host-name lookups behind a narrow interface.
//
// The UDP socket (udp_socket.h) and the addresses (network_address.h) use
// these. Sockets are IPv4 and never block. Nothing throws once a layer is
// installed: failures come back as results.
//
// The engine names what it needs here as the SocketLayer; the platform's
// sockets role implements it over POSIX (platform/sockets) and installs it
// at start-up. Every call below goes to the installed layer and throws
// std::logic_error "[Platform] No socket layer installed" when there is
// none.
//
// Main thread only, but for resolve_host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "network/network_address.h"

namespace kvr::platform {

using SocketHandle = std::int32_t;
inline constexpr SocketHandle invalid_socket = -1;

// What a send or a receive came to.
enum class SocketStatus {
    done,              // bytes moved (possibly 0)
    would_block,       // nothing to do now (or the machine is short of buffers)
    connection_reset,  // the peer's port was reported unreachable
    failed,            // any other error
    dropped,           // a datagram larger than the buffer was read and dropped
};

struct SocketTransfer {
    SocketStatus status = SocketStatus::failed;
    std::int32_t bytes = 0;
};

// Start-up and clean-up of the sockets service; false when it cannot start.
bool sockets_startup();
void sockets_cleanup();

// A new non-blocking IPv4 UDP socket, or invalid_socket.
SocketHandle udp_open();
void udp_close(SocketHandle socket);
// Address reuse and broadcast on, then bound to 0.0.0.0:port; false when the
// bind failed (callers may ignore it).
bool udp_bind(SocketHandle socket, std::uint16_t port);
// An error the system holds for an earlier datagram (its destination was
// unreachable) is not this send's: udp_receive_from reports it.
SocketTransfer udp_send_to(SocketHandle socket, const NetworkAddress& to, const void* bytes, std::size_t length);
// One datagram into buffer; sender is set when bytes were received, and
// for connection_reset to the peer found unreachable when the system names
// it: once there is nothing to read, each destination the system found
// unreachable is reported by one call. A datagram longer than capacity is
// consumed and reported as failed.
SocketTransfer udp_receive_from(SocketHandle socket, void* buffer, std::size_t capacity, NetworkAddress& sender);

// The first IPv4 address of the name, if any. May wait for the system's
// resolver as long as it takes (seconds, when none answers); the one call
// here that may run on any thread (host_lookup.h runs it on its own).
std::optional<NetworkAddress> resolve_host(const std::string& name, std::uint16_t port);
// The address this machine would send from to reach the destination (its
// routes' choice), if it can tell; nothing is sent.
std::optional<NetworkAddress> source_address_for(const NetworkAddress& destination);
// The official name of the address; empty when the lookup fails.
std::string host_name_of(const NetworkAddress& address);

// What the platform implements: the calls above, as they describe them.
class SocketLayer {
public:
    virtual bool sockets_startup() = 0;
    virtual void sockets_cleanup() = 0;
    virtual SocketHandle udp_open() = 0;
    virtual void udp_close(SocketHandle socket) = 0;
    virtual bool udp_bind(SocketHandle socket, std::uint16_t port) = 0;
    virtual SocketTransfer udp_send_to(SocketHandle socket, const NetworkAddress& to, const void* bytes,
                                       std::size_t length) = 0;
    virtual SocketTransfer udp_receive_from(SocketHandle socket, void* buffer, std::size_t capacity,
                                            NetworkAddress& sender) = 0;
    virtual std::optional<NetworkAddress> resolve_host(const std::string& name, std::uint16_t port) = 0;
    virtual std::string host_name_of(const NetworkAddress& address) = 0;
    virtual std::optional<NetworkAddress> source_address_for(const NetworkAddress&) { return std::nullopt; }

protected:
    ~SocketLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
SocketLayer* install_socket_layer(SocketLayer* layer);

}  // namespace kvr::platform
