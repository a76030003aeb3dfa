// Scenes: SceneManager, the container of one scene, and Underlay, the
// background scene drawn through its own reference camera.
//
// A scene owns the objects of the scene files it loaded (one object database
// per file) and the cameras and lights that scripts made through it, files
// its objects by name, keeps its lights in two light sets (ambient cubes in
// the second, every other kind in the first), owns a culling manager with a
// default group, a material manager, a model locker, a GUI root and four
// debug-line objects, and holds the scene's fog and global ambient colour.
// Once per frame the owner calls update; a viewport that holds the scene
// (its Renderable part) calls render, which sets the rendering environment
// (the default camera when the viewport left none, the shadow light, fog
// and ambient colour), draws culled objects, GUI, debug lines and what the
// layers above registered to draw after them (the atom batches) between the
// device's begin_scene and end_scene, and restores the environment and the
// global debug lines, also when an error passes.
//
// Loading (scene_loading.cpp): load reads a scene XML file, whose root's
// `load_scene` elements name scene object files (object archives), their
// material files and what to configure on the loaded objects; each file
// gets its own texture search path (the context's texture folder, the
// scene's base folder, the file's folder + "textures\"). A missing or
// unreadable XML leaves the scene empty; a missing object file loads
// nothing but its element's children still run. Unknown elements, names
// that are not filed and objects of the wrong kind are ignored.
//
// Animation groups, model locks, texture sets and ambient-cube files:
// scene_animation.cpp. Groups put named objects under one clock that
// scripts play, stop and time; an unknown group name does nothing and reads
// 0 or false. Ambient-cube files are 4 + 112 x n bytes: a signed count, then
// per light its far range, position and six sides of four floats.
//
// Light sets: every add or remove attempt raises the chosen set's version,
// also when the light was not there; a removal moves the set's last light
// into the freed place. A light whose kind changed after it was filed is
// still found and removed from the other set (whose version then rises as
// well), so that no set keeps a deleted light. Emptying the first set on
// unload raises its version too, so that readers notice.
//
// delete_camera and delete_light act only on what create_camera and
// create_light made; any other object (one owned by an object database,
// say) is left alone. What they delete (and what clear_objects deletes of
// theirs) is retired at once and freed at the next safe point
// (script/library_helper.h), since a script may delete a camera that a
// native frame is drawing through. Whatever a scene deletes or unloads stops being the
// shadow light, default camera or (underlay) reference camera of every
// live scene, since scripts may hand one scene another's objects.
//
// What a scene needs of the layers above it (the GUI, the drawings after
// it, the game's pause, the context's texture folder, the model locker,
// vegetation surfaces, and what it does to models and shadow casters) it
// reads from the handlers that those layers register (scene_handlers.h);
// what is not registered is not there (no GUI, nothing drawn after it,
// never paused, models and casters left alone, no surfaces, locks recorded
// nowhere). Each child of a `load_scene` element goes to the handlers
// registered for its tag, the scene's own included (scene_types.cpp).
//
// Not here yet: the second debug-line object draws with depth testing
// (debug lines have no depth mode yet).
//
// Scripts see "<SceneManager>" ("<Underlay>"), class id 0x944a990d for both
// (scene_manager_members.cpp). Main thread only. Nothing here throws but
// allocation, what the objects, the GUI and the device throw, render's
// std::logic_error "[SceneManager] Drawing needs the rendering environment"
// (or "... a render device" for a null device), the object archive's
// errors out of load (the file's database keeps what it read), the
// material file's errors, the script type errors of the members, and
// ambient-cube files that cannot be read or written
// ("[SceneManager] <file>: ...", see scene_animation.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/renderable.h"
#include "scene/light_set.h"
#include "scene/scene_handlers.h"
#include "script/checked.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/instance_list.h"

