// The network: the one object through which this copy of the game talks to
// other copies, and the script library "Network".
//
// It owns the UDP socket, one connection per peer address (at most 50 kept
// after each frame), the role (disconnected, server or client), the
// server's client records or the client's server address, the RPC
// definitions read from the network settings file and the dispatcher that
// runs received calls on script receivers. update is the frame step: it
// reads every waiting datagram, hands each to its sender's connection (or
// to the matchmaking kit by its first bytes), announces this copy to its
// peers every 2 s and reports peers that went quiet or whose connection
// failed to the receiver's "lost_server", "lost_client" or "lost_peer"
// (with a one-peer RPCCaller), and sends the queued packets within the
// bandwidth budget. A peer the system reports unreachable ("port
// unreachable": not up yet, or restarting) keeps its connection and what
// it queued, resent as usual, until it has been unreachable for longer than
// the connection's time-out (Connection::note_unreachable).
//
// Peers are known by their address and a hand-shake: a new connection takes
// nothing but acknowledgements and pings until the peer has acknowledged a
// datagram this copy sent it, proving that it answers at its address; the
// game packets it sends before that are dropped unacknowledged (so that a
// real peer sends them again) and counted (Connection::refused_packets).
// Connections that a stranger opened (its datagram came first), that never
// completed the hand-shake and that the scripts did not name as the server
// or a client are the first to go when more than 50 are kept, and their
// loss is not reported; a connection this copy opened (a call to an address
// nobody answers at included) is reported as "lost_peer". Scripts decide
// who is a client or the server; the `handshake` member only turns a host
// text into a peer group: a dotted IPv4 address, or a host name that the
// system's resolver looks up off the frame (host_lookup.h: a resolver that
// does not answer within half a second makes it answer void, said, and its
// answer is taken by a later handshake). An IPv6 address, a name without an
// IPv4 address and 127.0.0.1 with a port (this copy itself) are said at
// the script's line, as is another loopback address this machine would send
// to from 127.0.0.1, which the copy there could not answer; a datagram that
// comes from 127.0.0.1 is said once in the network's log for that reason.
//
// One Network exists while the application runs (a second is a fatal
// error); script values of it see it destroyed afterwards. Main thread
// only; the receivers are called synchronously from update and from the
// script call that sends to 127.0.0.1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/connection.h"
#include "network/network_address.h"
#include "network/udp_socket.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

class RPCCaller;
class RPCDefinitions;
class RPCDispatcher;
class XMLNode;

// The matchmaking kit's side of the shared socket; the application gives
// the network one when the matchmaking object exists.
class MatchmakingDatagrams {
public:
    virtual ~MatchmakingDatagrams() = default;
    virtual void handle_query_datagram(const std::uint8_t* bytes, std::int32_t length,
                                       const NetworkAddress& from) = 0;
    virtual void handle_natneg_datagram(const std::uint8_t* bytes, std::int32_t length,
                                        const NetworkAddress& from) = 0;
    virtual void read_reporting_keys(const XMLNode& gamespy) = 0;
    virtual void settings_loaded() = 0;
};

// The wall-clock time of the timer manager that the network's time-outs,
// announces and send ticks run on.
float network_now();

class Network : public Singleton<Network>, public Class<Network>, public ConnectionHost {
public:
    static constexpr std::uint32_t class_id = 0xEEC89088;
    static constexpr std::string_view script_name = "Network";

    static constexpr std::int32_t disconnected = 0;
    static constexpr std::int32_t server_role = 1;
    static constexpr std::int32_t client_role = 2;
    static constexpr std::size_t max_connections = 50;
    static constexpr std::int32_t initial_send_budget = 2133;

    struct ClientRecord {
        NetworkAddress address;
        float last_heard = 0.0f;
    };

    static void register_members(script::MemberSet& set);  // network_members.cpp

    // Throws the socket's runtime_error when sockets cannot start.
    Network();
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // The network settings file: its `rpc` elements to the RPC definitions,
    // its `gamespy` element to the matchmaking object. A file that cannot
    // be loaded leaves the definitions empty.
    void load_settings(const std::string& file);
    void configure_simulation(float latency_min_ms, float latency_max_ms, float loss_percent,
                              bool out_of_order);
    void update();

    Connection& find_or_create_connection(const NetworkAddress& address);
    // The connection for the address, or null.
    Connection* find_connection(const NetworkAddress& address) const;
    Connection& server_connection() { return find_or_create_connection(server_address); }
    std::vector<ClientRecord>::iterator find_client(const NetworkAddress& address);
    bool is_client_address(const NetworkAddress& address);
    bool is_server_address(const NetworkAddress& address) const;
    // Whether the connection's end completed the hand-shake, is the server
    // or a client by the scripts' word, or was addressed by this copy
    // first; the loss of any other connection is not reported.
    bool is_peer(const Connection& connection);
    void send_to_clients(Packet* packet);
    void send_to_clients_except(Packet* packet, const NetworkAddress& address);
    void send_list_to_clients(const std::vector<Packet*>& packets);
    // Tells the receiver and destroys the connection, which has left the map.
    void connection_lost(std::unique_ptr<Connection> connection);
    void note_server_alive(const NetworkAddress& address);
    void note_client_alive(const NetworkAddress& address);
    // A client's side of the world the server sends as a save game: takes
    // each segment of the transfer once, in any order (a new id or total
    // abandons the transfer under way); with the last one, the unit layer
    // loads the world and the server hears SaveGameReceivedPacket. A world
    // the unit layer refuses leaves the reception unchanged and the server
    // unanswered.
    void receive_save_game_segment(std::int32_t id, std::int32_t total, std::int32_t index,
                                   const std::uint8_t* bytes, std::int32_t length);

