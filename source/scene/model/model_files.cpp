// The model-file cache of the scene-model loader: loading a model file,
// its fix-ups, and the texture hand-over of cached files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "animation/update_order.h"
#include "render/general_image_parser.h"
#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/vertex_streams.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "scene/scene_manager.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/model/scene_model_loader.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// Primitives of an index list of that kind and length.
std::int32_t primitive_count(std::int32_t kind, std::int32_t indices) {
    switch (kind) {
        case primitive_point_list:
            return indices;
        case primitive_line_list:
            return indices / 2;
        case primitive_line_strip:
            return std::max(indices - 1, 0);
        case primitive_triangle_list:
            return indices / 3;
        default:
            return std::max(indices - 2, 0);
    }
}

// Bytes of vertex and index data of one object; 0 for other objects.
std::int64_t geometry_bytes(PersistentObject& object) {
    std::int64_t bytes = 0;
    if (auto* producer = kind_cast<GeometryProducer>(&object)) {
        VertexLayout layout;
        std::int32_t count = 0;
        producer->vertex_layout(layout, count);
        bytes += static_cast<std::int64_t>(count) * layout_size(layout);
    }
    if (auto* producer = kind_cast<IndexProducer>(&object)) {
        std::int32_t kind = 0;
        std::int32_t indices = 0;
        producer->index_layout(kind, indices);
        const std::int64_t primitives = primitive_count(kind, indices);
        bytes += kind == primitive_triangle_list ? primitives * 6 : primitives * 2 + 4;
    }
    return bytes;
}

// "\\folder\\" of the model file; "\\" for a bare name.
std::string model_folder(const std::string& model_file) {
    std::string folder = normalize_path(model_file);
    const std::size_t cut = folder.rfind('\\');
    folder = cut == std::string::npos ? "\\" : folder.substr(0, cut + 1);
    if (folder.front() != '\\') folder.insert(folder.begin(), '\\');
    return folder;
}

}  // namespace

bool SceneModelLoader::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

SceneModelFile* SceneModelLoader::model_file(const std::string& key) const {
    const auto found = model_files_.find(key);
    return found != model_files_.end() ? found->second.get() : nullptr;
}

SceneModelFile* SceneModelLoader::load_model_file(const SceneModelDefinition& definition, bool acquire_textures,
                                                  script::idstring owner) {
    const std::string key = definition.model_file_key();
    if (SceneModelFile* cached = model_file(key)) return cached;
    if (!VirtualFileSystem::exists()) return nullptr;
    Archive archive = VirtualFileSystem::open_file(definition.model_file, "r");
    if (archive.store() == nullptr) return nullptr;

    auto made = std::make_unique<SceneModelFile>();
    SceneModelFile& file = *made;
    const std::string folder = model_folder(definition.model_file);
    file.texture_search_path.add_directory(settings_.texture_folder);
    file.texture_search_path.add_directory(folder + "textures\\");
    file.texture_search_path.add_directory(folder);
    file.texture_search_path.set_owner("the model file " + definition.model_file);
    try {
        file.database.load_content(archive);
    } catch (const std::exception& error) {
        // The user knows the file, not the reader's parts.
        throw ErrorWithCStack("[SceneModelLoader] The model file " + definition.model_file + " (of " +
                              settings_.object_folder + definition.file_name +
                              ") is damaged: " + ObjectDatabase::damage_of(error));
    }
    file.objects = file.database.objects();
    model_files_.emplace(key, std::move(made));

    // A file whose fix-ups fail is not left half made in the cache.
    try {
        std::vector<Animatable*> scene_objects;
        std::int64_t estimate = 0;
        const SceneModelHandlers& handlers = scene_model_handlers();
        // Without a set of the settings' the models take their scene's lights.
        LightSet* const lights =
            settings_.light_set != nullptr ? settings_.light_set : scene_ != nullptr ? &scene_->light_set() : nullptr;
        for (PersistentObject* object : file.objects) {
            if (auto* model = kind_cast<Model>(object)) model->set_light_set(lights);
            if (auto* node = kind_cast<Object3D>(object)) {
                node->set_owner_name(owner);
                if (!node->name().empty()) file.objects_by_name.emplace(node->name(), node);
                scene_objects.push_back(node);
            }
            if (auto* parser = kind_cast<GeneralImageParser>(object))
                parser->set_search_path(&file.texture_search_path);
            std::string first;
            std::string second;
            if (handlers.author_tag && handlers.author_tag(*object, first, second)) {
                file.author_tag_id = script::idstring(first);
                file.author_tag_text = second;
            }
            estimate += geometry_bytes(*object);
        }
        file.memory_estimate = static_cast<std::int32_t>(std::min<std::int64_t>(estimate, INT32_MAX));
        sort_animatables(scene_objects.data(), scene_objects.data() + scene_objects.size());
        file.scene_objects.clear();
        for (Animatable* object : scene_objects) file.scene_objects.push_back(static_cast<Object3D*>(object));

        if (!definition.materials_file.empty()) {
            file.material_library.set_search_path(&file.texture_search_path);
            // A material file that cannot be used leaves the library empty
            // and is no error of the model file.
            try {
                file.material_library.load(definition.materials_file);
            } catch (const ErrorWithCStack& error) {
                std::fprintf(stderr, "[SceneModelLoader] %s\n", error.what());
            }
        }
        file.material_library.apply_to_models(file.objects, acquire_textures);
    } catch (...) {
        model_files_.erase(key);
        throw;
    }
    return &file;
}

// The file's own textures (its lights' projections) go with its materials':
// a type loaded without its textures gets them all, and gives them all back.
void SceneModelLoader::acquire_textures(const std::string& file_name) {
    const SceneModelDefinition* cached = definition(file_name);
    SceneModelFile* file = cached != nullptr ? model_file(cached->model_file_key()) : nullptr;
    if (file == nullptr) return;
    file->material_library.acquire_textures();
    if (RenderSystem* system = RenderSystem::instance()) {
        for (const auto& texture : file->own_textures()) system->acquire_texture(texture.get());
    }
}

void SceneModelLoader::release_textures(const std::string& file_name) {
    const SceneModelDefinition* cached = definition(file_name);
    SceneModelFile* file = cached != nullptr ? model_file(cached->model_file_key()) : nullptr;
    if (file == nullptr) return;
    file->material_library.release_textures();
    if (RenderSystem* system = RenderSystem::instance()) {
        for (const auto& texture : file->own_textures()) system->release_texture(texture.get());
    }
}

void SceneModelLoader::purge() {
    // They may still point at the files and definitions.
    free_retired_models();
    model_files_.clear();
    definitions_.clear();
    reported_failures_.clear();
}

void SceneModelLoader::purge_all() {
    free_retired_models();
    clone_manager_.clear();
    purge();
}

}  // namespace kvr
