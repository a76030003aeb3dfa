// The sockets role: UDP sockets and host names (network/system_socket.h),
// and the loopback TCP sockets, random bytes and private files of the
// remote-command server (utility/system/stream_socket.h), over POSIX.
// Programs call install_sockets (or platform::install(),
// platform/platform.h) first thing in main. Main thread.
#pragma once

namespace kvr::platform {

void install_sockets();

}  // namespace kvr::platform
