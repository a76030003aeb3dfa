#include "utility/system/stream_socket.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<StreamSocketLayer> stream_socket_layer("stream socket layer");

}  // namespace

StreamSocketLayer* install_stream_socket_layer(StreamSocketLayer* installed) {
    return stream_socket_layer.install(installed);
}

int stream_listen_loopback(std::uint16_t port) { return stream_socket_layer->stream_listen_loopback(port); }
std::uint16_t stream_local_port(int socket) { return stream_socket_layer->stream_local_port(socket); }
int stream_accept(int listener, std::string& peer) { return stream_socket_layer->stream_accept(listener, peer); }
int stream_connect_loopback(std::uint16_t port) { return stream_socket_layer->stream_connect_loopback(port); }
StreamStatus stream_receive(int socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& received) {
    return stream_socket_layer->stream_receive(socket, buffer, capacity, received);
}
StreamStatus stream_send(int socket, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
    return stream_socket_layer->stream_send(socket, data, size, sent);
}
void stream_close(int socket) { stream_socket_layer->stream_close(socket); }
bool system_random_bytes(std::uint8_t* buffer, std::size_t size) {
    return stream_socket_layer->system_random_bytes(buffer, size);
}
std::string user_runtime_folder() { return stream_socket_layer->user_runtime_folder(); }
bool write_private_file(const std::string& path, const std::string& content) {
    return stream_socket_layer->write_private_file(path, content);
}

}  // namespace kvr::platform
