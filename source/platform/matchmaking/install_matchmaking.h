// The matchmaking role: the matchmaking kit (online/matchmaking/matchmaking_kit.h)
// over our stand-in service (stand_in_kit.h). Programs call
// install_matchmaking (or platform::install(), platform/platform.h) first
// thing in main, after the sockets role it sends through. Main thread.
#pragma once

namespace kvr::platform {

void install_matchmaking();

}  // namespace kvr::platform
