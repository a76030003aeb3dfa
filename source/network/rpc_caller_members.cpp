// The script members of peer groups: one member per declared message, then
// the six fixed ones, in the member table of the definitions.
//
// Scripts may hold a member value of a caller longer than the definitions
// live, and that value's class is the member's factory; so the factories
// are shared by every table and never freed: one per message number and
// one per fixed member. A table's entries only forward to them.
#include <memory>
#include <vector>

#include "network/rpc_caller.h"
#include "network/rpc_definitions.h"
#include "script/member_binding.h"

namespace kvr {

namespace {

using script::LibraryHelper;
using script::MemberFactory;
using script::MethodFactory;
using script::ScriptValue;

class ForwardedMember final : public MemberFactory {
public:
    explicit ForwardedMember(script::TMFactoryBase& shared) : shared_(shared) {}
    ScriptValue make_value(LibraryHelper& object) override { return shared_.make_value(object); }
    std::int32_t member_id() const override { return shared_.member_id(); }

private:
    script::TMFactoryBase& shared_;
};

struct CallerFactories {
    std::vector<std::unique_ptr<MethodFactory>> messages;
    script::MemberSet fixed;

    CallerFactories() {
        fixed.add({"num_peers", "the number of peers in the group"}, &RPCCaller::num_peers);
        fixed.add(
            {"peer_at_index", "(index) a group of the one peer at the index (0 first); void outside them"},
            &RPCCaller::peer_at_index);
        fixed.add({"ip_at_index", "(index) the peer's address (\"a.b.c.d:port\"); empty outside them"},
                  &RPCCaller::ip_at_index);
        fixed.add({"name_at_index", "(index) the peer's host name; empty outside them"},
                  &RPCCaller::name_at_index);
        fixed.add({"to_string", "the peers' addresses, joined by \", \""}, &RPCCaller::to_string);
        fixed.add({"ping_at_index", "(index) the mean ping to the peer, in milliseconds; 0 outside them"},
                  &RPCCaller::ping_at_index);
    }

    MethodFactory& message(std::size_t number) {
        while (messages.size() <= number) {
            const auto id = static_cast<std::int32_t>(messages.size());
            messages.push_back(std::make_unique<MethodFactory>(&RPCCaller::send_message, id));
        }
        return *messages[number];
    }
};

// Made on first use, never destroyed.
CallerFactories& caller_factories() {
    static CallerFactories* const factories = new CallerFactories;
    return *factories;
}

}  // namespace

script::MemberSet& RPCDefinitions::caller_members() {
    if (caller_members_) return *caller_members_;
    caller_members_ = std::make_unique<script::MemberSet>();
    CallerFactories& factories = caller_factories();
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        caller_members_->add_factory(messages_[i].name,
                                     std::make_unique<ForwardedMember>(factories.message(i)));
    }
    for (std::size_t i = 0; i < factories.fixed.size(); ++i) {
        const script::MemberSet::Entry& entry = factories.fixed.entry(i);
        caller_members_->add_factory(
            entry.id, std::make_unique<ForwardedMember>(static_cast<script::TMFactoryBase&>(*entry.factory)));
    }
    return *caller_members_;
}

script::MemberSet& RPCCaller::fixed_members() { return caller_factories().fixed; }

}  // namespace kvr
