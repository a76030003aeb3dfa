// The handlers that a scene offers the layers above it. Their libraries
// fill them when they register (script/registry.h), each with one line of
// its register_<library>_types; a scene reads them and never names the
// libraries above it:
// - what each child of a `load_scene` element does, by tag (the scene
//   registers its own tags the same way, scene_types.cpp);
// - the kinds of loaded objects that a scene treats apart, defined above it
//   and known by the class id their owner registers: models and shadow
//   casters;
// - what a scene gets from above: its GUI root (the GUI), its model locker
//   (shadows and visibility), vegetation surfaces on models, drawings after
//   its GUI and debug lines (the atom batches), whether the game is paused
//   (the application), the context's texture folder (the application's
//   setting at start-up) and the viewport kinds that the scene
//   configuration's viewport names stand for (the application's viewports).
//
// The table belongs to a registry (Registry::handlers): a registration
// fills the table of the registry it is given, and scenes read the
// process's, scene_handlers(). An empty entry means none: no GUI, no
// locker, no surfaces, nothing drawn after the GUI, never paused; a loaded
// object of a kind that nobody registered is left alone, and an element
// whose tag nobody handles is ignored. The table is a value, so a test can
// keep a copy and put it back. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {
class CustomSP;
class LightSet;
class Object3D;
class PersistentObject;
class RenderDevice;
class RenderableObject3D;
class RTTI;
class XMLNode;
}  // namespace kvr

namespace culling_manager {
class CullingManager;
}  // namespace culling_manager

class SceneManager;

// The GUI root of a scene, as the scene drives it.
class SceneGui {
public:
    virtual ~SceneGui() = default;
    virtual void update() = 0;
    virtual void render(kvr::RenderDevice* device) = 0;
    // Deletes every workspace.
    virtual void clear_workspaces() = 0;
};

// The model locker of a scene, which merges named sets of static models.
class SceneModelLocker {
public:
    virtual ~SceneModelLocker() = default;
    // Replaces the lock of that name by one over the models, with the
    // depth-only flag and the view-depth band (low, high).
    virtual void lock(kvr::script::idstring name, const std::vector<kvr::Object3D*>& models, bool flag,
                      float low, float high) = 0;
    virtual void unlock(kvr::script::idstring name) = 0;
    virtual void set_enabled(kvr::script::idstring name, bool enabled) = 0;
    // Removes every lock.
    virtual void clear() = 0;
};

namespace kvr {

// A kind of loaded object that a scene treats apart, known by its owner's
// class id.
class SceneObjectKind {
public:
    explicit SceneObjectKind(std::uint32_t class_id) : class_id_(class_id) {}
    virtual ~SceneObjectKind() = default;

    std::uint32_t class_id() const { return class_id_; }
    // False for null.
    bool includes(const PersistentObject* object) const;

private:
    std::uint32_t class_id_;
};

// What a scene does to its models: gives them the scene's lights, marks
// them as casting shadows or transparent, forces their sort depth, merges
// their groups once their materials are in and adds animated shader
// parameters to them.
class SceneModelKind : public SceneObjectKind {
public:
    // Render flags.
    static constexpr std::uint32_t cast_shadows = 1;
    static constexpr std::uint32_t has_opacity = 8;

    using SceneObjectKind::SceneObjectKind;

    virtual void set_light_set(Object3D& model, LightSet* lights) = 0;
    // Sets the bits in the model's render flags.
    virtual void add_render_flags(Object3D& model, std::uint32_t bits) = 0;
    virtual void set_sort_depth(Object3D& model, float depth) = 0;
    virtual void merge_groups(Object3D& model, bool flag) = 0;
    // Every group of the model also reads the source's values (after its
    // material's), until the source is removed.
    virtual void add_custom_sp(Object3D& model, CustomSP* source) = 0;
    virtual void remove_custom_sp(Object3D& model, CustomSP* source) = 0;
};

// What a scene asks of its shadow casters, which survive loading only when
// the scene XML names their model as a caster.
class SceneShadowCasterKind : public SceneObjectKind {
public:
    using SceneObjectKind::SceneObjectKind;

    // The model the caster belongs to, and the second object it refers to;
    // null when none.
    virtual Object3D* model(Object3D& caster) = 0;
    virtual PersistentObject* second(Object3D& caster) = 0;
    // 0 silhouette finding, 1 shader.
    virtual void set_method(Object3D& caster, int method) = 0;
    // Whether the caster's method is prepared and can draw.
    virtual bool ready(Object3D& caster) = 0;
};

class SceneHandlers {
public:
    // One child of a `load_scene` element, for the scene that loads it.
    using ElementHandler = std::function<void(SceneManager& scene, const XMLNode& element)>;

    // Handlers of one tag run in the order they were added, so a library
    // can add to what a tag does but not take it away.
    void add_element(script::idstring tag, ElementHandler handler);
    // Empty for a tag that nobody handles.
    std::span<const ElementHandler> element_handlers(script::idstring tag) const;
    // Every tag that has a handler (the names a `load_scene` element knows).
    std::vector<script::idstring> element_tags() const;

    // Shared so that a copy of the table keeps them.
    std::shared_ptr<SceneModelKind> model_kind;
    std::shared_ptr<SceneShadowCasterKind> shadow_caster_kind;

    // The GUI root of a new scene, which keeps it for its life.
    std::function<std::unique_ptr<SceneGui>(SceneManager& owner)> create_gui;
    // The model locker of a new scene, over the scene's culling manager.
    std::function<std::unique_ptr<SceneModelLocker>(RenderDevice* device,
                                                    culling_manager::CullingManager& culling)>
        create_model_locker;
    // A swaying-vegetation surface on the model, configured by the
    // `topssurface` element; null when there is none to make.
    std::function<std::unique_ptr<RenderableObject3D>(Object3D& model, const XMLNode& element)>
        create_tops_surface;
    // Drawn in this order after the GUI and the debug lines, before the
    // scene ends.
    std::vector<std::function<void(RenderDevice* device)>> drawings_after_gui;
    // While it answers true, a scene keeps its debug lines from frame to
    // frame.
    std::function<bool()> game_paused;
    // Answers true once a fatal error ended the run: what is destroyed from
    // then on runs no script clean-up.
    std::function<bool()> crashed;
    // Per-level caches that the level's unload empties, run in this order
    // (the world calls them).
    std::vector<std::function<void()>> level_unloaded;
    // The class ids of the viewport kinds that the words of a scene
    // configuration's viewport name ("default|faroptic") stand for.
    std::function<std::vector<std::uint32_t>(const std::string& names)> viewport_kinds;
    // First in every texture search path a scene makes.
    std::string texture_folder = "\\data\\textures\\";

private:
    std::map<script::idstring, std::vector<ElementHandler>> elements_;
};

// The table of the process's registry, which scenes read.
SceneHandlers& scene_handlers();

// Whether the viewport is of one of the kinds the names stand for
// (viewport_kinds); false for null or without the handler.
bool viewport_of_kind(const RTTI* viewport, const std::string& names);

}  // namespace kvr
