#include "network/channels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "network/connection_test_support.h"
#include "network/transmission_settings.h"
#include "network/udp_socket.h"
#include "utility/math/random.h"

namespace kvr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::advance;
using test::Blob;

class ReliableDeliveryTest : public test::FrameTest {
protected:
    void SetUp() override {
        transmission_settings().reset();
        advance(2.0f);
    }

    // A datagram of one group of the given header type, holding texts
    // (ordered) or numbers (reliable).
    static Bytes group(std::uint16_t datagram, std::int32_t header, std::uint16_t id,
                       const std::vector<std::int32_t>& values) {
        std::uint8_t buffer[1472];
        PacketWriter writer(buffer, sizeof buffer);
        writer.write_u16(datagram);
        writer.write_byte(static_cast<std::uint8_t>(header));
        writer.write_u16(id);
        for (const std::int32_t v : values) {
            if (header == packet_ordered_seqno) {
                writer.write_byte(3);
                writer.write_string(std::to_string(v));
            } else {
                writer.write_byte(25);
                writer.write_i32(v);
            }
        }
        return {buffer, buffer + writer.size()};
    }

    void receive(const Bytes& datagram) { connection.receive(datagram.data(), datagram.size()); }
    std::vector<std::string> ordered_arrivals() const { return host.arrivals.ordered; }

    test::TestHost host;
    Connection connection{host, NetworkAddress::make(10, 0, 0, 2, 7000)};
};

TEST_F(ReliableDeliveryTest, ReliableGroupsArriveOnceInAnyOrder) {
    receive(group(1, packet_reliable_id, 2, {2}));
    receive(group(2, packet_reliable_id, 0, {0}));
    receive(group(3, packet_reliable_id, 1, {1}));
    receive(group(4, packet_reliable_id, 1, {1}));  // a copy
    EXPECT_EQ(host.arrivals.reliable, (std::vector<std::int32_t>{2, 0, 1}));
    // Every datagram is acknowledged, the copy too.
    EXPECT_EQ(connection.unreliable_sender().pending_count(), 4u);
}

TEST_F(ReliableDeliveryTest, TheWindowSlidesThirtyTwoIdsAtATime) {
    ReliablePacketReceiver receiver;
    EXPECT_FALSE(receiver.test_and_set(5));
    EXPECT_TRUE(receiver.test_and_set(5));
    EXPECT_FALSE(receiver.test_and_set(799));
    EXPECT_FALSE(receiver.test_and_set(800));
    EXPECT_EQ(receiver.base_id(), 32);
    EXPECT_TRUE(receiver.test_and_set(799));
    // An id behind the base slides almost a full turn and counts as new.
    EXPECT_FALSE(receiver.test_and_set(10));
    EXPECT_FALSE(receiver.test_and_set(799));
    // Around the wrap.
    ReliablePacketReceiver wrapping;
    EXPECT_FALSE(wrapping.test_and_set(65535));
    EXPECT_FALSE(wrapping.test_and_set(0));
    EXPECT_TRUE(wrapping.test_and_set(65535));
    EXPECT_TRUE(wrapping.test_and_set(0));
}

TEST_F(ReliableDeliveryTest, OrderedGroupsArriveInSequence) {
    connection.reset_ordered_receiver();  // as a WantsToSendOrderedPacket does
    receive(group(1, packet_ordered_seqno, 0, {0}));
    receive(group(2, packet_ordered_seqno, 2, {2, 3}));
    EXPECT_EQ(ordered_arrivals(), (std::vector<std::string>{"0"}));
    receive(group(3, packet_ordered_seqno, 1, {1}));
    EXPECT_EQ(ordered_arrivals(), (std::vector<std::string>{"0", "1", "2", "3"}));
    const auto acks = [&] { return connection.unreliable_sender().pending_count(); };
    EXPECT_EQ(acks(), 3u);
    receive(group(4, packet_ordered_seqno, 1, {1}));  // behind: dropped, acknowledged
    EXPECT_EQ(acks(), 4u);
    receive(group(5, packet_ordered_seqno, 3 + 999, {9}));
    EXPECT_EQ(acks(), 5u);
    // Too far ahead: dropped, and left unacknowledged so that it comes again.
    receive(group(6, packet_ordered_seqno, 3 + 1000, {10}));
    EXPECT_EQ(acks(), 5u);
    EXPECT_EQ(connection.ordered_receiver().held_groups(), 1u);
    EXPECT_EQ(connection.ordered_receiver().expected(), 3);
    EXPECT_EQ(ordered_arrivals().size(), 4u);
}

