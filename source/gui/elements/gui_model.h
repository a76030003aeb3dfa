// Models in the GUI: an object of the GUI's scene, found by name, shown
// inside a movie. The object hangs below an anchor node that follows the
// element's 2D placement (its world axes scaled by the element's own
// scale), keeps the scene's view and projection and is drawn by the scene;
// every renderable below it is shown and hidden with the element. A model
// object takes the element's view depth as its sort depth.
//
// The object is looked up once, at the first update while shown: a name the
// scene does not hold then leaves the element empty for its life. Gone, the
// element leaves the object in its scene without a parent, hidden; an
// object the scene deleted first is simply forgotten.
//
// Scripts see "<GuiModel>", a GUI object. Main thread only.
#pragma once

#include <cstdint>

#include "gui/framework/gui_object.h"
#include "gui/framework/workspace.h"
#include "scene/object_3d.h"
#include "script/checked.h"

namespace kvr::gui {

class ModelDefinition;

class Model : public Class<Model, Object> {
public:
    static constexpr std::uint32_t class_id = 0x8ac1c16d;
    // "Model" is the render model's name.
    static constexpr std::string_view script_name = "GuiModel";
    static void register_members(script::MemberSet& set);

    Model(const ModelDefinition& definition, script::idstring type, NamespaceElement* parent,
          script::idstring name);
    ~Model() override;

    void update() override;
    // Inside a hidden container, the object is hidden too.
    void update_hidden() override { hide_object(); }
    // Null until found, and once the scene deleted it.
    Object3D* shown_object() const { return object_.get(); }
    Object* script_object() { return this; }

protected:
    // Leaves the object in its scene, hidden and without a parent.
    void on_end() override;

private:
    void attach_object();
    void show_object();
    void hide_object();
    // Every renderable of the object's subtree, depth first.
    void set_visibility(bool visible);

    EmptyWorkspaceObject group_;
    Object3D anchor_;
    const ModelDefinition* definition_;
    // The scene's: it may delete the object first (a level's unload).
    script::Checked<Object3D> object_;
    bool shown_ = false;
    bool attached_ = false;
};

// The world matrix W of a GUI node with its axis rows normalised and scaled
// by the node's own (local) x and y scale, z by their mean: how 3D content
// follows a 2D element.
Matrix4 follow_matrix(const WorkspaceObject& node);

}  // namespace kvr::gui
