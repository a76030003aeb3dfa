#include "game/cameras/camera_subsystem.h"

#include "application/context/context_settings.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_shake.h"

namespace kvr {

void CameraSubsystem::start(Stage stage) {
    if (stage != Stage::camera_data) return;
    const ContextSettings& context = ContextSettings::instance();
    if (!context.camera_shakes().empty()) CameraShakeLibrary::instance().load_file(context.camera_shakes());
    if (!context.cameras().empty()) camera_database()->load(context.cameras());
}

}  // namespace kvr
