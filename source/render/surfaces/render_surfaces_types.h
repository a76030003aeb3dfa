// The registration of surfaces and terrain (script/registry.h): motion
// sweeps, landscapes, their managers and water surfaces, with their member
// tables. Levels and scene models make them (the world and the scene-model
// loader name these classes directly).
#pragma once

namespace kvr {

class Registry;

void register_render_surfaces_types(Registry& registry);

}  // namespace kvr
