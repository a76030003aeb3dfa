#include "network/network_address.h"

#include "network/system_socket.h"

namespace kvr {

NetworkAddress NetworkAddress::make(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                    std::uint16_t port) {
    NetworkAddress result;
    result.port_field = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    result.address = {a, b, c, d};
    return result;
}

NetworkAddress NetworkAddress::fake(std::uint16_t n) {
    NetworkAddress result;
    const auto field = static_cast<std::uint16_t>(n + 1);
    result.port_field = {static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(field >> 8)};
    return result;
}

NetworkAddress NetworkAddress::resolve(const std::string& host_name, std::uint16_t port) {
    return platform::resolve_host(host_name, port).value_or(null());
}

std::string NetworkAddress::text() const {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]) + ":" + std::to_string(port());
}

std::string NetworkAddress::host_name() const { return platform::host_name_of(*this); }

std::strong_ordering NetworkAddress::operator<=>(const NetworkAddress& other) const {
    if (const auto c = static_cast<std::int16_t>(family) <=> static_cast<std::int16_t>(other.family); c != 0) return c;
    const auto word = [](const std::array<std::uint8_t, 4>& b) {
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    };
    if (const auto c = word(address) <=> word(other.address); c != 0) return c;
    const auto port_word = [](const std::array<std::uint8_t, 2>& b) { return b[0] | b[1] << 8; };
    return port_word(port_field) <=> port_word(other.port_field);
}

}  // namespace kvr
