#include "render/shadows/render_shadows_types.h"

#include <memory>

#include "render/shadows/model_locker.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_render_shadows_types(Registry& registry) {
    registry.handlers<SceneHandlers>().create_model_locker = [](RenderDevice* device,
                                                                culling_manager::CullingManager& culling) {
        return std::make_unique<ModelLocker>(device, culling);
    };
}

}  // namespace kvr
