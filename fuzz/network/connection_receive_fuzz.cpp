// Any bytes as a run of datagrams from one peer: each starts with a length
// byte, then that many bytes (a length of 255 takes a second byte more).
// The connection reads them all, answers, and every few datagrams a send
// tick and the end of a frame go by. Nothing crashes, and what a peer can
// make the connection hold stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/connection.h"
#include "network/reference_counted.h"
#include "script/libraries/timer_manager.h"

namespace {

class DiscardingHost : public kvr::ConnectionHost {
public:
    void queue_datagram(const kvr::NetworkAddress&, const std::uint8_t*, std::int32_t length) override {
        if (length > kvr::Connection::max_datagram) std::abort();
    }
    kvr::Connection& loopback_connection() override { std::abort(); }
};

void end_frame() {
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
}

}  // namespace

namespace fuzz::connection_receive {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    DiscardingHost host;
    kvr::Connection connection(host, kvr::NetworkAddress::make(10, 0, 0, 9, 7000));
    // Odd inputs start with the ordered channel open, so that holding runs.
    if (size % 2) connection.reset_ordered_receiver();
    std::size_t position = 0;
    int datagrams = 0;
    while (position < size) {
        std::size_t length = data[position++];
        if (length == 255 && position < size) length += data[position++] * 8;
        if (length > size - position) length = size - position;
        connection.receive(data + position, length);
        position += length;
        const kvr::OrderedPacketReceiver& ordered = connection.ordered_receiver();
        if (ordered.held_bytes() > kvr::OrderedPacketReceiver::max_held_bytes ||
            ordered.held_groups() > kvr::OrderedPacketReceiver::max_held_groups) {
            std::abort();
        }
        if (++datagrams % 8 == 0) {
            kvr::TimerManager::instance().wall_running.advance(1.0f / 60.0f);
            connection.flush();
            // Sent once a tick, the answers never pile up.
            if (connection.unreliable_sender().pending_count() != 0) std::abort();
            if (connection.reliable_sender().pending_count() > 1) std::abort();
            end_frame();
        }
    }
    connection.flush();
    end_frame();
    return 0;
}

}  // namespace fuzz::connection_receive
