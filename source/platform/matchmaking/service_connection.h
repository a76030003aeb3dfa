// A TCP connection to the matchmaking service that never blocks but when
// asked to wait: messages out through a buffer, lines in through a
// LineReader. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "network/network_address.h"
#include "platform/matchmaking/service_protocol.h"

namespace kvr::platform {

class ServiceConnection {
public:
    explicit ServiceConnection(const NetworkAddress& service) : service_(service) {}
    ~ServiceConnection() { close(); }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Starts connecting; false when that fails at once.
    bool open();
    bool is_open() const { return socket_ >= 0; }
    void close();
    // Queued and sent as far as the socket takes it.
    void send(const matchmaking_protocol::Message& message);
    // Sends what waits and reads what arrived into the reader; false when
    // the connection failed or the service closed it (it is closed then).
    bool pump(matchmaking_protocol::LineReader& reader);
    // Waits up to the time for bytes to read (or the connection to fail).
    void wait_readable(int milliseconds) const;
    // The address of this end, as the service's side sees it.
    NetworkAddress local_address() const;

private:
    bool flush();

    NetworkAddress service_;
    int socket_ = -1;
    std::string outgoing_;
};

}  // namespace kvr::platform
