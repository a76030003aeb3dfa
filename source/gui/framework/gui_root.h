// The GUI root of one scene: every scene manager (the world and the
// underlay too) makes one and scripts reach it as the scene's "gui". It
// makes workspaces when scripts ask, keeps them in creation order, updates
// them from the scene's update (all updates, then their movies' queued
// callbacks, then the destructions scripts asked for) and draws them from
// the scene's render pass through one atom batcher, flushed into the real
// device once per frame.
//
// A workspace made during an update is updated in the same pass; one whose
// destruction is asked goes at the end of the next update (a callback may
// ask for it and it still goes before the frame is drawn): it is retired
// then and freed at the next safe point (script/library_helper.h), as are
// those that clear_workspaces ends. Every creation
// and destruction clears the batcher's vertex cache, which is keyed by
// producer addresses that a destroyed workspace may free.
//
// It also owns the statistics line, screen text in the screen's top-left
// corner that the context's GUI setting "statistics" (a font name)
// switches on: the workspaces and the batches the last flush drew, shown
// while the root has workspaces.
//
// Scripts see "<Gui>". Main thread only; nothing here throws but the
// script errors of movie callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/framework/atom_batcher.h"
#include "scene/scene_handlers.h"
#include "script/class.h"
#include "script/script_value.h"

class SceneManager;

namespace kvr {
class Object3D;
class SceneModel;
class VideoTexturePool;
}  // namespace kvr

namespace kvr::gui {

class StatisticsLine;
class Workspace;

class Gui : public Class<Gui>, public SceneGui {
public:
    static constexpr std::uint32_t class_id = 0x20BF0877;
    static constexpr std::string_view script_name = "Gui";
    static void register_members(script::MemberSet& set);  // gui_root_members.cpp

    explicit Gui(SceneManager* scene);
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;
    ~Gui() override;

    Workspace* create_workspace(const Vector3& origin, const Vector3& x_axis, const Vector3& y_axis);
    Workspace* create_object_workspace(Object3D* object, const Vector3& offset);
    Workspace* create_sub_workspace(Workspace* parent, float x, float y, float w, float h);
    Workspace* create_screen_workspace(float x, float y, float w, float h);
    Workspace* create_pixel_workspace(int x, int y);
    // Queued; the workspace goes at the end of the next update.
    void destroy_workspace(Workspace* workspace);
    // The named movie's resources, ahead of use; nothing for an unknown name.
    void preload(script::idstring name);

    void update() override;
    void render(RenderDevice* device) override;
    void clear_workspaces() override;

    // Shows the statistics line in that font; the empty name hides it. A
    // drawing shows the line the GUI handlers name, when it differs. Throws
    // what the font cache throws for a font it cannot make.
    void show_statistics(script::idstring font);
    // The line as last drawn; null while hidden.
    const std::string* statistics_text() const;

    AtomBatcher& batcher() { return batcher_; }
    const std::vector<std::unique_ptr<Workspace>>& workspaces() const { return workspaces_; }
    SceneManager* scene() const { return scene_; }

private:
    Workspace* add(std::unique_ptr<Workspace> workspace);

    std::vector<std::unique_ptr<Workspace>> workspaces_;
    std::vector<Workspace*> pending_;
    AtomBatcher batcher_;
    SceneManager* scene_;
    std::unique_ptr<StatisticsLine> statistics_;
    script::idstring statistics_font_;
};

// What the GUI takes from above (a registry's table, Registry::handlers):
// the screen's size in pixels (the application's registration fills it;
// 640 x 480 without it) and the font of the statistics line of new scenes
// (the GUI subsystem sets it from the context; none: no line), and the
// render core's video-texture pool that videos borrow from (the GUI
// subsystem sets it; null: each video makes its own texture).
// What a unit element asks of the game's units, by the handle of a unit
// (the world's registration fills it). Handles of units that are gone make
// every operation do nothing and scene_model answer null.
class UnitHost {
public:
    virtual ~UnitHost() = default;
    // A unit of the type at the origin; void when none was spawned. Throws
    // what the world's spawn throws.
    virtual script::ScriptValue spawn(script::idstring type) = 0;
    virtual bool alive(const script::ScriptValue& unit) = 0;
    virtual SceneModel* scene_model(const script::ScriptValue& unit) = 0;
    // Out of the unit manager: the world neither updates nor draws it.
    virtual void detach(const script::ScriptValue& unit) = 0;
    virtual bool enabled(const script::ScriptValue& unit) = 0;
    virtual void set_enabled(const script::ScriptValue& unit, bool enabled) = 0;
    // Whether the world draws it.
    virtual void set_drawn(const script::ScriptValue& unit, bool drawn) = 0;
    // A detached unit's frame: its frame update, then its after-physics step.
    virtual void step(const script::ScriptValue& unit) = 0;
    // The world deletes it.
    virtual void remove(const script::ScriptValue& unit) = 0;
    // After the element drew a detached unit's scene model: what its unit
    // draws beyond it (its extensions that draw themselves).
    virtual void draw_extras(const script::ScriptValue& unit, RenderDevice& device) {
        (void)unit;
        (void)device;
    }
};

struct GuiHandlers {
    std::function<Vector2()> screen_resolution;
    script::idstring statistics_font;
    VideoTexturePool* video_texture_pool = nullptr;
    // The localised text of an id; text fields show nothing while empty.
    std::function<std::string(script::idstring)> localized_text;
    // The ids that have a localised text; empty when none is loaded.
    std::function<std::vector<std::string_view>()> localized_text_ids;
    // Null: unit elements stay empty.
    std::shared_ptr<UnitHost> units;
};
// The table of the process's registry.
GuiHandlers& gui_handlers();

}  // namespace kvr::gui
