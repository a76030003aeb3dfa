// The World: the level. One scene (SceneManager) that also owns what a
// playable level needs beyond its objects: the physics world with the
// level's bodies and phantoms, the unit manager with every unit, the
// deferred call queue that runs the script callbacks physics raised, the
// level file's script data, and the visual effect manager with every
// running effect.
//
// Exactly one World lives at a time (a second one ends the process); the
// application makes it at start-up and deletes it at exit, and the same
// object loads, unloads and reloads level after level. Scripts see it as
// the library "World"; native code reaches it through instance().
//
// Ownership: the World owns its unit manager, physics world, world body
// ("@world", the physics world's fixed body), level bodies, phantoms,
// body descriptions and the constraint manager with every constraint; the
// scene part owns the scene files' objects. The physics world and the
// constraint manager exist from create_physics_world (run by load) to the
// next unload; the unit manager from make_unit_manager (once the unit types are
// read) to destruction. A level's body descriptions go with its unload.
//
// Levels (world.cpp): load unloads, reads the level file (a root of any
// name whose `load_scene` children load scene files at once and whose
// `script_data` children are copied), creates the physics world sized by
// the scene's named objects, then hands every child of every `load_scene`
// element to load_element (world_elements.cpp). A file that cannot be read
// or parsed leaves the World unloaded, silently; errors of the readers
// called pass out of load and keep what was entered. unload empties
// everything back to the constructed state; clear_objects removes units and
// the level's physics objects but keeps the physics world. A script's
// "load" or "unload" from inside the frame's update, the units' update,
// their deletion or the drawing waits for the end of that update or
// drawing (SceneManager::script_load).
//
// The frame (world_update.cpp): update(frame time) runs the units'
// pre-update, the fixed physics steps (1 / rate seconds, rate from the
// settings; at most four, stopped once max(0.2 x frame time, 1/150 s) of
// real time is spent, time left at either limit dropped), each followed by
// the level parts' physics step and the deferred call queue; then the
// scene's animated objects, the units' update, the GUI and the culling
// lists, with the level parts' moments between them (level_part.h).
// Drawing a viewport draws the level parts after the scene's objects and
// again after the GUI (the world's registration adds that drawing).
// Clearing, resetting and unloading tell the parts. The level's surfaces,
// decals and mass units belong to its parts, and so do the stepping,
// drawing and stopping of the visual effects of the World's manager.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/animation_clock.h"
#include "effects/effect_manager.h"
#include "game/units/deferred_call.h"
#include "game/world/physic_effects.h"
#include "physics/physics_world.h"
#include "scene/scene_manager.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"
#include "xml/xml_node.h"

namespace kvr {
class Body;
class OccluderManager;
class BodyDescription;
class BodyDescriptionSet;
class ConstraintManager;
class Phantom;
class Physic;
class SceneModelLoader;
struct SceneModelSettings;
class Unit;
}  // namespace kvr

class LevelPart;
class UnitDatabase;
class UnitManager;
class UnitManagerOwner;

class World : public kvr::Class<World, SceneManager>, public kvr::Singleton<World> {
public:
    static constexpr std::uint32_t class_id = 0xf5a7924e;
    static constexpr std::string_view script_name = "World";
    // The scene's members, then the world's (world_script.cpp).
    static void register_members(kvr::script::MemberSet& set);

    static constexpr float extent_margin = 1000.0f;
    // Visit flags of the world's draw: the scene's with the records'
    // choice of lights; in the faroptic view without it.
    static constexpr std::uint32_t visit_flags = 50;
    static constexpr std::uint32_t faroptic_visit_flags = 48;
    // The occlusion volumes that scripts' "occluded" tests.
    static constexpr std::int32_t occluder_limit = 6;

    // folder: the scene's texture folder (the context's textures folder +
    // "world\\").
    explicit World(std::string folder);
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() override;

    // SceneManager's level operations (see above).
    void load(const std::string& file) override;
    void unload() override;
    void clear_objects() override;
    // A level change: reset_dynamic_state, then the scene's reset.
    void reset() override;
    void prepare_for_level() { reset(); }
    // Before a save game is applied: effects and surfaces back to their
    // start; units, bodies and constraints stay.
    void reset_dynamic_state();
    // One child of a `load_scene` element (world_elements.cpp).
    void load_element(const kvr::XMLNode& element) override;
    // One `load_scene` element: its scene file and materials; its children
    // wait for the second pass of load.
    void load_scene_node(const kvr::XMLNode& element) override;
    // Draws the level whether or not it is marked visible: the occluder
    // manager is published in the rendering environment and updated for
    // its camera, then the culled objects are drawn.
    void render(kvr::RenderDevice* device) override;
    // The level's occluders, registered by its scene models while active.
    kvr::OccluderManager* occluder_manager() const override { return occluder_manager_.get(); }

