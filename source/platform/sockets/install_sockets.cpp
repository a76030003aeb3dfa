#include "platform/sockets/install_sockets.h"

#include "network/system_socket.h"
#include "platform/sockets/socket_layers.h"
#include "utility/system/stream_socket.h"

namespace kvr::platform {

void install_sockets() {
    install_socket_layer(&posix_socket_layer());
    install_stream_socket_layer(&posix_stream_socket_layer());
}

}  // namespace kvr::platform
