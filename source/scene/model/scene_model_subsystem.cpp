#include "scene/model/scene_model_subsystem.h"

#include "application/context/context_settings.h"
#include "script/interned_name.h"

namespace kvr {

SceneModelSubsystem::~SceneModelSubsystem() = default;

void SceneModelSubsystem::start(Stage stage) {
    if (stage != Stage::scene_models) return;
    const ContextSettings& context = ContextSettings::instance();
    make_loader({context.object_folder(), context.texture_folder(), context.editor(),
                 context.mode() == script::interned<"keep_materials">(), nullptr});
}

void SceneModelSubsystem::stop(Stage stage) {
    if (stage == Stage::scene_models) loader_.reset();
}

void SceneModelSubsystem::make_loader(const SceneModelSettings& settings) {
    settings_ = settings;
    loader_ = std::make_unique<SceneModelLoader>(settings);
}

}  // namespace kvr
