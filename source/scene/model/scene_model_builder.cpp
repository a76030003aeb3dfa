// SceneModelLoader::create_scene_model and release_scene_model: one live
// scene model from a cached definition, and back.
//
// Built so far: clones, renderables, lights, objects, initial visibility,
// the root and placement, level-of-detail renderables, motion sweeps,
// effect surfaces (through the handler the effects fill), bodies and
// phantoms, collision listeners, animations, occluder objects (registered
// with the scene's occluder manager while the model is active), materials,
// culling groups, cloth, merge patches, constraints, water surfaces (loaded
// over the model's own clones), landscapes with their bodies and search-map
// entries (filed in their maps while the model is active), decal surfaces
// (through the handler the decals fill), ambient sounds and the vehicle
// (through the handlers the units fill).
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "animation/sets/animation_database.h"
#include "animation/update_order.h"
#include "physics/body_description.h"
#include "physics/constraints.h"
#include "physics/effects/cloth.h"
#include "physics/effects/merge_patch.h"
#include "physics/havok_dummy_animatable.h"
#include "physics/landscape.h"
#include "physics/physic.h"
#include "physics/point_sweep_detector.h"
#include "render/material.h"
#include "render/model/lod_renderable.h"
#include "render/model/model.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/motion_sweep.h"
#include "render/surfaces/water_surface.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/model/scene_model_loader.h"
#include "scene/model/vehicle_interface.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"
#include "script/library_helper.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

// A name of the definition that names no object (or no model) of the built
// model: what it makes is left out. Said at the first build only.
// `what` is "names no <kind> of the file; <what follows>". An object that
// the model file has but the file declares no <object> for is not in the
// model: said as that.
void say_no_object(const SceneModelDefinition& definition, const SceneModelFile& file,
                   const SceneModel& model, idstring name, const DataPlace& place, std::string_view what) {
    if (definition.object_names_checked || name.empty()) return;
    if (file.objects_by_name.contains(name)) {
        const std::size_t follows = what.find("; ");
        warn_data_place(
            "SceneModelLoader", place,
            undeclared_object_text(name) +
                (follows == std::string_view::npos ? std::string() : std::string(what.substr(follows))));
        return;
    }
    std::vector<std::string_view> names;
    for (const Object3D* object : model.objects()) names.push_back(object->name().text());
    warn_data_place("SceneModelLoader", place, what, names);
}

}  // namespace

class SceneModelBuilder {
public:
    SceneModelBuilder(SceneModelLoader& loader, SceneModelDefinition& definition, SceneModelFile& file,
                      SceneModel& model)
        : loader_(loader), definition_(definition), file_(file), model_(model) {}

    void build(const Vector3& position, const GQuat& rotation);

private:
    void clone();
    void make_cloths();
    void make_lods();
    void place(const Vector3& position, const GQuat& rotation);
    void make_sweepers();
    void make_effect_surfaces();
    void make_physics();
    void make_collision_listeners();
    void make_animations();
    void make_merge_patches(const GQuat& rotation);
    void make_water_surfaces();
    void make_landscapes(const Matrix4& spawn);
    void make_culling_groups();
    void make_search_entries();
    void make_ambient_sounds();
    void remove_renderable(Renderable* renderable);

    SceneModelLoader& loader_;
    SceneModelDefinition& definition_;
    SceneModelFile& file_;
    SceneModel& model_;
    std::uint32_t group_ = 0;
    // The placement of the model file's objects at the spawn place.
    Matrix4 placement_;
    std::map<idstring, LodRenderable*> lods_;
    // The body each body description made, in the descriptions' numbering
    // (null for one that could not be made, and was said).
    std::vector<Physic*> described_bodies_;
};

