// The matchmaking object's accounts and nicks: login, nick errors and
// retries, nick changes, the four-step account creation, unique-nick
// suggestions, the account's country code and usage tracking.
#include <string>
#include <vector>

#include "online/matchmaking/gamespy.h"
#include "script/interned_name.h"

namespace kvr {

using script::interned;

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

std::string connect_failure_reason(std::int32_t failure) {
    switch (failure) {
        case 0: return "peer_disconnected";
        case 1: return "peer_nick_error";
        case 2: return "peer_login_failed";
        default: return "";
    }
}

std::string nick_error_reason(std::int32_t kind) {
    switch (kind) {
        case 1: return "peer_in_use";
        case 2: return "peer_invalid";
        case 3: return "peer_unique_nick_expired";
        case 4: return "peer_no_uniquenick";
        case 5: return "peer_invalid_uniquenick";
        case 6: return "peer_nick_too_long";
        default: return "";
    }
}

std::string new_user_failure(std::int32_t code) {
    switch (code) {
        case 513: return "bad_nick";
        case 514: return "bad_password";
        case 515: return "uniquenick_invalid";
        case 516: return "uniquenick_inuse";
        default: return "unknown error " + std::to_string(code);
    }
}

}  // namespace

bool Gamespy::is_valid_nick(std::string_view nick) {
    if (nick.size() < 3 || nick.size() > 20) return false;
    for (const char c : nick) {
        // Signed characters: bytes of 0x80 and above are below '"'.
        if (c < '"' || c > '~' || c == '\\') return false;
    }
    const char first = nick.front();
    return first != '@' && first != '+' && first != '#' && first != ':' && (first < '0' || first > '9');
}

bool Gamespy::is_valid_email(std::string_view email) {
    return email.size() >= 3 && email.size() <= 30 && email.find('@') != std::string_view::npos;
}

bool Gamespy::is_valid_password(std::string_view password) { return !password.empty() && password.size() <= 30; }

bool Gamespy::is_connected() const { return kit_running() && peer_->is_connected(); }

std::string Gamespy::nick() const { return kit_running() ? peer_->nick() : std::string(); }

std::string Gamespy::fix_nick(const std::string& nick) {
    return kit_ != nullptr ? kit_->fix_nick(nick, nick.size() + 10) : nick;
}

void Gamespy::connect(const std::string& nick) {
    if (!is_valid_nick(nick)) {
        post_event(interned<"connect_failed">(), {"nick_invalid"});
        return;
    }
    if (!kit_running()) return;
    if (connecting_) {
        peer_->retry_with_nick(nick);
    } else {
        platform::ConnectCallbacks callbacks;
        callbacks.nick_error = [this](std::int32_t kind, std::string_view bad_nick,
                                      const std::vector<std::string>& suggestions) {
            // connecting stays set: the next connect retries with a new nick.
            post_event(interned<"nick_error">(), {std::string(bad_nick), nick_error_reason(kind), joined(suggestions)});
        };
        callbacks.connected = [this](bool success, std::int32_t failure) {
            connecting_ = false;
            if (success) {
                post_event(interned<"connect_succeeded">());
            } else {
                post_event(interned<"connect_failed">(), {connect_failure_reason(failure)});
            }
        };
        peer_->connect(nick, 0, std::move(callbacks));
    }
    connecting_ = true;
}

void Gamespy::connect_user(const std::string&, const std::string& nick, const std::string& password) {
    if (!is_valid_nick(nick)) {
        post_event(interned<"connect_failed">(), {"nick_invalid"});
        return;
    }
    if (!is_valid_password(password)) {
        post_event(interned<"connect_failed">(), {"password_invalid"});
        return;
    }
    if (!kit_running()) return;
    platform::ConnectCallbacks callbacks;
    callbacks.nick_error = [this](std::int32_t kind, std::string_view bad_nick,
                                  const std::vector<std::string>& suggestions) {
        post_event(interned<"nick_error">(), {std::string(bad_nick), nick_error_reason(kind), joined(suggestions)});
    };
    callbacks.connected = [this](bool success, std::int32_t failure) {
        connecting_ = false;
        if (success) {
            post_event(interned<"connect_succeeded">());
        } else {
            post_event(interned<"connect_failed">(), {connect_failure_reason(failure)});
        }
    };
    peer_->login(namespace_id, "", nick, nick, password, std::move(callbacks));
    connecting_ = true;
}

