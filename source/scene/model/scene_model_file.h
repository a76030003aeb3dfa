// A model file that scene-model files name: the archive of persistent
// objects (models, lights, scene nodes, images, geometry) that unit types
// share, loaded once into the loader's cache (scene_model_loader.h) and
// fixed up there. Its objects are the master copies that scene models are
// cloned from, so what the readers change on them reaches every later
// build.
//
// The file owns its object database, its material library, the batched
// instances that took the place of models, the projection textures its
// lights were given, and the models that instances replaced (kept alive
// until the file goes, since the database owns them). `objects` is the
// database's list in archive order with each replaced model swapped for
// its instance. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/material_manager.h"
#include "render/search_path.h"
#include "scene/object_database.h"
#include "utility/text/idstring.h"

namespace kvr {

class Object3D;
class PersistentObject;
class Texture;
class ImageProducer;

class SceneModelFile {
public:
    using NameMap = std::map<script::idstring, Object3D*>;

    SceneModelFile();
    ~SceneModelFile();
    SceneModelFile(const SceneModelFile&) = delete;
    SceneModelFile& operator=(const SceneModelFile&) = delete;

    // Replaces the object in `objects`, `scene_objects` and the name map;
    // takes the replacement.
    void replace(PersistentObject* old_object, std::unique_ptr<PersistentObject> replacement);
    // Keeps a texture (and the image producers behind it) for the file's life.
    Texture* own_texture(std::unique_ptr<Texture> texture, std::vector<std::unique_ptr<ImageProducer>> sources);
    // The textures it keeps (its lights' projections), which go to the
    // device and back with its material library's.
    const std::vector<std::unique_ptr<Texture>>& own_textures() const { return textures_; }

    // Declared so that the objects go first, then the textures and the
    // material library, then the search path they point to.
    SearchPath texture_search_path;
    MaterialManager material_library{nullptr, true};

private:
    std::vector<std::unique_ptr<ImageProducer>> texture_sources_;
    std::vector<std::unique_ptr<Texture>> textures_;

public:
    ObjectDatabase database;
    std::vector<PersistentObject*> objects;
    NameMap objects_by_name;
    // The scene nodes in dependency order (animation/update_order.h).
    std::vector<Object3D*> scene_objects;
    script::idstring author_tag_id;
    std::string author_tag_text;
    std::int32_t memory_estimate = 0;
    std::vector<std::unique_ptr<PersistentObject>> replacements;
};

}  // namespace kvr
