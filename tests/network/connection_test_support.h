// A host for connections under test: it keeps the datagrams they queue and
// makes packets that record their arrival, and a pair of hosts that carries
// datagrams between two connections with optional loss.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/connection.h"
#include "network/game_packets.h"
#include "network/network_test_support.h"
#include "script/libraries/timer_manager.h"

namespace kvr::test {

// What arrived, in arrival order.
struct Arrivals {
    std::vector<std::string> ordered;  // DebugStringPacket texts
    std::vector<std::int32_t> reliable;  // UnitSpawnedPacket ids
};

class RecordedText : public DebugStringPacket {
public:
    explicit RecordedText(Arrivals* log) : log_(log) {}
    void on_receive(Connection&, const TransmissionDetails&) override { log_->ordered.push_back(value); }

private:
    Arrivals* log_;
};

class RecordedNumber : public UnitSpawnedPacket {
public:
    explicit RecordedNumber(Arrivals* log) : log_(log) {}
    void on_receive(Connection&, const TransmissionDetails&) override { log_->reliable.push_back(unit_id); }

private:
    Arrivals* log_;
};

// A packet of any type, channel and body size.
class Blob : public Packet {
public:
    Blob(std::int32_t delivery, std::size_t size, bool ack = false) : delivery_(delivery), size_(size), ack_(ack) {}
    std::int32_t type() const override { return 16; }  // read back as IAmServerPacket
    std::int32_t delivery() const override { return delivery_; }
    bool needs_ack() const override { return ack_ || delivery_ != delivery_unreliable; }
    void write(PacketWriter& writer) const override {
        for (std::size_t i = 0; i < size_; ++i) writer.write_byte(0);
    }
    void read(PacketReader&) override {}

private:
    std::int32_t delivery_;
    std::size_t size_;
    bool ack_;
};

class TestHost : public ConnectionHost {
public:
    void queue_datagram(const NetworkAddress&, const std::uint8_t* bytes, std::int32_t length) override {
        datagrams.emplace_back(bytes, bytes + length);
    }
    Connection& loopback_connection() override {
        if (!loopback_) loopback_ = std::make_unique<Connection>(*this, NetworkAddress::loopback(0));
        return *loopback_;
    }
    Packet* make_packet(std::int32_t type) override {
        if (packets) {
            if (Packet* const packet = packets(type)) return packet;
        }
        if (type == 3) return new RecordedText(&arrivals);
        if (type == 25) return new RecordedNumber(&arrivals);
        return ConnectionHost::make_packet(type);
    }
    bool requires_handshake() const override { return handshake; }
    std::uint32_t declarations_digest() const override {
        return declarations ? *declarations : ConnectionHost::declarations_digest();
    }

    std::vector<std::vector<std::uint8_t>> datagrams;
    Arrivals arrivals;
    // As the network object: a peer is heard once it answers a hand-shake.
    bool handshake = false;
    // Another copy's declarations, when set (else this process's).
    std::optional<std::uint32_t> declarations;
    // Packets of the test's own making, before the recorded ones (null: none).
    std::function<Packet*(std::int32_t)> packets;

private:
    std::unique_ptr<Connection> loopback_;
};

// Moves time on for the transport and the socket simulation.
inline void advance(float seconds) {
    TimerManager::instance().wall_running.advance(seconds);
    TimerManager::instance().wall.advance(seconds);
}

// Two connections that hand each other their datagrams; drop decides, per
// datagram, whether it is lost.
struct Pair {
    TestHost host_a, host_b;
    Connection a{host_a, NetworkAddress::make(10, 0, 0, 2, 7000)};
    Connection b{host_b, NetworkAddress::make(10, 0, 0, 1, 7000)};
    std::function<bool()> drop = [] { return false; };

    // One send tick on both sides, then delivery of what they sent.
    void tick() {
        advance(1.0f / 60.0f);
        a.flush();
        b.flush();
        carry(host_a, b);
        carry(host_b, a);
        end_frame();
    }

    void carry(TestHost& from, Connection& to) {
        for (const auto& datagram : from.datagrams) {
            if (!drop()) to.receive(datagram.data(), datagram.size());
        }
        from.datagrams.clear();
    }
};

}  // namespace kvr::test
