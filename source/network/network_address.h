// Peer addresses: the IPv4 socket address that keys every connection.
//
// The record has the 16-byte layout of the platform's IPv4 socket address:
// the family (2, IPv4), the port in network order (high byte first), the
// four address bytes in the order of the dotted form, and 8 zero bytes.
// Kinds: broadcast (255.255.255.255, any port), loopback (127.0.0.1, any
// port), null (0.0.0.0 port 0) and fake address n (0.0.0.0 with the port
// field holding n + 1 low byte first): fake addresses stand for fake clients,
// and datagrams to them are never transmitted.
//
// Order (the order of the connection map): the family as a signed 16-bit
// number, then the address bytes as an unsigned 32-bit number whose first
// byte is least significant, then the port bytes as an unsigned 16-bit
// number whose first byte is least significant. Text form "a.b.c.d:port".
//
// A plain value; resolve and host_name ask the system's resolver and may
// wait for it (main thread).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace kvr {

struct NetworkAddress {
    static constexpr std::uint16_t family_ipv4 = 2;

    std::uint16_t family = family_ipv4;
    std::array<std::uint8_t, 2> port_field{};  // network order
    std::array<std::uint8_t, 4> address{};     // dotted order
    std::array<std::uint8_t, 8> zero{};

    static NetworkAddress make(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
    static NetworkAddress broadcast(std::uint16_t port) { return make(255, 255, 255, 255, port); }
    static NetworkAddress loopback(std::uint16_t port) { return make(127, 0, 0, 1, port); }
    static NetworkAddress null() { return make(0, 0, 0, 0, 0); }
    static NetworkAddress fake(std::uint16_t n);
    // The first IPv4 address the resolver gives for the name, or the null
    // address when it gives none.
    static NetworkAddress resolve(const std::string& host_name, std::uint16_t port);

    std::uint16_t port() const { return static_cast<std::uint16_t>(port_field[0] << 8 | port_field[1]); }
    bool is_broadcast() const { return address == std::array<std::uint8_t, 4>{255, 255, 255, 255}; }
    bool is_loopback() const { return address == std::array<std::uint8_t, 4>{127, 0, 0, 1}; }
    bool is_null() const { return port_field == std::array<std::uint8_t, 2>{} && address == std::array<std::uint8_t, 4>{}; }
    bool is_fake() const { return port_field != std::array<std::uint8_t, 2>{} && address == std::array<std::uint8_t, 4>{}; }

    // "a.b.c.d:port".
    std::string text() const;
    // The resolver's official name for the address; empty when it has none.
    std::string host_name() const;

    bool operator==(const NetworkAddress& other) const {
        return family == other.family && port_field == other.port_field && address == other.address;
    }
    std::strong_ordering operator<=>(const NetworkAddress& other) const;
};

}  // namespace kvr