void SceneModelBuilder::build(const Vector3& position, const GQuat& rotation) {
    clone();
    make_cloths();
    model_.root_ = model_.object_by_name(definition_.orientation_object);
    make_lods();
    place(position, rotation);
    make_sweepers();
    make_water_surfaces();
    make_landscapes(Matrix4::from_rotation_translation(rotation, position));
    make_merge_patches(rotation);
    make_effect_surfaces();
    make_physics();
    sort_animatables(model_.animated_objects_.data(),
                     model_.animated_objects_.data() + model_.animated_objects_.size());
    if (!definition_.object_names_checked && !definition_.animation_set.empty()) {
        const animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
        if (animations.animation_set(definition_.animation_set) == nullptr) {
            warn_data_place("SceneModelLoader", definition_.animation_set_place,
                            "names no animation set; the model is not animated",
                            animations.animation_set_names());
        }
    }
    model_.create_animator(Matrix4::from_rotation_translation(rotation, position));
    for (Animatable* object : model_.animated_objects_) {
        auto* node = object_cast<Object3D>(object);
        if (node != nullptr && node->parent() == nullptr) model_.top_objects_.push_back(node);
    }
    if (definition_.constraints) {
        SceneModel& model = model_;
        definition_.constraints->instantiate([&model](idstring name) { return model.body(name); }, placement_,
                                             model_.constraints_,
                                             [&model] {
                                                 std::vector<std::string> names;
                                                 for (const auto& known : model.bodies())
                                                     names.push_back(known->name().text());
                                                 return names;
                                             });
    }
    make_collision_listeners();
    make_animations();
    if (!definition_.bounding_volume_ready) {
        definition_.bounding_volume = model_.bounding_box();
        definition_.bounding_volume_ready = true;
    }
    definition_.object_names_checked = true;
    for (const AnimationGroupDefinition& group : definition_.animation_groups) {
        if (!group.random_start) continue;
        const float r = static_cast<float>(std::rand() % 32768);
        model_.anim_set_time(group.name, r * model_.anim_length(group.name) * 3.05185e-05f);
    }
    for (idstring name : definition_.occluders) {
        if (Object3D* occluder = model_.object_by_name(name)) model_.occluder_objects_.push_back(occluder);
    }
    if (model_.is_active()) model_.register_occluders();
    make_search_entries();
    make_ambient_sounds();
    std::vector<Material*> found;
    loader_.clone_manager().get_objects(found, group_, Material::class_id);
    for (Material* material : found) model_.materials_.emplace(material->name(), material);
    make_culling_groups();
    if (const auto& make = scene_model_handlers().make_decal_surfaces) model_.decal_surfaces_ = make(definition_, model_);
    if (const auto& make = scene_model_handlers().make_vehicle) model_.set_vehicle(make(definition_, model_));
    model_.finish_build();
}

void SceneModelBuilder::clone() {
    std::vector<Clonable*> list;
    for (const auto& [name, info] : definition_.objects) {
        const auto found = file_.objects_by_name.find(name);
        if (found != file_.objects_by_name.end()) list.push_back(found->second);
        if (!info.shadow_caster) continue;
        const auto caster = file_.objects_by_name.find(idstring(name.text() + ".ShadowCaster"));
        if (caster != file_.objects_by_name.end()) list.push_back(caster->second);
    }
    CloneManager& clones = loader_.clone_manager();
    group_ = clones.clone_objects(list);
    model_.clone_set_ = static_cast<std::int32_t>(group_);

    std::vector<RenderableObject3D*> renderables;
    clones.get_objects(renderables, group_, RenderableObject3D::class_id);
    for (RenderableObject3D* renderable : renderables) model_.renderables_.push_back(renderable);

    clones.get_objects(model_.lights_, group_, Light::class_id);
    if (::SceneManager* scene = model_.scene()) {
        for (Light* light : model_.lights_) scene->add_light(light);
    }

    std::vector<Object3D*> objects;
    clones.get_objects(objects, group_, Object3D::class_id);
    auto& index = definition_.object_index;
    if (index.empty()) {
        for (Object3D* object : objects) {
            if (object->name() != idstring() && index.count(object->name()) == 0) {
                index.emplace(object->name(), static_cast<std::int32_t>(index.size()));
            }
        }
    }
    model_.objects_.assign(index.size(), nullptr);
    for (Object3D* object : objects) {
        const auto found = index.find(object->name());
        if (found != index.end() && found->second >= 0) {
            model_.objects_[static_cast<std::size_t>(found->second)] = object;
        }
    }

    for (const auto& [name, info] : definition_.objects) {
        if (auto* renderable = object_cast<RenderableObject3D>(model_.object_by_name(name))) {
            renderable->set_visibility(!info.hidden);
        }
    }
}

void SceneModelBuilder::remove_renderable(Renderable* renderable) {
    auto& list = model_.renderables_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] != renderable) continue;
        list[i] = list.back();
        list.pop_back();
        return;
    }
}

