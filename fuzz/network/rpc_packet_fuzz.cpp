// Any bytes as the body of an RPC packet (after its type byte), read and
// decoded against a fixed set of declarations that use every parameter
// type, stats blocks nested in stats blocks included. The packet either
// reads or fails with its packet or unpack error; what it read decodes to
// exactly the declared number of arguments, or fails with an unpack or
// stats-block error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "network/packet.h"
#include "network/reference_counted.h"
#include "network/rpc_definitions.h"
#include "network/rpc_packets.h"
#include "xml/xml_parser.h"

namespace {

constexpr const char* declarations =
    "<rpc>"
    "<message name='plain'/>"
    "<message name='every' delivery='reliable'>"
    "<param type='bool'/><param type='int' min='-5' max='300'/><param type='float'/><param type='float' "
    "step='0'/>"
    "<param type='vector3'/><param type='vector3' step='0'/><param type='rotation' bits='20'/>"
    "<param type='string'/><param type='unit'/><param type='body'/><param type='object3d'/>"
    "<param type='animation_state'/><param type='effect'/><param type='physic_effect'/>"
    "<param type='unit_vector'/><param type='unit_vector' step='0.1'/><param name='score' type='statsblock'/>"
    "<param type='unknown'/>"
    "</message>"
    "<message name='nested'><param name='outer' type='statsblock'/><param type='string'/></message>"
    "<statsblock name='score'><var name='kills' type='int'/><var name='callsign' type='string'/></statsblock>"
    "<statsblock name='outer'><var name='inner' type='statsblock'/><var name='tag' "
    "type='string'/></statsblock>"
    "<statsblock name='inner'><var name='on' type='bool'/><var name='count' type='int' min='0' "
    "max='9'/></statsblock>"
    "</rpc>";

const kvr::RPCDefinitions& definitions() {
    static const kvr::RPCDefinitions* const made = [] {
        auto* loaded = new kvr::RPCDefinitions;
        kvr::XMLParser document;
        if (!document.parse_memory(declarations)) std::abort();
        loaded->load(document.root);
        kvr::PacketDefinitions::install(loaded);
        return loaded;
    }();
    return *made;
}

}  // namespace

namespace fuzz::rpc_packet {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const kvr::RPCDefinitions& installed = definitions();
    kvr::Ref<kvr::RPCReliablePacket> packet(new kvr::RPCReliablePacket);
    kvr::PacketReader reader(data, size);
    try {
        packet->read_from(reader);
    } catch (const kvr::PacketError&) {
        return 0;
    } catch (const kvr::UnpackError&) {
        return 0;
    }
    if (packet->message < 0 || packet->message >= installed.message_count()) std::abort();
    if (packet->stored.size() > size) std::abort();
    try {
        kvr::BitReader bits(packet->stored.data(), packet->stored.size());
        const kvr::script::ArgumentList arguments = installed.read_arguments(bits, packet->message);
        if (static_cast<std::int32_t>(arguments.size()) != installed.parameter_count(packet->message))
            std::abort();
        // What was measured decodes within the measured bytes.
        if (bits.bytes_used() > packet->stored.size()) std::abort();
    } catch (const kvr::UnpackError&) {
    } catch (const kvr::RPCStatsblockError&) {
    }
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
    return 0;
}

}  // namespace fuzz::rpc_packet
