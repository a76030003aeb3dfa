// POSIX implementation of network/system_socket.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "network/system_socket.h"
#include "platform/sockets/socket_layers.h"

namespace kvr::platform {
namespace {

sockaddr_in to_system(const NetworkAddress& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    std::memcpy(&result.sin_port, address.port_field.data(), 2);
    std::memcpy(&result.sin_addr, address.address.data(), 4);
    return result;
}

NetworkAddress from_system(const sockaddr_in& address) {
    NetworkAddress result;
    std::memcpy(result.port_field.data(), &address.sin_port, 2);
    std::memcpy(result.address.data(), &address.sin_addr, 4);
    return result;
}

SocketStatus status_of(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) return SocketStatus::would_block;
    // The machine short of buffers for now (a congested interface, which a
    // socket asking for errors hears of): nothing the peer did.
    if (error == ENOBUFS || error == ENOMEM) return SocketStatus::would_block;
    if (error == ECONNREFUSED || error == ECONNRESET) return SocketStatus::connection_reset;
    return SocketStatus::failed;
}

// An error the system reports for a datagram this socket sent earlier (an
// ICMP answer): the socket's error queue holds it with that datagram's
// destination, and the socket's next call, whatever its peer, fails with it
// once.
bool is_queued_error(int error) {
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH;
}

// Takes entries off the socket's error queue up to the first that tells of
// an unreachable destination, and answers that destination; nothing when
// the queue holds none.
std::optional<sockaddr_in> take_unreachable(int socket) {
    for (;;) {
        sockaddr_in destination{};
        alignas(cmsghdr) char control[512];
        char byte = 0;
        iovec data{&byte, sizeof byte};
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return std::nullopt;
        for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr;
             entry = CMSG_NXTHDR(&message, entry)) {
            if (entry->cmsg_level != SOL_IP || entry->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(entry), sizeof error);
            if (error.ee_origin == SO_EE_ORIGIN_ICMP && is_queued_error(static_cast<int>(error.ee_errno)) &&
                message.msg_namelen >= sizeof destination && destination.sin_family == AF_INET)
                return destination;
        }
    }
}

class PosixSocketLayer final : public SocketLayer {
public:
    bool sockets_startup() override { return true; }
    void sockets_cleanup() override {}

    SocketHandle udp_open() override {
        const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (handle < 0) return invalid_socket;
        const int flags = ::fcntl(handle, F_GETFL, 0);
        ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
        ::fcntl(handle, F_SETFD, FD_CLOEXEC);
        // An unconnected socket hears of unreachable peers only through its
        // error queue.
        const int on = 1;
        ::setsockopt(handle, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        return handle;
    }

    void udp_close(SocketHandle socket) override {
        if (socket != invalid_socket) ::close(socket);
    }

    bool udp_bind(SocketHandle socket, std::uint16_t port) override {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        return ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    }

    SocketTransfer udp_send_to(SocketHandle socket, const NetworkAddress& to, const void* bytes,
                               std::size_t length) override {
        const sockaddr_in address = to_system(to);
        const auto send = [&] {
            return ::sendto(socket, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address);
        };
        ssize_t sent = send();
        // An earlier datagram's error failed this send, which went nowhere:
        // the error is consumed, so the datagram goes again; the receive
        // names the destination that failed.
        if (sent < 0 && is_queued_error(errno)) sent = send();
        if (sent < 0) {
            const int error = errno;
            // Yet another answer came meanwhile: this datagram is lost.
            return {is_queued_error(error) ? SocketStatus::would_block : status_of(error), 0};
        }
        return {SocketStatus::done, static_cast<std::int32_t>(sent)};
    }

    SocketTransfer udp_receive_from(SocketHandle socket, void* buffer, std::size_t capacity,
                                    NetworkAddress& sender) override {
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC answers the datagram's real length, so a longer one is seen.
        const ssize_t received =
            ::recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received < 0) {
            const int error = errno;
            // Nothing more to read: a destination found unreachable since is
            // told now, as the failed datagram's peer (a send may have
            // consumed the error that announced it).
            if (error == EAGAIN || error == EWOULDBLOCK || is_queued_error(error)) {
                if (const std::optional<sockaddr_in> peer = take_unreachable(socket)) {
                    sender = from_system(*peer);
                    return {SocketStatus::connection_reset, 0};
                }
            }
            return {status_of(error), 0};
        }
        if (static_cast<std::size_t>(received) > capacity) return {SocketStatus::dropped, 0};
        if (from_length >= sizeof from && from.sin_family == AF_INET) sender = from_system(from);
        return {SocketStatus::done, static_cast<std::int32_t>(received)};
    }

    std::optional<NetworkAddress> resolve_host(const std::string& name, std::uint16_t port) override {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
        std::optional<NetworkAddress> result;
        for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
            if (entry->ai_family != AF_INET) continue;
            sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            address.sin_port = htons(port);
            result = from_system(address);
            break;
        }
        ::freeaddrinfo(found);
        return result;
    }

    std::optional<NetworkAddress> source_address_for(const NetworkAddress& destination) override {
        // A datagram socket's connect only picks the route and the source.
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return std::nullopt;
        sockaddr_in to = to_system(destination);
        if (to.sin_port == 0) to.sin_port = htons(9);  // any port routes alike
        sockaddr_in from{};
        socklen_t length = sizeof from;
        std::optional<NetworkAddress> result;
        if (::connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&from), &length) == 0 &&
            from.sin_family == AF_INET)
            result = from_system(from);
        ::close(probe);
        return result;
    }

    std::string host_name_of(const NetworkAddress& address) override {
        const sockaddr_in system = to_system(address);
        char name[NI_MAXHOST];
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&system), sizeof system, name, sizeof name,
                          nullptr, 0, NI_NAMEREQD) != 0) {
            return {};
        }
        return name;
    }
};

}  // namespace

SocketLayer& posix_socket_layer() {
    static PosixSocketLayer layer;
    return layer;
}

}  // namespace kvr::platform
