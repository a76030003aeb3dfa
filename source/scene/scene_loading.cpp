// Loading scene XML files and scene object files into a scene manager.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/update_order.h"
#include "render/general_image_parser.h"
#include "render/material_manager.h"
#include "render/render_system.h"
#include "render/search_path.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/custom_sp_animator.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_manager.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::Animatable;
using kvr::kind_cast;
using kvr::Light;
using kvr::Object3D;
using kvr::PersistentObject;
using kvr::XMLNode;
using kvr::script::idstring;

namespace {

const idstring tag_load_scene("load_scene");

const idstring attribute_file("file");
const idstring attribute_materials("materials");
const idstring attribute_name("name");
const idstring attribute_hidden("hidden");
const idstring attribute_force_sort_depth("force_sort_depth");
const idstring attribute_shadow_caster("shadow_caster");
const idstring attribute_has_opacity("has_opacity");
const idstring attribute_type("type");
const idstring attribute_texture("texture");
const idstring attribute_color("color");
const idstring attribute_value("value");
const idstring attribute_model("model");
const idstring attribute_object("object");
const idstring attribute_sp_animator("sp_animator");

const std::string all_lights_name = "LightSet:All Lights";

// The registered kinds; null when nobody registered one.
kvr::SceneModelKind* model_kind() { return kvr::scene_handlers().model_kind.get(); }
kvr::SceneShadowCasterKind* shadow_caster_kind() { return kvr::scene_handlers().shadow_caster_kind.get(); }

bool is_model(const PersistentObject* object) {
    const kvr::SceneModelKind* kind = model_kind();
    return kind != nullptr && kind->includes(object);
}

bool is_shadow_caster(const PersistentObject* object) {
    const kvr::SceneShadowCasterKind* kind = shadow_caster_kind();
    return kind != nullptr && kind->includes(object);
}

// The names of the scene's objects that `wanted` takes, for messages.
template <typename Wanted>
std::vector<std::string_view> names_where(const std::map<idstring, Object3D*>& objects, Wanted wanted) {
    std::vector<std::string_view> names;
    for (const auto& [name, object] : objects) {
        if (wanted(object)) names.push_back(name.text());
    }
    return names;
}

std::vector<std::string_view> light_names(const std::map<idstring, Object3D*>& objects) {
    return names_where(objects,
                       [](const Object3D* object) { return kind_cast<const Light>(object) != nullptr; });
}

// Models of a database as scene nodes (a model is always one).
std::vector<Object3D*> models_of(const kvr::ObjectDatabase& database) {
    std::vector<Object3D*> models;
    for (PersistentObject* object : database.objects()) {
        if (!is_model(object)) continue;
        if (auto* node = kind_cast<Object3D>(object)) models.push_back(node);
    }
    return models;
}

// What a scene asks of every object it loads, as the registry's role bits:
// one question per object's class rather than one per kind.
struct LoadRoles {
    std::uint64_t camera;
    std::uint64_t animatable;
    std::uint64_t node;
    std::uint64_t renderable;
    std::uint64_t light_set;
    std::uint64_t image_parser;
    std::uint64_t simple_texture;
    std::uint64_t cubic_texture;
};

const LoadRoles& load_roles() {
    static const LoadRoles roles = [] {
        kvr::Registry& registry = kvr::Registry::instance();
        return LoadRoles{registry.add_role(kvr::Camera::class_id),
                         registry.add_role(Animatable::class_id),
                         registry.add_role(Object3D::class_id),
                         registry.add_role(kvr::RenderableObject3D::class_id),
                         registry.add_role(kvr::LightSet::class_id),
                         registry.add_role(kvr::GeneralImageParser::class_id),
                         registry.add_role(kvr::SimpleTexture::class_id),
                         registry.add_role(kvr::CubicTexture::class_id)};
    }();
    return roles;
}

// Empties the shadow-caster table however loading ends.
class ShadowCasterModes {
public:
    explicit ShadowCasterModes(std::map<idstring, std::int32_t>& modes) : modes_(modes) {}
    ShadowCasterModes(const ShadowCasterModes&) = delete;
    ShadowCasterModes& operator=(const ShadowCasterModes&) = delete;
    ~ShadowCasterModes() { modes_.clear(); }

private:
    std::map<idstring, std::int32_t>& modes_;
};

}  // namespace

