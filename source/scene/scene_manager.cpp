#include "scene/scene_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "animation/animation_clock.h"
#include "render/line_object_3d.h"
#include "render/material_manager.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/search_path.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "script/library_helper.h"
#include "utility/math/color.h"

using kvr::Animatable;
using kvr::Camera;
using kvr::kind_cast;
using kvr::Light;
using kvr::LightSet;
using kvr::LineObject3D;
using kvr::Object3D;

namespace {

template <class T, class U>
bool contains(const std::vector<T>& list, const U* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes the first entry; the others keep their order.
template <class T, class U>
void erase_first(std::vector<T>& list, const U* item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end()) list.erase(found);
}

// Removes the first entry; the last one takes its place. True when found.
template <class T, class U>
bool swap_out(std::vector<T>& list, const U* item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) return false;
    *found = list.back();
    list.pop_back();
    return true;
}

// While it lives, the scene's own lines stand in for global debug lines one,
// two, three and five; it puts the five it found back when it goes.
class SceneDebugLines {
public:
    explicit SceneDebugLines(const std::array<std::unique_ptr<LineObject3D>, 4>& own) {
        std::copy(std::begin(kvr::debug_lines), std::end(kvr::debug_lines), saved_.begin());
        constexpr int slots[SceneManager::own_debug_line_count] = {0, 1, 2, 4};
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (own[i] != nullptr) kvr::debug_lines[slots[i]] = own[i].get();
        }
    }
    SceneDebugLines(const SceneDebugLines&) = delete;
    SceneDebugLines& operator=(const SceneDebugLines&) = delete;
    ~SceneDebugLines() { std::copy(saved_.begin(), saved_.end(), std::begin(kvr::debug_lines)); }

private:
    std::array<LineObject3D*, std::size(kvr::debug_lines)> saved_{};
};

// Puts the rendering environment back as it was found.
class SavedEnvironment {
public:
    explicit SavedEnvironment(kvr::RenderingEnvironment& environment)
        : environment_(environment), saved_(environment.save()) {}
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;
    ~SavedEnvironment() { environment_.restore(saved_); }

private:
    kvr::RenderingEnvironment& environment_;
    kvr::RenderingState saved_;
};

kvr::RenderingEnvironment& environment() {
    kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    if (environment == nullptr)
        throw std::logic_error("[SceneManager] Drawing needs the rendering environment");
    return *environment;
}

}  // namespace

SceneManager::SceneManager(std::string base_folder)
    : base_folder_(std::move(base_folder)),
      culling_manager_(std::make_unique<culling_manager::CullingManager>()),
      material_manager_(std::make_unique<kvr::MaterialManager>(nullptr, true)) {
    for (auto& lines : debug_lines_) lines = std::make_unique<LineObject3D>();
    const kvr::SceneHandlers& handlers = kvr::scene_handlers();
    if (handlers.create_model_locker)
        model_locker_ = handlers.create_model_locker(kvr::RenderSystem::current_device(), *culling_manager_);
    default_group_.reset(culling_manager_->create_group(nullptr, 1, true));
    if (handlers.create_gui) gui_ = handlers.create_gui(*this);
}

SceneManager::~SceneManager() {
    // The scene's own versions: a subclass is gone by now.
    SceneManager::clear_objects();
    release_scene_data();
}

// Per frame.

void SceneManager::update() {
    {
        const Busy busy(*this);
        const SceneDebugLines lines(debug_lines_);
        kvr::debug_lines[4]->clear();
        const auto& game_paused = kvr::scene_handlers().game_paused;
        const bool paused = game_paused && game_paused();
        for (LineObject3D* kept : {kvr::debug_lines[0], kvr::debug_lines[1]}) {
            if (!paused) kept->clear();
            kept->accepts_lines = !paused;
        }
        for (std::size_t i = 0; i < animatables_.size(); ++i) animatables_[i]->apply_animation();
        if (gui_ != nullptr) gui_->update();
        culling_manager_->update(light_set_, ambient_cube_light_set_);
    }
    run_pending_change();
}

// A change that the load's own scripts ask for (a unit's "init", a
// "destroy" of the old level's units) waits for the end of the next update.
void SceneManager::script_load(const std::string& file) {
    if (busy_ == 0) {
        const Busy busy(*this);
        load(file);
        return;
    }
    pending_change_ = LevelChange::load;
    pending_file_ = file;
}

void SceneManager::script_unload() {
    if (busy_ == 0) {
        const Busy busy(*this);
        unload();
        return;
    }
    pending_change_ = LevelChange::unload;
    pending_file_.clear();
}

