#include "network/udp_socket.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"
#include "utility/math/random.h"

namespace kvr {
namespace {

float now() { return TimerManager::instance().wall.time(); }

float random_fraction() { return static_cast<float>(random_draw()) / static_cast<float>(random_max); }

UDPSocket::Datagram make_record(const NetworkAddress& address, const std::uint8_t* bytes, std::int32_t length,
                                float due_time) {
    UDPSocket::Datagram record;
    record.address = address;
    record.data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length) + 1);
    if (length > 0) std::memcpy(record.data.get(), bytes, static_cast<std::size_t>(length));
    record.data[static_cast<std::size_t>(length)] = 0;
    record.length = length;
    record.due_time = due_time;
    return record;
}

}  // namespace

UDPSocket::UDPSocket() {
    if (!platform::sockets_startup()) throw std::runtime_error("[UDPSocket] Failed initializing WSA.");
    socket_ = platform::udp_open();
}

UDPSocket::~UDPSocket() {
    platform::udp_close(socket_);
    platform::sockets_cleanup();
}

void UDPSocket::bind(std::int32_t port) {
    if (bound_port_ == port) return;
    if (bound_port_ != -1) unbind();
    bound_port_ = port;
    // The socket counts as bound either way: it still sends, from a port the
    // system picks, and hears the replies there, so a client plays on. Only
    // what peers and the matchmaking see of it is wrong, so it is said.
    if (!platform::udp_bind(socket_, static_cast<std::uint16_t>(port))) {
        script::warn("UDPSocket", "Cannot bind UDP port " + std::to_string(port) +
                                      " (held by another program, or not allowed): datagrams go out from a "
                                      "port the system chooses");
    }
}

void UDPSocket::unbind() {
    platform::udp_close(socket_);
    socket_ = platform::udp_open();
    bound_port_ = -1;
}

void UDPSocket::queue_datagram(const NetworkAddress& address, const std::uint8_t* bytes, std::int32_t length) {
    if (length < 0) return;
    if (simulation_enabled_) {
        const float r1 = random_fraction();
        const float r2 = random_fraction();
        if (r1 < packet_loss_) return;
        const float due = now() + (1.0f - r2) * minimum_latency_ + r2 * maximum_latency_;
        Datagram record = make_record(address, bytes, length, due);
        if (out_of_order_) {
            const auto later = std::find_if(send_queue_.begin(), send_queue_.end(),
                                            [&](const Datagram& queued) { return queued.due_time > due; });
            send_queue_.insert(later, std::move(record));
        } else {
            send_queue_.push_back(std::move(record));
        }
    } else {
        send_queue_.push_back(make_record(address, bytes, length, 0.0f));
    }
    byte_count += length + header_overhead;
}

void UDPSocket::pump() {
    flush_send_queue();
    receive_all();
}

void UDPSocket::flush_send_queue() {
    if (bound_port_ == -1) return;
    while (!send_queue_.empty()) {
        const Datagram& record = send_queue_.front();
        if (simulation_enabled_ && now() < record.due_time) return;
        if (!record.address.is_fake()) {
            const platform::SocketTransfer result =
                platform::udp_send_to(socket_, record.address, record.data.get(), static_cast<std::size_t>(record.length));
            if (result.status == platform::SocketStatus::done && result.bytes == 0 && record.length > 0) return;
            if (result.status != platform::SocketStatus::done && result.status != platform::SocketStatus::would_block) {
                add_reset_address(record.address);
                send_queue_.pop_front();
                return;
            }
        }
        send_queue_.pop_front();
    }
}

void UDPSocket::receive_all() {
    if (bound_port_ == -1) return;
    static std::uint8_t buffer[receive_buffer_size];
    while (receive_queue_.size() < max_received_datagrams) {
        NetworkAddress sender = NetworkAddress::null();
        const platform::SocketTransfer result = platform::udp_receive_from(socket_, buffer, sizeof buffer, sender);
        // An empty datagram, or one too large for the buffer, is passed
        // over rather than ending the pass: anyone may send them, and the
        // peers' datagrams behind them would wait a frame for each.
        if (result.status == platform::SocketStatus::done) {
            if (result.bytes > 0) receive_queue_.push_back(make_record(sender, buffer, result.bytes, 0.0f));
            continue;
        }
        if (result.status == platform::SocketStatus::dropped) continue;
        if (result.status == platform::SocketStatus::connection_reset && !sender.is_null()) add_reset_address(sender);
        return;
    }
}

void UDPSocket::set_latency(float minimum_ms, float maximum_ms) {
    minimum_latency_ = minimum_ms * 0.001f;
    maximum_latency_ = maximum_ms * 0.001f;
    update_simulation_flag();
}

void UDPSocket::set_packet_loss(float percent) {
    packet_loss_ = percent * 0.01f;
    update_simulation_flag();
}

void UDPSocket::set_out_of_order(bool on) {
    out_of_order_ = on;
    update_simulation_flag();
}

void UDPSocket::update_simulation_flag() {
    simulation_enabled_ = packet_loss_ != 0.0f || minimum_latency_ != 0.0f || maximum_latency_ != 0.0f || out_of_order_;
}

void UDPSocket::add_reset_address(const NetworkAddress& address) {
    if (std::find(reset_addresses_.begin(), reset_addresses_.end(), address) == reset_addresses_.end()) {
        reset_addresses_.push_back(address);
    }
}

}  // namespace kvr