void SceneModelBuilder::make_cloths() {
    for (const ClothDefinition& definition : definition_.cloths) {
        auto* model = object_cast<Model>(model_.object_by_name(definition.model));
        if (model == nullptr) {
            say_no_object(definition_, file_, model_, definition.model, definition.model_place,
                          "names no model of the file; there is no cloth");
            continue;
        }
        const ClothDescription description{definition.model, definition.gravity, definition.wind, definition.stiffness};
        std::unique_ptr<Cloth> cloth = Cloth::create(*model, description);
        if (!cloth) continue;
        remove_renderable(model);
        model_.renderables_.push_back(cloth.get());
        model_.owned_objects_.push_back(std::move(cloth));
    }
}

void SceneModelBuilder::make_merge_patches(const GQuat& rotation) {
    const Matrix4 turn = Matrix4::from_rotation_translation(rotation, {});
    const Vector3 direction{-turn.m[2][0], -turn.m[2][1], -turn.m[2][2]};
    for (const MergePatchDefinition& definition : definition_.merge_patches) {
        auto* model = object_cast<Model>(model_.object_by_name(definition.object));
        if (model == nullptr) {
            say_no_object(definition_, file_, model_, definition.object, definition.object_place,
                          "names no model of the file; there is no merge patch");
            continue;
        }
        const MergePatchDescription description{definition.object, definition.traceback_distance,
                                                definition.traceforward_distance, definition.floating_height};
        try {
            if (std::unique_ptr<MergePatch> patch = MergePatch::create(*model, direction, description))
                model_.merge_patches_.push_back(std::move(patch));
        } catch (const ErrorWithCStack& error) {
            throw ErrorWithCStack(std::string(error.what()) + " In " + definition_.file_name + ", object '" +
                                  definition.object.text() + "'.");
        }
    }
}

void SceneModelBuilder::make_water_surfaces() {
    WaterSurface::Object3DLookup<SceneModel> lookup(model_, &SceneModel::object_by_name);
    const SearchPath* textures = &file_.texture_search_path;
    for (auto it = definition_.water_surfaces.children_begin(XMLNode::element);
         it != definition_.water_surfaces.children_end(); ++it) {
        auto surface = std::make_unique<WaterSurface>(textures);
        // A surface without its default state is left out; one whose
        // default state is missing raises its place in the file.
        if (!surface->load(**it, lookup)) continue;
        surface->set_name((*it)->parameter_id(interned<"name">(), idstring()));
        surface->update_surface_level();
        model_.animated_objects_.push_back(surface.get());
        model_.water_surfaces_.push_back(std::move(surface));
    }
}

void SceneModelBuilder::make_landscapes(const Matrix4& spawn) {
    ::SceneManager* scene = model_.scene();
    if (scene == nullptr) return;
    Object3D* root = model_.root();
    for (const auto& [name, parameters] : definition_.landscapes) {
        std::unique_ptr<Landscape> landscape =
            Landscape::create(*parameters, root != nullptr ? Matrix4::identity() : spawn, root, scene->culling_manager());
        landscape->set_name(name);
        landscape->update_world_transform();
        auto& index = definition_.object_index;
        const auto [found, fresh] = index.emplace(name, static_cast<std::int32_t>(model_.objects_.size()));
        const auto at = static_cast<std::size_t>(found->second);
        if (model_.objects_.size() <= at) model_.objects_.resize(at + 1, nullptr);
        model_.objects_[at] = landscape.get();
        model_.animated_objects_.push_back(landscape.get());
        model_.renderables_.push_back(landscape.get());
        model_.owned_objects_.push_back(std::move(landscape));
    }
}

void SceneModelBuilder::make_lods() {
    for (const auto& [name, lod] : definition_.lod_objects) {
        auto owned = std::make_unique<LodRenderable>(&model_);
        LodRenderable* renderable = owned.get();
        renderable->set_name(name);
        if (lod.orientation_object != idstring()) {
            if (Object3D* reference = model_.object_by_name(lod.orientation_object)) {
                renderable->set_reference(reference);
                renderable->set_parent(reference);
            }
        }
        for (idstring level : lod.levels) {
            const auto info = definition_.objects.find(level);
            if (info == definition_.objects.end()) continue;
            auto* object = object_cast<RenderableObject3D>(model_.object_by_name(level));
            if (object == nullptr) continue;
            const float far = info->second.max_distance < 0.0f ? LodRenderable::unlimited : info->second.max_distance;
            renderable->add_lod(object, far, info->second.min_draw_lod, info->second.max_draw_lod);
            remove_renderable(object);
        }
        model_.animated_objects_.push_back(renderable);
        model_.renderables_.push_back(renderable);
        model_.owned_objects_.push_back(std::move(owned));
        lods_.emplace(name, renderable);
    }
}

