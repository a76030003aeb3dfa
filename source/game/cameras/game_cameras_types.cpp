#include "game/cameras/game_cameras_types.h"

#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_handlers.h"
#include "game/cameras/camera_shake.h"
#include "game/cameras/camera_subsystem.h"
#include "game/cameras/director.h"
#include "script/registry.h"

namespace kvr {

void register_game_cameras_types(Registry& registry) {
    registry.add_class<Director>();
    registry.add_class<CameraController>();
    registry.add_class<CameraShakeMixer>();
    registry.handlers<CameraHandlers>();
    registry.add_subsystem<CameraSubsystem>({Stage::camera_data});
}

}  // namespace kvr
