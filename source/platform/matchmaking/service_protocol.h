// What the matchmaking kit and our stand-in service (tools/matchmaking_service)
// say to each other.
//
// TCP (one port): the lobby and the accounts connections send messages,
// each a line of fields joined by tabs and ended by a line feed; a field
// escapes '\\' as "\\\\", tab as "\\t", line feed as "\\n" and carriage
// return as "\\r". The first field names the message. A connection whose
// first bytes are "GET " is an HTTP request instead (the reminder's pages).
// UDP (the same port number): the availability check, the heartbeats of
// hosted games, the service's questions to them (datagrams that begin 0xFE
// 0xFD, then one message), answers to them, and NAT negotiation (datagrams
// that begin 0xFD 0xFC, then one message, always at least 6 bytes).
//
// decode_message refuses a line with a bad escape or a control character;
// LineReader refuses (and skips) lines longer than max_line. Nothing here
// throws but std::bad_alloc. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network_address.h"

namespace kvr::platform::matchmaking_protocol {

using Message = std::vector<std::string>;

inline constexpr std::size_t max_line = 16 * 1024;
inline constexpr std::uint16_t default_port = 29930;
// host:port of the service; the default is 127.0.0.1:default_port.
inline constexpr const char* service_variable = "TORVAN_MATCHMAKING_SERVICE";

inline constexpr std::array<std::uint8_t, 2> query_marker = {0xFE, 0xFD};
inline constexpr std::array<std::uint8_t, 2> natneg_marker = {0xFD, 0xFC};

// The line with its line feed.
std::string encode_message(const Message& message);
// A line without its line feed; none when it is not a message.
std::optional<Message> decode_message(std::string_view line);

// A datagram: the marker (if any), then the message without line feed.
std::vector<std::uint8_t> encode_datagram(const std::array<std::uint8_t, 2>* marker, const Message& message);
// The message after the marker; none when the marker or the message is bad.
std::optional<Message> decode_datagram(const std::uint8_t* bytes, std::size_t length,
                                       const std::array<std::uint8_t, 2>* marker);

// Splits a byte stream into lines.
class LineReader {
public:
    void feed(const std::uint8_t* bytes, std::size_t length);
    // The next whole line without its line feed.
    std::optional<std::string> next();
    // Lines dropped for their length so far.
    std::int64_t overlong = 0;

private:
    std::string pending_;
    std::size_t scanned_ = 0;
    bool skipping_ = false;
};

// Decimal numbers of the whole text; none otherwise.
std::optional<std::int32_t> to_int(std::string_view text);
std::optional<std::uint32_t> to_uint(std::string_view text);
// "a.b.c.d:port"; none otherwise.
std::optional<NetworkAddress> parse_address(std::string_view text);
// The service's address from service_variable ("a.b.c.d:port", or
// "host:port" looked up off the frame, host_lookup.h), else the default;
// a value that cannot be used is said once in the network's log.
NetworkAddress service_address();

// Corrected Block TEA on whole words (at least two), delta 0x9E3779B9.
void xxtea_encipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key);
void xxtea_decipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key);
// alphabet: 64 digits and the padding character.
std::string base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet);
// None for a character outside the alphabet or a bad length.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, std::string_view alphabet);

// The reporting keys the kit knows by id (1 to 29); empty for others.
std::string_view standard_key_name(std::int32_t id);

}  // namespace kvr::platform::matchmaking_protocol
