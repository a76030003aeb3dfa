#include "online/matchmaking/online_matchmaking_types.h"

#include "online/matchmaking/gamespy.h"
#include "online/matchmaking/matchmaking_subsystem.h"
#include "script/interned_name.h"
#include "script/registry.h"

namespace kvr {

void register_online_matchmaking_types(Registry& registry) {
    registry.add_class<Gamespy>();
    // The names the object compares, interned once: the player flags and
    // the settings' elements.
    using script::interned;
    interned<"staging">();
    interned<"ready">();
    interned<"playing">();
    interned<"away">();
    interned<"host">();
    interned<"op">();
    interned<"voice">();
    interned<"server_keys">();
    interned<"player_keys">();
    interned<"team_keys">();
    interned<"secret_key">();
    registry.add_subsystem<MatchmakingSubsystem>({Stage::matchmaking}, {Phase::matchmaking});
}

}  // namespace kvr