void SceneModelBuilder::place(const Vector3& position, const GQuat& rotation) {
    const Matrix4 spawn = Matrix4::from_rotation_translation(rotation, position);
    Matrix4 placement = spawn;
    if (Object3D* root = model_.root()) {
        // The rigid inverse of the root's world matrix: the root lands exactly at the spawn place.
        const Matrix4& w = root->world_transform();
        Matrix4 inverse;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) inverse.m[r][c] = w.m[c][r];
        }
        for (int c = 0; c < 3; ++c) {
            inverse.m[3][c] = -(w.m[3][0] * w.m[c][0] + w.m[3][1] * w.m[c][1] + w.m[3][2] * w.m[c][2]);
        }
        placement = Matrix4::multiply(inverse, spawn);
    }
    for (int r = 0; r < 3; ++r) placement.m[r][3] = 0.0f;
    placement.m[3][3] = 1.0f;
    placement_ = placement;

    std::vector<Animatable*> animated;
    loader_.clone_manager().get_objects(animated, group_, Animatable::class_id);
    for (Animatable* object : animated) {
        auto* node = object_cast<Object3D>(object);
        if (node != nullptr && node->parent() == nullptr) {
            Matrix4 local = Matrix4::multiply(node->local_transform(), placement);
            for (int r = 0; r < 3; ++r) local.m[r][3] = 0.0f;
            local.m[3][3] = 1.0f;
            node->set_local_transform(local);
        }
        model_.animated_objects_.push_back(object);
    }
    sort_animatables(model_.animated_objects_.data(),
                     model_.animated_objects_.data() + model_.animated_objects_.size());
    for (Animatable* object : model_.animated_objects_) {
        if (auto* node = object_cast<Object3D>(object)) node->update_world_transform();
    }
}

void SceneModelBuilder::make_sweepers() {
    for (const auto& definition : definition_.sweepers) {
        Object3D* const object = model_.object_by_name(definition->object);
        if (object == nullptr) {
            say_no_object(definition_, file_, model_, definition->object, definition->object_place,
                          "names no object of the file; there is no sweeper");
            continue;
        }
        auto sweep = std::make_unique<MotionSweep>();
        sweep->set_parent(object);
        sweep->from_local = definition->from_local;
        sweep->to_local = definition->to_local;
        sweep->life = definition->life;
        sweep->u_scale = definition->length_scale;
        sweep->color = definition->color;
        sweep->set_texture(definition->texture);
        if (!definition->render_template.empty()) sweep->set_render_template(definition->render_template);
        sweep->follow = definition->follow;
        model_.animated_objects_.push_back(sweep.get());
        model_.renderables_.push_back(sweep.get());
        model_.sweeper_groups_[definition->group_name].push_back(sweep.get());
        model_.owned_objects_.push_back(std::move(sweep));
    }
}

void SceneModelBuilder::make_effect_surfaces() {
    const auto& make = scene_model_handlers().make_effect_surface;
    for (std::size_t i = 0; i < definition_.effect_surfaces.size(); ++i) {
        const SceneModelDefinition::EffectSurfaceEntry& entry = definition_.effect_surfaces[i];
        auto* model = object_cast<Model>(model_.object_by_name(entry.object));
        SceneModelHandlers::EffectSurfaceMade made;
        if (model == nullptr && make) {
            say_no_object(definition_, file_, model_, entry.object, entry.object_place,
                          "names no model of the file; there is no effect surface");
        }
        if (model != nullptr && make) {
            Object3D* const culling = entry.culling_object.empty() ? nullptr : model_.object_by_name(entry.culling_object);
            made = make(*model, culling, definition_, i);
        }
        // Null entries keep the positions of the definition's index.
        model_.effect_surfaces_.push_back(made.surface.get());
        if (!made.surface) continue;
        if (made.drawn != nullptr) model_.renderables_.push_back(made.drawn);
        model_.owned_surfaces_.push_back(std::move(made.surface));
    }
}

