#include "platform/matchmaking/install_matchmaking.h"

#include "platform/matchmaking/stand_in_kit.h"

namespace kvr::platform {

void install_matchmaking() {
    // One kit for the process, made on first install and never destroyed.
    static StandInKit kit;
    install_matchmaking_kit(&kit);
}

}  // namespace kvr::platform
