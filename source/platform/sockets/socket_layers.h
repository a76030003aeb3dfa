// The sockets role's layers, one object each, made on first use and never
// destroyed; install_sockets() installs them.
#pragma once

namespace kvr::platform {

class SocketLayer;
class StreamSocketLayer;

SocketLayer& posix_socket_layer();
StreamSocketLayer& posix_stream_socket_layer();

}  // namespace kvr::platform
