// Any bytes as the network settings' "gamespy" element: the matchmaking
// layer reads its secret and its server, player and team key declarations
// (read twice, as a second settings file would), then scripts set every
// declared key for the server, two players and two teams. Nothing crashes,
// every id stays within the byte the kit sends it in, and the names kept for
// the kit never outgrow the room reserved for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "application/start_up.h"
#include "online/matchmaking/gamespy.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace fuzz::matchmaking_keys {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::online_matchmaking>();
    kvr::XMLParser document;
    try {
        if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    // Without a kit: the layer's own bookkeeping is what is read here.
    kvr::Gamespy gamespy{nullptr};
    for (int pass = 0; pass < 2; ++pass) gamespy.read_reporting_keys(document.root);
    if (gamespy.registered_key_names().size() > kvr::Gamespy::reserved_key_names) std::abort();
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (const std::uint8_t id : gamespy.declared_keys(kind)) {
            if (id == 0) std::abort();
        }
    }
    for (const kvr::XMLNode* group : document.root.children()) {
        if (group == nullptr || group->kind() != kvr::XMLNode::element) continue;
        for (const kvr::XMLNode* key : group->children()) {
            if (key == nullptr || key->kind() != kvr::XMLNode::element) continue;
            const std::string name = key->parameter("name");
            gamespy.set_server_key(name, "1");
            for (int slot = -1; slot < 2; ++slot) {
                gamespy.set_player_key(slot, name, "2");
                gamespy.set_team_key(slot, name, "3");
            }
        }
    }
    if (gamespy.next_key_id() > 256) std::abort();
    return 0;
}

}  // namespace fuzz::matchmaking_keys
