// Any bytes as a network settings file: a text the XML reader refuses ends
// with its error; otherwise its `rpc` elements read into RPC definitions,
// then every declared message measured and decoded over a few fixed byte
// patterns, and encoded from void arguments. Declarations cannot make the
// codec crash, loop or take long: nesting and values per call are bounded,
// and encoding fails with script errors only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/rpc_definitions.h"
#include "network/unpack_error.h"
#include "script/interned_name.h"
#include "script/script_error.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace {

using kvr::BitReader;
using kvr::BitWriter;

void decode(const kvr::RPCDefinitions& definitions, std::int32_t message, const std::uint8_t* bytes,
            std::size_t size) {
    try {
        BitReader measure(bytes, size);
        // A packet with a number that is not finite goes no further.
        if (!definitions.skip_arguments(measure, message)) return;
        BitReader reader(bytes, size);
        definitions.read_arguments(reader, message);
    } catch (const kvr::UnpackError&) {
    } catch (const kvr::RPCStatsblockError&) {
    }
}

}  // namespace

namespace fuzz::rpc_definitions {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::XMLParser document;
    try {
        if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    kvr::RPCDefinitions definitions;
    for (const kvr::XMLNode* child : document.root.children()) {
        if (child != nullptr && child->kind() == kvr::XMLNode::element &&
            child->name_id() == kvr::script::interned<"rpc">()) {
            definitions.load(*child);
        }
    }
    static const std::uint8_t zeros[64] = {};
    static std::uint8_t ones[64];
    for (std::uint8_t& byte : ones) byte = 0xFF;
    for (std::int32_t message = 0; message < definitions.message_count(); ++message) {
        decode(definitions, message, zeros, sizeof zeros);
        decode(definitions, message, ones, sizeof ones);
        const std::size_t parameters = static_cast<std::size_t>(definitions.parameter_count(message));
        const kvr::script::ArgumentList voids(parameters);
        std::uint8_t buffer[1500];
        BitWriter writer(buffer, sizeof buffer);
        try {
            definitions.write_arguments(writer, message, voids);
        } catch (const kvr::script::TSError&) {
        }
    }
    return 0;
}

}  // namespace fuzz::rpc_definitions
