// Host names resolved off the frame.
//
// The system's resolver may take its whole time-out to answer (seconds, or
// ten with a name server that never answers), and the frame must not wait
// for it: each look-up runs on a thread of its own, and the caller waits for
// it at most `wait`. A look-up that is not done by then goes on; asking for
// the same name later waits on that same look-up again, and takes its answer
// once it came (an answer is taken once: the next ask looks the name up
// afresh). Dotted IPv4 addresses ("10.0.0.5") are read here, without the
// resolver.
//
// Main thread only; the look-up threads touch nothing but their own result.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "network/network_address.h"

namespace kvr {

struct HostLookup {
    enum class Status {
        found,      // address holds the name's first IPv4 address, with the port
        not_found,  // the resolver gave no IPv4 address for it
        pending,    // not answered within the wait; the look-up goes on
    };
    Status status = Status::not_found;
    NetworkAddress address;
};

// How long a caller on the frame waits for the resolver at most.
inline constexpr std::chrono::milliseconds frame_lookup_wait{500};

HostLookup lookup_host(const std::string& name, std::uint16_t port,
                       std::chrono::milliseconds wait = frame_lookup_wait);

// The text as a dotted IPv4 address ("a.b.c.d", each part 0 to 255 in
// decimal digits), or nothing.
std::optional<NetworkAddress> parse_dotted_address(const std::string& text, std::uint16_t port);

// Look-ups whose threads still run (for tests that wait them out).
std::int32_t host_lookups_running();

}  // namespace kvr