TEST_F(ReliableDeliveryTest, OrderedPacketsBeforeAnyHeaderOfTheirDatagramBelongToNoGroup) {
    connection.reset_ordered_receiver();
    // One datagram of three groups, 1 held, 0 delivered, 2 held; the pass at
    // its end delivers the held ones, the last while it was being filled.
    Bytes three = group(1, packet_ordered_seqno, 1, {1});
    for (const std::uint16_t id : {0, 2}) {
        const Bytes more = group(0, packet_ordered_seqno, id, {id});
        three.insert(three.end(), more.begin() + 2, more.end());
    }
    receive(three);
    EXPECT_EQ(ordered_arrivals(), (std::vector<std::string>{"0", "1", "2"}));
    // Ordered packets with no header before them: neither held nor delivered.
    Bytes bare = group(2, packet_ordered_seqno, 0, {8, 9});
    bare.erase(bare.begin() + 2, bare.begin() + 5);
    receive(bare);
    EXPECT_EQ(ordered_arrivals().size(), 3u);
    EXPECT_EQ(connection.ordered_receiver().held_groups(), 0u);
}

TEST_F(ReliableDeliveryTest, HeldOrderedPacketsAreCappedInBytesAndTheOverflowResent) {
    connection.reset_ordered_receiver();
    const std::size_t per_group = 300;
    const std::vector<std::int32_t> values(per_group, 7);
    std::uint16_t datagram = 1;
    std::uint16_t id = 1;
    receive(group(datagram++, packet_ordered_seqno, id++, values));
    const std::size_t group_bytes = connection.ordered_receiver().held_bytes();
    EXPECT_GE(group_bytes, per_group * (OrderedPacketReceiver::held_packet_cost + 3));
    // Groups 2, 3, ... while group 0 is missing, until the cap refuses one.
    const auto room_left = [&] {
        return connection.ordered_receiver().held_bytes() + group_bytes <= OrderedPacketReceiver::max_held_bytes;
    };
    while (room_left()) {
        receive(group(datagram++, packet_ordered_seqno, id++, values));
    }
    const std::size_t acks = connection.unreliable_sender().pending_count();
    const std::uint16_t refused = id;
    receive(group(datagram++, packet_ordered_seqno, id++, values));
    EXPECT_LE(connection.ordered_receiver().held_bytes(), OrderedPacketReceiver::max_held_bytes);
    EXPECT_EQ(connection.unreliable_sender().pending_count(), acks);  // left unacknowledged
    // Endless copies of a held group take no room.
    for (int i = 0; i < 50; ++i) receive(group(datagram++, packet_ordered_seqno, 1, values));
    EXPECT_EQ(connection.ordered_receiver().held_groups(), static_cast<std::size_t>(refused - 1));
    // The missing group and the resent one arrive: all of it in order.
    receive(group(datagram++, packet_ordered_seqno, 0, {0}));
    receive(group(datagram++, packet_ordered_seqno, refused, values));
    EXPECT_EQ(ordered_arrivals().size(), 1 + per_group * refused);
    EXPECT_EQ(connection.ordered_receiver().held_bytes(), 0u);
}

// What one send tick carries after a loss: many groups of small packets,
// far more packets than groups, all held until the gap is filled.
TEST_F(ReliableDeliveryTest, AWholeWindowOfSmallPacketsIsHeld) {
    connection.reset_ordered_receiver();
    std::vector<std::int32_t> values(80);
    std::uint16_t datagram = 1;
    for (std::uint16_t id = 1; id < 1000; ++id) {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = id * 100 + static_cast<std::int32_t>(i);
        receive(group(datagram++, packet_ordered_seqno, id, values));
    }
    EXPECT_EQ(connection.ordered_receiver().held_groups(), 999u);
    EXPECT_EQ(connection.unreliable_sender().pending_count(), 999u);  // every one acknowledged
    EXPECT_TRUE(ordered_arrivals().empty());
    receive(group(datagram++, packet_ordered_seqno, 0, {0}));
    const std::vector<std::string> arrivals = ordered_arrivals();
    ASSERT_EQ(arrivals.size(), 1 + 999 * values.size());
    EXPECT_EQ(arrivals[1], "100");
    EXPECT_EQ(arrivals.back(), "99979");
    EXPECT_EQ(connection.ordered_receiver().held_groups(), 0u);
    EXPECT_EQ(connection.ordered_receiver().expected(), 1000);
}

