#include "platform/matchmaking/service_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/network_handlers.h"
#include "support/scoped_environment.h"

namespace kvr::platform {
namespace {

namespace mp = matchmaking_protocol;
using Message = mp::Message;

TEST(ServiceProtocol, MessagesRoundTripWithEveryEscape) {
    const Message messages[] = {
        {"connect", "pilot", "0"},
        {"message", "0", "0", "tab\there", "new\nline", "back\\slash", "cr\r", ""},
        {"x"},
    };
    for (const Message& message : messages) {
        const std::string line = mp::encode_message(message);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_EQ(mp::decode_message(std::string_view(line).substr(0, line.size() - 1)), message);
    }
    EXPECT_EQ(mp::encode_message({"a", "b\tc"}), "a\tb\\tc\n");
    for (const char* bad : {"", "\tx", "a\\", "a\\q", "a\rb"}) {
        EXPECT_FALSE(mp::decode_message(bad).has_value()) << bad;
    }
    EXPECT_FALSE(mp::decode_message(std::string_view("a\0b", 3)).has_value());
}

TEST(ServiceProtocol, DatagramsCarryTheirMarkerAndReachSixBytes) {
    const std::vector<std::uint8_t> natneg = mp::encode_datagram(&mp::natneg_marker, {"ok"});
    EXPECT_EQ(natneg, (std::vector<std::uint8_t>{0xFD, 0xFC, 'o', 'k', '\t', '\t'}));
    EXPECT_EQ(mp::decode_datagram(natneg.data(), natneg.size(), &mp::natneg_marker), Message{"ok"});
    EXPECT_FALSE(mp::decode_datagram(natneg.data(), natneg.size(), &mp::query_marker).has_value());
    EXPECT_FALSE(mp::decode_datagram(natneg.data(), 1, &mp::natneg_marker).has_value());
    const std::vector<std::uint8_t> plain = mp::encode_datagram(nullptr, {"keys", "1"});
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "keys\t1");
}

TEST(ServiceProtocol, TheLineReaderSkipsOverlongLines) {
    mp::LineReader reader;
    const std::string text = "a\nb";
    reader.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(reader.next(), "a");
    EXPECT_EQ(reader.next(), std::nullopt);
    const std::string rest = std::string("c\n") + std::string(mp::max_line + 10, 'x');
    reader.feed(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    EXPECT_EQ(reader.next(), "bc");
    EXPECT_EQ(reader.next(), std::nullopt);
    const std::string end = "yyy\nd\n";
    reader.feed(reinterpret_cast<const std::uint8_t*>(end.data()), end.size());
    EXPECT_EQ(reader.next(), "d") << "the rest of the long line is dropped";
    EXPECT_EQ(reader.overlong, 1);
}

TEST(ServiceProtocol, AddressesAndNumbers) {
    EXPECT_EQ(mp::parse_address("81.2.3.4:3658"), NetworkAddress::make(81, 2, 3, 4, 3658));
    EXPECT_EQ(mp::parse_address("0.0.0.0:0"), NetworkAddress::null());
    for (const char* bad : {"", "1.2.3:4", "1.2.3.4", "1.2.3.256:1", "1.2.3.4:65536", "a.b.c.d:1", "1.2.3.4:-1",
                            "1.2.3.4.5:1", " 1.2.3.4:1"}) {
        EXPECT_FALSE(mp::parse_address(bad).has_value()) << bad;
    }
    EXPECT_EQ(mp::to_int("-12"), -12);
    EXPECT_FALSE(mp::to_int("12a").has_value());
    EXPECT_FALSE(mp::to_int("").has_value());
    EXPECT_FALSE(mp::to_uint("-1").has_value());

    {
        test::ScopedEnvironment unset(mp::service_variable, nullptr);
        EXPECT_EQ(mp::service_address(), NetworkAddress::loopback(29930));
    }
    {
        test::ScopedEnvironment set(mp::service_variable, "127.0.0.2:4100");
        EXPECT_EQ(mp::service_address(), NetworkAddress::make(127, 0, 0, 2, 4100));
    }
    // A host name is looked up; what cannot be used is said, once for the
    // value, with the address asked instead.
    std::vector<std::string> lines;
    network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
    {
        test::ScopedEnvironment set(mp::service_variable, "localhost:4100");
        const NetworkAddress found = mp::service_address();
        EXPECT_EQ(found.port(), 4100);
        EXPECT_EQ(found.address[0], 127);
    }
    // (No name the system's resolver would ask a name server for: the tests
    // send nothing off this machine.)
    for (const char* bad : {"localhost", "localhost", "localhost:70000"}) {
        test::ScopedEnvironment set(mp::service_variable, bad);
        EXPECT_EQ(mp::service_address(), NetworkAddress::loopback(29930)) << bad;
    }
    network_handlers().log = {};
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[Matchmaking] TORVAN_MATCHMAKING_SERVICE=\"localhost\" is neither a.b.c.d:port nor "
              "host:port; the engine asks 127.0.0.1:29930");
    EXPECT_EQ(lines[1],
              "[Matchmaking] TORVAN_MATCHMAKING_SERVICE=\"localhost:70000\" is neither a.b.c.d:port nor "
              "host:port; the engine asks 127.0.0.1:29930");
    EXPECT_EQ(lines.size(), 2u);
}

TEST(ServiceProtocol, XxteaMatchesTheReferenceAndDeciphers) {
    std::vector<std::uint32_t> zeros{0, 0};
    mp::xxtea_encipher(zeros, {0, 0, 0, 0});
    EXPECT_EQ(zeros, (std::vector<std::uint32_t>{0x053704AB, 0x575D8C80}));
    const std::array<std::uint32_t, 4> key{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    std::vector<std::uint32_t> words{0x64636261, 0x68676665, 0x6C6B6A69};
    mp::xxtea_encipher(words, key);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xC70F3AAA, 0x83AE6C8E, 0x3B3EF89F}));
    mp::xxtea_decipher(words, key);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x64636261, 0x68676665, 0x6C6B6A69}));
}

TEST(ServiceProtocol, Base64WithAChosenAlphabet) {
    constexpr std::string_view standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    constexpr std::string_view url_safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=";
    const struct {
        std::string plain;
        std::string encoded;
    } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(mp::base64_encode(bytes, standard), encoded);
        EXPECT_EQ(mp::base64_decode(encoded, standard), bytes);
    }
    const std::vector<std::uint8_t> high{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(mp::base64_encode(high, standard), "+/+/");
    EXPECT_EQ(mp::base64_encode(high, url_safe), "-_-_");
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zm9"}) {
        EXPECT_FALSE(mp::base64_decode(bad, standard).has_value()) << bad;
    }
}

}  // namespace
}  // namespace kvr::platform
