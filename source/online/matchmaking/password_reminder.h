// The client of the service's two password-reminder pages: the key page
// ("/password/Enc.aspx?") says how to protect the e-mail address sent, the
// send page ("/password/Send.aspx?") mails the reminder.
//
// Each request is one blocking GET through the kit whose reply is read as a
// zero-terminated text of at most 63 bytes: the body, or for a failed
// request the kit's result text ("Host lookup Failed", ...). A body too
// long for it reads as "Buffer overflow". Replies are split into words at
// spaces, carriage returns and line feeds.
//
// The address is protected by the key page's methods: encryption 0 (none)
// or 1 (XXTEA over the address zero-padded to whole words, at least two,
// with the key's first 16 bytes), then encoding 0 (none) or 1 (Base64 with
// the URL-safe alphabet and "=" padding, at most 127 characters).
//
// Every operation answers true on success; on failure it keeps a message in
// error and answers false, throwing nothing. The HTTP layer of the kit is
// started while an object lives. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "online/matchmaking/matchmaking_kit.h"

namespace kvr {

class PasswordReminder {
public:
    static constexpr std::size_t reply_capacity = 64;
    static constexpr std::size_t encoded_capacity = 127;

    // web_host: "http://host:port" of the pages.
    PasswordReminder(platform::MatchmakingKit& kit, std::string web_host);
    virtual ~PasswordReminder();
    PasswordReminder(const PasswordReminder&) = delete;
    PasswordReminder& operator=(const PasswordReminder&) = delete;

    // The kit's text for an HTTP result.
    static std::string_view result_text(std::int32_t result);

    bool configure(bool hardwired, const std::string& key, std::int32_t encryption, std::int32_t encoding);
    bool request_key();
    bool encode_data();
    // Percent-encoding in place; false (and unchanged) for the empty text.
    static bool url_encode(std::string& text);
    bool send_by_email(const std::string& email_template, const std::string& email);

    std::string key_page() const { return web_host_ + "/password/Enc.aspx?"; }
    std::string send_page() const { return web_host_ + "/password/Send.aspx?"; }

    std::string data;
    std::string key_url;
    std::string send_url;
    std::string key_version;
    std::string key;
    std::string error;
    std::string status;
    std::int32_t encryption = -1;
    std::int32_t encoding = -1;
    bool hardwired = false;

private:
    // The reply as the 64-byte buffer holds it.
    std::string get(const std::string& url);
    bool fail(std::string message);

    platform::MatchmakingKit& kit_;
    std::string web_host_;
};

}  // namespace kvr