void SceneManager::load(const std::string& file) {
    unload();
    const ShadowCasterModes modes(shadow_caster_modes_);
    kvr::XMLParser parser;
    std::string reason;
    if (!kvr::XMLFileReader::try_load(parser, file, &reason)) {
        kvr::script::warn("SceneManager", "Cannot load the scene \"" + file + "\": " + reason);
        return;
    }
    const kvr::XMLReadCheck check("SceneManager");
    for (auto it = parser.root.children_begin(XMLNode::element); it != parser.root.children_end(); ++it) {
        if ((*it)->name_id() == tag_load_scene) load_scene_node(**it);
    }
    finish_load();
    check.report(parser.root);
}

void SceneManager::load_scene_node(const XMLNode& element) {
    kvr::XMLReadCheck::know_children(element.name_id(), kvr::scene_handlers().element_tags());
    const std::string* file = element.find_parameter(attribute_file, nullptr);
    if (file == nullptr) return;
    load_scene_file(*file);
    if (const std::string* materials = element.find_parameter(attribute_materials, nullptr)) {
        material_manager_->set_search_path(texture_search_path_);
        if (!material_manager_->load(*materials)) {
            kvr::warn_data_value(
                "SceneManager", element, attribute_materials,
                "cannot be read; the scene takes no materials from it" + kvr::did_you_mean_path(*materials));
        }
        if (!loaded_lists_.empty()) {
            const kvr::ObjectDatabase& latest = *loaded_lists_.back();
            material_manager_->apply_to_models(latest.objects(), true);
            for (Object3D* model : models_of(latest)) model_kind()->merge_groups(*model, false);
        }
    }
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it)
        load_element(**it);
}

void SceneManager::load_scene_file(const std::string& file) {
    if (!kvr::VirtualFileSystem::instance().exists(file)) {
        kvr::script::warn("SceneManager", "Cannot load the object file \"" + file + "\": no such file");
        return;
    }
    Archive archive = kvr::VirtualFileSystem::open_file(file, "r");
    loaded_lists_.push_back(std::make_unique<kvr::ObjectDatabase>());
    kvr::ObjectDatabase& database = *loaded_lists_.back();
    try {
        database.load_content(archive);
    } catch (const std::exception& error) {
        // The user knows the file, not the reader's parts.
        throw kvr::ErrorWithCStack("[SceneManager] The object file " + file +
                                   " is damaged: " + kvr::ObjectDatabase::damage_of(error));
    }

    std::string folder = kvr::normalize_path(file, false, true);
    const std::size_t cut = folder.rfind('\\');
    folder = cut == std::string::npos ? "\\" : folder.substr(0, cut + 1);
    if (folder.front() != '\\') folder.insert(folder.begin(), '\\');
    scene_folder_ = std::move(folder);
    rebuild_texture_search_path();
    texture_search_path_->set_owner("the object file " + file);

    for (PersistentObject* object : database.objects()) file_loaded_object(object);
    kvr::sort_animatables(animatables_.data(), animatables_.data() + animatables_.size());
    for (std::size_t i = 0; i < animatables_.size(); ++i) animatables_[i]->apply_animation();
    for (Object3D* model : models_of(database)) model_kind()->set_light_set(*model, &light_set_);
}

