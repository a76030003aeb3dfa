// The script members of the network, in the order scripts see them.
#include "network/network.h"
#include "network/rpc_caller.h"
#include "script/member_binding.h"

namespace kvr {

using script::ScriptValue;

void Network::register_members(script::MemberSet& set) {
    set.add({"bind",
             "(port, receiver) opens the UDP port (0: any) and makes the receiver the object whose members "
             "received calls run"},
            &Network::bind);
    set.add({"unbind", "closes the port and forgets the receiver given to `bind` (named receivers stay)"},
            &Network::unbind);
    set.add({"set_receiver",
             "(name, receiver) the object whose members calls to the named receiver run (empty name: the "
             "default receiver)"},
            &Network::set_receiver);
    set.add({"handshake",
             "(host, [port]) the peer group of one host (\"name\" or \"name:port\"; a port argument wins)"},
            &Network::handshake);
    set.add({"hostname", "this computer's name"}, &Network::hostname);
    set.add(
        {"send_debug_string", "(peers, text) sends the text to each peer of the group, for its debug output"},
        &Network::send_debug_string);
    set.add({"broadcast", "(port) the peer group of every host on the local network at the port"},
            &Network::broadcast);
    set.add({"set_disconnected", "this copy takes no role"}, &Network::set_disconnected);
    set.add_with_defaults({"set_server",
                           "(replicate) this copy becomes the server (its client list emptied); with "
                           "replicate its units are copied to the clients"},
                          &Network::set_server, {ScriptValue::from_bool(true)});
    set.add_with_defaults({"set_client",
                           "(server, replicate) this copy becomes a client of the group's first peer; with "
                           "replicate it takes the server's units"},
                          &Network::set_client, {ScriptValue::from_bool(true)});
    set.add({"is_disconnected", "whether this copy has no role"}, &Network::is_disconnected);
    set.add({"is_server", "whether this copy is the server"}, &Network::is_server);
    set.add({"is_client", "whether this copy is a client"}, &Network::is_client);
    set.add({"add_client", "(client) the server lists the group's first peer as a client"},
            &Network::add_client);
    set.add({"add_fake_clients",
             "(count, send_save_game) the server lists that many clients that do not exist (for tests), "
             "optionally sending them the world"},
            &Network::add_fake_clients);
    set.add({"remove_client", "(client) the server forgets the group's first peer as a client"},
            &Network::remove_client);
    set.add({"set_server_kbps", "(kbps) the server's send budget, in kilobits per second"},
            &Network::set_server_kbps);
    set.add({"drop_in", "(client) sends the world to a client that joins a running game"}, &Network::drop_in);
    set.add({"clients", "the peer group of the server's clients (empty on a client)"}, &Network::clients);
    set.add({"server", "the peer group of the server: this copy on the server, empty when disconnected"},
            &Network::server);
    set.add({"self", "the peer group of this copy itself (127.0.0.1)"}, &Network::self);
    set.add({"all",
             "on a server the clients and this copy; disconnected this copy (as `self`); on a client no one"},
            &Network::all);
    set.add({"clients_except", "(peers) the clients without the group's peers"}, &Network::clients_except);
    set.add({"all_except", "(peers) `all` without the group's peers"}, &Network::all_except);
    set.add({"spawn_unit_on_client",
             "(client, type, position, rotation) spawns a unit that the client owns; void when the peer is "
             "no client"},
            &Network::spawn_unit_on_client);
    set.add({"detach_unit", "(unit) stops copying the unit over the network"}, &Network::detach_unit);
    set.add(
        {"owner",
         "(unit) the peer group of the client that owns the unit, or of this copy when no client does (the "
         "server only; void on others)"},
        &Network::owner);
    set.add({"set_timeout",
             "(peers, seconds) the group's peers count as lost after that much silence, not before that much "
             "time has passed"},
            &Network::set_timeout);
    set.add_with_defaults({"reset_all_timeouts", "(seconds) `set_timeout` for every connection"},
                          &Network::reset_all_timeouts, {ScriptValue::from_number(3000)});
    set.add(
        {"time_since_position_ack",
         "the seconds since position updates began to wait for a peer's acknowledgement (any acknowledgement "
         "starts the count again); 0 when none waits"},
        &Network::time_since_position_ack);
}

}  // namespace kvr
