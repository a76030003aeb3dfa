#include "network/transmission_settings.h"

#include <algorithm>

namespace kvr {

void TransmissionSettings::compute(std::int32_t kbps, std::int32_t clients) {
    const std::int32_t n = std::max(clients, 1);
    unreliable_datagram_limit = 500;
    reliable_budget = std::max(1500, ((kbps - 10 * n) * 1000 / 8) / 30);
    resend_delay = 4;
    send_rate = kbps;
    change_threshold_1 = 5.0f;
    change_threshold_2 = 10.0f;
    change_threshold_3 = 0.3f;
    client_byte_budget = std::max(8, kbps / n - 5 * n) * 1000 / 8 / 30;
    resend_only_allowance = 1;
}

void TransmissionSettings::reset() {
    const std::int32_t position = round_robin_position;
    *this = TransmissionSettings{};
    round_robin_position = position;
}

TransmissionSettings& transmission_settings() {
    static TransmissionSettings settings;
    return settings;
}

}  // namespace kvr
