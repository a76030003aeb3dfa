// What the unit packets do when they arrive: each checks who sent it (a
// client takes them only from its server, a server only from its clients,
// as each packet allows), then hands its values to the installed unit layer
// (network_handlers.h) and answers the sender where the protocol asks for
// it. A packet from the wrong peer is dropped without a word. Main thread
// only, inside the network's frame or the send to the loopback connection.
#pragma once

#include <cstdint>

namespace kvr {

class Packet;

// A new packet of the type that acts on receipt, or null for a type that
// takes no unit action here.
Packet* make_received_unit_packet(std::int32_t type);

}  // namespace kvr
