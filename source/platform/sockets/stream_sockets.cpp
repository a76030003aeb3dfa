// POSIX implementation of utility/system/stream_socket.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sockets/socket_layers.h"
#include "utility/system/stream_socket.h"

namespace kvr::platform {
namespace {

bool make_non_blocking(int socket) {
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

StreamStatus stream_status_of(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return StreamStatus::would_block;
    // The machine short of buffers for the moment: nothing the peer did.
    if (error == ENOBUFS || error == ENOMEM) return StreamStatus::would_block;
    if (error == ECONNRESET || error == EPIPE) return StreamStatus::closed;
    return StreamStatus::failed;
}

class PosixStreamSocketLayer final : public StreamSocketLayer {
public:
    int stream_listen_loopback(std::uint16_t port) override {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return -1;
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = loopback(port);
        if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(socket, 4) != 0 || !make_non_blocking(socket)) {
            close(socket);
            return -1;
        }
        return socket;
    }

    std::uint16_t stream_local_port(int socket) override {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
        return ntohs(address.sin_port);
    }

    int stream_accept(int listener, std::string& peer) override {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        const int socket =
            accept4(listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) return -1;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
        return socket;
    }

    int stream_connect_loopback(std::uint16_t port) override {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return -1;
        const sockaddr_in address = loopback(port);
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            !make_non_blocking(socket)) {
            close(socket);
            return -1;
        }
        return socket;
    }

    StreamStatus stream_receive(int socket, std::uint8_t* buffer, std::size_t capacity,
                                std::size_t& received) override {
        received = 0;
        const ssize_t n = recv(socket, buffer, capacity, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return StreamStatus::ok;
        }
        if (n == 0) return StreamStatus::closed;
        return stream_status_of(errno);
    }

    StreamStatus stream_send(int socket, const std::uint8_t* data, std::size_t size,
                             std::size_t& sent) override {
        sent = 0;
        const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            return StreamStatus::ok;
        }
        return stream_status_of(errno);
    }

    void stream_close(int socket) override {
        if (socket >= 0) close(socket);
    }

    bool system_random_bytes(std::uint8_t* buffer, std::size_t size) override {
        std::size_t filled = 0;
        while (filled < size) {
            const ssize_t n = getrandom(buffer + filled, size - filled, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            filled += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string user_runtime_folder() override {
        const char* folder = std::getenv("XDG_RUNTIME_DIR");
        if (folder == nullptr || folder[0] != '/') return {};
        struct stat info {};
        if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
            (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            return {};
        }
        return folder;
    }

    bool write_private_file(const std::string& path, const std::string& content) override {
        unlink(path.c_str());
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0) return false;
        std::size_t written = 0;
        while (written < content.size()) {
            const ssize_t n = write(file, content.data() + written, content.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                close(file);
                unlink(path.c_str());
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        return close(file) == 0;
    }
};

}  // namespace

StreamSocketLayer& posix_stream_socket_layer() {
    static PosixStreamSocketLayer layer;
    return layer;
}

}  // namespace kvr::platform
