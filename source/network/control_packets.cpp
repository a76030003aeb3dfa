#include "network/control_packets.h"

#include "network/connection.h"

namespace kvr {

void WantsToSendOrderedPacket::on_receive(Connection& connection, const TransmissionDetails&) {
    connection.reset_ordered_receiver();
}

void WantsToSendOrderedPacket::on_acknowledged(Connection& connection, const TransmissionDetails&) {
    connection.allow_ordered_sending();
}

void CannotReceiveOrderedPacket::on_receive(Connection& connection, const TransmissionDetails&) {
    connection.reset_ordered_sender();
}

}  // namespace kvr
