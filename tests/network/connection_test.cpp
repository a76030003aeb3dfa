#include "network/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/connection_test_support.h"
#include "network/control_packets.h"
#include "network/game_packets.h"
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
    EXPECT_EQ(number(host.datagrams[0]), connection.last_datagram_number());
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
    const Bytes unknown{7, 0, 15, 27, 15};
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
    connection.set_last_datagram_number(0);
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
    // and no acknowledgement: acknowledged, the refused group would count
    // as delivered, and the sender's restart would leave it out.
    EXPECT_EQ(connection.unreliable_sender().pending_count(), 0u);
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

// --- The hand-shake

// A datagram from a sender that never reads: acknowledgements of the
// guessed numbers, then a reliable packet (a unit id, as a call would be).
Bytes blind_datagram(const std::vector<std::uint16_t>& guesses) {
    test::TestHost sender_host;
    Connection sender(sender_host, NetworkAddress::make(10, 0, 0, 1, 7000));
    for (const std::uint16_t guess : guesses) sender.send(new AcknowledgePacket(guess));
    sender.send(new UnitSpawnedPacket(66));
    sender.flush();
    return sender_host.datagrams.at(0);
}

TEST_F(ConnectionTest, EachConnectionNumbersFromARandomPlace) {
    std::vector<std::uint16_t> firsts;
    for (int i = 0; i < 16; ++i) {
        test::TestHost other;
        Connection fresh(other, NetworkAddress::make(10, 0, 0, 2, 7000));
        fresh.send_datagram(100);
        firsts.push_back(number(other.datagrams[0]));
    }
    std::sort(firsts.begin(), firsts.end());
    EXPECT_GT(std::unique(firsts.begin(), firsts.end()) - firsts.begin(), 8) << "not one sequence for all";
}

TEST_F(ConnectionTest, ABlindSenderIsNeverHeard) {
    host.handshake = true;
    connection.flush();
    // Every number, 400 to a datagram, each datagram with a packet to take;
    // the connection sends its hand-shake pings all the while.
    for (std::uint32_t next = 0; next < 65536;) {
        std::vector<std::uint16_t> guesses;
        for (int i = 0; i < 400 && next < 65536; ++i) guesses.push_back(static_cast<std::uint16_t>(next++));
        const Bytes datagram = blind_datagram(guesses);
        connection.receive(datagram.data(), datagram.size());
        advance(0.6f);
        connection.flush();
    }
    // Then one guess a datagram, as a patient sender would, slower than the
    // pings at first; the connection pings ever more rarely.
    std::mt19937 draw(7);
    const std::size_t sent_before = host.datagrams.size();
    for (int i = 0; i < 2000; ++i) {
        const Bytes datagram = blind_datagram({static_cast<std::uint16_t>(draw())});
        connection.receive(datagram.data(), datagram.size());
        advance(i < 1000 ? 0.6f : 10.0f);
        connection.flush();
    }
    EXPECT_FALSE(connection.confirmed());
    EXPECT_TRUE(host.arrivals.reliable.empty());
    EXPECT_GE(connection.handshake_guesses(), 2000);
    EXPECT_LT(host.datagrams.size() - sent_before, 2000u) << "no answer to each guess";
}

// A recorded hand-shake and what followed, each byte of each datagram
// changed in turn, sent again as from the same address to a connection that
// never sent the numbers it holds: none of it is taken.
TEST_F(ConnectionTest, ARecordedOrByteMutatedConversationIsNotTaken) {
    test::Pair pair;
    pair.host_b.handshake = true;
    pair.a.send(new UnitSpawnedPacket(5));
    std::vector<Bytes> recorded;
    for (int tick = 0; tick < 20 && pair.host_b.arrivals.reliable.empty(); ++tick) {
        advance(0.3f);
        pair.a.flush();
        pair.b.flush();
        recorded.insert(recorded.end(), pair.host_a.datagrams.begin(), pair.host_a.datagrams.end());
        pair.carry(pair.host_a, pair.b);
        pair.carry(pair.host_b, pair.a);
        end_frame();
    }
    ASSERT_EQ(pair.host_b.arrivals.reliable, std::vector<std::int32_t>{5}) << "the real peer is heard";

    // Whether any two bytes of the replay read as one of the numbers a
    // connection may send during it.
    const auto mentions = [](const std::vector<Bytes>& replay, std::uint16_t first) {
        for (const Bytes& datagram : replay) {
            for (std::size_t i = 0; i + 1 < datagram.size(); ++i) {
                const auto value = static_cast<std::uint16_t>(datagram[i] | datagram[i + 1] << 8);
                if (static_cast<std::uint16_t>(value - first) < 64) return true;
            }
        }
        return false;
    };
    int variants = 0;
    for (std::size_t d = 0; d < recorded.size(); ++d) {
        for (std::size_t at = 0; at <= recorded[d].size(); ++at) {
            for (const std::uint8_t change : {0x01, 0x80, 0xFF}) {
                std::vector<Bytes> replay = recorded;
                if (at < replay[d].size()) replay[d][at] ^= change;
                test::TestHost other;
                other.handshake = true;
                auto fresh = std::make_unique<Connection>(other, NetworkAddress::make(10, 0, 0, 2, 7000));
                // One in some thousands draws numbers that the replay holds
                // by chance: a right guess, not a blind one. Draw again.
                for (int redraw = 0; redraw < 100 && mentions(replay, fresh->last_datagram_number() + 1); ++redraw)
                    fresh = std::make_unique<Connection>(other, NetworkAddress::make(10, 0, 0, 2, 7000));
                for (const Bytes& datagram : replay) {
                    fresh->receive(datagram.data(), datagram.size());
                    advance(0.3f);
                    fresh->flush();
                }
                ++variants;
                ASSERT_TRUE(other.arrivals.reliable.empty()) << "datagram " << d << " byte " << at;
                ASSERT_FALSE(fresh->confirmed());
            }
        }
    }
    EXPECT_GT(variants, 30);
}

TEST_F(ConnectionTest, TwoConnectionsThatBothAskTheHandshakeTalk) {
    for (const bool lossy : {false, true}) {
        test::Pair pair;
        pair.host_a.handshake = true;
        pair.host_b.handshake = true;
        std::mt19937 draw(11);
        if (lossy) pair.drop = [&] { return draw() % 3 == 0; };
        pair.b.reset_ordered_receiver();
        for (int i = 0; i < 20; ++i) {
            pair.a.send(new UnitSpawnedPacket(i));
            pair.a.send(new DebugStringPacket(std::to_string(i)));
        }
        for (int tick = 0; tick < 600 && pair.host_b.arrivals.ordered.size() < 20; ++tick) pair.tick();
        EXPECT_TRUE(pair.a.confirmed() && pair.b.confirmed());
        EXPECT_EQ(pair.host_b.arrivals.reliable.size(), 20u) << lossy;
        EXPECT_EQ(pair.host_b.arrivals.ordered.size(), 20u) << lossy;
        EXPECT_EQ(pair.a.handshake_guesses() + pair.b.handshake_guesses(), 0);
    }
}

}  // namespace
}  // namespace kvr
