#include "platform/matchmaking/service_protocol.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "network/host_lookup.h"
#include "network/network_handlers.h"

namespace kvr::platform::matchmaking_protocol {

std::string encode_message(const Message& message) {
    std::string line;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i > 0) line += '\t';
        for (const char c : message[i]) {
            switch (c) {
                case '\\': line += "\\\\"; break;
                case '\t': line += "\\t"; break;
                case '\n': line += "\\n"; break;
                case '\r': line += "\\r"; break;
                default: line += c; break;
            }
        }
    }
    line += '\n';
    return line;
}

std::optional<Message> decode_message(std::string_view line) {
    Message message(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            message.emplace_back();
        } else if (c == '\\') {
            if (++i == line.size()) return std::nullopt;
            switch (line[i]) {
                case '\\': message.back() += '\\'; break;
                case 't': message.back() += '\t'; break;
                case 'n': message.back() += '\n'; break;
                case 'r': message.back() += '\r'; break;
                default: return std::nullopt;
            }
        } else if (c == '\n' || c == '\r' || c == '\0') {
            return std::nullopt;
        } else {
            message.back() += c;
        }
    }
    if (message.front().empty()) return std::nullopt;
    return message;
}

std::vector<std::uint8_t> encode_datagram(const std::array<std::uint8_t, 2>* marker, const Message& message) {
    std::string line = encode_message(message);
    line.pop_back();
    std::vector<std::uint8_t> bytes;
    if (marker != nullptr) bytes.assign(marker->begin(), marker->end());
    bytes.insert(bytes.end(), line.begin(), line.end());
    // Short NAT-negotiation datagrams would not reach the kit.
    while (marker != nullptr && bytes.size() < 6) bytes.push_back('\t');
    return bytes;
}

std::optional<Message> decode_datagram(const std::uint8_t* bytes, std::size_t length,
                                       const std::array<std::uint8_t, 2>* marker) {
    std::size_t at = 0;
    if (marker != nullptr) {
        if (length < 2 || bytes[0] != (*marker)[0] || bytes[1] != (*marker)[1]) return std::nullopt;
        at = 2;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes) + at, length - at);
    // The padding of short datagrams.
    while (!text.empty() && text.back() == '\t') text.remove_suffix(1);
    return decode_message(text);
}

void LineReader::feed(const std::uint8_t* bytes, std::size_t length) {
    pending_.append(reinterpret_cast<const char*>(bytes), length);
}

