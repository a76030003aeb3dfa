// A connection: this machine's end of the conversation with one peer.
//
// It owns a sender and a receiver for each channel (channels.h), numbers
// and builds the datagrams it sends and parses those that arrive. Datagram:
// the 16-bit number (low byte first) and packets back to back, each its type
// byte and body, at most 1472 bytes; unreliable packets first, then the
// reliable groups, then the ordered ones. Numbers count up from one drawn
// at random from the system's source (the hand-shake's secret), wrap at
// 65536 and skip FDFE and FCFD, so no datagram begins FE FD or FD FC (the
// matchmaking kit's markers). A datagram that carried a packet asking for
// it is answered by an AcknowledgePacket with its number; the round trip of
// tracked datagrams is measured.
//
// The ordered channel is negotiated: the sender asks with
// WantsToSendOrderedPacket and may send once that is acknowledged; a
// receiver that is not ready drops ordered packets and answers
// CannotReceiveOrderedPacket, which restarts the sender's channel.
//
// The host (the network object) owns the connections, gives them the socket
// and the connection that stands for the machine itself (127.0.0.1 port 0):
// a packet sent to 127.0.0.1 is handled at once, as received from it.
//
// Hand-shake, when the host requires it: until the peer has acknowledged
// the datagram of one of this connection's hand-shake pings, a datagram
// from it is read for its acknowledgements and pings only. One that carries
// any other packet is not acknowledged, its other packets are dropped and
// counted in refused_packets, and a hand-shake PingPacket goes to the peer
// (at most every half second), whose acknowledgement, naming that
// datagram's number, completes the hand-shake; the peer's reliable and
// ordered packets then come again. The number can only be read at the
// peer's address: the first number is random, so a sender that does not
// receive there can only guess it. A guess is seen: an acknowledgement of a
// number this connection never asked to have acknowledged voids the pings
// sent so far and holds the next one back, twice as long at each such
// guess (up to 30 s), so blind guessing of the 16 bits takes days. The
// hand-shake authenticates nothing: whoever reads the datagrams on their
// way can answer (docs/architecture.md).
//
// Each hand-shake ping goes with a DeclarationsPacket asking for the peer's
// (a peer that is done with its own hand-shake answers it), and the
// hand-shake completes only once the peer's digest of its declared calls
// equals this copy's: two copies that read other network settings would run
// each other's calls as other messages. A peer whose digest differs, even
// one that completed the hand-shake before (it restarted with other
// settings), is refused from then on and said once in the network's log.
//
// Failures: receive_datagram throws UnpackError when the datagram ends inside
// a packet (the packets before it stay handled, nothing is acknowledged);
// receive catches it, counts it in dropped_datagrams and drops the rest. An
// unknown packet type ends the datagram unacknowledged. A PacketError skips
// one packet; the first of a connection goes to the network's log
// ("[Network] Refused a packet from <peer>: <reason>"), later ones are only
// counted, so a peer cannot flood the log. A packet too large ever to fit a datagram is refused by send
// with runtime_error "[Connection] Packet too large for a datagram: ...": a
// programming error, since every sender that builds bodies from game data
// checks fits_datagram first.
// Times are the wall_running timer's seconds. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "network/channels.h"
#include "network/network_address.h"
#include "network/packet.h"

namespace kvr {

class Connection;

// What the network object gives its connections.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    // Hands a built datagram to the socket.
    virtual void queue_datagram(const NetworkAddress& to, const std::uint8_t* bytes, std::int32_t length) = 0;
    // The connection of 127.0.0.1 port 0, made on first use.
    virtual Connection& loopback_connection() = 0;
    // An empty packet of a received type byte, or null for an unknown type;
    // the catalogue's create_packet unless the host knows better.
    virtual Packet* make_packet(std::int32_t type);
    // Whether a peer must complete the hand-shake (below) before its
    // packets are taken.
    virtual bool requires_handshake() const { return false; }
    // The digest of this copy's declared calls that the hand-shake carries;
    // the installed definitions' unless the host knows better.
    virtual std::uint32_t declarations_digest() const;
};

