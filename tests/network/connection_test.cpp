#include "network/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/connection_test_support.h"
#include "network/transmission_settings.h"
#include "utility/math/random.h"

namespace kvr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::advance;
using test::Blob;

class ConnectionTest : public test::FrameTest {
protected:
    void SetUp() override {
        transmission_settings().reset();
        advance(2.0f);  // past the first ping interval of a new tracker
    }

    // The type bytes of a datagram, read with the catalogue.
    static std::vector<std::int32_t> types(const Bytes& datagram) {
        std::vector<std::int32_t> found;
        PacketReader reader(datagram.data(), datagram.size());
        reader.read_u16();
        while (reader.remaining() > 0) {
            const std::int32_t type = reader.read_byte();
            found.push_back(type);
            create_packet(type)->read_from(reader);
        }
        return found;
    }

    static std::uint16_t number(const Bytes& datagram) {
        return static_cast<std::uint16_t>(datagram[0] | datagram[1] << 8);
    }

    test::TestHost host;
    Connection connection{host, NetworkAddress::make(10, 0, 0, 2, 7000)};
};

TEST_F(ConnectionTest, DatagramNumbersSkipTheMatchmakingMarkersAndWrap) {
    connection.send_datagram(100);
    ASSERT_EQ(host.datagrams.size(), 1u);
    EXPECT_EQ(number(host.datagrams[0]), 1);
    EXPECT_EQ(types(host.datagrams[0]), std::vector<std::int32_t>{15});  // the first carries a ping

    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0xFDFD, 0xFDFF}, {0xFCFC, 0xFCFE}, {0xFFFF, 0x0000}};
    for (const auto& [last, next] : cases) {
        connection.set_last_datagram_number(last);
        connection.send_datagram(100);
        EXPECT_EQ(number(host.datagrams.back()), next);
        EXPECT_EQ(host.datagrams.back().size(), 2u);  // nothing to carry, still sent
    }
}

TEST_F(ConnectionTest, DatagramsFillUpToTheLimit) {
    connection.send_datagram(0);  // the ping goes
    host.datagrams.clear();
    connection.send(new Blob(delivery_unreliable, 1469));
    EXPECT_THROW(connection.send(new Blob(delivery_unreliable, 1470)), std::runtime_error);
    EXPECT_THROW(connection.send(new Blob(delivery_reliable, 1467)), std::runtime_error);
    connection.send(new Blob(delivery_reliable, 1466));
    connection.send_datagram(1000);
    ASSERT_EQ(host.datagrams.size(), 1u);
    EXPECT_EQ(host.datagrams[0].size(), 1472u);
    connection.send_datagram(1000);  // the reliable one waits for room
    EXPECT_EQ(host.datagrams[1].size(), 2u);

    // With a limit of 500: every unreliable packet that fits, but at most 500
    // bytes of reliable data after them.
    host.datagrams.clear();
    Connection fresh(host, NetworkAddress::make(10, 0, 0, 3, 7000));
    fresh.send_datagram(0);
    host.datagrams.clear();
    for (int i = 0; i < 6; ++i) fresh.send(new Blob(delivery_unreliable, 99));
    for (int i = 0; i < 8; ++i) fresh.send(new Blob(delivery_reliable, 99));
    fresh.send_datagram(500);
    // 6 unreliable of 100 bytes, then a group header and 4 packets (403 bytes).
    EXPECT_EQ(host.datagrams[0].size(), 2u + 600 + 403);
    EXPECT_EQ(fresh.reliable_sender().pending_count(), 4u);
}

