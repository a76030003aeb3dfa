#include "network/connection.h"

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "network/control_packets.h"
#include "network/game_packets.h"
#include "network/network_handlers.h"
#include "network/rpc_packets.h"
#include "network/transmission_settings.h"
#include "script/libraries/timer_manager.h"
#include "utility/math/random.h"

namespace kvr {

namespace {

// The system's random source: the hand-shake's secret must not follow from
// anything a stranger can see or try.
std::uint16_t unpredictable_number() {
    static std::random_device source;
    return static_cast<std::uint16_t>(source());
}

void remember(std::deque<std::uint16_t>& numbers, std::uint16_t number, std::size_t most) {
    if (numbers.size() >= most) numbers.pop_front();
    numbers.push_back(number);
}

bool holds(const std::deque<std::uint16_t>& numbers, std::uint16_t number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

}  // namespace

Packet* ConnectionHost::make_packet(std::int32_t type) { return create_packet(type); }

std::uint32_t ConnectionHost::declarations_digest() const {
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    return definitions != nullptr ? definitions->declarations_digest() : 0;
}

// --- AckTracker

void AckTracker::track(std::uint16_t number) {
    if (tracked_.size() >= max_tracked) {
        tracked_.erase(tracked_.begin() + random_draw() % static_cast<std::int32_t>(max_tracked));
    }
    last_tracked_send = Connection::now();
    tracked_.push_back({number, last_tracked_send});
}

bool AckTracker::acknowledge(std::uint16_t number) {
    const float now = Connection::now();
    bool found = false;
    for (const Entry& entry : tracked_) {
        if (entry.number != number) continue;
        if (samples_.size() >= max_samples) samples_.pop_front();
        samples_.push_back(static_cast<std::int32_t>((now - entry.send_time) * 1000.0f + 0.5f));
        found = true;
    }
    return found;
}

std::int32_t AckTracker::average() const {
    if (samples_.empty()) return 0;
    std::int64_t sum = 0;
    for (const std::int32_t sample : samples_) sum += sample;
    return static_cast<std::int32_t>(sum / static_cast<std::int64_t>(samples_.size()));
}

// --- Connection

float Connection::now() { return TimerManager::instance().wall_running.time(); }

bool Connection::fits_datagram(const Packet& packet) {
    // Reliable and ordered groups need a 3-byte header in the datagram.
    const std::int32_t space = packet.delivery() == delivery_unreliable ? datagram_space : datagram_space - 3;
    return packet.serialized_size() + 1 <= space;
}

Connection::Connection(ConnectionHost& host, const NetworkAddress& peer)
    : host_(host),
      peer_(peer),
      unreliable_sender_(std::make_unique<UnreliablePacketSender>(*this)),
      reliable_sender_(std::make_unique<ReliablePacketSender>(*this, ReliablePacketSender::reliable)),
      ordered_sender_(std::make_unique<ReliablePacketSender>(*this, ReliablePacketSender::ordered)),
      unreliable_receiver_(std::make_unique<UnreliablePacketReceiver>()),
      reliable_receiver_(std::make_unique<ReliablePacketReceiver>()),
      ordered_receiver_(std::make_unique<OrderedPacketReceiver>()),
      last_datagram_number_(static_cast<std::uint16_t>(unpredictable_number() - 1)),
      last_activity_(now()) {}

Connection::~Connection() = default;

void Connection::send(Packet* packet) {
    last_activity_ = now();
    if (peer_.is_loopback()) {
        packet->on_receive(host_.loopback_connection(), TransmissionDetails{});
        return;
    }
    const std::int32_t delivery = packet->delivery();
    if (peer_.is_broadcast() && delivery != delivery_unreliable) return;
    if (delivery < delivery_unreliable || delivery > delivery_ordered) return;
    if (!fits_datagram(*packet)) {
        throw std::runtime_error("[Connection] Packet too large for a datagram: " + packet->text() + " of " +
                                 std::to_string(packet->serialized_size()) + " bytes.");
    }
    PacketSender& sender = delivery == delivery_unreliable ? static_cast<PacketSender&>(*unreliable_sender_)
                           : delivery == delivery_reliable ? static_cast<PacketSender&>(*reliable_sender_)
                                                           : static_cast<PacketSender&>(*ordered_sender_);
    sender.queue(new TransmissionPacket(packet));
}

void Connection::send_list(const std::vector<Packet*>& packets) {
    for (Packet* packet : packets) send(packet);
}

void Connection::update() {
    unreliable_sender_->update();
    reliable_sender_->update();
    ordered_sender_->update();
    if (ordered_sender_->has_data() && !ordered_sending_allowed_ && now() - last_wants_to_send_ordered_ > 0.1f) {
        send(new WantsToSendOrderedPacket);
        last_wants_to_send_ordered_ = now();
    }
}

void Connection::flush_unreliable() {
    while (unreliable_sender_->has_data()) send_datagram(transmission_settings().unreliable_datagram_limit);
}

bool Connection::send_reliable(std::int32_t limit) {
    if (!reliable_sender_->has_data() && !ordered_data_waiting()) return false;
    send_datagram(limit);
    return true;
}

void Connection::flush() {
    update();
    flush_unreliable();
    while (reliable_sender_->has_data() || ordered_data_waiting()) {
        send_datagram(std::numeric_limits<std::int32_t>::max());
    }
}

void Connection::send_datagram(std::int32_t limit) {
    if (now() - tracker_.last_tracked_send > 1.0f) send(new PingPacket);

    std::uint16_t number = static_cast<std::uint16_t>(last_datagram_number_ + 1);
    while (number == 0xFDFE || number == 0xFCFD) ++number;
    last_datagram_number_ = number;

    static std::uint8_t buffer[max_datagram];
    PacketWriter writer(buffer, sizeof buffer);
    writer.write_u16(number);

    TransmissionList carried;
    const auto write_all = [&](const TransmissionList& list) {
        for (TransmissionPacket* packet : list) {
            writer.write_byte(static_cast<std::uint8_t>(packet->packet->type()));
            packet->packet->append_to(writer);
        }
        carried.insert(carried.end(), list.begin(), list.end());
    };
    const auto space = [&] { return static_cast<std::int32_t>(writer.space()); };

    // Until the hand-shake is done, each datagram opens with this copy's
    // declarations, so that a peer that knew this address before (it
    // restarted) judges them before it runs anything the datagram holds;
    // left out when an unreliable packet would then not fit.
    std::int32_t unreliable_space = datagram_space;
    if (host_.requires_handshake() && !confirmed_ && !declarations_differ_) {
        const Ref<Packet> declaration = new DeclarationsPacket(host_.declarations_digest(), true);
        const std::int32_t needed = declaration->serialized_size() + 1;
        if (unreliable_sender_->largest_pending() <= datagram_space - needed) {
            writer.write_byte(static_cast<std::uint8_t>(declaration->type()));
            declaration->append_to(writer);
            unreliable_space -= needed;
        }
    }
    write_all(unreliable_sender_->fill(number, unreliable_space, unreliable_space));
    limit = std::max(limit, 0);
    if (space() > limit) writer.limit_capacity(writer.size() + static_cast<std::size_t>(limit));
    write_all(reliable_sender_->fill(number, space(), datagram_space));
    if (ordered_sending_allowed_) write_all(ordered_sender_->fill(number, space(), datagram_space));

    bool tracked = false;
    for (TransmissionPacket* packet : carried) {
        if (packet->state != TransmissionPacket::acknowledged) packet->state = TransmissionPacket::sent;
        ++packet->send_count;
        packet->datagram_number = number;
        tracked = tracked || packet->packet->needs_ack();
        if (handshake_ping_ && packet->packet.get() == handshake_ping_.get()) {
            remember(challenges_, number, kept_challenges);
            handshake_ping_ = nullptr;
        }
    }
    if (tracked) {
        tracker_.track(number);
        if (!confirmed()) remember(asked_, number, kept_asked);
    }
    host_.queue_datagram(peer_, buffer, static_cast<std::int32_t>(writer.size()));
}

void Connection::receive_datagram(const std::uint8_t* bytes, std::size_t length) {
    if (!confirmed()) {
        receive_handshake(bytes, length);
        return;
    }
    last_activity_ = now();
    PacketReader reader(bytes, length);
    const std::uint16_t number = reader.read_u16();
    bool ack_due = false;
    bool cannot_receive_due = false;
    // Once the peer's declarations differ: its pings are answered, so that
    // it can judge this copy's too, and nothing else of it is taken.
    bool refusing = false;
    bool declarations_asked = false;
    while (reader.remaining() > 0) {
        const std::int32_t type = reader.read_byte();
        Packet* const packet = host_.make_packet(type);
        if (!packet) return;  // unknown type: the rest is unreadable
        try {
            packet->read_from(reader);
            if (refusing) {
                ack_due = ack_due || type == packet_ping;
                continue;
            }
            auto* const transmission = new TransmissionPacket(packet);
            transmission->state = TransmissionPacket::received;
            transmission->datagram_number = number;
            switch (type) {
                case packet_acknowledge: {
                    const std::uint16_t acknowledged = static_cast<AcknowledgePacket*>(packet)->value;
                    unreliable_sender_->on_ack(acknowledged);
                    reliable_sender_->on_ack(acknowledged);
                    ordered_sender_->on_ack(acknowledged);
                    tracker_.acknowledge(acknowledged);
                    break;
                }
                case packet_reliable_id:
                    reliable_receiver_->start_group(static_cast<ReliableIdPacket*>(packet)->value);
                    break;
                case packet_ordered_seqno:
                    ordered_receiver_->start_group(static_cast<OrderedSeqnoPacket*>(packet)->value);
                    break;
                case packet_declarations: {
                    // A peer in its hand-shake (new, or restarted) asks.
                    const auto* const declared = static_cast<DeclarationsPacket*>(packet);
                    if (declared->asks) {
                        send(new DeclarationsPacket(host_.declarations_digest(), false));
                        declarations_asked = true;
                        // A peer heard before that asks again has a fresh end
                        // (it restarted): its groups count from 0 again, which
                        // the old window would take for copies, and its
                        // ordered channel starts over.
                        if (!peer_handshaking_) {
                            peer_handshaking_ = true;
                            reliable_receiver_ = std::make_unique<ReliablePacketReceiver>();
                            ordered_receiving_enabled_ = false;
                            last_ordered_receiver_reset_ = -1000.0f;
                        }
                    }
                    peer_digest_ = declared->digest;
                    peer_declared_ = true;
                    if (!declarations_match()) {
                        // Nothing more of it is taken: not even the rest of
                        // this datagram.
                        confirmed_ = false;
                        refusing = true;
                        ack_due = false;
                    }
                    break;
                }
                default:
                    switch (packet->delivery()) {
                        case delivery_unreliable: unreliable_receiver_->receive(transmission, *this); break;
                        case delivery_reliable: reliable_receiver_->receive(transmission, *this); break;
                        case delivery_ordered:
                            if (ordered_receiving_enabled_) {
                                ordered_receiver_->receive(transmission, *this);
                            } else {
                                cannot_receive_due = true;
                            }
                            break;
                        default: break;
                    }
                    if (packet->needs_ack()) ack_due = true;
                    break;
            }
        } catch (const PacketError& error) {
            // Only this packet is lost; reading goes on where it stopped.
            refuse(error);
        }
    }
    // A datagram without the question: the peer's hand-shake is done.
    if (!declarations_asked) peer_handshaking_ = false;
    if (refusing) {
        if (ack_due) send(new AcknowledgePacket(number));
        return;
    }
    ordered_receiver_->deliver_pending(*this);
    // An ordered group the receiver could not take yet counts as lost: the
    // peer resends it when this datagram goes unacknowledged. So does one
    // dropped before the ordered channel was negotiated (a peer that
    // restarted meets a fresh connection here): acknowledged, it would be
    // taken for delivered, and the peer's restart of its channel would leave
    // it out.
    if (ordered_receiver_->take_refused() || cannot_receive_due) ack_due = false;
    if (ack_due) send(new AcknowledgePacket(number));
    if (cannot_receive_due && !(cannot_receive_sent_ && cannot_receive_sent_->reference_count() > 1)) {
        // One at a time: a peer cannot make the reliable channel pile them up.
        cannot_receive_sent_ = new CannotReceiveOrderedPacket;
        send(cannot_receive_sent_.get());
    }
}

void Connection::receive_handshake(const std::uint8_t* bytes, std::size_t length) {
    PacketReader reader(bytes, length);
    const std::uint16_t number = reader.read_u16();
    bool ping = false;
    bool dropped = false;
    bool answered = false;
    bool guessed = false;
    std::int32_t refused = 0;
    while (reader.remaining() > 0) {
        const std::int32_t type = reader.read_byte();
        Packet* const packet = host_.make_packet(type);
        if (!packet) break;
        try {
            packet->read_from(reader);
        } catch (const PacketError& error) {
            refuse(error);
            dropped = true;
            continue;
        }
        if (type == packet_acknowledge) {
            const std::uint16_t acknowledged = static_cast<AcknowledgePacket*>(packet)->value;
            tracker_.acknowledge(acknowledged);
            // A late answer to an earlier datagram is no guess; a number
            // never asked about is.
            if (holds(challenges_, acknowledged)) {
                answered = true;
            } else if (!holds(asked_, acknowledged)) {
                guessed = true;
                ++handshake_guesses_;
            }
        } else if (type == packet_ping) {
            ping = true;
        } else if (type == packet_declarations) {
            // Judged once the peer answered a ping: a stranger that forges
            // addresses could otherwise fill the log.
            peer_digest_ = static_cast<DeclarationsPacket*>(packet)->digest;
            peer_declared_ = true;
        } else if (type == packet_reliable_id || type == packet_ordered_seqno) {
            dropped = true;  // a group's header: its packets are counted
        } else {
            ++refused;
        }
    }
    refused_packets_ += refused;
    dropped = dropped || refused > 0;
    if (guessed) {
        // Whoever guesses may be sending guesses in other datagrams too:
        // every open ping is void, and the next waits longer each time.
        challenges_.clear();
        handshake_ping_ = nullptr;
        challenge_answered_ = false;
        const float hold = std::min(30.0f, 0.5f * static_cast<float>(1 << std::min(handshake_guesses_, 6)));
        handshake_held_until_ = now() + hold;
    } else if (answered) {
        challenge_answered_ = true;
    }
    // Judged (and said, the first time) once the peer proved its address. A
    // peer that declares other calls gets no ping of this copy's: nothing
    // can come of it; its pings are answered, so that it can judge too.
    if (challenge_answered_ && peer_declared_) declarations_match();
    if (declarations_differ_) {
        if (ping) send(new AcknowledgePacket(number));
        return;
    }
    if (challenge_answered_ && peer_declared_) {
        confirmed_ = true;
        challenges_.clear();
        asked_.clear();
        last_activity_ = now();
    }
    // Acknowledging a datagram whose packets were dropped would lose them.
    if (ping && !dropped) send(new AcknowledgePacket(number));
    if ((dropped || ping) && !confirmed_ && now() - last_handshake_ping_ > 0.5f &&
        now() >= handshake_held_until_)
        send_handshake_ping();
}

void Connection::send_handshake_ping() {
    last_handshake_ping_ = now();
    handshake_ping_ = new PingPacket;
    send(handshake_ping_.get());
}

bool Connection::declarations_match() {
    if (declarations_differ_) return false;
    const std::uint32_t own = host_.declarations_digest();
    const std::uint32_t digest = peer_digest_;
    if (digest == own) return true;
    declarations_differ_ = true;
    const auto hex = [](std::uint32_t value) {
        static const char digits[] = "0123456789abcdef";
        std::string text(8, '0');
        for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 15];
        return text;
    };
    network_log("[Network] " + peer_.text() +
                " declares other remote calls than this copy (its network settings differ: declarations " +
                hex(digest) + ", here " + hex(own) +
                "); nothing of it is taken and no call goes to it, since each would run as another message "
                "(said once)");
    return false;
}

namespace {

// A stranger (a connection a datagram opened, never confirmed) may forge any
// number of source addresses, each a connection of its own: their refusal
// lines share one budget a second, and the next line says how many it left
// out. Main thread only, as the network is.
struct StrangerRefusals {
    float window = -1.0f;
    std::int32_t lines = 0;
    std::int64_t left_out = 0;
};
StrangerRefusals stranger_refusals;

}  // namespace

void Connection::refuse(const PacketError& error) {
    ++refused_packets_;
    if (refusal_logged_) return;
    refusal_logged_ = true;
    std::string line = "[Network] Refused a packet from " + peer_.text() + ": " + error.what();
    if (opened_by_peer_ && !confirmed_) {
        StrangerRefusals& budget = stranger_refusals;
        const float time = now();
        if (time < budget.window || time - budget.window >= 1.0f) {
            budget.window = time;
            budget.lines = 0;
        }
        if (budget.lines >= stranger_refusal_lines_per_second) {
            ++budget.left_out;
            return;
        }
        ++budget.lines;
        if (budget.left_out > 0) {
            line += " (and " + std::to_string(budget.left_out) + " more strangers refused, not logged)";
            budget.left_out = 0;
        }
    }
    network_log(line);
}

bool Connection::receive(const std::uint8_t* bytes, std::size_t length) {
    // Whatever comes from the peer's address shows it reachable again.
    unreachable_since_ = -1.0f;
    try {
        receive_datagram(bytes, length);
        return true;
    } catch (const UnpackError&) {
        ++dropped_datagrams_;
        return false;
    }
}

bool Connection::is_stalled() const { return reliable_sender_->is_stalled() || ordered_sender_->is_stalled(); }

void Connection::note_unreachable() {
    if (unreachable_since_ < 0.0f) unreachable_since_ = now();
}

bool Connection::unreachable_past_timeout() const {
    if (unreachable_since_ < 0.0f) return false;
    const auto timeout = static_cast<float>(timeout_);
    return now() - unreachable_since_ > timeout && now() > timeout_set_at_ + timeout;
}

void Connection::set_timeout(std::int32_t seconds) {
    timeout_ = seconds;
    timeout_set_at_ = now();
}

void Connection::reset_ordered_receiver() {
    if (ordered_receiving_enabled_ && now() - last_ordered_receiver_reset_ <= 10.0f) return;
    ordered_receiver_ = std::make_unique<OrderedPacketReceiver>();
    ordered_receiving_enabled_ = true;
    last_ordered_receiver_reset_ = now();
}

void Connection::reset_ordered_sender() {
    if (now() - last_ordered_sender_reset_ <= 10.0f) return;
    // The peer starts its sequence afresh (it restarted, or dropped its end
    // of the connection): what it has not acknowledged goes again, in order,
    // from the new sequence's start, rather than being lost.
    const std::vector<Ref<Packet>> unacknowledged = ordered_sender_->unacknowledged_packets();
    ordered_sender_ = std::make_unique<ReliablePacketSender>(*this, ReliablePacketSender::ordered);
    for (const Ref<Packet>& packet : unacknowledged)
        ordered_sender_->queue(new TransmissionPacket(packet.get()));
    ordered_sending_allowed_ = false;
    last_ordered_sender_reset_ = now();
}

}  // namespace kvr
