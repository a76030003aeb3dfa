// The unit's members that look into its scene model: objects by name and
// type, and reports on its models.
#include <set>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "render/atlas_sub_texture.h"
#include "render/general_image_parser.h"
#include "render/geometry_producer.h"
#include "render/image.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/model/model_instance.h"
#include "render/model/topology.h"
#include "render/render_atom.h"
#include "render/render_system.h"
#include "render/surfaces/water_surface.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/vehicle_interface.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

script::ScriptVector* new_list() { return new script::ScriptVector(true); }

// The model-th object of the scene model that is a model; null past the end.
Model* model_at(const SceneModel* scene_model, std::int32_t model) {
    if (scene_model == nullptr || model < 0) return nullptr;
    for (Object3D* object : scene_model->objects()) {
        Model* const found = kind_cast<Model>(object);
        if (found != nullptr && model-- == 0) return found;
    }
    return nullptr;
}

const SceneModelDefinition* definition_of(const SceneModel* scene_model) {
    return scene_model != nullptr ? scene_model->definition() : nullptr;
}

// The distinct textures of the models' materials, ordered by address so
// that the five reports list them alike.
std::vector<Texture*> used_textures(const SceneModel* scene_model) {
    std::set<Texture*> textures;
    if (scene_model == nullptr) return {};
    std::set<const Material*> seen;
    for (Object3D* object : scene_model->objects()) {
        const Model* const model = kind_cast<Model>(object);
        if (model == nullptr) continue;
        for (const Material* material : model->materials()) {
            if (material == nullptr || !seen.insert(material).second) continue;
            for (Texture* texture : material->textures) {
                if (texture != nullptr) textures.insert(texture);
            }
        }
    }
    return {textures.begin(), textures.end()};
}

template <class Report>
script::ScriptVector* texture_report(const SceneModel* scene_model, Report report) {
    script::ScriptVector* const list = new_list();
    for (Texture* texture : used_textures(scene_model)) list->push_back(report(*texture));
    return list;
}

Unit::DecalSurfaceFinder& decal_surface_finder() {
    static Unit::DecalSurfaceFinder finder = nullptr;
    return finder;
}

}  // namespace

Object3D* Unit::get_object(idstring name) const {
    if (scene_model_ == nullptr) return nullptr;
    if (Object3D* const found = scene_model_->object_by_name(name)) return found;
    say_unnamed("object", name, "get_object", "the answer is void", object_names());
    return nullptr;
}

std::vector<std::string_view> Unit::object_names() const {
    std::vector<std::string_view> known;
    if (scene_model_ == nullptr) return known;
    for (const Object3D* named : scene_model_->objects()) {
        if (named != nullptr) known.push_back(named->name().text());
    }
    return known;
}

script::ScriptVector* Unit::get_objects(idstring pattern) const {
    script::ScriptVector* const list = new_list();
    if (scene_model_ == nullptr) return list;
    for (Object3D* object : scene_model_->get_objects(pattern))
        list->push_back(script::ScriptValue::from_object(object));
    return list;
}

script::ScriptVector* Unit::get_objects_by_type(idstring type) const {
    script::ScriptVector* const list = new_list();
    if (scene_model_ == nullptr) return list;
    if (type == interned<"material">()) {
        for (const auto& [name, material] : scene_model_->materials())
            list->push_back(script::ScriptValue::from_object(material));
        return list;
    }
    std::uint32_t kind = 0;
    if (type == interned<"model">()) {
        kind = Model::class_id;
    } else if (type == interned<"light">()) {
        kind = Light::class_id;
    } else if (type == interned<"camera">()) {
        kind = Camera::class_id;
    } else if (type == interned<"object3d">()) {
        kind = Object3D::class_id;
    } else {
        return list;
    }
    for (Object3D* object : scene_model_->objects()) {
        if (object != nullptr && object->is_kind_of(kind))
            list->push_back(script::ScriptValue::from_object(object));
    }
    return list;
}

std::int32_t Unit::geometry_memory_use() const {
    const SceneModelDefinition* definition = scene_model_ != nullptr ? scene_model_->definition() : nullptr;
    return definition != nullptr ? definition->memory_estimate : 0;
}

std::int32_t Unit::nr_models() const {
    std::int32_t count = 0;
    if (scene_model_ != nullptr) {
        for (Object3D* object : scene_model_->objects()) count += kind_cast<Model>(object) != nullptr ? 1 : 0;
    }
    return count;
}

std::string Unit::model_name(std::int32_t model) const {
    const Model* const found = model_at(scene_model_, model);
    return found != nullptr ? found->name().text() : std::string();
}

std::int32_t Unit::vertex_count(std::int32_t model) const {
    const Model* const found = model_at(scene_model_, model);
    return found != nullptr ? found->vertex_count() : 0;
}

std::int32_t Unit::triangle_count(std::int32_t model) const {
    const Model* const found = model_at(scene_model_, model);
    return found != nullptr ? found->triangle_count() : 0;
}

std::int32_t Unit::atom_count(std::int32_t model) const {
    const Model* const found = model_at(scene_model_, model);
    return found != nullptr ? static_cast<std::int32_t>(found->atoms().size()) : 0;
}

std::string Unit::torvan_filename() const {
    const SceneModelDefinition* definition = scene_model_ != nullptr ? scene_model_->definition() : nullptr;
    return definition != nullptr ? definition->model_file : std::string();
}

bool Unit::is_model_visible(std::int32_t model) const {
    const Model* const found = model_at(scene_model_, model);
    return found != nullptr && found->visibility();
}

