#include "online/matchmaking/password_reminder.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "online/matchmaking/gamespy.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

constexpr std::string_view url_safe_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=";

bool is_separator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_separator(text[at])) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

// A leading decimal integer, 0 when there is none (as atoi reads it).
std::int32_t leading_integer(std::string_view word) {
    std::int32_t value = 0;
    const char* first = word.data();
    if (!word.empty() && word.front() == '+') ++first;
    std::from_chars(first, word.data() + word.size(), value);
    return value;
}

}  // namespace

PasswordReminder::PasswordReminder(platform::MatchmakingKit& kit, std::string web_host)
    : kit_(kit), web_host_(std::move(web_host)) {
    kit_.http_startup();
}

PasswordReminder::~PasswordReminder() { kit_.http_cleanup(); }

std::string_view PasswordReminder::result_text(std::int32_t result) {
    static constexpr std::array<std::string_view, 17> texts = {
        "",
        "Out of Memory",
        "Buffer overflow",
        "Failed to Parse URL",
        "Host lookup Failed",
        "Socket Init Failed",
        "Connection Failed",
        "Bad Responce",
        "Host Rejected Request",
        "Not Authorized for Request",
        "Forbidden!",
        "File not Found",
        "Server Error",
        "Unknown Error!",
        "File read Failed",
        "File Incomplete",
        "File is Too Big!",
    };
    return result >= 1 && result <= 16 ? texts[static_cast<std::size_t>(result)] : "Unknown Error!";
}

bool PasswordReminder::fail(std::string message) {
    error = std::move(message);
    return false;
}

std::string PasswordReminder::get(const std::string& url) {
    std::string reply;
    kit_.http_get(url, [&reply](std::int32_t result, std::string_view body) {
        if (result != 0) {
            reply = result_text(result);
        } else if (body.size() >= reply_capacity) {
            reply = result_text(2);
        } else {
            // A zero-terminated text: an inner zero ends it.
            reply = body.substr(0, body.find('\0'));
        }
    });
    return reply;
}

bool PasswordReminder::configure(bool hardwired_methods, const std::string& given_key, std::int32_t encryption_method,
                                 std::int32_t encoding_method) {
    hardwired = hardwired_methods;
    if (hardwired) {
        if (given_key.empty()) return fail("Error: emtpy key");
        key_version = ".";
        key = given_key;
    }
    if (encryption_method < 0 || encryption_method > 7 || encoding_method < 0 || encoding_method > 7)
        return fail("Error: Bad encoding method or encrypting method\nPlease check your method selections");
    encryption = encryption_method;
    encoding = encoding_method;
    return true;
}

bool PasswordReminder::request_key() {
    if (hardwired) return fail("Error: Using Request method when hardwired");
    key_url = key_page() + "cry=" + std::to_string(encryption) + "&cod=" + std::to_string(encoding);
    const std::string reply = get(key_url);
    if (reply.empty()) return fail("Error: empty buffer received from query to Enc.aspx");
    const std::vector<std::string_view> words = words_of(reply);
    const std::string bad = "Error: bad buffer received from query to Enc.aspx\n";
    if (words.empty() || words[0] != "OK") return fail(bad + "Message did not contain 'OK'");
    // The page must name the version and both methods, and a key to encrypt with.
    if (words.size() < 4) return fail(bad + "Message is incomplete");
    const std::int32_t page_encryption = leading_integer(words[2]);
    if (page_encryption != 0 && words.size() < 5) return fail(bad + "Message is incomplete");
    key_version = words[1];
    encryption = page_encryption;
    encoding = leading_integer(words[3]);
    if (encryption != 0) key = words[4];
    status = "OK";
    return true;
}

