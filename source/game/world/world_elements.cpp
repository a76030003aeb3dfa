// The level file's elements inside `load_scene`: bodies and phantoms,
// hidden objects, replaced placeholders and constraints are the World's
// own; every other element goes to the scene's element handlers, which
// the libraries of the level's parts fill (effect surfaces, landscapes,
// water surfaces, decals...).
#include <memory>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "game/world/world.h"
#include "physics/body_description.h"
#include "physics/constraints.h"
#include "physics/physic.h"
#include "render/material_manager.h"
#include "render/model/model.h"
#include "scene/culling_manager.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "utility/text/name_pattern.h"
#include "xml/xml_node.h"
#include "xml/xml_read_check.h"

using kvr::Body;
using kvr::Object3D;
using kvr::Phantom;
using kvr::XMLNode;
using kvr::script::idstring;

namespace {

const idstring tag_body("body");
const idstring tag_bodies("bodies");
const idstring tag_replace("replace");
const idstring tag_constraints("constraints");
const idstring level_attribute_file("file");
const idstring level_attribute_materials("materials");
const idstring level_attribute_name("name");
const idstring level_attribute_hidden("hidden");

}  // namespace

void World::load_scene_node(const XMLNode& element) {
    std::vector<idstring> known = kvr::scene_handlers().element_tags();
    known.insert(known.end(), {tag_body, tag_bodies, tag_replace, tag_constraints});
    kvr::XMLReadCheck::know_children(element.name_id(), known);
    const std::string* file = element.find_parameter(level_attribute_file, nullptr);
    if (file == nullptr) return;
    scene_file_ = *file;
    body_descriptions_->set_name(*file);
    const std::size_t databases = loaded_lists().size();
    load_scene_file(*file);
    const std::string* materials = element.find_parameter(level_attribute_materials, nullptr);
    if (materials == nullptr || loaded_lists().size() == databases) return;
    kvr::MaterialManager& manager = material_manager();
    manager.set_search_path(texture_search_path());
    manager.load(*materials);
    const kvr::ObjectDatabase& latest = *loaded_lists().back();
    manager.apply_to_models(latest.objects(), true);
    if (kvr::SceneModelKind* kind = kvr::scene_handlers().model_kind.get()) {
        for (kvr::PersistentObject* object : latest.objects()) {
            if (!kind->includes(object)) continue;
            if (auto* model = kvr::kind_cast<Object3D>(object)) kind->merge_groups(*model, false);
        }
    }
}

void World::load_element(const XMLNode& element) {
    const idstring tag = element.name_id();
    if (tag == tag_body || tag == tag_bodies) {
        hide_objects(element);
        const std::int32_t first = body_descriptions_->load_element(element, objects_by_name_);
        create_bodies(first, element.parameter_id(level_attribute_name, idstring()));
    } else if (tag == tag_replace) {
        load_replace(element);
    } else if (tag == tag_constraints) {
        load_constraints(element);
    } else {
        SceneManager::load_element(element);
    }
}

void World::load_constraints(const XMLNode& element) {
    const std::unique_ptr<kvr::ConstraintsInit> records(kvr::ConstraintsInit::create(element, objects_by_name_));
    std::vector<kvr::ConstraintsInit::NamedIndex> made;
    records->instantiate([this](idstring name) { return body(name); }, kvr::Matrix4::identity(), made,
                         [this] {
                             std::vector<std::string> names;
                             for (const kvr::Body* known : bodies_) names.push_back(known->name().text());
                             return names;
                         });
    for (const auto& [name, index] : made) constraints_by_name_[name] = index;
}

void World::hide_objects(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        bool hidden = false;
        child.read_bool(hidden, level_attribute_hidden);
        const std::string* name = child.find_parameter(level_attribute_name, nullptr);
        if (!hidden || name == nullptr) continue;
        std::vector<Object3D*> selected;
        kvr::collect_by_name_pattern(objects_by_name_, idstring(*name), selected);
        for (Object3D* object : selected) {
            auto* renderable = kvr::kind_cast<kvr::RenderableObject3D>(object);
            if (renderable != nullptr && renderable->visibility()) renderable->set_visibility(false);
        }
    }
}

void World::create_bodies(std::int32_t first, idstring group) {
    for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < body_descriptions_->size(); ++i) {
        const kvr::BodyDescription& description = (*body_descriptions_)[i];
        std::unique_ptr<kvr::Physic> made = description.create();
        if (auto* body = kvr::kind_cast<Body>(made.get())) {
            made.release();
            bodies_.push_back(body);
            bodies_by_name_[body->name()] = body;
            body_groups_[group].push_back(body);
            body->set_in_world(true, true);
            if (!description.body_template().has(kvr::body_flags::fixed))
                add_animated_body(description, body);
        } else if (auto* phantom = kvr::kind_cast<Phantom>(made.get())) {
            made.release();
            phantoms_.insert(phantom);
            add_phantom(phantom);
        }
    }
}

void World::add_animated_body(const kvr::BodyDescription& description, Body* body) {
    if (const Object3D* owner = description.root_object()) {
        const bool animated = owner->controller(0) != nullptr || owner->controller(1) != nullptr;
        if (animated) body->set_clock(owner->clock());
    }
    animatables_.push_back(body);
}

