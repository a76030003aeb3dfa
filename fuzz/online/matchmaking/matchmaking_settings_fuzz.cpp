// Any bytes as the network settings file that the matchmaking subsystem
// reads at its start-up stage: its `gamespy` elements go to a matchmaking
// object made over no kit, which is then marked as having its settings; a
// file the XML reader refuses leaves it waiting for them. Then a game is
// reported as scripts would: every declared key set for the server or for
// player and team slots around the bounds. Nothing crashes or grows past
// the bounded slots, and the key ids and names stay within what the kit
// takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "online/matchmaking/gamespy.h"
#include "online/matchmaking/matchmaking_subsystem.h"
#include "script/registry.h"
#include "script/subsystems.h"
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

namespace fuzz::matchmaking_settings {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::online_matchmaking>();
    fuzz::mounted<SettingsFile>().bytes.assign(reinterpret_cast<const char*>(data), size);
    static const kvr::Registry registry;
    kvr::Subsystems subsystems{registry, {}};
    kvr::MatchmakingSubsystem matchmaking(subsystems);
    matchmaking.make_gamespy();
    try {
        matchmaking.read_settings(settings_file);
    } catch (const kvr::ErrorWithCStack&) {
        // The XML reader's refusal of the text.
    }
    kvr::Gamespy& gamespy = *matchmaking.gamespy();
    if (gamespy.registered_key_names().size() > kvr::Gamespy::reserved_key_names) std::abort();
    if (gamespy.next_key_id() > 256) std::abort();

    // Every custom key the file declared, by its base name and kind.
    const std::int32_t most = kvr::Gamespy::max_slots;
    gamespy.set_num_game_players(static_cast<int>(size) * 1000);
    gamespy.set_num_game_teams(-static_cast<int>(size));
    const std::vector<std::string> names = gamespy.registered_key_names();
    for (const std::string& kit_name : names) {
        const kvr::Gamespy::KeyName key = kvr::Gamespy::KeyName::from_kit_name(kit_name);
        if (key.kind == 0) gamespy.set_server_key(key.base, "1");
        for (const int slot : {-1, 0, most - 1, most, 200000000}) {
            if (key.kind == 1) gamespy.set_player_key(slot, key.base, "2");
            if (key.kind == 2) gamespy.set_team_key(slot, key.base, "3");
        }
    }
    return 0;
}

}  // namespace fuzz::matchmaking_settings