void Gamespy::disconnect() {
    if (kit_running()) peer_->disconnect();
}

void Gamespy::disconnected(std::string_view reason) {
    post_event(interned<"disconnected">(), {std::string(reason)});
}

void Gamespy::change_nick(const std::string& nick) {
    if (!kit_running()) return;
    peer_->change_nick(nick, [this](bool success, std::string_view old_nick, std::string_view new_nick) {
        if (success) {
            post_event(interned<"change_nick_succeeded">(), {std::string(new_nick)});
        } else {
            post_event(interned<"change_nick_failed">(), {std::string(old_nick)});
        }
    });
}

void Gamespy::suggest_unique_nick(const std::string& nick) {
    if (!kit_running()) return;
    accounts_->suggest_unique_nick(nick, [this](const std::vector<std::string>& suggestions) {
        post_event(interned<"suggest_unique_nick">(), suggestions);
    });
}

// The chain's steps read the pending record when they run, so a second
// new_user before the first chain ends carries the first chain on with its
// values.
void Gamespy::new_user(const std::string& email, const std::string& nick, const std::string& password) {
    const script::idstring failed = interned<"new_user_failed">();
    if (!is_valid_email(email)) return post_event(failed, {"email_invalid"});
    if (!is_valid_nick(nick)) return post_event(failed, {"nick_invalid"});
    if (!is_valid_password(password)) return post_event(failed, {"password_invalid"});
    if (!kit_running()) return;
    pending_new_user_ = {email, nick, password};
    const std::int32_t immediate = accounts_->is_valid_email(email, [this](std::int32_t result, bool registered) {
        if (result != 0) return post_event(interned<"new_user_failed">(), {"gpIsValidEmail: unknown gamespy error"});
        if (!registered) return new_user_search_nick();
        accounts_->user_nicks(
            pending_new_user_.email, pending_new_user_.password,
            [this](std::int32_t nicks_result, const std::vector<platform::Profile>& profiles) {
                const script::idstring failure = interned<"new_user_failed">();
                if (nicks_result != 0) return post_event(failure, {"gpGetUserNicks: unknown gamespy error"});
                if (profiles.empty()) return post_event(failure, {"wrong_password"});
                for (const platform::Profile& profile : profiles) {
                    if (profile.nick != pending_new_user_.nick) continue;
                    if (!profile.has_unique_nick) return new_user_search_nick();
                    if (profile.unique_nick == pending_new_user_.nick)
                        return post_event(interned<"new_user_succeeded">());
                    return post_event(failure, {"nick_not_unique"});
                }
                new_user_search_nick();
            });
    });
    if (immediate == 3) post_event(failed, {"network_error"});
}

void Gamespy::new_user_search_nick() {
    accounts_->profile_search(
        pending_new_user_.nick, false, [this](std::int32_t result, const std::vector<platform::Profile>& matches) {
            if (result != 0)
                return post_event(interned<"new_user_failed">(), {"gpProfileSearch: unknown gamespy error"});
            if (!matches.empty()) return post_event(interned<"new_user_failed">(), {"nick_not_unique"});
            new_user_create();
        });
}

void Gamespy::new_user_create() {
    const PendingNewUser& user = pending_new_user_;
    accounts_->new_user(user.nick, user.nick, user.email, user.password, [this](std::int32_t result) {
        if (result == 0) return post_event(interned<"new_user_succeeded">());
        post_event(interned<"new_user_failed">(), {new_user_failure(result)});
    });
}

void Gamespy::set_country_code(const std::string& code) {
    if (kit_running()) accounts_->set_info(country_code_info, code);
}

void Gamespy::track_usage() {
    if (kit_ == nullptr) return;
    std::string version = application_version ? application_version() : std::string();
    if (version.size() > tracked_version_length) version.resize(tracked_version_length);
    kit_->track_usage(0, product_id, version, 0);
}

}  // namespace kvr
