// The process-wide limits of the transport.
//
// Clients and a disconnected machine use the initial values; a server
// computes its own from its send rate and number of clients (compute), which
// the network object does at the start of every frame. Main thread only.
#pragma once

#include <cstdint>

namespace kvr {

struct TransmissionSettings {
    // Bytes of reliable and ordered data that may ride in a datagram sent to
    // flush unreliable data.
    std::int32_t unreliable_datagram_limit = 1000000;
    // Bytes per send tick of reliable and ordered data to clients.
    std::int32_t reliable_budget = 30000;
    // Sender updates before an unacknowledged group is resent.
    std::int32_t resend_delay = 2;
    // Kilobits per second of the network's byte credit.
    std::int32_t send_rate = 1000000;
    // The client connection last served with reliable data.
    std::int32_t round_robin_position = 0;
    // Unit state synchronisation thresholds.
    float change_threshold_1 = 0.0f;
    float change_threshold_2 = 0.0f;
    float change_threshold_3 = 0.0f;
    // Unit-state bytes per client per send tick.
    std::int32_t client_byte_budget = 1000000;
    // Datagrams per sender update that may carry nothing but resent groups.
    std::int32_t resend_only_allowance = 10000;

    // The server's values for kbps and clients (at least 1 counted).
    void compute(std::int32_t kbps, std::int32_t clients);
    // Every field but the round-robin position back to its initial value.
    void reset();
};

TransmissionSettings& transmission_settings();

}  // namespace kvr
