#include "game/cameras/game_cameras_types.h"

#include <memory>

#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_handlers.h"
#include "game/cameras/camera_shake.h"
#include "game/cameras/camera_subsystem.h"
#include "game/cameras/director.h"
#include "game/cameras/target_camera.h"
#include "game/cameras/unit_camera.h"
#include "script/interned_name.h"
#include "script/registry.h"

namespace kvr {

void register_game_cameras_types(Registry& registry) {
    registry.add_class<Director>();
    registry.add_class<CameraController>();
    registry.add_class<TargetCamera>();
    registry.add_class<UnitCamera>();
    registry.add_class<CameraShakeMixer>();

    CameraHandlers& handlers = registry.handlers<CameraHandlers>();
    CameraKind target;
    target.kind = TargetCamera::class_id;
    target.make_description = [] { return std::make_unique<TargetCameraInfo>(); };
    target.make_controller = [](const CameraControllerContext& context, const CameraControllerInfo& description) {
        return new TargetCamera(context, static_cast<const TargetCameraInfo&>(description));
    };
    target.set_controller_parameter = [](CameraControllerInfo& description, script::idstring controller,
                                         script::idstring parameter, const script::ScriptValue& value) {
        static_cast<TargetCameraInfo&>(description).set_controller_parameter(controller, parameter, value);
    };
    handlers.kinds[script::interned<"target">()] = std::move(target);
    CameraKind unit;
    unit.kind = UnitCamera::class_id;
    unit.make_description = [] { return std::make_unique<UnitCameraInfo>(); };
    unit.make_controller = [](const CameraControllerContext& context, const CameraControllerInfo& description) {
        return new UnitCamera(context, static_cast<const UnitCameraInfo&>(description));
    };
    handlers.kinds[script::interned<"unit">()] = std::move(unit);

    registry.add_subsystem<CameraSubsystem>({Stage::camera_data});
}

}  // namespace kvr
