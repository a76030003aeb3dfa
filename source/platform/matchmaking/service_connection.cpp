#include "platform/matchmaking/service_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvr::platform {

namespace {

// Nothing moved now, which is no failure of the connection: still
// connecting, a full buffer, a signal that interrupted the call, or the
// machine short of buffers for the moment.
bool try_later(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOTCONN || error == EINTR || error == ENOBUFS ||
           error == ENOMEM;
}

}  // namespace

bool ServiceConnection::open() {
    close();
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return false;
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_port, service_.port_field.data(), 2);
    std::memcpy(&address.sin_addr, service_.address.data(), 4);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close();
        return false;
    }
    return true;
}

void ServiceConnection::close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    outgoing_.clear();
}

void ServiceConnection::send(const matchmaking_protocol::Message& message) {
    if (socket_ < 0) return;
    outgoing_ += matchmaking_protocol::encode_message(message);
    if (!flush()) close();
}

bool ServiceConnection::flush() {
    while (!outgoing_.empty()) {
        const ssize_t sent = ::send(socket_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
        // The rest waits.
        if (sent < 0) return try_later(errno);
        outgoing_.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

bool ServiceConnection::pump(matchmaking_protocol::LineReader& reader) {
    if (socket_ < 0) return false;
    if (!flush()) {
        close();
        return false;
    }
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t received = ::recv(socket_, buffer, sizeof buffer, 0);
        if (received > 0) {
            reader.feed(buffer, static_cast<std::size_t>(received));
            continue;
        }
        if (received < 0 && try_later(errno)) return true;
        close();
        return false;
    }
}

void ServiceConnection::wait_readable(int milliseconds) const {
    if (socket_ < 0) return;
    pollfd entry{socket_, POLLIN, 0};
    ::poll(&entry, 1, milliseconds);
}

NetworkAddress ServiceConnection::local_address() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    NetworkAddress result = NetworkAddress::null();
    if (socket_ >= 0 && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        std::memcpy(result.port_field.data(), &address.sin_port, 2);
        std::memcpy(result.address.data(), &address.sin_addr, 4);
    }
    return result;
}

}  // namespace kvr::platform