    // The frame (see above). The scene's own update stays reachable for
    // scenes held as SceneManager, but the application runs this one.
    using SceneManager::update;
    void update(float frame_time);
    // The physics world of the level, sized by the scene's named objects;
    // run by load after the scene files are in.
    void create_physics_world();

    // Bodies and phantoms joining and leaving the physics world. Nothing
    // for null, for one already here, for the world body, or (adding)
    // without a physics world; one of another world leaves it first.
    void add_body(kvr::Body* body);
    void remove_body(kvr::Body* body);
    void add_phantom(kvr::Phantom* phantom);
    void remove_phantom(kvr::Phantom* phantom);

    // The unit manager, over the unit types of the database (which must
    // outlive the World) and with its factory's scene-model settings; its
    // scene models are built in this World's scene. The application makes
    // it once the unit types are read; until then the World has no units.
    void make_unit_manager(UnitDatabase& database, const kvr::SceneModelSettings& settings);
    // Every unit deleted (the unit manager's delete_all_units); single
    // deletions are refused while it runs.
    void delete_all_units();
    bool deleting_all_units() const { return deleting_all_units_; }
    // Every deletion's road (the script member "delete_unit" too): through
    // the network unit registry, which may keep the unit (a client's copy
    // of a unit the server drives) and otherwise ends in remove_unit.
    // Nothing while every unit is being deleted, or for null.
    void delete_unit(kvr::Unit* unit);
    // The unit leaves the network unit registry and the unit manager deletes
    // it; nothing while every unit is being deleted, or for null.
    void remove_unit(kvr::Unit* unit);
    // The unit manager's update (the frame's phase after physics; also run
    // once after a level script's "init"); nothing without a manager.
    void update_units();

    // Level element handlers (world_elements.cpp).
    void hide_objects(const kvr::XMLNode& element);
    void load_constraints(const kvr::XMLNode& element);
    void create_bodies(std::int32_t first, idstring group);
    void add_animated_body(const kvr::BodyDescription& description, kvr::Body* body);
    void load_replace(const kvr::XMLNode& element);
    // What level parts add to the level (level_part.h). A level body is
    // the World's: listed in bodies() and deleted with the level's physics
    // objects unless taken out before (delete_level_body deletes it now;
    // nothing for a body not listed). A named object is found by the
    // scene's get_object; forget_name forgets the name only while it
    // still names that object. An animated object is applied with the
    // scene's each frame, in the order the load sorted.
    void add_level_body(kvr::Body* body);
    void delete_level_body(kvr::Body* body);
    void name_object(idstring name, kvr::Object3D* object);
    void forget_name(idstring name, const kvr::Object3D* object);
    void add_animated(kvr::Animatable* object) { animatables_.push_back(object); }
    void remove_animated(kvr::Animatable* object) { erase_animatable(object); }

    // The loader that builds the units' scene models in this World's scene;
    // a level's unload purges its caches. Null: none.
    void set_scene_models(kvr::SceneModelLoader* loader);
    kvr::SceneModelLoader* scene_models() const { return scene_models_; }

    // Physics steps per second: the settings' physics fps.
    void set_physics_rate(std::int32_t rate) { physics_rate_ = rate; }
    std::int32_t physics_rate() const { return physics_rate_; }

    // The level parts (level_part.h): order is the part's library's rank;
    // a part is added once (a second add is ignored) and must be removed
    // before it goes.
    void add_part(LevelPart& part, std::int32_t order);
    void remove_part(LevelPart& part);

    kvr::EffectManager& effects() const { return *effects_; }
    // The physics-effect manager; null when no library installed a creator
    // before the World was made.
    PhysicEffectManagerInterface* physic_effects() const { return physic_effects_.get(); }
    // True while render draws this World's scene.
    bool drawing() const { return drawing_; }
    // The parts' drawing over the GUI; nothing unless render is drawing
    // this World (the world's registration runs it after the GUI).
    void draw_over_gui(kvr::RenderDevice* device);

