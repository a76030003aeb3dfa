#include "network/channels.h"

#include <algorithm>

#include "network/connection.h"
#include "network/control_packets.h"
#include "network/transmission_settings.h"

namespace kvr {

// --- PacketSender

void PacketSender::queue(TransmissionPacket* packet) {
    packet->state = TransmissionPacket::queued;
    pending_.emplace_back(packet);
}

std::int32_t PacketSender::largest_pending() const {
    std::int32_t largest = 0;
    for (const Ref<TransmissionPacket>& packet : pending_)
        largest = std::max(largest, packet->packet->serialized_size() + 1);
    return largest;
}

TransmissionList PacketSender::take_fitting(std::int32_t space, bool stop_at_misfit) {
    TransmissionList taken;
    for (auto it = pending_.begin(); it != pending_.end();) {
        TransmissionPacket* const packet = it->get();
        if (!packet->packet->is_valid()) {
            it->autorelease();
            it = pending_.erase(it);
            continue;
        }
        const std::int32_t needed = packet->packet->serialized_size() + 1;
        if (needed > space) {
            if (stop_at_misfit) break;
            ++it;
            continue;
        }
        taken.push_back(packet);
        it->autorelease();
        it = pending_.erase(it);
        space -= needed;
    }
    return taken;
}

void PacketSender::record_datagram(std::uint16_t number, const TransmissionList& packets) {
    Record record;
    for (TransmissionPacket* packet : packets) {
        if (packet->packet->needs_ack()) record.packets.emplace_back(packet);
    }
    if (record.packets.empty()) return;
    expire_records();
    record.number = number;
    record.send_time = Connection::now();
    records_.push_back(std::move(record));
}

void PacketSender::expire_records() {
    const float now = Connection::now();
    while (records_.size() > max_records || (!records_.empty() && now - records_.front().send_time > record_lifetime)) {
        Record record = std::move(records_.front());
        records_.pop_front();
        for (const Ref<TransmissionPacket>& packet : record.packets) {
            if (packet->packet->delivery() != delivery_unreliable) continue;
            packet->state = TransmissionPacket::lost;
            packet->packet->on_lost(connection_, packet->details());
        }
    }
}

void PacketSender::on_ack(std::uint16_t number) {
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [&](const Record& record) { return record.number == number; });
    if (found == records_.end()) return;
    Record record = std::move(*found);
    records_.erase(found);
    for (const Ref<TransmissionPacket>& packet : record.packets) {
        if (packet->state == TransmissionPacket::acknowledged) continue;
        packet->state = TransmissionPacket::acknowledged;
        packet->packet->on_acknowledged(connection_, packet->details());
    }
}

// --- UnreliablePacketSender

TransmissionList UnreliablePacketSender::fill(std::uint16_t number, std::int32_t space, std::int32_t) {
    TransmissionList taken = take_fitting(space, false);
    record_datagram(number, taken);
    return taken;
}

// --- ReliablePacketSender

namespace {
constexpr std::int32_t header_size = 3;  // type byte and u16

std::int32_t wire_size(const TransmissionList& list) {
    std::int32_t size = 0;
    for (const TransmissionPacket* packet : list) size += packet->packet->serialized_size() + 1;
    return size;
}
}  // namespace

TransmissionPacket* ReliablePacketSender::make_header(std::uint16_t id) const {
    Packet* header = mode_ == ordered ? static_cast<Packet*>(new OrderedSeqnoPacket(id))
                                      : static_cast<Packet*>(new ReliableIdPacket(id));
    return new TransmissionPacket(header);
}

TransmissionList ReliablePacketSender::fill(std::uint16_t number, std::int32_t space, std::int32_t full_space) {
    const TransmissionSettings& settings = transmission_settings();
    TransmissionList output;
    TransmissionList taken = take_fitting(space - header_size, mode_ == ordered);
    if (!taken.empty()) {
        output.push_back(make_header(next_group_id_));
        Group group;
        group.id = next_group_id_;
        for (TransmissionPacket* packet : taken) group.packets.emplace_back(packet);
        group.size = wire_size(taken);
        group.first_send_time = Connection::now();
        group.due = update_count_ + settings.resend_delay;
        groups_.push_back(std::move(group));
        ++next_group_id_;
        output.insert(output.end(), taken.begin(), taken.end());
    } else if (space == full_space) {
        --resend_only_allowance_;
    }
    resend(space - wire_size(output), output);
    record_datagram(number, output);
    return output;
}

void ReliablePacketSender::resend(std::int32_t space, TransmissionList& output) {
    const TransmissionSettings& settings = transmission_settings();
    std::int32_t used = 0;
    // Each group is looked at once: a resent one moves to the back.
    std::size_t index = 0;
    for (std::size_t visits = groups_.size(); visits > 0; --visits) {
        Group& group = groups_[index];
        if (group.due > update_count_) break;
        if (group.size > space - used - header_size) {
            ++index;
            continue;
        }
        output.push_back(make_header(group.id));
        for (const Ref<TransmissionPacket>& packet : group.packets) output.push_back(packet.get());
        used += header_size + group.size;
        group.due = static_cast<std::int32_t>(records_.size() / 10) + update_count_ + settings.resend_delay;
        Group moved = std::move(group);
        groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index));
        groups_.push_back(std::move(moved));
    }
}

