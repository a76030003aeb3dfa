// The matchmaking object: life, the frame step, the event queue and the
// kit's notifications that belong to no one Part of the object.
#include "online/matchmaking/gamespy.h"

#include <utility>

#include "script/interned_name.h"

namespace kvr {

using script::interned;

namespace {

std::uint32_t next_generation = 0;

}  // namespace

Gamespy::Gamespy(platform::MatchmakingKit* kit) : kit_(kit), generation_(++next_generation) {
    registered_key_names_.reserve(reserved_key_names);
    register_standard_keys();
    if (kit_ == nullptr) {
        state_ = State::unavailable;
        return;
    }
    kit_->start_availability_check(std::string(title_name));
}

Gamespy::~Gamespy() {
    // The connections go first: no callback may reach a half-destroyed object.
    accounts_.reset();
    peer_.reset();
    callback_object_ = {};
}

void Gamespy::think() {
    if (state_ == State::waiting && kit_ != nullptr) {
        switch (kit_->poll_availability()) {
            case platform::Availability::available:
                if (settings_loaded_) {
                    state_ = State::starting;
                    start_kit();
                    set_title();
                }
                break;
            case platform::Availability::unavailable:
            case platform::Availability::temporarily_unavailable:
                state_ = State::unavailable;
                break;
            case platform::Availability::waiting:
                break;
        }
    }
    if (state_ != State::running) return;
    accounts_->process();
    peer_->think();
    kit_->nat_think();
    deliver_events();
}

void Gamespy::start_kit() {
    peer_ = kit_->create_lobby(*this);
    state_ = State::running;
    accounts_ = kit_->create_accounts(product_id, namespace_id);
    accounts_->set_callbacks(this);
}

void Gamespy::set_title() {
    platform::Title title;
    title.game_name = title_name;
    title.secret_key = secret_key_;
    title.game_version = browsing_game_version;
    title.concurrent_updates = concurrent_server_updates;
    title.nat_negotiation = true;
    title.pings = {true, false, true};
    title.cross_pings = {false, false, true};
    peer_->set_title(title);
    refresh_group_list();
}

void Gamespy::post_event(script::idstring word, std::vector<std::string> strings) {
    event_queue_.push_back({word, std::move(strings)});
}

void Gamespy::deliver_events() {
    // Only the events queued before delivery: a member may post at once,
    // and what it posts waits for the next delivery rather than being
    // dropped unheard (a refused connect's "connect_failed" would be lost).
    const std::size_t count = event_queue_.size();
    if (callback_object_.to_bool()) {
        for (std::size_t i = 0; i < count; ++i) {
            try {
                const script::ScriptValue member = callback_object_.get_member(event_queue_[i].word, false);
                if (!member.to_bool()) continue;
                script::ArgumentList arguments;
                arguments.reserve(event_queue_[i].strings.size());
                for (const std::string& text : event_queue_[i].strings)
                    arguments.push_back(script::ScriptValue::from_string(text));
                member.call(arguments);
            } catch (...) {
                // Those delivered (and the failing one) are not delivered
                // twice: a failing member would otherwise repeat every
                // event before it, every frame.
                event_queue_.erase(event_queue_.begin(), event_queue_.begin() + static_cast<std::ptrdiff_t>(i + 1));
                throw;
            }
        }
    }
    event_queue_.erase(event_queue_.begin(), event_queue_.begin() + static_cast<std::ptrdiff_t>(count));
}

void Gamespy::handle_query_datagram(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) {
    if (kit_running()) peer_->parse_query(bytes, length, from);
}

void Gamespy::handle_natneg_datagram(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) {
    if (kit_running()) kit_->nat_process(bytes, length, from);
}

Network& Gamespy::network_for(const char* member) const {
    Network* const network = Network::instance();
    if (network == nullptr)
        throw std::logic_error(std::string("[Gamespy] ") + member + " needs the network object, which does not exist");
    return *network;
}

void Gamespy::accounts_notice(const platform::AccountsNotice& notice) {
    switch (notice.kind) {
        case 0:
            post_event(interned<"gp_error">(), {std::string(notice.text)});
            break;
        case 1:
            accounts_->release_profile(notice.profile);
            break;
        case 5:
            accounts_->transfer_reply(notice.transfer, "");
            break;
        default:
            break;
    }
}

}  // namespace kvr