    // State. Null while no level is loaded: physics_world, world_body.
    // Null until make_unit_manager.
    UnitManager* unit_manager() const { return unit_manager_.get(); }
    kvr::PhysicsWorld* physics_world() const { return physics_world_.get(); }
    kvr::Body* world_body() const { return world_body_.get(); }
    DeferredCallQueue& deferred_calls() { return deferred_calls_; }
    kvr::BodyDescriptionSet& body_descriptions() const { return *body_descriptions_; }
    const std::vector<kvr::Body*>& bodies() const { return bodies_; }
    const std::map<idstring, std::vector<kvr::Body*>>& body_groups() const { return body_groups_; }
    const std::set<kvr::Phantom*>& phantoms() const { return phantoms_; }
    // Null for a name no body has; "@world" while a physics world exists.
    kvr::Body* body(idstring name) const;
    // The level's constraints: the manager exists with the physics world;
    // the level file's constraints are known by name (the last of a name
    // wins). -1 for a name without a constraint or without a manager.
    kvr::ConstraintManager* constraint_manager() const { return constraint_manager_.get(); }
    std::int32_t constraint_index(idstring name) const;
    // Forgets the name (release_constraint's second half).
    void forget_constraint(idstring name) { constraints_by_name_.erase(name); }
    const std::map<idstring, kvr::Body*>& bodies_by_name() const { return bodies_by_name_; }
    const kvr::XMLNode& script_data() const { return script_data_; }
    const std::string& scene_file() const { return scene_file_; }
    const kvr::AnimationClock& level_clock() const { return level_clock_; }
    const kvr::Vector3& gravity() const { return gravity_; }
    // Also the physics world's, when there is one. A vector that is not
    // finite (a script's 0 / 0) keeps the last gravity: the next level's
    // physics world could not be made with it.
    void set_gravity(const kvr::Vector3& gravity);
    const kvr::Vector3& level_minimum() const { return level_minimum_; }
    const kvr::Vector3& level_maximum() const { return level_maximum_; }
    const kvr::Vector3& physics_minimum() const { return physics_minimum_; }
    const kvr::Vector3& physics_maximum() const { return physics_maximum_; }
    float last_frame_time() const { return last_frame_time_; }
    float accumulator() const { return accumulator_; }
    // Physics time stepped in the current frame, seconds.
    float havok_delta_time() const { return physics_time_this_frame_; }
    std::int32_t physics_step_count() const { return physics_step_count_; }
    // The steps taken by the last update.
    std::int32_t steps_this_frame() const { return steps_this_frame_; }

protected:
    void draw_objects(kvr::RenderDevice* device, kvr::RenderingEnvironment& environment) override;

private:
    void delete_level_physics();
    void erase_animatable(kvr::Animatable* object);
    // The level_unloaded handlers of the scene, then the scene models'
    // caches.
    void run_level_unloaded();
    // Every unit deleted and the unit factory reset.
    void reset_units();
    // What make_unit_manager gave the units' frame update.
    void forget_unit_services();
    // The unit manager's first frame phase, before the physics steps.
    void pre_update_units();
    // The frame's work, inside update's mark of a busy scene.
    void step_frame(float frame_time);

    std::unique_ptr<kvr::PhysicsWorld> physics_world_;
    float accumulator_ = 0.0f;
    std::unique_ptr<kvr::Body> world_body_;
    std::unique_ptr<kvr::ConstraintManager> constraint_manager_;
    std::map<idstring, std::int32_t> constraints_by_name_;
    kvr::AnimationClock level_clock_;
    kvr::XMLNode script_data_;
    std::unique_ptr<kvr::BodyDescriptionSet> body_descriptions_;
    kvr::Vector3 gravity_{0.0f, 0.0f, -982.0f};
    std::vector<kvr::Body*> bodies_;
    std::map<idstring, std::vector<kvr::Body*>> body_groups_;
    std::set<kvr::Phantom*> phantoms_;
    std::map<idstring, kvr::Body*> bodies_by_name_;
    // What the unit manager's deletion policies delete through
    // (world_units.cpp).
    std::unique_ptr<UnitManagerOwner> unit_owner_;
    std::unique_ptr<UnitManager> unit_manager_;
    float last_frame_time_ = 0.0f;
    kvr::Vector3 level_minimum_;
    kvr::Vector3 level_maximum_;
    kvr::Vector3 physics_minimum_;
    kvr::Vector3 physics_maximum_;
    DeferredCallQueue deferred_calls_;
    std::string scene_file_;
    std::int32_t physics_step_count_ = 0;
    std::int32_t steps_this_frame_ = 0;
    float physics_time_this_frame_ = 0.0f;
    std::int32_t physics_rate_ = 30;
    bool deleting_all_units_ = false;
    kvr::SceneModelLoader* scene_models_ = nullptr;
    struct PartEntry {
        std::int32_t order;
        LevelPart* part;
    };
    std::vector<PartEntry> parts_;
    std::unique_ptr<kvr::OccluderManager> occluder_manager_;
    std::unique_ptr<kvr::EffectManager> effects_;
    std::unique_ptr<PhysicEffectManagerInterface> physic_effects_;
    bool drawing_ = false;
};