// Round-trip measurement.
class AckTracker {
public:
    static constexpr std::size_t max_tracked = 10;
    static constexpr std::size_t max_samples = 5;

    // Past 10 entries one chosen at random makes room.
    void track(std::uint16_t number);
    // A sample for every entry of the number; entries stay. False when no
    // entry has the number.
    bool acknowledge(std::uint16_t number);
    // Mean of the samples in milliseconds; 0 without any.
    std::int32_t average() const;

    float last_tracked_send = 0.0f;
    std::size_t tracked_count() const { return tracked_.size(); }
    const std::deque<std::int32_t>& samples() const { return samples_; }

private:
    struct Entry {
        std::uint16_t number;
        float send_time;
    };
    std::vector<Entry> tracked_;
    std::deque<std::int32_t> samples_;
};

class Connection {
public:
    static constexpr std::int32_t max_datagram = 1472;
    // Refusal lines a second for all strangers together (see refuse).
    static constexpr std::int32_t stranger_refusal_lines_per_second = 10;
    static constexpr std::int32_t datagram_space = max_datagram - 2;

    // The current time of the transport.
    static float now();
    // Whether the packet's type byte and body fit one datagram of its
    // channel (serializes it; its writer's failures pass).
    static bool fits_datagram(const Packet& packet);

    Connection(ConnectionHost& host, const NetworkAddress& peer);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    void send(Packet* packet);
    void send_list(const std::vector<Packet*>& packets);
    // Sender updates; asks for the ordered channel while it has data.
    void update();
    void flush_unreliable();
    // One datagram when reliable or (allowed) ordered data waits.
    bool send_reliable(std::int32_t limit);
    void flush();
    // Builds and queues one datagram with at most limit bytes of reliable
    // and ordered data.
    void send_datagram(std::int32_t limit);
    void receive_datagram(const std::uint8_t* bytes, std::size_t length);
    // receive_datagram, counting and dropping a datagram that ends early.
    // False when it was dropped.
    bool receive(const std::uint8_t* bytes, std::size_t length);

    std::int32_t average_ping() const { return tracker_.average(); }
    float idle_time() const { return now() - last_activity_; }
    bool is_stalled() const;
    void set_timeout(std::int32_t seconds);
    // The system reported the peer unreachable (an ICMP "port unreachable"
    // while nobody listens there, or a send that failed). A peer restarting,
    // or not up yet, is unreachable for a while: the connection and what it
    // queued stay, and resends go on, until it has been unreachable, hearing
    // nothing from the peer, for longer than its time-out (and the time-out
    // has stood that long, as the silence rule of the network's peers).
    void note_unreachable();
    bool unreachable_past_timeout() const;
    // Since when (the transport's seconds) the peer is unreachable; -1 while
    // it is not.
    float unreachable_since() const { return unreachable_since_; }

    // The ordered channel's negotiation.
    void reset_ordered_receiver();
    void reset_ordered_sender();
    void allow_ordered_sending() { ordered_sending_allowed_ = true; }

    const NetworkAddress& peer() const { return peer_; }
    std::uint16_t last_datagram_number() const { return last_datagram_number_; }
    void set_last_datagram_number(std::uint16_t number) { last_datagram_number_ = number; }
    bool ordered_sending_allowed() const { return ordered_sending_allowed_; }
    bool ordered_receiving_enabled() const { return ordered_receiving_enabled_; }
    std::int32_t timeout() const { return timeout_; }
    float timeout_set_at() const { return timeout_set_at_; }
    std::int32_t dropped_datagrams() const { return dropped_datagrams_; }
    // Set by the host when the peer's datagram made the connection: a
    // stranger, until it completes the hand-shake.
    void mark_opened_by_peer() { opened_by_peer_ = true; }
    bool opened_by_peer() const { return opened_by_peer_; }