void SceneManager::run_pending_change() {
    if (busy_ != 0 || pending_change_ == LevelChange::none) return;
    const LevelChange change = std::exchange(pending_change_, LevelChange::none);
    const std::string file = std::exchange(pending_file_, std::string());
    if (change == LevelChange::load) {
        load(file);
    } else {
        unload();
    }
}

void SceneManager::reset() {
    if (gui_ != nullptr) gui_->clear_workspaces();
}

// Emptying.

void SceneManager::unload() {
    clear_objects();
    release_scene_data();
}

void SceneManager::clear_objects() {
    default_group_.reset();
    default_group_.reset(culling_manager_->create_group(nullptr, 1, true));
    shadow_light_.reset();
    if (model_locker_ != nullptr) model_locker_->clear();
    // Taken over first: deleting an object must not see it still listed.
    std::vector<Object3D*> created;
    created.swap(created_objects_);
    for (Object3D* object : created) {
        if (auto* light = kind_cast<Light>(object)) remove_light(light);
        erase_first(animatables_, static_cast<Animatable*>(object));
        forget_everywhere(object);
        kvr::script::dispose(object);
    }
    if (gui_ != nullptr) gui_->clear_workspaces();
}

void SceneManager::release_scene_data() {
    animator_attachments_.clear();
    culling_manager_->clear();
    default_group_.reset(culling_manager_->create_group(nullptr, 1, true));
    animation_groups_.clear();
    objects_by_name_.clear();
    animatables_.clear();
    owned_resources_.clear();
    material_manager_->set_search_path(nullptr);
    search_paths_.clear();
    texture_search_path_ = nullptr;
    for (const LightSet* set : all_lights_sets_) remove_lights(*set);
    all_lights_sets_.clear();
    std::vector<Light*>().swap(light_set_.lights);
    ++light_set_.version;
    for (const auto& database : loaded_lists_) {
        for (kvr::PersistentObject* object : database->objects()) {
            if (auto* node = kind_cast<Object3D>(object)) forget_everywhere(node);
        }
    }
    loaded_lists_.clear();
    default_camera_ = nullptr;
    shadow_light_.reset();
    fog_enable_ = false;
    fog_start_ = default_fog_start;
    fog_end_ = default_fog_end;
    fog_color_ = default_fog_color;
    ambient_color_ = 0;
    material_manager_->clear();
}

void SceneManager::forget_object(Object3D* object) {
    if (object == shadow_light_.get()) shadow_light_.reset();
    if (object == default_camera_) default_camera_ = nullptr;
}

void SceneManager::forget_everywhere(Object3D* object) {
    InstanceList<SceneManager>::walk([object](SceneManager& scene) { scene.forget_object(object); });
}

// Objects, cameras and lights.

Object3D* SceneManager::get_object(idstring name) const {
    const auto found = objects_by_name_.find(name);
    return found != objects_by_name_.end() ? found->second : nullptr;
}

namespace {

LightSet& set_of(const Light& light, LightSet& lights, LightSet& ambient_cubes) {
    return light.kind() == Light::ambient_cube ? ambient_cubes : lights;
}

}  // namespace

void SceneManager::add_light(Light* light) {
    if (light == nullptr) return;
    LightSet& set = set_of(*light, light_set_, ambient_cube_light_set_);
    set.lights.push_back(light);
    ++set.version;
}

void SceneManager::remove_light(Light* light) {
    if (light == nullptr) return;
    // Objects' light lists name the lights chosen for them until the next
    // choice; a light may be freed before that.
    culling_manager_->forget_light(light);
    LightSet& set = set_of(*light, light_set_, ambient_cube_light_set_);
    ++set.version;
    if (swap_out(set.lights, light)) return;
    // Its kind changed since it was filed (a script rewrote its properties):
    // it must not stay behind in the other set once it is deleted.
    LightSet& other = &set == &light_set_ ? ambient_cube_light_set_ : light_set_;
    if (swap_out(other.lights, light)) ++other.version;
}

void SceneManager::add_lights(const LightSet& set) {
    // A copy: the set may be one of the scene's own.
    const std::vector<Light*> lights = set.lights;
    for (Light* light : lights) add_light(light);
}

void SceneManager::remove_lights(const LightSet& set) {
    const std::vector<Light*> lights = set.lights;
    for (Light* light : lights) remove_light(light);
}

Camera* SceneManager::create_camera() {
    auto camera = std::make_unique<Camera>();
    camera->set_local_transform(kvr::Matrix4::identity());
    camera->apply_animation();
    animatables_.reserve(animatables_.size() + 1);
    created_objects_.reserve(created_objects_.size() + 1);
    animatables_.push_back(camera.get());
    created_objects_.push_back(camera.get());
    return camera.release();
}