void SceneManager::file_loaded_object(PersistentObject* object) {
    const LoadRoles& role = load_roles();
    const kvr::SceneShadowCasterKind* casters = shadow_caster_kind();
    const std::uint64_t shadow_caster =
        casters != nullptr ? kvr::Registry::instance().add_role(casters->class_id()) : 0;
    if (object == nullptr) return;
    const std::uint64_t roles = kvr::Registry::instance().roles_of(*object);
    const bool caster = (roles & shadow_caster) != 0;

    if ((roles & role.camera) != 0) default_camera_ = static_cast<kvr::Camera*>(object);
    if ((roles & role.animatable) != 0 && !caster) animatables_.push_back(static_cast<Animatable*>(object));
    if ((roles & role.node) != 0) {
        auto* named = static_cast<Object3D*>(object);
        if (!named->name().empty()) objects_by_name_.emplace(named->name(), named);
    }
    if ((roles & role.renderable) != 0 && !caster)
        default_group_->add_object(static_cast<kvr::RenderableObject3D*>(object));
    if ((roles & role.light_set) != 0) {
        auto* set = static_cast<kvr::LightSet*>(object);
        if (set->name().text() == all_lights_name) {
            all_lights_sets_.push_back(set);
            add_lights(*set);
        }
    }
    if ((roles & role.image_parser) != 0)
        static_cast<kvr::GeneralImageParser*>(object)->set_search_path(texture_search_path_);
    kvr::Texture* texture = nullptr;
    if ((roles & role.simple_texture) != 0) texture = static_cast<kvr::SimpleTexture*>(object);
    else if ((roles & role.cubic_texture) != 0) texture = static_cast<kvr::CubicTexture*>(object);
    if (texture != nullptr) {
        if (kvr::RenderSystem* system = kvr::RenderSystem::instance()) system->acquire_texture(texture);
    }
}

void SceneManager::rebuild_texture_search_path() {
    auto path = std::make_unique<kvr::SearchPath>();
    path->add_directory(kvr::scene_handlers().texture_folder);
    path->add_directory(base_folder_);
    path->add_directory(scene_folder_ + "textures\\");
    if (!texture_set_.empty()) path->add_directory(scene_folder_ + "textures\\" + texture_set_ + "\\");
    texture_search_path_ = path.get();
    search_paths_.push_back(std::move(path));
}

kvr::Texture* SceneManager::create_projection_texture(const std::string& name, bool cube) {
    std::unique_ptr<kvr::Texture> texture;
    if (cube) {
        std::array<kvr::ImageProducer*, kvr::CubicTexture::face_count> faces{};
        for (std::size_t i = 0; i < faces.size(); ++i) {
            faces[i] = own(std::make_unique<kvr::GeneralImageParser>(name + kvr::CubicTexture::face_suffixes[i],
                                                                     texture_search_path_));
        }
        texture = std::make_unique<kvr::CubicTexture>(faces);
    } else {
        texture = std::make_unique<kvr::SimpleTexture>(
            own(std::make_unique<kvr::GeneralImageParser>(name, texture_search_path_)));
    }
    texture->name = idstring(name);
    kvr::Texture* made = own(std::move(texture));
    if (kvr::RenderSystem* system = kvr::RenderSystem::instance()) system->acquire_texture(made);
    return made;
}

void SceneManager::apply_light_type(Light* light, const std::string& type, const std::string& texture) {
    if (light == nullptr) return;
    light->set_properties(type);
    std::vector<std::string> pieces;
    kvr::split_string(pieces, type, "|", false);
    for (const std::string& piece : pieces) {
        if (piece == "cube_projection") light->set_projection_texture(create_projection_texture(texture, true));
        if (piece == "plane_projection") light->set_projection_texture(create_projection_texture(texture, false));
    }
}

void SceneManager::load_element(const XMLNode& element) {
    for (const auto& handler : kvr::scene_handlers().element_handlers(element.name_id()))
        handler(*this, element);
}

void SceneManager::load_object_element(const XMLNode& element) {
    const std::string* name = element.find_parameter(attribute_name, nullptr);
    if (name == nullptr) return;
    Object3D* object = get_object(idstring(*name));
    if (object == nullptr) {
        // Settings of an object the scene lacks: nothing to apply them to.
        element.mark_tree_read();
        return;
    }
    if (bool hidden = false; element.read_bool(hidden, attribute_hidden)) {
        if (auto* renderable = kind_cast<kvr::RenderableObject3D>(object))
            renderable->set_visibility(!hidden);
    }
    float depth = 0.0f;
    if (is_model(object) && element.read_float(depth, attribute_force_sort_depth))
        model_kind()->set_sort_depth(*object, depth);
    // "false" casts as the object's own settings say.
    static constexpr const char* caster_words[] = {"shader", "true", "silhouette", "false", ""};
    static constexpr std::int32_t caster_modes[] = {1, 1, 0, -1, -1};
    if (std::int32_t mode = -1;
        element.read_choice(mode, attribute_shadow_caster, caster_words, caster_modes) && mode >= 0) {
        shadow_caster_modes_[object->name()] = mode;
    }
    if (is_model(object) && element.has_parameter_id(attribute_has_opacity))
        model_kind()->add_render_flags(*object, kvr::SceneModelKind::has_opacity);
    if (const std::string* animator = element.find_parameter(attribute_sp_animator, nullptr))
        attach_sp_animator(*object, *animator);
}

