#include "platform/platform.h"

#include "platform/effect_physics/install_effect_physics.h"
#include "platform/graphics/install_graphics.h"
#include "platform/input_devices/install_input_devices.h"
#include "platform/matchmaking/install_matchmaking.h"
#include "platform/sockets/install_sockets.h"
#include "platform/video/install_video.h"
#include "platform/system/install_system.h"
#include "platform/volume/install_volume.h"
#include "platform/window/install_window.h"

namespace kvr::platform {

void install() {
    install_system();
    install_volume();
    install_sockets();
    install_matchmaking();
    install_window();
    install_graphics();
    install_input_devices();
    install_effect_physics();
    install_video();
}

}  // namespace kvr::platform
