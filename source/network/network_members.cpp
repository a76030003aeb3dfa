// The script members of the network, in the order scripts see them.
#include "network/network.h"
#include "network/rpc_caller.h"
#include "script/member_binding.h"

namespace kvr {

using script::ScriptValue;

void Network::register_members(script::MemberSet& set) {
    set.add("bind", &Network::bind);
    set.add("unbind", &Network::unbind);
    set.add("set_receiver", &Network::set_receiver);
    set.add("handshake", &Network::handshake);
    set.add("hostname", &Network::hostname);
    set.add("send_debug_string", &Network::send_debug_string);
    set.add("broadcast", &Network::broadcast);
    set.add("set_disconnected", &Network::set_disconnected);
    set.add_with_defaults("set_server", &Network::set_server, {ScriptValue::from_bool(true)});
    set.add_with_defaults("set_client", &Network::set_client, {ScriptValue::from_bool(true)});
    set.add("is_disconnected", &Network::is_disconnected);
    set.add("is_server", &Network::is_server);
    set.add("is_client", &Network::is_client);
    set.add("add_client", &Network::add_client);
    set.add("add_fake_clients", &Network::add_fake_clients);
    set.add("remove_client", &Network::remove_client);
    set.add("set_server_kbps", &Network::set_server_kbps);
    set.add("drop_in", &Network::drop_in);
    set.add("clients", &Network::clients);
    set.add("server", &Network::server);
    set.add("self", &Network::self);
    set.add("all", &Network::all);
    set.add("clients_except", &Network::clients_except);
    set.add("all_except", &Network::all_except);
    set.add("spawn_unit_on_client", &Network::spawn_unit_on_client);
    set.add("detach_unit", &Network::detach_unit);
    set.add("owner", &Network::owner);
    set.add("set_timeout", &Network::set_timeout);
    set.add_with_defaults("reset_all_timeouts", &Network::reset_all_timeouts,
                          {ScriptValue::from_number(3000)});
    set.add("time_since_position_ack", &Network::time_since_position_ack);
}

}  // namespace kvr
