// A peer group: the script value through which scripts call remote
// procedures on a list of peers.
//
// Every declared RPC message (rpc_definitions.h) is a member of every
// caller; calling it with arguments sends the message to each peer, in
// order (send_message). The fixed members are num_peers, peer_at_index,
// ip_at_index, name_at_index, to_string and ping_at_index. The member table
// is the definitions' own, made when the first caller is (messages declared
// later never become members).
//
// Callers belong to the scripts: each is made for a script value and
// deletes itself when the last value goes. A caller keeps the definitions
// alive; it sends through the network object while one exists and sends
// nothing otherwise.
//
// send_message fails before anything is sent: with TSError "[RPC] <name>
// takes N arguments, not M." for another argument count; with the
// encoding's errors (rpc_definitions.h); with TSError "[RPC] The arguments
// of <name> do not fit in a datagram." A number outside its parameter's
// declared range is sent as the nearest end of it, and a text longer than
// 255 bytes (or a raw float that is not finite) is not sent at all: each is
// said at the calling line (script::warn), once per line and argument
// (note_value, rpc_definitions.h). A call sent to 127.0.0.1 runs at
// once, inside the call, and its errors come out of it. Indexes outside the
// peers give void, "" or 0. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/network_address.h"
#include "script/class.h"

namespace kvr {

class RPCDefinitions;

class RPCCaller : public Class<RPCCaller> {
public:
    static constexpr std::uint32_t class_id = 0x05227D0A;
    static constexpr std::string_view script_name = "RPCCaller";

    RPCCaller(std::shared_ptr<RPCDefinitions> definitions, bool owned_by_scripts);
    RPCCaller(std::shared_ptr<RPCDefinitions> definitions, const NetworkAddress& peer, bool owned_by_scripts);
    ~RPCCaller() override;

    void add_peer(const NetworkAddress& address) { peers.push_back(address); }
    // One occurrence of each of the other's peers is removed.
    void remove_peers_of(const RPCCaller& other);

    script::ScriptValue send_message(int message, const script::ArgumentList& arguments);
    // The fixed members that every definitions' table holds beside the
    // messages (the script reference lists them).
    static script::MemberSet& fixed_members();

    // The fixed members.
    int num_peers() const { return static_cast<int>(peers.size()); }
    RPCCaller* peer_at_index(int index) const;
    std::string ip_at_index(int index) const;
    std::string name_at_index(int index) const;
    std::string to_string() const;
    int ping_at_index(int index) const;

    bool less(const script::LibraryHelper& other) const override;
    void on_unregistered() override;
    script::MemberSet& member_set() override;

    const std::shared_ptr<RPCDefinitions>& definitions() const { return definitions_; }

    std::vector<NetworkAddress> peers;
    bool owned_by_scripts = false;

private:
    const NetworkAddress* peer(int index) const;

    std::shared_ptr<RPCDefinitions> definitions_;
};

}  // namespace kvr