TEST_F(ReliableDeliveryTest, OrderedModeStopsAtAMisfitReliableModeGoesOn) {
    for (const auto mode : {ReliablePacketSender::reliable, ReliablePacketSender::ordered}) {
        ReliablePacketSender sender(connection, mode);
        sender.queue(new TransmissionPacket(new Blob(delivery_ordered, 99)));
        sender.queue(new TransmissionPacket(new Blob(delivery_ordered, 9)));
        const TransmissionList taken = sender.fill(1, 50, 1470);
        EXPECT_EQ(taken.size(), mode == ReliablePacketSender::reliable ? 2u : 0u);
    }
}

TEST_F(ReliableDeliveryTest, GroupsAreResentAfterTheDelayWhileUnacknowledged) {
    ReliablePacketSender sender(connection, ReliablePacketSender::reliable);
    for (int i = 0; i < 7; ++i) sender.update();
    sender.queue(new TransmissionPacket(new Blob(delivery_reliable, 19)));  // a group of 20 bytes
    EXPECT_EQ(sender.fill(1, 1470, 1470).size(), 2u);  // header and packet, at update 7
    EXPECT_EQ(sender.front_due(), 9);
    sender.update();
    EXPECT_FALSE(sender.has_data());
    sender.update();
    EXPECT_TRUE(sender.has_data());
    EXPECT_TRUE(sender.fill(2, 22, 1470).empty());  // 20 bytes need 23
    const TransmissionList resent = sender.fill(3, 23, 1470);
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_EQ(sender.record_count(), 2u);
    EXPECT_EQ(sender.front_due(), 9 + 2 + 1 / 10);
    // Acknowledged: gone at the next update.
    sender.on_ack(3);
    EXPECT_EQ(resent[1]->state, TransmissionPacket::acknowledged);
    sender.update();
    EXPECT_EQ(sender.group_count(), 0u);
}

TEST_F(ReliableDeliveryTest, ResendOnlyDatagramsAreLimitedByTheAllowance) {
    transmission_settings().resend_only_allowance = 1;
    ReliablePacketSender sender(connection, ReliablePacketSender::reliable);
    sender.queue(new TransmissionPacket(new Blob(delivery_reliable, 5)));
    sender.queue(new TransmissionPacket(new Blob(delivery_reliable, 5)));
    sender.fill(1, 1470, 1470);
    sender.queue(new TransmissionPacket(new Blob(delivery_reliable, 5)));
    sender.fill(2, 1470, 1470);
    sender.update();
    sender.update();
    sender.update();
    EXPECT_TRUE(sender.has_data());
    sender.fill(3, 1470, 1470);  // nothing new, full space: the allowance goes
    EXPECT_FALSE(sender.has_data());
    sender.queue(new TransmissionPacket(new Blob(delivery_reliable, 5)));
    EXPECT_TRUE(sender.has_data());
}

TEST_F(ReliableDeliveryTest, NegotiationAndResetsOfTheOrderedChannel) {
    test::Pair pair;
    pair.a.send(new DebugStringPacket("x"));
    pair.tick();  // asks; the answer's acknowledgement comes back
    pair.tick();
    pair.tick();
    EXPECT_TRUE(pair.a.ordered_sending_allowed());
    EXPECT_EQ(pair.host_b.arrivals.ordered, std::vector<std::string>{"x"});

    // The receiver starts afresh: the sender is told and starts again.
    pair.b.reset_ordered_receiver();  // within 10 s of the last: nothing
    advance(11.0f);
    Connection fresh(pair.host_b, NetworkAddress::make(10, 0, 0, 1, 7000));
    pair.a.send(new DebugStringPacket("y"));
    pair.a.flush();
    for (const auto& d : pair.host_a.datagrams) fresh.receive(d.data(), d.size());
    pair.host_a.datagrams.clear();
    fresh.flush();
    for (const auto& d : pair.host_b.datagrams) pair.a.receive(d.data(), d.size());
    pair.host_b.datagrams.clear();
    EXPECT_FALSE(pair.a.ordered_sending_allowed());
    // What the old receiver never acknowledged goes again, in order, from
    // the new channel's start: "x" (its acknowledgement was still at b) and
    // "y", which the fresh end refused unacknowledged.
    ASSERT_EQ(pair.a.ordered_sender().pending_count(), 2u);
    EXPECT_EQ(pair.a.ordered_sender().group_count(), 0u);
    // A second refusal within 10 s changes nothing.
    pair.a.send(new DebugStringPacket("z"));
    pair.a.allow_ordered_sending();
    pair.a.reset_ordered_sender();
    EXPECT_TRUE(pair.a.ordered_sending_allowed());
    EXPECT_EQ(pair.a.ordered_sender().pending_count(), 3u);
}

