// Any bytes as datagrams from a stranger to a host that requires the
// hand-shake, each a length byte and that many bytes (a length of 255 takes
// a second byte more), as connection_receive reads them. Until the stranger
// acknowledges a hand-shake ping the connection sent it, nothing but
// acknowledgements and pings is taken; once it has, packets arrive as from
// any peer. Nothing crashes, no packet is taken before the hand-shake, and
// the connection's answers to a stranger stay few.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/connection.h"
#include "network/game_packets.h"
#include "network/reference_counted.h"
#include "script/libraries/timer_manager.h"

namespace {

class HandshakeHost final : public kvr::ConnectionHost {
public:
    void queue_datagram(const kvr::NetworkAddress&, const std::uint8_t*, std::int32_t length) override {
        if (length > kvr::Connection::max_datagram) std::abort();
        ++sent;
    }
    kvr::Connection& loopback_connection() override { std::abort(); }
    kvr::Packet* make_packet(std::int32_t type) override {
        // Texts and spawned ids stand for every packet a peer may send.
        if (type == 3) return new Taken<kvr::DebugStringPacket>;
        if (type == 25) return new Taken<kvr::UnitSpawnedPacket>;
        return ConnectionHost::make_packet(type);
    }
    bool requires_handshake() const override { return true; }

    int sent = 0;

private:
    template <class P>
    class Taken final : public P {
    public:
        void on_receive(kvr::Connection& connection, const kvr::TransmissionDetails&) override {
            if (!connection.confirmed()) std::abort();
        }
    };
};

void end_handshake_frame() {
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
}

}  // namespace

namespace fuzz::connection_handshake {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    HandshakeHost host;
    kvr::Connection connection(host, kvr::NetworkAddress::make(10, 0, 0, 7, 7000));
    connection.reset_ordered_receiver();
    // Numbers from 1 here, where a real connection draws its first at
    // random, so that inputs can answer the hand-shake: the first datagram
    // carries a ping that is no hand-shake; a datagram with a ping or a
    // refused packet brings the hand-shake ping in the next flush (number 2
    // for an input that starts with it).
    connection.set_last_datagram_number(0);
    connection.flush();
    std::size_t position = 0;
    int datagrams = 0;
    while (position < size) {
        std::size_t length = data[position++];
        if (length == 255 && position < size) length += data[position++] * 8;
        if (length > size - position) length = size - position;
        connection.receive(data + position, length);
        position += length;
        if (++datagrams % 4 == 0) {
            kvr::TimerManager::instance().wall_running.advance(1.0f / 60.0f);
            const int before = host.sent;
            connection.flush();
            // An answer and a ping at most; a stranger's datagrams cannot
            // make the connection send more.
            if (!connection.confirmed() && host.sent - before > 2) std::abort();
            end_handshake_frame();
        }
    }
    connection.flush();
    end_handshake_frame();
    return 0;
}

}  // namespace fuzz::connection_handshake
