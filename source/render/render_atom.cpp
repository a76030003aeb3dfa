#include "render/render_atom.h"

#include "render/render_system.h"

namespace kvr {

RenderAtom::~RenderAtom() {
    if (RenderSystem* system = RenderSystem::instance()) system->release_atom(this);
}

}  // namespace kvr
