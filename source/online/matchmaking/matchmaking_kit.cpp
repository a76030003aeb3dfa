#include "online/matchmaking/matchmaking_kit.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<MatchmakingKit> installed("matchmaking kit");

}  // namespace

MatchmakingKit& matchmaking_kit() { return installed.get(); }
MatchmakingKit* find_matchmaking_kit() { return installed.find(); }
MatchmakingKit* install_matchmaking_kit(MatchmakingKit* kit) { return installed.install(kit); }

}  // namespace kvr::platform
