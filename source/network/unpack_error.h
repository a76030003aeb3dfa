// The errors of reading packets.
//
// UnpackError is the empty exception that every packet or bit-stream read
// throws when it would need a byte beyond the data it may read; it carries
// no text. The receiving connection catches it, counts it and drops the rest
// of the datagram (connection.h). PacketError is a failure of one packet
// whose bytes were there but made no sense (an unknown message number); it
// skips that packet only.
#pragma once

#include <stdexcept>
#include <string>

namespace kvr {

class UnpackError {};

[[noreturn]] void throw_unpack_error();

class PacketError : public std::runtime_error {
public:
    explicit PacketError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kvr
