// The unit's members that look into its scene model: objects by name and
// type, and reports on its models.
#include <string>

#include "game/units/unit.h"
#include "render/material.h"
#include "render/model/model.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "script/libraries/script_vector.h"

namespace kvr {

using script::idstring;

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

}  // namespace

Object3D* Unit::get_object(idstring name) const {
    return scene_model_ != nullptr ? scene_model_->object_by_name(name) : nullptr;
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
    if (type == idstring("material")) {
        for (const auto& [name, material] : scene_model_->materials())
            list->push_back(script::ScriptValue::from_object(material));
        return list;
    }
    std::uint32_t kind = 0;
    if (type == idstring("model")) {
        kind = Model::class_id;
    } else if (type == idstring("light")) {
        kind = Light::class_id;
    } else if (type == idstring("camera")) {
        kind = Camera::class_id;
    } else if (type == idstring("object3d")) {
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
    return found != scene_model_->materials().end() ? found->second : nullptr;
}

void Unit::set_object_visibility(idstring object, bool visible) {
    if (scene_model_ != nullptr) scene_model_->set_object_visibility(object, visible);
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

}  // namespace kvr
