#include "render/render_device.h"

#include "render/render_system.h"

namespace kvr {

RenderDevice::~RenderDevice() {
    if (RenderSystem* system = RenderSystem::instance(); system != nullptr && system->device() == this)
        system->set_device(nullptr);
}

const RenderTargetMap& EmptyRenderDevice::render_targets() {
    // Made on first use and never destroyed, so that it outlives every device.
    static const RenderTargetMap* const empty = new RenderTargetMap();
    return *empty;
}

NilRenderDevice::~NilRenderDevice() = default;

}  // namespace kvr