void SceneManager::attach_sp_animator(kvr::Object3D& object, const std::string& name) {
    const auto found = kvr::sp_animators().find(idstring(name));
    if (found == kvr::sp_animators().end()) {
        kvr::script::warn("SceneManager", "The object \"" + object.name().text() +
                                              "\" names the shader-parameter animator \"" + name +
                                              "\", which no sp_animator element before it defines");
        return;
    }
    if (!is_model(&object)) {
        kvr::script::warn("SceneManager", "The object \"" + object.name().text() +
                                              "\" is not a model: it takes no shader-parameter animator");
        return;
    }
    kvr::CustomSPAnimator* animator = found->second.get();
    std::shared_ptr<kvr::SceneModelKind> kind = kvr::scene_handlers().model_kind;
    kind->add_custom_sp(object, animator);
    // The scene releases the attachment before its models go; an animator
    // that goes first (a level unloaded, the name loaded again) detaches.
    animator_attachments_.push_back(
        animator->attach([kind, &object, animator] { kind->remove_custom_sp(object, animator); }));
}

void SceneManager::load_light_element(const XMLNode& element) {
    const std::string* name = element.find_parameter(attribute_name, nullptr);
    const std::string* type = element.find_parameter(attribute_type, nullptr);
    if (name == nullptr || type == nullptr) return;
    auto* light = kind_cast<Light>(get_object(idstring(*name)));
    if (light == nullptr) {
        kvr::warn_data_value("SceneManager", element, attribute_name,
                             "names no light of the scene; it is ignored", light_names(objects_by_name_));
        element.mark_tree_read();
        return;
    }
    kvr::warn_unknown_light_words(element, attribute_type, "SceneManager", kvr::light_type_words());
    const std::string* texture = element.find_parameter(attribute_texture, nullptr);
    apply_light_type(light, *type, texture != nullptr ? *texture : std::string());
}

void SceneManager::load_default_shadow_light(const XMLNode& element) {
    const std::string* name = element.find_parameter(attribute_name, nullptr);
    if (name == nullptr) return;
    if (auto* light = kind_cast<Light>(get_object(idstring(*name)))) {
        shadow_light_.reset(light);
    } else {
        kvr::warn_data_value("SceneManager", element, attribute_name,
                             "names no light of the scene; the scene keeps its shadow light",
                             light_names(objects_by_name_));
    }
}

void SceneManager::load_global_ambient(const XMLNode& element) {
    element.get_color(ambient_color_, attribute_color);
}

void SceneManager::load_fog_enable(const XMLNode& element) {
    element.read_bool(fog_enable_, attribute_value);
}

// A fog distance that is not a finite number would leave every fogged pixel
// undefined: it is refused, and the scene keeps the distance it had.
void SceneManager::load_fog_start(const XMLNode& element) {
    read_finite_float(element, fog_start_, attribute_value);
}

void SceneManager::load_fog_end(const XMLNode& element) {
    read_finite_float(element, fog_end_, attribute_value);
}

void SceneManager::load_fog_color(const XMLNode& element) { element.get_color(fog_color_, attribute_color); }