Light* SceneManager::create_light(const kvr::script::ArgumentList& args) {
    auto light = std::make_unique<Light>();
    if (args.size() == 1) apply_light_type(light.get(), args[0].to_string(), "");
    if (args.size() == 2) apply_light_type(light.get(), args[0].to_string(), args[1].to_string());
    if (light->kind() == Light::ambient_cube) light->set_far_range(ambient_cube_far_range);
    light->set_local_transform(kvr::Matrix4::identity());
    light->apply_animation();
    LightSet& set = set_of(*light, light_set_, ambient_cube_light_set_);
    created_objects_.reserve(created_objects_.size() + 1);
    animatables_.reserve(animatables_.size() + 1);
    set.lights.reserve(set.lights.size() + 1);
    created_objects_.push_back(light.get());
    animatables_.push_back(light.get());
    add_light(light.get());
    return light.release();
}

void SceneManager::delete_camera(Camera* camera) {
    if (camera == nullptr || !contains(created_objects_, camera)) return;
    erase_first(animatables_, static_cast<Animatable*>(camera));
    swap_out(created_objects_, camera);
    forget_everywhere(camera);
    // A native frame may hold it (a viewport drawing through it ran the
    // script): freed at the safe point.
    kvr::script::dispose(camera);
}

void SceneManager::delete_light(Light* light) {
    if (light == nullptr || !contains(created_objects_, light)) return;
    remove_light(light);
    erase_first(animatables_, static_cast<Animatable*>(light));
    swap_out(created_objects_, light);
    forget_everywhere(light);
    kvr::script::dispose(light);
}

void SceneManager::freeze(Object3D* object) {
    if (object == nullptr) return;
    object->apply_animation();
    erase_first(animatables_, static_cast<Animatable*>(object));
}

void SceneManager::set_global_shadow_caster(Light* light) { shadow_light_.reset(light); }

kvr::Vector3 SceneManager::ambient() const {
    const kvr::Color c = kvr::Color::from_argb(ambient_color_);
    return {c.r, c.g, c.b};
}

void SceneManager::set_ambient(const kvr::Vector3& rgb) {
    ambient_color_ = kvr::Color{rgb.x, rgb.y, rgb.z, 1.0f}.to_argb();
}

// Drawing.

void SceneManager::render(kvr::RenderDevice* device) {
    {
        const Busy busy(*this);
        const SceneDebugLines lines(debug_lines_);
        if (!visible) return;
        render_scene(device);
    }
    run_pending_change();
}

void SceneManager::render_scene(kvr::RenderDevice* device) {
    if (device == nullptr) throw std::logic_error("[SceneManager] Drawing needs a render device");
    kvr::RenderingEnvironment& env = environment();
    const SavedEnvironment saved(env);
    if (env.camera == nullptr) env.camera = default_camera_;
    env.shadow_light = shadow_light_.get();
    env.fog_enabled = fog_enable_;
    if (fog_enable_) {
        env.fog_color = kvr::Color::from_argb(fog_color_);
        env.fog_start = fog_start_;
        env.fog_end = fog_end_;
    }
    env.ambient = kvr::Color::from_argb(ambient_color_);

    device->begin_scene();
    draw_objects(device, env);
    if (gui_ != nullptr) gui_->render(device);
    for (const int slot : {0, 1, 2, 4}) {
        if (kvr::debug_lines[slot] != nullptr) kvr::debug_lines[slot]->render(*device);
    }
    for (const auto& draw : kvr::scene_handlers().drawings_after_gui) draw(device);
    device->end_scene();
}

void SceneManager::draw_objects(kvr::RenderDevice* device, kvr::RenderingEnvironment& environment) {
    culling_manager_->render(device, environment.camera, visit_flags, false);
}

// Underlay.

void Underlay::unload() {
    SceneManager::unload();
    reference_camera_.reset();
}

void Underlay::forget_object(Object3D* object) {
    SceneManager::forget_object(object);
    if (object == reference_camera_.get()) reference_camera_.reset();
}

void Underlay::set_reference_camera(Camera* camera) { reference_camera_.reset(camera); }

void Underlay::render(kvr::RenderDevice* device) {
    Camera* const reference = reference_camera_.get();
    if (reference == nullptr) return;
    kvr::RenderingEnvironment& env = environment();
    if (const Camera* viewer = env.camera) {
        const kvr::Vector3 own = reference->world_position();
        reference->set_local_rotation(viewer->local_rotation());
        reference->set_local_position({own.x, own.y, viewer->world_position().z});
    }
    reference->apply_animation();
    const SavedEnvironment saved(env);
    env.camera = reference;
    SceneManager::render(device);
}
