// The three channels of a connection: senders pick packets for datagrams,
// receivers hand arriving packets on.
//
// PacketSender keeps the packets waiting to be sent and a record of each
// datagram that carried packets needing acknowledgement; an acknowledgement
// marks the record's packets acknowledged, and records expire after 4 s or
// past 100 newer ones (unreliable packets then count as lost).
// UnreliablePacketSender sends each packet once, whenever it fits.
// ReliablePacketSender sends in groups, each behind a header packet that
// names it (ReliableIdPacket, or OrderedSeqnoPacket in ordered mode), and
// resends a group every few sender updates until a datagram that carried it
// is acknowledged; in ordered mode nothing passes a packet that does not fit.
//
// ReliablePacketReceiver delivers each group once, recognising copies within
// a window of 800 group ids. OrderedPacketReceiver delivers groups strictly
// in sequence and holds those that arrive early (1 to 999 ahead, so at most
// max_held_groups), and at most max_held_bytes of held packets, each charged
// its wire size and held_packet_cost for its objects. The bound is in bytes,
// not packets: one send tick fills many groups of small packets, and a
// receiver that held only a few of them would have most of a tick resent
// after any loss. A group it cannot take yet, past either limit or 1000 or
// more ahead, is dropped whole and reported (take_refused), so that the
// connection leaves its datagram unacknowledged and the peer sends the group
// again; groups behind (already delivered) are dropped silently. Ordered
// packets that come before any header in their datagram belong to no group
// and are dropped.
//
// Sequence numbers are compared by their distance modulo 65536. fill returns
// raw pointers whose references belong to the current frame's release list.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "network/packet.h"
#include "network/reference_counted.h"

namespace kvr {

class Connection;

// (b - a) modulo 65536.
inline std::uint16_t sequence_distance(std::uint16_t a, std::uint16_t b) { return static_cast<std::uint16_t>(b - a); }

using TransmissionList = std::vector<TransmissionPacket*>;

class PacketSender {
public:
    // Records kept before the oldest expires; and their age limit.
    static constexpr std::size_t max_records = 100;
    static constexpr float record_lifetime = 4.0f;

    explicit PacketSender(Connection& connection) : connection_(connection) {}
    PacketSender(const PacketSender&) = delete;
    PacketSender& operator=(const PacketSender&) = delete;
    virtual ~PacketSender() = default;

    // State queued, retained in pending.
    virtual void queue(TransmissionPacket* packet);
    // The packets for datagram `number` within `space` bytes (type bytes
    // included); full_space is the space of an empty datagram.
    virtual TransmissionList fill(std::uint16_t number, std::int32_t space, std::int32_t full_space) = 0;
    // The oldest record of the datagram: its packets acknowledged, once each.
    virtual void on_ack(std::uint16_t number);
    virtual void update() {}
    virtual bool is_stalled() const { return false; }
    virtual bool has_data() const { return !pending_.empty(); }

    // Pending packets that fit the space, each needing its size + 1; invalid
    // ones are dropped. With stop_at_misfit the walk ends at the first that
    // does not fit, else it goes on past it.
    TransmissionList take_fitting(std::int32_t space, bool stop_at_misfit);
    // A record of the packets of the list that need acknowledgement.
    void record_datagram(std::uint16_t number, const TransmissionList& packets);
    void expire_records();

    std::size_t pending_count() const { return pending_.size(); }
    // The most bytes a pending packet needs in a datagram (its type byte
    // included); 0 with none.
    std::int32_t largest_pending() const;
    std::size_t record_count() const { return records_.size(); }

protected:
    struct Record {
        std::int32_t number = 0;
        std::vector<Ref<TransmissionPacket>> packets;
        float send_time = 0.0f;
    };

    Connection& connection_;
    std::deque<Ref<TransmissionPacket>> pending_;
    std::deque<Record> records_;
};

class UnreliablePacketSender : public PacketSender {
public:
    using PacketSender::PacketSender;
    TransmissionList fill(std::uint16_t number, std::int32_t space, std::int32_t full_space) override;
};

class ReliablePacketSender : public PacketSender {
public:
    enum Mode : std::uint8_t { reliable = 0, ordered = 1 };
    // A front group first sent longer ago than this stalls the connection.
    static constexpr float stall_time = 3000.0f;

    ReliablePacketSender(Connection& connection, Mode mode) : PacketSender(connection), mode_(mode) {}