void ReliablePacketSender::update() {
    ++update_count_;
    resend_only_allowance_ = transmission_settings().resend_only_allowance;
    std::erase_if(groups_, [](const Group& group) {
        return !group.packets.empty() && group.packets.front()->state == TransmissionPacket::acknowledged;
    });
}

std::vector<Ref<Packet>> ReliablePacketSender::unacknowledged_packets() const {
    // Resends move groups to the back of the queue: their ids, counted back
    // from the next one, give the order they were first sent in.
    std::vector<const Group*> open;
    for (const Group& group : groups_) {
        if (!group.packets.empty() && group.packets.front()->state != TransmissionPacket::acknowledged)
            open.push_back(&group);
    }
    std::sort(open.begin(), open.end(), [this](const Group* a, const Group* b) {
        return static_cast<std::uint16_t>(a->id - next_group_id_) <
               static_cast<std::uint16_t>(b->id - next_group_id_);
    });
    std::vector<Ref<Packet>> packets;
    for (const Group* group : open) {
        for (const Ref<TransmissionPacket>& packet : group->packets)
            packets.emplace_back(packet->packet.get());
    }
    for (const Ref<TransmissionPacket>& packet : pending_) packets.emplace_back(packet->packet.get());
    return packets;
}

bool ReliablePacketSender::is_stalled() const {
    return !groups_.empty() && Connection::now() - groups_.front().first_send_time > stall_time;
}

bool ReliablePacketSender::has_data() const {
    if (!pending_.empty()) return true;
    return !groups_.empty() && update_count_ >= groups_.front().due && resend_only_allowance_ > 0;
}

// --- Receivers

void PacketReceiver::receive(TransmissionPacket* packet, Connection& connection) {
    packet->packet->on_receive(connection, packet->details());
}

bool ReliablePacketReceiver::test_and_set(std::uint16_t id) {
    while (sequence_distance(static_cast<std::uint16_t>(base_id_), id) >= window_ids) {
        window_[ring_start_] = 0;
        ring_start_ = (ring_start_ + 1) % window_words;
        base_id_ = (base_id_ + 32) % 65536;
    }
    const std::int32_t d = sequence_distance(static_cast<std::uint16_t>(base_id_), id);
    std::uint32_t& word = window_[(ring_start_ + d / 32) % window_words];
    const std::uint32_t bit = 1u << (d % 32);
    const bool seen = (word & bit) != 0;
    word |= bit;
    return seen;
}

void ReliablePacketReceiver::receive(TransmissionPacket* packet, Connection& connection) {
    if (!duplicate_) PacketReceiver::receive(packet, connection);
}

void OrderedPacketReceiver::start_group(std::uint16_t number) {
    if (number == expected_) {
        mode_ = deliver;
        ++expected_;
        return;
    }
    const std::uint16_t ahead = sequence_distance(expected_, number);
    const bool held = std::any_of(pending_.begin(), pending_.end(), [&](const Group& g) { return g.number == number; });
    if (ahead >= ahead_limit || held) {
        // Old, too far ahead, or a copy of a group already held. One too far
        // ahead has not been delivered: it must come again.
        if (ahead >= ahead_limit && ahead < behind_from) refused_ = true;
        mode_ = drop;
        return;
    }
    if (pending_.size() >= max_held_groups) {
        refused_ = true;
        mode_ = drop;
        return;
    }
    mode_ = buffer;
    pending_.push_back({number, {}});
}

void OrderedPacketReceiver::drop_last_group() { take_group(pending_.size() - 1); }

OrderedPacketReceiver::Group OrderedPacketReceiver::take_group(std::size_t index) {
    Group group = std::move(pending_[index]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    held_bytes_ -= group.bytes;
    return group;
}

void OrderedPacketReceiver::receive(TransmissionPacket* packet, Connection& connection) {
    switch (mode_) {
        case deliver: PacketReceiver::receive(packet, connection); break;
        case buffer: {
            const std::size_t cost = held_cost(*packet);
            if (held_bytes_ + cost > max_held_bytes) {
                // The whole group goes, so that it never arrives in part.
                drop_last_group();
                refused_ = true;
                mode_ = drop;
                break;
            }
            Group& group = pending_.back();
            group.packets.emplace_back(packet);
            group.bytes += cost;
            held_bytes_ += cost;
            break;
        }
        case drop: break;
    }
}

void OrderedPacketReceiver::deliver_pending(Connection& connection) {
    bool delivered = true;
    while (delivered) {
        delivered = false;
        for (std::size_t i = 0; i < pending_.size();) {
            if (pending_[i].number == expected_) {
                const Group group = take_group(i);
                ++expected_;
                for (const Ref<TransmissionPacket>& packet : group.packets) {
                    packet->packet->on_receive(connection, packet->details());
                }
                delivered = true;
            } else if (sequence_distance(expected_, pending_[i].number) > ahead_limit) {
                take_group(i);
            } else {
                ++i;
            }
        }
    }
    // A group's packets travel in the datagram of its header: what a later
    // datagram holds before a header of its own belongs to no group (the
    // group being read may be gone, delivered or dropped, by now).
    mode_ = drop;
}

}  // namespace kvr