void SceneManager::load_tops_surface(const XMLNode& element) {
    const std::string* name = element.find_parameter(attribute_name, nullptr);
    if (name == nullptr) return;
    const std::string* target = element.find_parameter(attribute_model, nullptr);
    if (target == nullptr) target = element.find_parameter(attribute_object, nullptr);
    if (target == nullptr) return;
    Object3D* model = get_object(idstring(*target));
    const auto& create_surface = kvr::scene_handlers().create_tops_surface;
    if (!is_model(model) && create_surface) {
        const idstring said = element.has_parameter_id(attribute_model) ? attribute_model : attribute_object;
        kvr::warn_data_value(
            "SceneManager", element, said, "names no model of the scene; there is no surface",
            names_where(objects_by_name_, [](const Object3D* object) { return is_model(object); }));
    }
    if (!is_model(model) || !create_surface) {
        element.mark_tree_read();
        return;
    }
    std::unique_ptr<kvr::RenderableObject3D> surface = create_surface(*model, element);
    if (surface == nullptr) return;
    kvr::RenderableObject3D* made = surface.get();
    animatables_.reserve(animatables_.size() + 1);
    owned_resources_.reserve(owned_resources_.size() + 1);
    own(std::move(surface));
    animatables_.push_back(made);
    default_group_->add_object(made);
    objects_by_name_.emplace(idstring(*name), made);
}

void SceneManager::finish_load() {
    std::vector<PersistentObject*> doomed;
    // What a kept caster still refers to stays, though a dropped one shares it.
    std::vector<PersistentObject*> kept_seconds;
    for (const auto& database : loaded_lists_) {
        for (PersistentObject* object : database->objects()) {
            auto* node = kind_cast<Object3D>(object);
            if (node == nullptr) continue;
            if (is_model(node) && shadow_caster_modes_.count(node->name()) != 0) {
                model_kind()->add_render_flags(*node, kvr::SceneModelKind::cast_shadows);
                // Listed again, so that culling now counts it among the
                // shadow casters (a shadow map draws those).
                if (auto* renderable = kind_cast<kvr::RenderableObject3D>(node);
                    renderable != nullptr && default_group_->remove_object(renderable, false))
                    default_group_->add_object(renderable);
            }
            if (!is_shadow_caster(node)) continue;
            kvr::SceneShadowCasterKind& casters = *shadow_caster_kind();
            Object3D* model = casters.model(*node);
            const auto mode = model != nullptr ? shadow_caster_modes_.find(model->name()) : shadow_caster_modes_.end();
            if (mode != shadow_caster_modes_.end()) {
                casters.set_method(*node, mode->second);
                if (auto* renderable = kind_cast<kvr::RenderableObject3D>(node))
                    default_group_->add_object(renderable);
                if (PersistentObject* second = casters.second(*node)) kept_seconds.push_back(second);
                continue;
            }
            doomed.push_back(node);
            if (PersistentObject* second = casters.second(*node)) doomed.push_back(second);
        }
    }
    shadow_caster_modes_.clear();
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    std::erase_if(doomed, [&kept_seconds](const PersistentObject* object) {
        return std::find(kept_seconds.begin(), kept_seconds.end(), object) != kept_seconds.end();
    });
    for (PersistentObject* object : doomed) {
        // Nothing of the scene may keep pointing at it.
        if (auto* node = kind_cast<Object3D>(object)) {
            const auto named = objects_by_name_.find(node->name());
            if (named != objects_by_name_.end() && named->second == node) objects_by_name_.erase(named);
            forget_everywhere(node);
        }
        if (auto* animatable = kind_cast<Animatable>(object))
            animatables_.erase(std::remove(animatables_.begin(), animatables_.end(), animatable), animatables_.end());
        if (auto* renderable = kind_cast<kvr::RenderableObject3D>(object))
            default_group_->remove_object(renderable, true);
        if (auto* light = kind_cast<Light>(object)) remove_light(light);
        all_lights_sets_.erase(std::remove(all_lights_sets_.begin(), all_lights_sets_.end(), object),
                               all_lights_sets_.end());
        for (const auto& database : loaded_lists_) {
            if (database->erase(object)) break;
        }
    }
}

kvr::Material* SceneManager::material(idstring name) const { return material_manager_->material(name); }

void Underlay::load(const std::string& file) {
    SceneManager::load(file);
    for (auto it = animatables_.rbegin(); it != animatables_.rend(); ++it) {
        if (auto* camera = kind_cast<kvr::Camera>(*it)) {
            set_reference_camera(camera);
            break;
        }
    }
}