    // Acknowledgements in hand-shake datagrams that named a number this
    // connection never asked to have acknowledged (guesses).
    std::int32_t handshake_guesses() const { return handshake_guesses_; }
    // True once the hand-shake is done, or when the host requires none.
    bool confirmed() const { return confirmed_ || !host_.requires_handshake(); }
    // Packets dropped before the hand-shake, and packets refused for what
    // they hold (an unknown RPC message or stats block, a number that is not
    // finite).
    std::int32_t refused_packets() const { return refused_packets_; }
    // Whether the peer declared other calls than this copy (another network
    // settings file): it never completes the hand-shake, nothing of it is
    // taken, and the callers send it nothing.
    bool declarations_differ() const { return declarations_differ_; }

    UnreliablePacketSender& unreliable_sender() { return *unreliable_sender_; }
    ReliablePacketSender& reliable_sender() { return *reliable_sender_; }
    ReliablePacketSender& ordered_sender() { return *ordered_sender_; }
    ReliablePacketReceiver& reliable_receiver() { return *reliable_receiver_; }
    OrderedPacketReceiver& ordered_receiver() { return *ordered_receiver_; }
    AckTracker& tracker() { return tracker_; }

private:
    // A datagram from a peer that has not completed the hand-shake.
    void receive_handshake(const std::uint8_t* bytes, std::size_t length);
    // Whether the peer's digest of its declarations (peer_digest_) is this
    // copy's; the first time it is not, the peer is refused and said.
    bool declarations_match();
    void send_handshake_ping();
    void refuse(const PacketError& error);
    bool ordered_data_waiting() const { return ordered_sending_allowed_ && ordered_sender_->has_data(); }

    ConnectionHost& host_;
    NetworkAddress peer_;
    std::unique_ptr<UnreliablePacketSender> unreliable_sender_;
    std::unique_ptr<ReliablePacketSender> reliable_sender_;
    std::unique_ptr<ReliablePacketSender> ordered_sender_;
    std::unique_ptr<UnreliablePacketReceiver> unreliable_receiver_;
    std::unique_ptr<ReliablePacketReceiver> reliable_receiver_;
    std::unique_ptr<OrderedPacketReceiver> ordered_receiver_;
    std::uint16_t last_datagram_number_ = 0;
    AckTracker tracker_;
    float last_activity_ = 0.0f;
    bool ordered_sending_allowed_ = false;
    bool ordered_receiving_enabled_ = false;
    float last_ordered_receiver_reset_ = -1000.0f;
    float last_ordered_sender_reset_ = -1000.0f;
    float last_wants_to_send_ordered_ = -1000.0f;
    std::int32_t timeout_ = 3000;
    float timeout_set_at_ = 0.0f;
    float unreachable_since_ = -1.0f;
    std::int32_t dropped_datagrams_ = 0;
    bool confirmed_ = false;
    std::int32_t refused_packets_ = 0;
    bool refusal_logged_ = false;
    bool opened_by_peer_ = false;
    float last_handshake_ping_ = -1000.0f;
    // The hand-shake ping waiting for its datagram.
    Ref<Packet> handshake_ping_;
    // The numbers of the datagrams that carried the last hand-shake pings,
    // and of the last datagrams that asked for acknowledgement; oldest first.
    static constexpr std::size_t kept_challenges = 8;
    static constexpr std::size_t kept_asked = 64;
    std::deque<std::uint16_t> challenges_;
    std::deque<std::uint16_t> asked_;
    std::int32_t handshake_guesses_ = 0;
    float handshake_held_until_ = -1000.0f;
    // The hand-shake completes once the peer answered a ping and its
    // declarations are known to match.
    bool challenge_answered_ = false;
    bool peer_declared_ = false;
    std::uint32_t peer_digest_ = 0;
    // Whether the peer's datagrams ask for this copy's declarations (it is in
    // its hand-shake) since the last that did not.
    bool peer_handshaking_ = false;
    bool declarations_differ_ = false;
    // The last CannotReceiveOrderedPacket, while the reliable channel holds it.
    Ref<Packet> cannot_receive_sent_;
};

}  // namespace kvr