    // A new caller owned by the scripts, with no peer or one.
    RPCCaller* make_caller();
    RPCCaller* make_caller(const NetworkAddress& peer);

    // Script members (network_members.cpp lists them).
    void bind(int port, script::ScriptValue receiver);
    void unbind();
    void set_receiver(script::idstring name, script::ScriptValue receiver);
    RPCCaller* handshake(const script::ArgumentList& arguments);
    std::string hostname() const;
    void send_debug_string(RPCCaller* peers, std::string text);
    RPCCaller* broadcast(int port);
    void set_disconnected() { role = disconnected; }
    void set_server(bool replicate);
    void set_client(RPCCaller* server, bool replicate);
    bool is_disconnected() const { return role == disconnected; }
    bool is_server() const { return role == server_role; }
    bool is_client() const { return role == client_role; }
    void add_client(RPCCaller* client);
    void add_fake_clients(int count, bool send_save_game);
    void remove_client(RPCCaller* client);
    void set_server_kbps(int kbps) { server_kbps = kbps; }
    void drop_in(RPCCaller* client);
    RPCCaller* clients();
    RPCCaller* server();
    RPCCaller* self();
    RPCCaller* all();
    RPCCaller* clients_except(RPCCaller* peers);
    RPCCaller* all_except(RPCCaller* peers);
    script::ScriptValue spawn_unit_on_client(RPCCaller* client, script::idstring type, Vector3 position,
                                             GQuat rotation);
    void detach_unit(script::ScriptValue unit);
    RPCCaller* owner(script::ScriptValue unit);
    void set_timeout(RPCCaller* peers, int seconds);
    void reset_all_timeouts(int seconds);
    float time_since_position_ack() const;

    // ConnectionHost.
    void queue_datagram(const NetworkAddress& to, const std::uint8_t* bytes, std::int32_t length) override;
    Connection& loopback_connection() override;
    Packet* make_packet(std::int32_t type) override;
    bool requires_handshake() const override { return true; }

    // The frame's parts, in update's order.
    void refresh_transmission_settings();
    void announce_and_check_timeouts();
    void dispatch_datagrams();
    void drop_failed_connections();
    void spend_send_budget();
    void send_tick();
    void pump_clients();

    UDPSocket& socket() { return *socket_; }
    RPCDefinitions& definitions() { return *definitions_; }
    const std::shared_ptr<RPCDefinitions>& shared_definitions() const { return definitions_; }
    RPCDispatcher& dispatcher() { return *dispatcher_; }
    const std::map<NetworkAddress, std::unique_ptr<Connection>>& connections() const { return connections_; }

    // Null while no matchmaking object exists; its datagrams are dropped then.
    MatchmakingDatagrams* matchmaking = nullptr;

    script::ScriptValue receiver;
    // Set by the frame: while the game is paused no unit state travels.
    bool game_paused = false;
    std::int32_t role = disconnected;
    bool replicate_units = false;
    std::vector<ClientRecord> client_records;
    NetworkAddress server_address;
    float last_announce_time = 0.0f;
    float server_last_heard = 0.0f;
    std::int32_t send_budget = initial_send_budget;
    std::int32_t server_kbps = 0;
    float last_send_tick_time = -1000.0f;
    std::int32_t fake_client_counter = 0;
    std::int32_t state_passes_per_send_tick = 1;
    // Datagrams for the matchmaking kit dropped because none exists.
    std::int32_t dropped_matchmaking_datagrams = 0;

    // The save game being received; transfer id -1 while none is.
    struct SaveGameReception {
        std::int32_t transfer_id = -1;
        std::int32_t total_size = 0;
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> received;  // 1 per segment that arrived
        std::int32_t received_count = 0;
    };
    SaveGameReception save_game_reception;

private:
    std::unique_ptr<Connection> take_connection(const NetworkAddress& address);

    std::unique_ptr<UDPSocket> socket_;
    std::map<NetworkAddress, std::unique_ptr<Connection>> connections_;
    // Whether a datagram from another program's 127.0.0.1 was said.
    bool loopback_sender_said_ = false;
    std::shared_ptr<RPCDefinitions> definitions_;
    std::unique_ptr<RPCDispatcher> dispatcher_;
};

}  // namespace kvr
