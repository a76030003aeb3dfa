// The model library's registration (script/registry.h): the classes that
// model archives hold (models, geometries, topologies, their producers, face
// normals and the two kinds of bone set), each made empty by the object
// factory, the "Model" member table, and what scenes do to their models
// (SceneHandlers::model_kind, scene/scene_handlers.h).
#pragma once

namespace kvr {

class Registry;

void register_render_model_types(Registry& registry);

}  // namespace kvr