TEST_F(ConnectionTest, AcknowledgementRules) {
    test::TestHost peer_host;
    Connection peer(peer_host, NetworkAddress::make(10, 0, 0, 1, 7000));
    const auto acks = [&] {
        std::size_t found = peer.unreliable_sender().pending_count();
        return found;
    };
    // Only unreliable packets without acknowledgement need: no answer.
    const Bytes quiet{5, 0, 16, 17};
    peer.receive(quiet.data(), quiet.size());
    EXPECT_EQ(acks(), 0u);
    // A ping asks for one.
    const Bytes ping{6, 0, 16, 15};
    peer.receive(ping.data(), ping.size());
    EXPECT_EQ(acks(), 1u);
    // An unknown type ends the datagram without an answer, even after a ping.
    const Bytes unknown{7, 0, 15, 26, 15};
    peer.receive(unknown.data(), unknown.size());
    EXPECT_EQ(acks(), 1u);
    // A body past the end: dropped and counted, the connection lives on.
    const Bytes cut{8, 0, 15, 0, 1};
    EXPECT_FALSE(peer.receive(cut.data(), cut.size()));
    EXPECT_THROW(peer.receive_datagram(cut.data(), cut.size()), UnpackError);
    const Bytes one{9};
    EXPECT_FALSE(peer.receive(one.data(), one.size()));
    EXPECT_EQ(peer.dropped_datagrams(), 2);
    EXPECT_EQ(acks(), 1u);
    // The answer carries the datagram's number.
    peer.send_datagram(100);
    const Bytes& answer = peer_host.datagrams.back();
    ASSERT_GE(answer.size(), 5u);
    EXPECT_EQ(answer[2], 0);
    EXPECT_EQ(answer[3] | answer[4] << 8, 6);

    // An acknowledgement of a number without a record changes nothing.
    connection.send(new Blob(delivery_reliable, 4));
    connection.send_datagram(1000);
    const std::size_t records = connection.reliable_sender().record_count();
    const Bytes stray{1, 0, 0, 0x34, 0x12};
    connection.receive(stray.data(), stray.size());
    EXPECT_EQ(connection.reliable_sender().record_count(), records);
    // The right number acknowledges the group and yields a round trip.
    advance(0.25f);
    const Bytes right{2, 0, 0, 1, 0};
    connection.receive(right.data(), right.size());
    EXPECT_EQ(connection.reliable_sender().record_count(), records - 1);
    EXPECT_EQ(connection.average_ping(), 250);
}

TEST_F(ConnectionTest, OrderedPacketsBeforeTheNegotiationAreRefusedOncePerDatagram) {
    // Two ordered packets in a group the receiver is not ready for.
    const Bytes datagram{3, 0, 2, 0, 0, 8, 1, 0, 8, 2, 0};
    connection.receive(datagram.data(), datagram.size());
    EXPECT_EQ(connection.reliable_sender().pending_count(), 1u);  // one CannotReceiveOrderedPacket
    EXPECT_EQ(connection.unreliable_sender().pending_count(), 1u);  // and the acknowledgement
    connection.receive(datagram.data(), datagram.size());
    EXPECT_EQ(connection.reliable_sender().pending_count(), 1u);  // not while one is on its way
}

TEST_F(ConnectionTest, PacketsToTheMachineItselfArriveAtOnce) {
    Connection self(host, NetworkAddress::loopback(7000));
    auto* text = new test::RecordedText(&host.arrivals);
    text->value = "hi";
    self.send(text);
    EXPECT_EQ(host.arrivals.ordered, std::vector<std::string>{"hi"});
    self.flush();
    EXPECT_TRUE(host.datagrams.empty());

    Connection broadcast(host, NetworkAddress::broadcast(7000));
    broadcast.send(new Blob(delivery_reliable, 1));
    broadcast.send(new Blob(delivery_unreliable, 1));
    EXPECT_EQ(broadcast.reliable_sender().pending_count(), 0u);
    EXPECT_EQ(broadcast.unreliable_sender().pending_count(), 1u);
}

TEST_F(ConnectionTest, TrackerKeepsTenSendsAndFiveSamples) {
    AckTracker tracker;
    random_seed(1);
    for (std::uint16_t n = 0; n < 11; ++n) tracker.track(n);
    EXPECT_EQ(tracker.tracked_count(), 10u);
    for (std::uint16_t n = 0; n < 11; ++n) {
        advance(0.01f);
        tracker.acknowledge(n);
    }
    EXPECT_EQ(tracker.samples().size(), 5u);
    EXPECT_EQ(tracker.samples().back(), 110);
    EXPECT_EQ(tracker.average(), (70 + 80 + 90 + 100 + 110) / 5);
}

TEST_F(ConnectionTest, ServerSettingsFollowRateAndClients) {
    TransmissionSettings settings;
    settings.round_robin_position = 3;
    settings.compute(1000, 4);
    EXPECT_EQ(settings.reliable_budget, 4000);
    EXPECT_EQ(settings.client_byte_budget, 958);
    EXPECT_EQ(settings.resend_delay, 4);
    EXPECT_EQ(settings.resend_only_allowance, 1);
    settings.compute(100, 0);  // counts one client
    EXPECT_EQ(settings.reliable_budget, 1500);
    settings.reset();
    EXPECT_EQ(settings.reliable_budget, 30000);
    EXPECT_EQ(settings.round_robin_position, 3);
}

}  // namespace
}  // namespace kvr