void SceneModelBuilder::make_physics() {
    if (definition_.bodies) {
        const BodyDescriptionSet& set = *definition_.bodies;
        for (std::size_t i = 0; i < set.size(); ++i) {
            const BodyDescription& description = set[i];
            Object3D* target = nullptr;
            if (const Object3D* source = description.root_object()) target = model_.object_by_name(source->name());
            std::unique_ptr<Physic> made = description.create(target);
            Physic* physic = made.get();
            if (!description.is_phantom()) described_bodies_.push_back(physic);
            if (physic == nullptr) {
                // A phantom keeps its number; a body left out is not in the
                // model's list, whose users take every entry as a body.
                if (description.is_phantom()) {
                    model_.phantoms_.emplace_back();
                } else {
                    model_.left_out_bodies_.push_back(
                        static_cast<std::int32_t>(described_bodies_.size() - 1));
                }
                continue;
            }
            if (physic->is_body()) {
                model_.bodies_.emplace_back(static_cast<Body*>(made.release()));
            } else if (physic->is_phantom()) {
                model_.phantoms_.emplace_back(static_cast<Phantom*>(made.release()));
            } else {
                model_.phantoms_.emplace_back();
                continue;
            }
            model_.animated_objects_.push_back(physic);
        }
    }
    // Landscape bodies start in the world with the model's other bodies.
    for (const auto& [name, parameters] : definition_.landscapes) {
        auto* landscape = object_cast<Landscape>(model_.object_by_name(name));
        if (landscape == nullptr) continue;
        model_.bodies_.emplace_back(create_landscape_body(*landscape, true));
    }
    model_.animated_objects_.push_back(&HavokDummyAnimatable::instance());
}

void SceneModelBuilder::make_collision_listeners() {
    // Detectors name bodies by their description's number.
    const std::vector<Physic*>& bodies = described_bodies_;
    model_.collision_listeners_.reserve(definition_.collision_listener_factories.size());
    for (const auto& factory : definition_.collision_listener_factories) {
        if (CollisionDetector* made = factory->create(bodies)) model_.collision_listeners_.emplace_back(made);
    }
}

void SceneModelBuilder::make_animations() {
    model_.add_animation(idstring(), true, 0.0f);
    for (const AnimationGroupDefinition& group : definition_.animation_groups) {
        model_.add_animation(group.name, group.playing, group.start_time);
    }
    for (Animatable* object : model_.animated_objects_) {
        const auto found = definition_.animation_group_of.find(object->name());
        model_.assign_object_animation(found != definition_.animation_group_of.end() ? found->second : idstring(),
                                       object);
    }
}

// Without the units' maker, or without a sound device, there are none.
void SceneModelBuilder::make_ambient_sounds() {
    const auto& make = scene_model_handlers().make_ambient_sound;
    if (!make) return;
    for (const AmbientSoundDefinition& ambient : definition_.ambient_sounds) {
        std::unique_ptr<AmbientSound> sound = make(ambient.bank, ambient.cue, model_.object_by_name(ambient.source));
        if (sound) model_.ambient_sounds_.push_back({ambient.bank, ambient.cue, std::move(sound)});
    }
}

// Without a search library the entries are not made: there is no map to
// name.
void SceneModelBuilder::make_search_entries() {
    const SceneModelHandlers& handlers = scene_model_handlers();
    if (!handlers.search_map) return;
    for (const SearchMapBinding& binding : definition_.search_maps) {
        const script::ScriptValue map = handlers.search_map(binding.map);
        if (map.is_void()) continue;
        for (const idstring name : binding.objects)
            model_.search_entries_.push_back({map, model_.object_by_name(name), -1});
    }
    if (model_.is_active()) model_.set_search_entries_registered(true);
}

