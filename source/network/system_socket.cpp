#include "network/system_socket.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<SocketLayer> layer("socket layer");

}  // namespace

SocketLayer* install_socket_layer(SocketLayer* installed) { return layer.install(installed); }

bool sockets_startup() { return layer->sockets_startup(); }
void sockets_cleanup() { layer->sockets_cleanup(); }
SocketHandle udp_open() { return layer->udp_open(); }
void udp_close(SocketHandle socket) { layer->udp_close(socket); }
bool udp_bind(SocketHandle socket, std::uint16_t port) { return layer->udp_bind(socket, port); }
SocketTransfer udp_send_to(SocketHandle socket, const NetworkAddress& to, const void* bytes,
                           std::size_t length) {
    return layer->udp_send_to(socket, to, bytes, length);
}
SocketTransfer udp_receive_from(SocketHandle socket, void* buffer, std::size_t capacity,
                                NetworkAddress& sender) {
    return layer->udp_receive_from(socket, buffer, capacity, sender);
}
std::optional<NetworkAddress> resolve_host(const std::string& name, std::uint16_t port) {
    return layer->resolve_host(name, port);
}
std::string host_name_of(const NetworkAddress& address) { return layer->host_name_of(address); }
std::optional<NetworkAddress> source_address_for(const NetworkAddress& destination) {
    return layer->source_address_for(destination);
}

}  // namespace kvr::platform
