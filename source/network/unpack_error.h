// The errors of reading packets.
//
// UnpackError is the empty exception that every packet or bit-stream read
// throws when it would need a byte beyond the data it may read; it carries
// no text. The receiving connection catches it, counts it and drops the rest
// of the datagram (connection.h). PacketError is a failure of one packet
// whose bytes were there but made no sense (an unknown message number); it
// skips that packet only.
//
// TextTooLong is the writers' refusal of a text longer than the 255 bytes
// that one length byte counts: a text travels whole or not at all.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kvr {

class UnpackError {};

[[noreturn]] void throw_unpack_error();

class PacketError : public std::runtime_error {
public:
    explicit PacketError(const std::string& message) : std::runtime_error(message) {}
};

// The most bytes a text travels with (one length byte).
inline constexpr std::size_t max_text_bytes = 255;

class TextTooLong : public std::runtime_error {
public:
    explicit TextTooLong(std::size_t bytes)
        : std::runtime_error("a text of " + std::to_string(bytes) + " bytes, longer than the " +
                             std::to_string(max_text_bytes) + " a text travels with"),
          length(bytes) {}
    std::size_t length;
};

}  // namespace kvr