namespace kvr {
class Animatable;
struct AnimationClock;
class OccluderManager;
class Camera;
class Light;
class LineObject3D;
class Material;
class MaterialManager;
class Object3D;
class ObjectDatabase;
class PersistentObject;
class RenderableObject3D;
class RenderingEnvironment;
class SearchPath;
class Texture;
class XMLNode;
namespace script {
class ScriptVector;
}
}  // namespace kvr

namespace culling_manager {
class CullingManager;
class Group;
}  // namespace culling_manager

class SceneManager : public kvr::Class<SceneManager, kvr::script::LibraryHelper, kvr::Renderable>,
                     public kvr::InstanceList<SceneManager> {
public:
    using idstring = kvr::script::idstring;

    static constexpr std::uint32_t class_id = 0x944a990d;
    static constexpr std::string_view script_name = "SceneManager";
    static void register_members(kvr::script::MemberSet& set);

    static constexpr int own_debug_line_count = 4;
    static constexpr std::uint32_t default_fog_color = 0x00404040;
    static constexpr float default_fog_start = 100.0f;
    static constexpr float default_fog_end = 2000.0f;
    // Visit flags of the scene's render.
    static constexpr std::uint32_t visit_flags = 34;
    // The far range of ambient cubes made by create_light.
    static constexpr float ambient_cube_far_range = 1000.0f;

    // base_folder: the scene's own texture folder.
    explicit SceneManager(std::string base_folder);
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;
    // clear_objects, release_scene_data, then the owned parts.
    ~SceneManager() override;

    // The per-frame update: the scene's debug lines stand in for the global
    // ones (the fifth emptied; the first two emptied and accepting lines,
    // or kept and refusing while the application is paused), the
    // animatables update in order, then the GUI and the culling manager.
    virtual void update();
    // Deletes every GUI workspace.
    virtual void reset();
    virtual void reset_without_gui() {}
    // clear_objects, then release_scene_data.
    virtual void unload();
    // Deletes the cameras and lights made through the scene (taking the
    // lights out of their sets), drops every model lock, empties the GUI,
    // forgets the shadow light and gives the default group a fresh, empty
    // successor.
    virtual void clear_objects();

    // Loading (see above): unload, then each `load_scene` element of the
    // file's root, then finish_load.
    virtual void load(const std::string& file);
    // The scripts' "load" and "unload". A script that this scene's own
    // update or drawing runs (a trigger, a unit's update, a deferred call)
    // is called from walks over the scene's objects, and one that a unit's
    // making runs is called while the unit is half made: its change waits
    // for the end of the next update, the last one asked winning. Any other
    // script's change happens at once.
    void script_load(const std::string& file);
    void script_unload();
    // Marks the scene as busy while it lives: its update or drawing, or
    // native code that runs scripts while it holds the level's objects (a
    // unit being made). A script's load or unload meanwhile waits.
    class Busy {
    public:
        explicit Busy(SceneManager& scene) : scene_(scene) { ++scene_.busy_; }
        ~Busy() { --scene_.busy_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        SceneManager& scene_;
    };
    // One scene object file: a new database, a new search path, and its
    // objects filed, sorted and updated once. Nothing for a missing file.
    virtual void load_scene_file(const std::string& file);
    // One child of a `load_scene` element: the handlers registered for its
    // tag, in order; none for an unknown tag.
    virtual void load_element(const kvr::XMLNode& element);
    // One `load_scene` element: its file, its materials, its children.
    virtual void load_scene_node(const kvr::XMLNode& element);
    // Shadow flags and shadow casters after a scene XML.
    void finish_load();
    void rebuild_texture_search_path();
    // A texture read through the current search path, owned by the scene
    // and handed to the device; a cube reads name + "_xp" ... "_zn".
    kvr::Texture* create_projection_texture(const std::string& name, bool cube);

    // What the scene's own elements do (registered by tag in
    // scene_types.cpp): `object` and `ghost`, `light`,
    // `default_shadow_light`, `global_ambient`, `topssurface` and the fog.
    void load_object_element(const kvr::XMLNode& element);
    // The `sp_animator` attribute: the named animator joins the model's
    // parameter sources (a warning for an unknown name or another kind).
    void attach_sp_animator(kvr::Object3D& object, const std::string& name);
    void load_light_element(const kvr::XMLNode& element);
    void load_default_shadow_light(const kvr::XMLNode& element);
    void load_global_ambient(const kvr::XMLNode& element);
    void load_tops_surface(const kvr::XMLNode& element);
    void load_fog_enable(const kvr::XMLNode& element);
    void load_fog_start(const kvr::XMLNode& element);
    void load_fog_end(const kvr::XMLNode& element);
    void load_fog_color(const kvr::XMLNode& element);

    // Animation groups (unknown names do nothing and read 0 or false); the
    // `animation_group` element.
    void load_animation_group(const kvr::XMLNode& element);
    void add_to_animation_group(idstring group, kvr::Animatable* object);
    void play(idstring group, float speed);
    void play_to(idstring group, float end_time, float unused);
    void stop(idstring group);
    void set_time(idstring group, float time);
    float time(idstring group) const;
    float length(idstring group) const;
    bool is_playing(idstring group) const;
    bool has_animation(idstring group) const;
    // The group's clock, or null.
    kvr::AnimationClock* animation_clock(idstring group) const;

    // Model locks; a bound of exactly -1 stands for no bound. A models
    // element that is not a model raises the script type error.
    void lock_models(idstring name, kvr::script::ScriptVector* models, bool flag, float low, float high);
    void unlock_models(idstring name);
    void set_lock_enable(idstring name, bool enabled);
    // Accepted and ignored: texture sets have no effect.
    void set_texture_set(const std::string& /*name*/) {}
    void clear_texture_set() {}

    // (lights vector, file): writes the lights' far ranges, world positions
    // and sides. The file is only replaced once every light converted.
    void save_ambient_cubes(const kvr::script::ArgumentList& args);
    // (file [, offset]): frozen ambient-cube lights made by the scene.
    void load_ambient_cubes(const kvr::script::ArgumentList& args);

    // The material of that name of the scene's material manager, or null.
    kvr::Material* material(idstring name) const;
    // As material, for scripts: a name that finds nothing is said at the
    // script's line (script::say_not_found).
    kvr::Material* script_material(idstring name) const;

    // kvr::Renderable
    void render(kvr::RenderDevice* device) override;

    // Registry of objects, cameras and lights.
    kvr::Object3D* get_object(idstring name) const;
    // The loaded objects by name, for element handlers that select them
    // by pattern.
    const std::map<idstring, kvr::Object3D*>& objects_by_name() const { return objects_by_name_; }
    // Geometry piece name to decal material (absent: none), which a
    // level's decal surfaces group pieces by.
    std::map<idstring, idstring>& piece_decal_materials() { return piece_decal_materials_; }
    const std::map<idstring, idstring>& piece_decal_materials() const { return piece_decal_materials_; }
    // Ignore null.
    void add_light(kvr::Light* light);
    void remove_light(kvr::Light* light);
    void add_lights(const kvr::LightSet& set);
    void remove_lights(const kvr::LightSet& set);
    // A camera at the origin, updated once, animated every frame.
    kvr::Camera* create_camera();
    // A light with the type text args[0] and the texture name args[1]
    // applied when one or two arguments are given (none otherwise); an
    // ambient cube gets the far range 1000. Updated once, animated every
    // frame and filed in the set of its kind.
    kvr::Light* create_light(const kvr::script::ArgumentList& args);
    // Only cameras and lights that this scene made (see above).
    void delete_camera(kvr::Camera* camera);
    void delete_light(kvr::Light* light);
    // Updates the object once and takes it out of the animatables.
    void freeze(kvr::Object3D* object);
    // The properties of the type text; then each "|"-separated word
    // "cube_projection" or "plane_projection" gives the light a projection
    // texture of that name (the last one wins).
    void apply_light_type(kvr::Light* light, const std::string& type, const std::string& texture);

    // Red, green and blue of the ambient colour.
    kvr::Vector3 ambient() const;
    // Clamped to 0..1, stored as ARGB with alpha 255, each channel x 255
    // truncated.
    void set_ambient(const kvr::Vector3& rgb);
    // Held checked: a script may hand a unit's light, which goes with it.
    kvr::Light* global_shadow_caster() const { return shadow_light_.get(); }
    void set_global_shadow_caster(kvr::Light* light);
    // Null when nobody registered a GUI.
    SceneGui* gui() const { return gui_.get(); }
    SceneManager* scene() { return this; }

    // The second half of unload: culling structures, animation groups,
    // names, animatables, owned resources, search paths, lights, databases,
    // fog, ambient colour and materials back to empty.
    void release_scene_data();

    // State.
    const kvr::LightSet& light_set() const { return light_set_; }
    kvr::LightSet& light_set() { return light_set_; }
    const kvr::LightSet& ambient_cube_light_set() const { return ambient_cube_light_set_; }
    const std::vector<kvr::Animatable*>& animatables() const { return animatables_; }
    const std::vector<kvr::Object3D*>& created_objects() const { return created_objects_; }
    kvr::Camera* default_camera() const { return default_camera_; }
    const std::string& base_folder() const { return base_folder_; }
    culling_manager::CullingManager& culling_manager() const { return *culling_manager_; }
    culling_manager::Group* default_group() const { return default_group_.get(); }
    kvr::MaterialManager& material_manager() const { return *material_manager_; }
    // Null when nobody registered a model locker.
    SceneModelLocker* model_locker() const { return model_locker_.get(); }
    // Where the scene's scene models register their occluders; a plain
    // scene has none (the world has one).
    virtual kvr::OccluderManager* occluder_manager() const { return nullptr; }
    const std::vector<std::unique_ptr<kvr::ObjectDatabase>>& loaded_lists() const { return loaded_lists_; }
    const kvr::SearchPath* texture_search_path() const { return texture_search_path_; }
    const std::string& scene_folder() const { return scene_folder_; }
    const std::string& texture_set() const { return texture_set_; }
    std::size_t owned_resource_count() const { return owned_resources_.size(); }
    // 0-3: the stand-ins of global debug lines one, two, three and five.
    kvr::LineObject3D& debug_lines(int index) const { return *debug_lines_[static_cast<std::size_t>(index)]; }

    bool fog_enable() const { return fog_enable_; }
    float fog_start() const { return fog_start_; }
    float fog_end() const { return fog_end_; }
    std::uint32_t fog_color() const { return fog_color_; }
    std::uint32_t ambient_color() const { return ambient_color_; }
    void set_fog_enable(bool on) { fog_enable_ = on; }
    void set_fog_start(float start) { fog_start_ = start; }
    void set_fog_end(float end) { fog_end_ = end; }
    void set_fog_color(std::uint32_t argb) { fog_color_ = argb; }
    void set_ambient_color(std::uint32_t argb) { ambient_color_ = argb; }

protected:
    // The change the scripts asked for while the scene was busy, once it is
    // no longer busy; nothing otherwise.
    void run_pending_change();

    // Called on every live scene before an object that a scene owned is
    // deleted or unloaded: it stops being the shadow light or the default
    // camera.
    virtual void forget_object(kvr::Object3D* object);
    // forget_object on every live scene.
    static void forget_everywhere(kvr::Object3D* object);
    // The scene's render proper, after the visibility test.
    void render_scene(kvr::RenderDevice* device);
    // The culled objects, inside render_scene with the environment set.
    virtual void draw_objects(kvr::RenderDevice* device, kvr::RenderingEnvironment& environment);

    std::map<idstring, kvr::Object3D*> objects_by_name_;
    std::map<idstring, idstring> piece_decal_materials_;
    std::vector<kvr::Animatable*> animatables_;
    // Owned: what create_camera and create_light made.
    std::vector<kvr::Object3D*> created_objects_;
    kvr::LightSet light_set_;
    kvr::LightSet ambient_cube_light_set_;
    kvr::script::Checked<kvr::Light> shadow_light_;
    std::vector<kvr::LightSet*> all_lights_sets_;
    kvr::Camera* default_camera_ = nullptr;
    std::vector<std::unique_ptr<kvr::ObjectDatabase>> loaded_lists_;
    std::string base_folder_;
    bool fog_enable_ = false;
    float fog_start_ = default_fog_start;
    float fog_end_ = default_fog_end;
    std::uint32_t fog_color_ = default_fog_color;
    std::uint32_t ambient_color_ = 0;

private:
    enum class LevelChange : std::uint8_t { none, load, unload };
    std::int32_t busy_ = 0;
    LevelChange pending_change_ = LevelChange::none;
    std::string pending_file_;
    struct AnimationGroup {
        float length = 0.0f;
        std::unique_ptr<kvr::AnimationClock> clock;
    };

    // create_light for scripts, which pass their arguments as a list.
    kvr::script::ScriptValue create_light_member(const kvr::script::ArgumentList& args);
    // The GUI root as scripts see it; void when it is not script-visible.
    kvr::script::ScriptValue gui_member();
    // The group, or null.
    AnimationGroup* group(idstring name) const;
    // Files a new object of a scene file as its kinds ask.
    void file_loaded_object(kvr::PersistentObject* object);
    // Keeps the object until release_scene_data.
    template <class T>
    T* own(std::unique_ptr<T> object) {
        T* raw = object.get();
        owned_resources_.push_back(std::shared_ptr<void>(std::move(object)));
        return raw;
    }

    std::map<idstring, AnimationGroup> animation_groups_;
    std::map<idstring, std::int32_t> shadow_caster_modes_;
    // Image parsers and textures of projection lights, vegetation surfaces.
    std::vector<std::shared_ptr<void>> owned_resources_;
    // The loaded models' shader-parameter animators (`sp_animator`
    // attributes), released before the models go.
    std::vector<std::shared_ptr<void>> animator_attachments_;
    std::vector<std::unique_ptr<kvr::SearchPath>> search_paths_;
    kvr::SearchPath* texture_search_path_ = nullptr;
    std::string scene_folder_;
    std::string texture_set_;

    // Declared in the reverse order of their destruction.
    std::array<std::unique_ptr<kvr::LineObject3D>, own_debug_line_count> debug_lines_;
    std::unique_ptr<SceneGui> gui_;
    std::unique_ptr<culling_manager::CullingManager> culling_manager_;
    std::unique_ptr<culling_manager::Group> default_group_;
    std::unique_ptr<kvr::MaterialManager> material_manager_;
    std::unique_ptr<SceneModelLocker> model_locker_;
};

class Underlay : public kvr::Class<Underlay, SceneManager> {
public:
    static constexpr std::uint32_t class_id = SceneManager::class_id;
    static constexpr bool owns_class_id = false;
    static constexpr std::string_view script_name = "Underlay";
    // The scene manager's members, then "set_reference_camera".
    static void register_members(kvr::script::MemberSet& set);

    using Class::Class;

    // The scene manager's load; then the last camera of the animatables
    // becomes the reference camera (none: it is kept).
    void load(const std::string& file) override;
    // The scene manager's unload; the reference camera is forgotten.
    void unload() override;
    // Nothing without a reference camera. Otherwise the reference camera
    // takes the environment camera's local rotation and height (its world
    // z) and keeps its own world x and y, is updated, and draws the scene.
    void render(kvr::RenderDevice* device) override;

    // Held checked: a script may hand a unit's camera, which goes with it.
    kvr::Camera* reference_camera() const { return reference_camera_.get(); }
    void set_reference_camera(kvr::Camera* camera);

protected:
    void forget_object(kvr::Object3D* object) override;

private:
    kvr::script::Checked<kvr::Camera> reference_camera_;
};
