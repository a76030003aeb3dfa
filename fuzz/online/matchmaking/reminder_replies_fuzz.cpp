// Any bytes as the replies of the password reminder's two pages: the key
// page's reply, a zero byte, then the send page's reply (a first byte of 1
// to 16 instead makes the request fail with that result). The reminder
// protects an address by whatever methods the key page names and sends it.
// Nothing crashes, and every failure leaves a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/matchmaking/password_reminder.h"
#include "platform/matchmaking/service_protocol.h"

namespace {

namespace platform = kvr::platform;

// A kit that has nothing but the two pages and the utilities.
struct Pages final : platform::MatchmakingKit {
    std::string_view replies[2];
    int next = 0;

    void start_availability_check(const std::string&) override {}
    platform::Availability poll_availability() override { return platform::Availability::unavailable; }
    std::unique_ptr<platform::KitLobby> create_lobby(platform::LobbyCallbacks&) override { return nullptr; }
    std::unique_ptr<platform::KitAccounts> create_accounts(std::int32_t, std::int32_t) override { return nullptr; }
    void register_key(std::int32_t, const std::string&) override {}
    void begin_nat_negotiation(platform::SocketHandle, std::uint32_t, std::int32_t, platform::NatCallbacks) override {}
    void nat_process(const std::uint8_t*, std::int32_t, const kvr::NetworkAddress&) override {}
    void nat_think() override {}
    void http_startup() override {}
    void http_cleanup() override {}
    void http_get(const std::string&, const platform::HttpCallback& done) override {
        const std::string_view reply = next < 2 ? replies[next++] : std::string_view();
        if (!reply.empty() && static_cast<unsigned char>(reply[0]) <= 16) {
            done(static_cast<unsigned char>(reply[0]), {});
        } else {
            done(0, reply);
        }
    }
    std::string account_web_host() const override { return "http://pages"; }
    void track_usage(std::int32_t, std::int32_t, const std::string&, std::int32_t) override {}
    std::string fix_nick(const std::string& nick, std::size_t) override { return nick; }
    void xxtea_encipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key) override {
        platform::matchmaking_protocol::xxtea_encipher(words, key);
    }
    std::string base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet) override {
        return platform::matchmaking_protocol::base64_encode(bytes, alphabet);
    }
    std::int64_t dropped_answers() const override { return 0; }
};

}  // namespace

namespace fuzz::reminder_replies {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('\0');
    Pages pages;
    pages.replies[0] = text.substr(0, split);
    pages.replies[1] = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    kvr::PasswordReminder reminder(pages, pages.account_web_host());
    const bool sent = reminder.configure(false, "", 1, 1) && reminder.request_key() &&
                      reminder.send_by_email("forgot", "pilot@example.org");
    if (!sent && reminder.error.empty()) std::abort();
    if (sent && reminder.status != "sent") std::abort();
    if (reminder.data.size() > kvr::PasswordReminder::encoded_capacity) std::abort();
    return 0;
}

}  // namespace fuzz::reminder_replies