TEST_F(ReliableDeliveryTest, SequenceNumbersWrapAt65536) {
    test::Pair pair;
    pair.a.set_last_datagram_number(0);
    const int count = 66000;
    int sent = 0;
    // One message a tick, so that each travels in a group of its own.
    for (int tick = 0; tick < count + 10; ++tick) {
        if (sent < count) {
            pair.a.send(new DebugStringPacket(std::to_string(sent)));
            auto* number = new UnitSpawnedPacket(sent);
            pair.a.send(number);
            ++sent;
        }
        pair.tick();
    }
    ASSERT_EQ(pair.host_b.arrivals.ordered.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(pair.host_b.arrivals.reliable.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(pair.host_b.arrivals.ordered[i], std::to_string(i));
        ASSERT_EQ(pair.host_b.arrivals.reliable[i], i);
    }
    EXPECT_LT(pair.a.reliable_sender().next_group_id(), 1000);  // wrapped
    EXPECT_LT(pair.a.last_datagram_number(), 2000);
}

// A host whose datagrams go through a real socket.
class SocketHost : public test::TestHost {
public:
    void queue_datagram(const NetworkAddress& to, const std::uint8_t* bytes, std::int32_t length) override {
        socket.queue_datagram(to, bytes, length);
    }
    UDPSocket socket;
};

TEST_F(ReliableDeliveryTest, TwoConnectionsOverLoopbackLoseNothing) {
    static std::mt19937 generator{std::random_device{}()};
    for (const float loss : {0.0f, 10.0f, 30.0f}) {
        SCOPED_TRACE(loss);
        random_seed(7);
        SocketHost host_a, host_b;
        const auto port = static_cast<std::uint16_t>(30000 + generator() % 20000);
        host_a.socket.bind(port);
        host_b.socket.bind(port + 1);
        host_a.socket.set_packet_loss(loss);
        host_b.socket.set_packet_loss(loss);
        // 127.0.0.1 would mean the machine itself; the rest of 127/8 is loopback too.
        Connection a(host_a, NetworkAddress::make(127, 0, 0, 2, port + 1));
        Connection b(host_b, NetworkAddress::make(127, 0, 0, 2, port));
        const int count = 600;
        int sent = 0;
        for (int tick = 0; tick < 3000; ++tick) {
            for (int i = 0; i < 5 && sent < count; ++i, ++sent) {
                a.send(new DebugStringPacket(std::to_string(sent)));
                a.send(new UnitSpawnedPacket(sent));
                b.send(new UnitSpawnedPacket(-sent));
            }
            advance(1.0f / 60.0f);
            for (auto* c : {&a, &b}) c->flush();
            for (auto* h : {&host_a, &host_b}) h->socket.pump();
            for (int wait = 0; wait < 50 && host_b.socket.receive_queue().empty() &&
                               host_a.socket.receive_queue().empty() && tick % 7 == 0;
                 ++wait) {
                for (auto* h : {&host_a, &host_b}) h->socket.receive_all();
            }
            for (auto [h, c] : {std::pair{&host_a, &a}, std::pair{&host_b, &b}}) {
                for (const auto& d : h->socket.receive_queue()) c->receive(d.data.get(), static_cast<std::size_t>(d.length));
                h->socket.receive_queue().clear();
            }
            test::end_frame();
            if (sent == count && host_b.arrivals.ordered.size() == count && host_b.arrivals.reliable.size() == count &&
                host_a.arrivals.reliable.size() == count) {
                break;
            }
        }
        ASSERT_EQ(host_b.arrivals.ordered.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) ASSERT_EQ(host_b.arrivals.ordered[i], std::to_string(i));
        for (auto* arrivals : {&host_b.arrivals.reliable, &host_a.arrivals.reliable}) {
            std::vector<std::int32_t> got = *arrivals;
            std::sort(got.begin(), got.end(), [](int x, int y) { return std::abs(x) < std::abs(y); });
            ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) ASSERT_EQ(std::abs(got[i]), i);  // each once
        }
        EXPECT_EQ(a.dropped_datagrams() + b.dropped_datagrams(), 0);
    }
}

}  // namespace
}  // namespace kvr