void SceneModelBuilder::make_culling_groups() {
    std::set<Renderable*> unassigned(model_.renderables_.begin(), model_.renderables_.end());
    const auto viewports = static_cast<std::uint32_t>(definition_.viewports);
    ::SceneManager* scene = model_.scene();
    for (const GraphicGroupDefinition& graphic : definition_.graphic_groups) {
        Object3D* culling_object = model_.object_by_name(graphic.culling_object);
        auto* owner = object_cast<RenderableObject3D>(culling_object);
        SceneModel::CullingGroup entry;
        if (scene != nullptr) {
            entry.group.reset(scene->culling_manager().create_group(owner, viewports, graphic.start_active));
        } else {
            entry.group = std::make_unique<culling_manager::Group>(owner, viewports);
            entry.group->set_enabled(graphic.start_active, false);
        }
        entry.enabled = graphic.start_active;
        auto add = [&](Renderable* renderable) {
            if (renderable == nullptr) return;
            entry.group->add_object(renderable);
            unassigned.erase(renderable);
        };
        for (idstring member : graphic.members) {
            const auto info = definition_.objects.find(member);
            if (info != definition_.objects.end()) {
                add(object_cast<Model>(model_.object_by_name(member)));
                if (info->second.shadow_caster) {
                    add(object_cast<RenderableObject3D>(
                        model_.object_by_name(idstring(member.text() + ".ShadowCaster"))));
                }
            } else if (const auto lod = lods_.find(member); lod != lods_.end()) {
                add(lod->second);
            }
        }
        // The group is culled by its object's box, which must hold the
        // members now in it (made with none).
        if (owner != nullptr) entry.group->update_bounds();
        model_.culling_groups_.push_back(std::move(entry));
    }
    // In renderables' order, so that drawing order does not hang on addresses.
    culling_manager::Group& fallback = *model_.culling_groups_.front().group;
    for (Renderable* renderable : model_.renderables_) {
        if (unassigned.count(renderable) != 0) fallback.add_object(renderable);
    }
}

SceneModel* SceneModelLoader::create_scene_model(const std::string& file_name, const Vector3& position,
                                                 const GQuat& rotation, idstring type_name, idstring owner) {
    SceneModelDefinition* found = definition(file_name);
    if (found == nullptr) found = load(file_name, true, owner);
    if (found == nullptr) return nullptr;
    ++found->reference_count;
    SceneModelFile* file = load_model_file(*found, true, idstring());
    if (file == nullptr) {
        --found->reference_count;
        return nullptr;
    }
    found->author_tag_id = file->author_tag_id;
    found->author_tag_text = file->author_tag_text;
    found->memory_estimate = file->memory_estimate;

    auto model = std::make_unique<SceneModel>(this, found, type_name, scene_);
    try {
        SceneModelBuilder(*this, *found, *file, *model).build(position, rotation);
    } catch (...) {
        // A half-built model still gives back what it took.
        release_scene_model(model.release());
        throw;
    }
    return model.release();
}

void SceneModelLoader::end_scene_model(SceneModel& model) {
    if (model.ended()) return;
    model.end();
    if (scene_ != nullptr && model.scene() == scene_) {
        for (Light* light : model.lights()) scene_->remove_light(light);
    }
    // Script values of its clones read void from now on.
    if (const CloneManager::Group* group =
            model.clone_set() >= 0 ? clone_manager_.find_group(static_cast<std::uint32_t>(model.clone_set()))
                                   : nullptr) {
        for (const CloneManager::Member& member : *group) {
            if (!member.is_clone) continue;
            if (auto* helper = dynamic_cast<script::LibraryHelper*>(member.object)) helper->retire();
        }
    }
    SceneModelDefinition* used = model.definition();
    if (used->unreferenced_texture_release && definition(used->file_name) == used &&
        --used->reference_count == 0) {
        release_textures(used->file_name);
    }
}

void SceneModelLoader::free_scene_model(SceneModel* model) {
    const std::int32_t clone_set = model->clone_set();
    delete model;
    if (clone_set >= 0) clone_manager_.release_group(static_cast<std::uint32_t>(clone_set));
}

void SceneModelLoader::release_scene_model(SceneModel* model) {
    if (model == nullptr) return;
    end_scene_model(*model);
    free_scene_model(model);
}

void SceneModelLoader::retire_scene_model(SceneModel* model) {
    if (model == nullptr) return;
    end_scene_model(*model);
    retired_->push_back(model);
    if (retired_->size() > 1) return;
    // The action holds the list, not the loader: a loader that went first
    // freed its models itself.
    script::at_safe_point([list = std::weak_ptr<Retired>(retired_), this] {
        if (list.lock() != nullptr) free_retired_models();
    });
}

void SceneModelLoader::free_retired_models() {
    // Taken first: a model's freeing may retire another.
    while (!retired_->empty()) {
        Retired models;
        models.swap(*retired_);
        for (SceneModel* model : models) free_scene_model(model);
    }
}

}  // namespace kvr
