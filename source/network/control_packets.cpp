#include "network/control_packets.h"

namespace kvr {

// Wired to the connection's ordered channel with the reliable channels.
void WantsToSendOrderedPacket::on_receive(Connection&, const TransmissionDetails&) {}
void WantsToSendOrderedPacket::on_acknowledged(Connection&, const TransmissionDetails&) {}
void CannotReceiveOrderedPacket::on_receive(Connection&, const TransmissionDetails&) {}

}  // namespace kvr