    TransmissionList fill(std::uint16_t number, std::int32_t space, std::int32_t full_space) override;
    void update() override;
    bool is_stalled() const override;
    bool has_data() const override;

    // The packets of the groups not yet acknowledged, oldest group first,
    // then the pending ones: what a replacement sender must send again.
    std::vector<Ref<Packet>> unacknowledged_packets() const;

    Mode mode() const { return mode_; }
    std::uint16_t next_group_id() const { return next_group_id_; }
    std::int32_t update_count() const { return update_count_; }
    std::size_t group_count() const { return groups_.size(); }
    // The update count from which the front group may be resent.
    std::int32_t front_due() const { return groups_.empty() ? -1 : groups_.front().due; }

private:
    struct Group {
        std::uint16_t id = 0;
        std::vector<Ref<TransmissionPacket>> packets;
        std::int32_t size = 0;
        float first_send_time = 0.0f;
        std::int32_t due = 0;
    };

    TransmissionPacket* make_header(std::uint16_t id) const;
    void resend(std::int32_t space, TransmissionList& output);

    Mode mode_;
    std::uint16_t next_group_id_ = 0;
    std::int32_t update_count_ = 0;
    std::int32_t resend_only_allowance_ = 0;
    std::deque<Group> groups_;
};

class PacketReceiver {
public:
    PacketReceiver() = default;
    PacketReceiver(const PacketReceiver&) = delete;
    PacketReceiver& operator=(const PacketReceiver&) = delete;
    virtual ~PacketReceiver() = default;
    // Delivers at once: the packet's on_receive.
    virtual void receive(TransmissionPacket* packet, Connection& connection);
};

using UnreliablePacketReceiver = PacketReceiver;

class ReliablePacketReceiver : public PacketReceiver {
public:
    static constexpr std::int32_t window_words = 25;
    static constexpr std::int32_t window_ids = window_words * 32;

    // Marks the group seen; its packets are dropped when it was seen before.
    void start_group(std::uint16_t id) { duplicate_ = test_and_set(id); }
    // Whether the id was seen; marks it. Ids ahead of the window slide it.
    bool test_and_set(std::uint16_t id);
    void receive(TransmissionPacket* packet, Connection& connection) override;

    std::int32_t base_id() const { return base_id_; }

private:
    bool duplicate_ = false;
    std::uint32_t window_[window_words] = {};
    std::int32_t ring_start_ = 0;
    std::int32_t base_id_ = 0;
};

class OrderedPacketReceiver : public PacketReceiver {
public:
    static constexpr std::uint16_t ahead_limit = 1000;
    static constexpr std::size_t max_held_groups = ahead_limit;
    // A held packet's TransmissionPacket, its packet object and its slot,
    // beyond its wire bytes.
    static constexpr std::size_t held_packet_cost = 128;
    static constexpr std::size_t max_held_bytes = std::size_t{16} << 20;
    // Numbers this far ahead of the expected one or further count as behind.
    static constexpr std::uint16_t behind_from = 32768;

    enum Mode : std::int32_t { buffer = 0, drop = 1, deliver = 2 };

    OrderedPacketReceiver() = default;
    ~OrderedPacketReceiver() override = default;

    void start_group(std::uint16_t number);
    void receive(TransmissionPacket* packet, Connection& connection) override;
    // Delivers the held groups that are next in sequence.
    void deliver_pending(Connection& connection);

    std::uint16_t expected() const { return expected_; }
    // What the held packets are charged, in bytes.
    std::size_t held_bytes() const { return held_bytes_; }
    std::size_t held_groups() const { return pending_.size(); }
    // Whether a group was refused for later since the last call; clears.
    bool take_refused() { return std::exchange(refused_, false); }

private:
    struct Group {
        std::uint16_t number = 0;
        std::vector<Ref<TransmissionPacket>> packets;
        std::size_t bytes = 0;
    };

    static std::size_t held_cost(const TransmissionPacket& packet) {
        return held_packet_cost + static_cast<std::size_t>(packet.packet->serialized_size()) + 1;
    }
    void drop_last_group();
    // Removes the held group at index; its packets are released.
    Group take_group(std::size_t index);

    std::uint16_t expected_ = 0;
    Mode mode_ = drop;
    std::deque<Group> pending_;
    std::size_t held_bytes_ = 0;
    bool refused_ = false;
};

}  // namespace kvr