bool PasswordReminder::encode_data() {
    std::string result = data;
    if (!key.empty()) {
        if (encryption == 1) {
            std::vector<std::uint8_t> bytes(result.begin(), result.end());
            bytes.resize(std::max<std::size_t>(8, (bytes.size() + 3) / 4 * 4), 0);
            std::vector<std::uint32_t> words(bytes.size() / 4);
            for (std::size_t i = 0; i < words.size(); ++i) {
                words[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                           static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                           static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
            }
            std::array<std::uint8_t, 16> key_bytes{};
            for (std::size_t i = 0; i < key.size() && i < key_bytes.size(); ++i)
                key_bytes[i] = static_cast<std::uint8_t>(key[i]);
            std::array<std::uint32_t, 4> key_words{};
            for (std::size_t i = 0; i < 4; ++i) {
                key_words[i] = static_cast<std::uint32_t>(key_bytes[4 * i]) |
                               static_cast<std::uint32_t>(key_bytes[4 * i + 1]) << 8 |
                               static_cast<std::uint32_t>(key_bytes[4 * i + 2]) << 16 |
                               static_cast<std::uint32_t>(key_bytes[4 * i + 3]) << 24;
            }
            kit_.xxtea_encipher(words, key_words);
            result.clear();
            for (const std::uint32_t word : words) {
                for (int shift = 0; shift < 32; shift += 8) result += static_cast<char>(word >> shift & 0xFF);
            }
        } else if (encryption != 0) {
            return fail("Error: encryption algorithm not supported");
        }
    }
    if (encoding == 1) {
        result = kit_.base64_encode(std::vector<std::uint8_t>(result.begin(), result.end()), url_safe_alphabet);
        if (result.size() > encoded_capacity) return fail("Error: the encoded e-mail address is too long");
    } else if (encoding != 0) {
        return fail("Error: encoding algorithm not supported");
    }
    data = std::move(result);
    return true;
}

bool PasswordReminder::url_encode(std::string& text) {
    if (text.empty()) return false;
    static constexpr std::string_view escaped = "#<>\"%{}|\\^~[]`+ ";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || escaped.find(c) != std::string_view::npos) {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0xF];
        } else {
            result += c;
        }
    }
    text = std::move(result);
    return true;
}

bool PasswordReminder::send_by_email(const std::string& email_template, const std::string& email) {
    if (email_template.empty()) return fail("Error: empty template used");
    if (email.empty()) return fail("Error: empty email address used\n");
    data = email;
    if (!encode_data()) return false;
    const auto encoded = [](std::string text) {
        url_encode(text);
        return text;
    };
    send_url = send_page() + encoded("template") + "=" + encoded(email_template) + "&" + encoded("email") + "=" +
               encoded(data);
    if (!key_version.empty() || (encryption != 0 && encoding != 0))
        send_url += "&" + encoded("cv") + "=" + encoded(key_version);
    const std::string reply = get(send_url);
    if (reply.empty()) return fail("Error: empty buffer received from query to Send.aspx");
    const std::vector<std::string_view> words = words_of(reply);
    if (!words.empty() && words[0] == "sent") {
        status = "sent";
        return true;
    }
    // The first word and the rest of its line.
    std::string_view line = reply;
    const std::size_t start = line.find_first_not_of(" \r\n");
    line = start == std::string_view::npos ? std::string_view() : line.substr(start);
    line = line.substr(0, line.find_first_of("\r\n"));
    return fail("Error: bad buffer received from query to Send.aspx\nMessage did not contain 'sent':\n" +
                std::string(line));
}

void Gamespy::send_password_reminder(const std::string& email_template, const std::string& email,
                                     const std::string& unique_nick) {
    const script::idstring failed = script::interned<"send_password_reminder_failed">();
    if (kit_ == nullptr) return post_event(failed, {"unknown_reason", "Error: no matchmaking kit"});
    PasswordReminder reminder(*kit_, kit_->account_web_host());
    if (!reminder.configure(false, "", 1, 1) || !reminder.request_key())
        return post_event(failed, {"unknown_reason", reminder.error});
    std::string address = email;
    if (address.empty()) {
        // Without an answer the address stays empty and the reminder ends
        // without an event, as the kit reports nothing to tell.
        bool not_found = false;
        if (kit_running()) {
            accounts_->profile_search(unique_nick, true,
                                      [&](std::int32_t result, const std::vector<platform::Profile>& profiles) {
                                          not_found = result != 0 || profiles.size() != 1;
                                          if (!not_found) address = profiles.front().email;
                                      });
        }
        if (not_found) return post_event(failed, {"nick_not_found"});
        if (address.empty()) return;
    }
    if (reminder.send_by_email(email_template, address)) {
        post_event(script::interned<"send_password_reminder_succeeded">());
    } else {
        post_event(failed, {"send_error", reminder.error});
    }
}

}  // namespace kvr
