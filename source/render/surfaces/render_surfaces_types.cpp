#include "render/surfaces/render_surfaces_types.h"

#include "render/surfaces/motion_sweep.h"
#include "script/registry.h"

namespace kvr {

void register_render_surfaces_types(Registry& registry) { registry.add_class<MotionSweep>(); }

}  // namespace kvr
