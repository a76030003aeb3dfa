#include "scene/model/scene_model_file.h"

#include <algorithm>

#include "render/image.h"
#include "render/texture.h"
#include "scene/object_3d.h"

namespace kvr {

SceneModelFile::SceneModelFile() = default;

SceneModelFile::~SceneModelFile() {
    // The instances go before the models they copied.
    replacements.clear();
}

void SceneModelFile::replace(PersistentObject* old_object, std::unique_ptr<PersistentObject> replacement) {
    PersistentObject* made = replacement.get();
    std::replace(objects.begin(), objects.end(), old_object, made);
    auto* node = kind_cast<Object3D>(made);
    std::replace(scene_objects.begin(), scene_objects.end(), kind_cast<Object3D>(old_object), node);
    for (auto& [name, object] : objects_by_name) {
        if (object == old_object) object = node;
    }
    replacements.push_back(std::move(replacement));
}

Texture* SceneModelFile::own_texture(std::unique_ptr<Texture> texture,
                                     std::vector<std::unique_ptr<ImageProducer>> sources) {
    for (auto& source : sources) texture_sources_.push_back(std::move(source));
    textures_.push_back(std::move(texture));
    return textures_.back().get();
}

}  // namespace kvr
