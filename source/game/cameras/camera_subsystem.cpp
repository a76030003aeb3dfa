#include "game/cameras/camera_subsystem.h"

#include "application/context/context_settings.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_shake.h"

namespace kvr {

void CameraSubsystem::start(Stage stage) {
    if (stage != Stage::camera_data) return;
    const ContextSettings& context = ContextSettings::instance();
    context.names_nothing(context.camera_shakes(), "Camera", "names no camera shakes file; no shake is read");
    context.names_nothing(context.cameras(), "Camera", "names no cameras file; no camera is read");
    if (!context.camera_shakes().empty()) {
        context.load_optional(context.camera_shakes(), "Camera", "no shake is read",
                              [&] { CameraShakeLibrary::instance().load_file(context.camera_shakes()); });
    }
    if (!context.cameras().empty()) {
        context.load_optional(context.cameras(), "Camera", "no camera is read",
                              [&] { camera_database()->load(context.cameras()); });
    }
}

}  // namespace kvr