std::optional<std::string> LineReader::next() {
    for (;;) {
        const std::size_t end = pending_.find('\n', scanned_);
        if (end == std::string::npos) {
            scanned_ = pending_.size();
            if (pending_.size() > max_line) {
                // The rest of this line is dropped as it arrives.
                if (!skipping_) ++overlong;
                skipping_ = true;
                pending_.clear();
                scanned_ = 0;
            }
            return std::nullopt;
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        scanned_ = 0;
        if (skipping_ || line.size() > max_line) {
            if (!skipping_) ++overlong;
            skipping_ = false;
            continue;
        }
        return line;
    }
}

std::optional<std::int32_t> to_int(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> to_uint(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<NetworkAddress> parse_address(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::array<std::uint8_t, 4> octets{};
    std::string_view rest = text.substr(0, colon);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const std::optional<std::uint32_t> octet = to_uint(rest.substr(0, dot));
        if (!octet || *octet > 255) return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(*octet);
        rest = i < 3 ? rest.substr(dot + 1) : std::string_view();
    }
    const std::optional<std::uint32_t> port = to_uint(text.substr(colon + 1));
    if (!port || *port > 65535) return std::nullopt;
    return NetworkAddress::make(octets[0], octets[1], octets[2], octets[3], static_cast<std::uint16_t>(*port));
}

NetworkAddress service_address() {
    const NetworkAddress fallback = NetworkAddress::loopback(default_port);
    const char* const text = std::getenv(service_variable);
    if (text == nullptr) return fallback;
    if (const std::optional<NetworkAddress> address = parse_address(text)) return *address;
    // A host name ("localhost:29930"), looked up off the frame; what cannot
    // be used is said, once for the value.
    const std::string_view value(text);
    const std::size_t colon = value.rfind(':');
    const std::optional<std::uint32_t> port =
        colon == std::string_view::npos ? std::nullopt : to_uint(value.substr(colon + 1));
    std::string fault;
    if (!port || *port > 65535 || colon == 0) {
        fault = "is neither a.b.c.d:port nor host:port";
    } else {
        const std::string host(value.substr(0, colon));
        const HostLookup lookup = lookup_host(host, static_cast<std::uint16_t>(*port));
        if (lookup.status == HostLookup::Status::found) return lookup.address;
        fault = lookup.status == HostLookup::Status::pending
                    ? "names a host \"" + host + "\" that was not resolved within " +
                          std::to_string(frame_lookup_wait.count()) + " ms"
                    : "names a host \"" + host + "\" that has no IPv4 address";
    }
    static std::string said;
    if (said != value) {
        said = value;
        network_log(std::string("[Matchmaking] ") + service_variable + "=\"" + said + "\" " + fault +
                    "; the engine asks " + fallback.text());
    }
    return fallback;
}

namespace {

constexpr std::uint32_t delta = 0x9E3779B9;

std::uint32_t mix(std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::size_t p, std::uint32_t e,
                  const std::array<std::uint32_t, 4>& key) {
    return ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

}  // namespace

void xxtea_encipher(std::vector<std::uint32_t>& v, const std::array<std::uint32_t, 4>& key) {
    const std::size_t n = v.size();
    if (n < 2) return;
    std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
    std::uint32_t sum = 0;
    std::uint32_t z = v[n - 1];
    while (rounds-- > 0) {
        sum += delta;
        const std::uint32_t e = sum >> 2 & 3;
        for (std::size_t p = 0; p < n; ++p) {
            const std::uint32_t y = v[(p + 1) % n];
            z = v[p] += mix(y, z, sum, p, e, key);
        }
    }
}

void xxtea_decipher(std::vector<std::uint32_t>& v, const std::array<std::uint32_t, 4>& key) {
    const std::size_t n = v.size();
    if (n < 2) return;
    const std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
    std::uint32_t sum = rounds * delta;
    std::uint32_t y = v[0];
    for (std::uint32_t round = 0; round < rounds; ++round) {
        const std::uint32_t e = sum >> 2 & 3;
        for (std::size_t p = n; p-- > 0;) {
            const std::uint32_t z = v[(p + n - 1) % n];
            y = v[p] -= mix(y, z, sum, p, e, key);
        }
        sum -= delta;
    }
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                    (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                    (left > 2 ? static_cast<std::uint32_t>(bytes[i + 2]) : 0);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += left > 1 ? alphabet[group >> 6 & 63] : alphabet[64];
        text += left > 2 ? alphabet[group & 63] : alphabet[64];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, std::string_view alphabet) {
    if (text.size() % 4 != 0 || alphabet.size() != 65) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == alphabet[64] && i + 4 == text.size() && j >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const std::size_t digit = alphabet.substr(0, 64).find(c);
            if (digit == std::string_view::npos || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(digit);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

std::string_view standard_key_name(std::int32_t id) {
    static constexpr std::array<std::string_view, 29> names = {
        "hostname",  "gamename",      "gamever",     "hostport",   "mapname",   "gametype",
        "gamevariant", "numplayers",  "numteams",    "maxplayers", "gamemode",  "teamplay",
        "fraglimit", "teamfraglimit", "timeelapsed", "timelimit",  "roundtime", "roundelapsed",
        "password",  "groupid",       "player_",     "score_",     "skill_",    "ping_",
        "team_",     "deaths_",       "pid_",        "team_t",     "score_t",
    };
    return id >= 1 && id <= 29 ? names[static_cast<std::size_t>(id - 1)] : std::string_view();
}

}  // namespace kvr::platform::matchmaking_protocol
