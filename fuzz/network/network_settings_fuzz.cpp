// Any bytes as the network settings file, read as at start-up: the network
// takes its `rpc` elements into its definitions and hands its `gamespy`
// element to the matchmaking object (over no kit), then every declared
// message is encoded from void arguments and every declared stats block
// from an empty block, as a send would. A text the XML reader refuses ends
// with its error; nothing crashes, encoding fails with script errors or
// the writer's capacity only, and the matchmaking object's key ids and
// names stay within what the kit takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "application/start_up.h"
#include "network/bit_stream.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/rpc_definitions.h"
#include "online/matchmaking/gamespy.h"
#include "online/stats_block.h"
#include "script/script_error.h"
#include "utility/files/path.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr const char* settings_file = "\\data\\settings\\network.xml";

struct SettingsFile : fuzz::InputFileSystem {
    bool exists(const std::string& path) override {
        return kvr::normalize_path(path) == kvr::normalize_path(settings_file);
    }
};

}  // namespace

namespace fuzz::network_settings {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::online_matchmaking>();
    fuzz::mounted<SettingsFile>().bytes.assign(reinterpret_cast<const char*>(data), size);
    kvr::network_handlers().log = [](const std::string&) {};
    kvr::Network network;
    kvr::Gamespy gamespy{nullptr};
    network.matchmaking = &gamespy;
    try {
        network.load_settings(settings_file);
    } catch (const kvr::ErrorWithCStack&) {
        // The XML reader's refusal of the text.
    }
    network.matchmaking = nullptr;
    if (gamespy.registered_key_names().size() > kvr::Gamespy::reserved_key_names) std::abort();
    if (gamespy.next_key_id() > 256) std::abort();

    const kvr::RPCDefinitions& definitions = network.definitions();
    for (std::int32_t message = 0; message < definitions.message_count(); ++message) {
        const kvr::script::ArgumentList voids(static_cast<std::size_t>(definitions.parameter_count(message)));
        std::uint8_t buffer[1500];
        kvr::BitWriter writer(buffer, sizeof buffer);
        try {
            definitions.write_arguments(writer, message, voids);
        } catch (const kvr::script::TSError&) {
        } catch (const kvr::RPCStatsblockError&) {
        } catch (const std::logic_error&) {
        }
    }
    const kvr::StatsBlock empty;
    for (std::int32_t block = 0; block < definitions.statsblock_count(); ++block) {
        std::uint8_t buffer[1500];
        kvr::BitWriter writer(buffer, sizeof buffer);
        try {
            definitions.write_statsblock(writer, block, &empty);
        } catch (const kvr::script::TSError&) {
        } catch (const kvr::RPCStatsblockError&) {
        } catch (const std::logic_error&) {
        }
    }
    kvr::network_handlers().log = {};
    return 0;
}

}  // namespace fuzz::network_settings
