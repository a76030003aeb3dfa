// The game's one UDP socket: a send queue, a receive queue and a pump.
//
// queue_datagram copies a datagram into the send queue; pump sends what is
// due, then reads every datagram that is waiting into the receive queue,
// which the network's dispatch empties. While unbound nothing is sent or
// received and queued datagrams wait. The socket can simulate a poor network
// on the way out: a fraction of datagrams dropped at random, a latency
// between a minimum and a maximum, and optionally reordering; due times are
// the wall timer's seconds (TimerManager).
//
// Send failures drop the datagram (the transport's resends make up for it);
// any failure other than "would block" also records the peer in
// reset_addresses and ends the flush. A peer reported unreachable while
// receiving is recorded there too; the network decides what that ends. Construction throws runtime_error
// "[UDPSocket] Failed initializing WSA." when the sockets service cannot
// start.
//
// Main thread only; never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "network/network_address.h"
#include "network/system_socket.h"

namespace kvr {

class UDPSocket {
public:
    // The largest datagram read from the system; longer ones are not received.
    static constexpr std::size_t receive_buffer_size = 3000;
    // Received datagrams held at most: past them the rest waits in the
    // system's buffer (which drops what overflows it), so a flood can
    // neither hold a frame in the receiving loop nor fill the memory.
    static constexpr std::size_t max_received_datagrams = 4096;
    // Bytes counted per datagram on top of its length (IP and UDP headers).
    static constexpr std::int32_t header_overhead = 28;

    struct Datagram {
        NetworkAddress address;
        std::unique_ptr<std::uint8_t[]> data;  // length + 1 bytes, the last 0
        std::int32_t length = 0;
        float due_time = 0.0f;  // 0 for received datagrams
    };

    UDPSocket();
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;
    ~UDPSocket();

    // Nothing when already bound to port; another port unbinds first. A
    // bind the system refuses still counts as bound (the socket then sends
    // from a port of the system's choice) and is warned of on standard
    // error.
    void bind(std::int32_t port);
    // A fresh unbound socket; the queues stay.
    void unbind();

    void queue_datagram(const NetworkAddress& address, const std::uint8_t* bytes, std::int32_t length);
    // flush_send_queue, then receive_all.
    void pump();
    void flush_send_queue();
    void receive_all();

    void set_latency(float minimum_ms, float maximum_ms);
    void set_packet_loss(float percent);
    void set_out_of_order(bool on);

    platform::SocketHandle handle() const { return socket_; }
    std::int32_t bound_port() const { return bound_port_; }
    bool simulation_enabled() const { return simulation_enabled_; }
    float packet_loss() const { return packet_loss_; }
    float minimum_latency() const { return minimum_latency_; }
    float maximum_latency() const { return maximum_latency_; }

    std::deque<Datagram>& send_queue() { return send_queue_; }
    std::deque<Datagram>& receive_queue() { return receive_queue_; }
    std::vector<NetworkAddress>& reset_addresses() { return reset_addresses_; }
    // Bytes queued since the network last set it to 0, each datagram counted
    // with its length + 28.
    std::int32_t byte_count = 0;

private:
    void update_simulation_flag();
    void add_reset_address(const NetworkAddress& address);

    platform::SocketHandle socket_ = platform::invalid_socket;
    std::int32_t bound_port_ = -1;
    std::deque<Datagram> send_queue_;
    std::deque<Datagram> receive_queue_;
    std::vector<NetworkAddress> reset_addresses_;
    bool simulation_enabled_ = false;
    float packet_loss_ = 0.0f;
    float minimum_latency_ = 0.0f;
    float maximum_latency_ = 0.0f;
    bool out_of_order_ = false;
};

}  // namespace kvr