Material* Unit::material(idstring name) const {
    if (scene_model_ == nullptr) return nullptr;
    const auto found = scene_model_->materials().find(name);
    if (found != scene_model_->materials().end()) return found->second;
    std::vector<std::string_view> known;
    for (const auto& [named, material] : scene_model_->materials()) known.push_back(named.text());
    say_unnamed("material", name, "material", "the answer is void", known);
    return nullptr;
}

void Unit::set_object_visibility(idstring object, bool visible) {
    if (scene_model_ == nullptr) return;
    if (scene_model_->object_by_name(object) == nullptr) {
        say_unnamed("object", object, "set_object_visibility", "nothing changes", object_names());
        return;
    }
    scene_model_->set_object_visibility(object, visible);
}

void Unit::set_visibility(idstring group, bool visible) {
    if (scene_model_ != nullptr) scene_model_->set_visibility(group, visible);
}

bool Unit::visibility(idstring group) const {
    return scene_model_ != nullptr && scene_model_->visibility(group);
}

void Unit::activate_graphic_group(idstring group) {
    if (scene_model_ != nullptr) scene_model_->activate_graphic_group(group);
}

void Unit::update_render_templates() {
    if (scene_model_ != nullptr) scene_model_->update_render_templates();
}

void Unit::disable_rendering_permanent() {
    visible_ = false;
    if (scene_model_ != nullptr) scene_model_->disable_rendering_permanent();
}

std::string Unit::last_export_source() const {
    const SceneModelDefinition* definition = definition_of(scene_model_);
    return definition != nullptr ? definition->author_tag_text : std::string();
}

std::string Unit::material_filename() const {
    const SceneModelDefinition* definition = definition_of(scene_model_);
    return definition != nullptr ? definition->materials_file : std::string();
}

float Unit::bounding_sphere_radius() const {
    const SceneModelDefinition* definition = definition_of(scene_model_);
    return definition != nullptr ? definition->bounding_volume.radius : 0.0f;
}

bool Unit::is_model_instance(std::int32_t model) const {
    return kind_cast<atombatcher::ModelInstance>(model_at(scene_model_, model)) != nullptr;
}

script::ScriptVector* Unit::index_list(std::int32_t model) const {
    script::ScriptVector* const list = new_list();
    const Model* const found = model_at(scene_model_, model);
    if (found == nullptr || found->atoms().empty() || found->atoms().front().indices == nullptr) return list;
    const Topology* const topology = found->atoms().front().indices->topology();
    if (topology == nullptr) return list;
    for (std::uint16_t index : topology->indices) list->push_back(script::ScriptValue::from_int(index));
    return list;
}

script::ScriptVector* Unit::used_texture_names() const {
    return texture_report(scene_model_, [](const Texture& texture) {
        return script::ScriptValue::from_string(texture.name.text());
    });
}

script::ScriptVector* Unit::used_texture_categories() const {
    return texture_report(scene_model_, [](const Texture& texture) {
        return script::ScriptValue::from_string(texture.category.text());
    });
}

script::ScriptVector* Unit::used_texture_checker() const {
    return texture_report(scene_model_, [](Texture& texture) {
        const auto* const simple = kind_cast<SimpleTexture>(texture.archived_object());
        ImageProducer* const producer = simple != nullptr ? simple->producer() : nullptr;
        // The file parser stands the checker board in once it found no file.
        const auto* const parser =
            producer != nullptr ? kind_cast<GeneralImageParser>(producer->archived_object()) : nullptr;
        const bool checker = dynamic_cast<CheckerTextureProducer*>(producer) != nullptr ||
                             (parser != nullptr && parser->used_checker());
        return script::ScriptValue::from_bool(checker);
    });
}

script::ScriptVector* Unit::used_texture_memory_sizes() const {
    return texture_report(scene_model_, [](Texture& texture) {
        Texture* measured = &texture;
        if (const auto* const region = texture.as_atlas_region(); region != nullptr) {
            if (region->page() != nullptr) measured = region->page();
        }
        if (measured->device_resource == nullptr) {
            if (RenderSystem* const system = RenderSystem::instance(); system != nullptr)
                system->acquire_texture(measured);
        }
        return script::ScriptValue::from_number(static_cast<float>(measured->format().byte_size()));
    });
}

script::ScriptVector* Unit::used_texture_atlases() const {
    return texture_report(scene_model_, [](const Texture& texture) {
        const auto* const region = texture.as_atlas_region();
        const Texture* const page = region != nullptr ? region->page() : nullptr;
        return script::ScriptValue::from_string(page != nullptr ? page->name.text() : std::string());
    });
}

script::ScriptValue Unit::water_surface(idstring name) const {
    if (scene_model_ == nullptr) return {};
    if (WaterSurface* const surface = scene_model_->water_surface(name))
        return script::ScriptValue::from_object(surface);
    std::vector<std::string_view> known;
    for (const auto& surface : scene_model_->water_surfaces()) known.push_back(surface->name().text());
    say_unnamed("water surface", name, "water_surface", "the answer is void", known);
    return {};
}

script::ScriptValue Unit::in_water_surface() const {
    WaterSurface* const surface = water_surface_.get();
    return surface != nullptr ? script::ScriptValue::from_object(surface) : script::ScriptValue();
}

void Unit::set_decal_surface_finder(DecalSurfaceFinder finder) { decal_surface_finder() = finder; }

script::ScriptValue Unit::decal_surface() const {
    const DecalSurfaceFinder finder = decal_surface_finder();
    return finder != nullptr && scene_model_ != nullptr ? finder(*scene_model_) : script::ScriptValue();
}

script::ScriptValue Unit::vehicle() const {
    VehicleInterface* const vehicle = scene_model_ != nullptr ? scene_model_->vehicle() : nullptr;
    return vehicle != nullptr ? script::ScriptValue::from_object(vehicle) : script::ScriptValue();
}

}  // namespace kvr
