#include "network/rpc_packets.h"

#include "network/connection.h"
#include "network/network_handlers.h"

namespace kvr {
namespace {

const PacketDefinitions* installed = nullptr;

constexpr std::size_t scratch_size = 1500;

// A bit reader over the rest of the packet reader; keeps the bytes the body
// touched and moves the packet reader past them.
template <class Body>
std::vector<std::uint8_t> measure(PacketReader& reader, Body&& body) {
    BitReader bits(reader.position(), reader.remaining());
    body(bits);
    std::vector<std::uint8_t> bytes(reader.position(), reader.position() + bits.bytes_used());
    reader.skip(bits.bytes_used());
    return bytes;
}

}  // namespace

const PacketDefinitions* PacketDefinitions::current() { return installed; }
void PacketDefinitions::install(const PacketDefinitions* definitions) { installed = definitions; }

// --- RPC packets

RPCParentPacket::RPCParentPacket(std::int32_t message_number, script::ArgumentList call_arguments)
    : message(message_number), arguments(std::move(call_arguments)) {}

void RPCParentPacket::write(PacketWriter& writer) const {
    writer.write_byte(static_cast<std::uint8_t>(message));
    if (!stored.empty()) {
        writer.write_bytes(stored.data(), stored.size());
        return;
    }
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    if (!definitions || message < 0 || message >= definitions->message_count()) return;
    if (static_cast<std::int32_t>(arguments.size()) != definitions->parameter_count(message)) return;
    static std::uint8_t scratch[scratch_size];
    BitWriter bits(scratch, sizeof scratch);
    definitions->write_arguments(bits, message, arguments);
    writer.write_bytes(bits.data(), bits.bytes_used());
}

void RPCParentPacket::read(PacketReader& reader) {
    message = reader.read_byte();
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    if (!definitions || message >= definitions->message_count()) {
        throw PacketError("RPC message index out of range");
    }
    bool finite = true;
    stored = measure(reader, [&](BitReader& bits) { finite = definitions->skip_arguments(bits, message); });
    if (!finite) throw PacketError("RPC call with a number that is not finite");
}

// --- Stats-block packets

void StatsblockPacket::write(PacketWriter& writer) const {
    writer.write_byte(static_cast<std::uint8_t>(definition));
    if (!stored.empty()) {
        writer.write_bytes(stored.data(), stored.size());
        return;
    }
    static std::uint8_t scratch[scratch_size];
    BitWriter bits(scratch, sizeof scratch);
    write_unit_reference(bits, unit);
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    if (definitions && definition >= 0 && definition < definitions->statsblock_count()) {
        definitions->write_statsblock(bits, definition, source_block);
    }
    writer.write_bytes(bits.data(), bits.bytes_used());
}

void StatsblockPacket::read(PacketReader& reader) {
    definition = reader.read_byte();
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    if (!definitions || definition >= definitions->statsblock_count()) {
        throw PacketError("Statsblock definition index out of range");
    }
    name = definitions->statsblock_name(definition);
    bool finite = true;
    stored = measure(reader, [&](BitReader& bits) {
        unit = read_unit_reference(bits);
        finite = definitions->skip_statsblock(bits, definition);
    });
    if (!finite) throw PacketError("Statsblock with a number that is not finite");
}

bool StatsblockPacket::is_valid() const { return !network_unit_layer().find_unit(unit).is_void(); }

void StatsblockPacket::on_acknowledged(Connection& connection, const TransmissionDetails&) {
    network_unit_layer().stats_block_acknowledged(*this, connection.peer());
}

bool StatsblockPacket::differs(const StatsblockPacket& other) const {
    return !(unit == other.unit) || epoch != other.epoch || !equals(other);
}

void StatsblockPacket::read_values(StatsBlock& block) const {
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    if (definitions == nullptr || stored.empty()) return;
    BitReader bits(stored.data(), stored.size());
    read_unit_reference(bits);
    definitions->read_statsblock(bits, definition, &block);
}

}  // namespace kvr
