// GUI objects: the script-facing things of a movie (buttons, bitmaps,
// texts, triggers...). Each steers one workspace object (gui/framework/workspace.h)
// that its element supplies and that outlives it: position, rotation and
// scale are that object's local transform; colour, gradient, blending,
// alignment, size and visibility live there too. The GUI object keeps its
// name and type, its place in the movie's namespace (gui/framework/gui_namespace.h)
// and its signal connections and slots.
//
// Object2D is the 2D transform view shared with workspaces: rows 0 and 1
// of the local matrix are the x and y axes (their lengths the scale, row
// 0's direction the rotation), row 3 the position. Setters skip changes
// within their tolerances (position 0.001, rotation 0.01 rad, scale 0.001);
// in pixel mode positions are truncated to whole units.
//
// Signals: emit calls, for each connection of the signal at the moment
// emit begins, the target's trigger_slot in connection order. Slots may
// connect, disconnect and destroy objects meanwhile: a connection without
// a target, or whose target has been destroyed, is skipped, and emit stops
// when its own object is destroyed. A slot bound in the slot table runs its
// trigger (found by name from the root, made on demand) first; the slots
// "hide" and "show" then act on the object itself. Each emit is a step of
// a signal chain (SignalStep, below), as each trigger's firing is.
//
// Ends (gui_namespace.h): an object is retired at once and freed at the
// next safe point. Its retire step (on_retire) leaves the parent, tells the
// movie (object_destroyed), runs the element's own end (on_end: telling the
// button tracker, leaving the movie's trigger list, letting go of its
// unit, scene object or video texture) and ends the subtree; it may run
// scripts. lives(object, serial) answers false from the first of these
// steps. Every element class calls retire() first thing in its destructor,
// and its destructor touches nothing outside the object: the movie,
// workspace or parent may be gone by then. An ended object does nothing:
// from the start of its end (retired()) the step through which each
// element opens, makes, takes or runs something (a video's movie and
// texture, a unit element's spawn, a bitmap's texture, a model's scene
// object, a caret, a layout's rule objects, a button's lists, a trigger's
// firing) answers as for a void object, so a native caller that still
// holds the object changes nothing by calling it.
//
// ObjectDefinition is the part of every element definition that the movie
// file gives for any object; elements derive from both.
//
// Nothing here throws but what making objects and running triggers throw.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/framework/gui_namespace.h"
#include "script/class.h"
#include "script/interned_name.h"
#include "utility/math/color.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {
class Object3D;
class RenderDevice;
class WorkspaceObject;
class XMLNode;
}  // namespace kvr

namespace kvr::gui {

using SlotTable = std::map<script::idstring, script::idstring>;

class Object2D : public Class<Object2D> {
public:
    static constexpr std::uint32_t class_id = 0xfabd111e;
    static constexpr std::string_view script_name = "Object2D";
    static void register_members(script::MemberSet& set);

    struct Transform2D {
        Vector3 position;
        float rotation = 0.0f;  // radians
        float scale_x = 1.0f;
        float scale_y = 1.0f;
    };

    // The node whose local transform this is: a workspace object, or a
    // workspace's layer.
    explicit Object2D(Object3D* transformed) : transformed_(transformed) {}

    void set_position(float x, float y, float z);
    Vector3 position() const;
    void move(const Vector3& offset);
    Transform2D transform_2d() const;
    // Rebuilds the local matrix (any z scale or tilt is lost).
    void set_transform_2d(const Transform2D& transform);
    void set_rotation_radians(float radians);
    void rotate_radians(float radians);
    float rotation_radians() const { return transform_2d().rotation; }
    void set_scale(float x, float y);
    // Multiplies the axes, keeping any tilt.
    void scale(float x, float y);
    float scale_x() const { return transform_2d().scale_x; }
    float scale_y() const { return transform_2d().scale_y; }

    bool pixel_snap() const { return pixel_snap_; }

    // The script side: degrees.
    void script_set_position(const Vector3& position) { set_position(position.x, position.y, position.z); }
    float rotation_degrees() const;
    void set_rotation_degrees(float degrees);
    void rotate_degrees(float degrees);

protected:
    Object3D* transformed_;
    bool pixel_snap_ = false;
};

class AbstractPlayer;
class ObjectDefinition;

// One chain of signals and firings: from the outermost emit, trigger
// firing or button state entry until it returns, each of them inside it is
// a step. A movie may connect them in a ring (a toggle button's "down" to
// its own "up" slot, a trigger to its own slot, buttons whose state lists
// select each other): nested, a ring would exhaust the stack, and one whose
// steps each set off two would take 2^depth steps. A step is refused past
// `deepest` open levels of its kind (signals, firings, entries) or past
// `most_steps` steps in the chain; the first refusal of each bound in a
// chain is said, at the calling script's line when a script runs. Main
// thread only.
class SignalStep {
public:
    static constexpr int deepest = 64;
    static constexpr std::int64_t most_steps = std::int64_t{1} << 16;

    // `depth` counts the open levels of the step's kind. `what` names the
    // step as its refusal begins ("Signal \"go\" of \"b\" in the movie \"m\"
    // not delivered"), and `deep` says the kind's depth refusal.
    SignalStep(int& depth, const std::function<std::string()>& what, std::string_view deep);
    SignalStep(const SignalStep&) = delete;
    SignalStep& operator=(const SignalStep&) = delete;
    ~SignalStep();
    bool taken() const { return depth_ != nullptr; }

private:
    int* depth_ = nullptr;
};

// "\"<name>\" in the movie \"<movie>\"", or "\"<name>\"" outside a movie:
// how a refused step names its object.
std::string object_in_movie(const Object& object);

class Object : public Class<Object, Object2D>, public NamespaceElement {
public:
    static constexpr std::uint32_t class_id = 0xc953d8eb;
    static constexpr std::string_view script_name = "Object";
    static void register_members(script::MemberSet& set);

    struct Connection {
        script::idstring signal;
        Object* target = nullptr;
        script::idstring slot;
    };

    // Mouse-visibility modes.
    static constexpr std::int32_t mouse_visibility_none = 0;
    static constexpr std::int32_t mouse_visibility_over = 1;
    static constexpr std::int32_t mouse_visibility_up = 2;

    // The creator enters the object in the parent's children. Building it
    // runs no script; begin does.
    Object(script::idstring type, NamespaceElement* parent, WorkspaceObject* workspace_object,
           script::idstring name);
    ~Object() override;

    // The part of its making that may run scripts, once it is built and
    // before its parent enters it: pointer tracking and showing, and the
    // definition's connections, whose targets may be made on demand; elements add their
    // first frame, start list or rows. The scripts may destroy the object
    // or its parent: the maker checks both afterwards (Namespace::instantiate).
    virtual void begin(const ObjectDefinition& definition);

    Object* object() override { return this; }

    // Alpha first; stored as the workspace object's colour, only on change.
    virtual void set_argb(float alpha, float red, float green, float blue);
    // The material that the next colour changes go to; the empty name: the
    // object itself. Only GUI units have materials to choose.
    virtual void select_color_material(script::idstring /*material*/) {}
    virtual void select_part(std::int32_t /*part*/) {}
    virtual void set_align(const Vector2& align);
    virtual Vector2 align() const;
    // The workspace object's per-frame update.
    virtual void update();
    // What a container calls in place of update while the object is not
    // shown; nothing here.
    virtual void update_hidden() {}
    virtual void suspend() {}
    virtual void render(RenderDevice* device);
    // Change the workspace object's visibility, telling its listeners.
    virtual void hide();
    virtual void show();
    virtual void set_size(const Vector2& size);
    virtual Vector2 size() const;
    virtual Vector3 local_to_world(const Vector3& point) const;
    virtual Vector3 world_to_local(const Vector3& point) const;
    // Runs the slot (see above); false from the base.
    virtual bool trigger_slot(script::idstring slot, Object* sender);
    // What plays this object's frames (a sprite's reel, a video); none here.
    virtual AbstractPlayer* player() { return nullptr; }

    // The definition's looks, slots and pointer visibility mode; runs no
    // script (begin makes the rest).
    void apply_definition(const ObjectDefinition& definition);
    void set_gradient(const Color& color);
    // "normal" or "add"; any other name changes nothing.
    void set_blend_mode(script::idstring mode);

    void emit(script::idstring signal);
    void connect(script::idstring signal, Object* target, script::idstring slot);
    // Removes every match; an empty signal or slot and a null target match
    // anything.
    void disconnect(script::idstring signal, Object* target, script::idstring slot);
    void set_slot(script::idstring slot, script::idstring trigger);

    script::idstring type() const { return type_; }
    // The workspace object's colours, 0..1.
    Color color() const;
    Color gradient_color() const;
    void set_mouse_visibility(std::int32_t mode) { mouse_visibility_ = mode; }
    bool is_hidden() const;
    WorkspaceObject* workspace_object() const { return workspace_object_; }
    std::int32_t mouse_visibility() const { return mouse_visibility_; }
    // Unique in the process; with lives, tells whether a slot, trigger or
    // script that ran meanwhile destroyed the object (false from the start
    // of its end, and after it was freed).
    std::uint64_t serial() const { return serial_; }
    static bool lives(const Object* object, std::uint64_t serial);
    const std::vector<Connection>& connections() const { return connections_; }
    const SlotTable& slots() const { return slots_; }

    // The script side: colours 0..255, alpha first.
    void script_set_color(float alpha, float red, float green, float blue);
    void script_set_alpha(float alpha);
    float alpha() const;
    float red() const;
    float green() const;
    float blue() const;
    void script_set_gradient_color(float alpha, float red, float green, float blue);
    float gradient_alpha() const;
    float gradient_red() const;
    float gradient_green() const;
    float gradient_blue() const;
    Vector3 script_align() const;
    void script_set_align(float x, float y) { set_align({x, y}); }
    void script_set_size(float width, float height) { set_size({width, height}); }
    float width() const { return size().x; }
    float height() const { return size().y; }
    script::idstring object_name() const { return name(); }
    // Paths from this object; null (void) when they find nothing.
    Object* get_object(const std::string& path);
    Object* clone(script::idstring definition, const std::string& path);
    void destroy(const std::string& path);
    script::ScriptVector* children();

protected:
    // Hangs the workspace object below the parent's (elements call it once
    // their workspace object is made; the movie hangs top-level ones on its
    // workspace).
    void attach_below(NamespaceElement* parent);
    // The end (see above).
    void on_retire() override;
    // The element's own part of its end; it may run scripts.
    virtual void on_end() {}

private:
    WorkspaceObject* workspace_object_;
    std::int32_t mouse_visibility_ = mouse_visibility_none;
    script::idstring type_;
    std::vector<Connection> connections_;
    // Beside each connection, its target's serial, to notice its end.
    std::vector<std::uint64_t> serials_;
    SlotTable slots_;
    // Unique in the process: a new object at a dead one's address differs.
    std::uint64_t serial_;
};

// What reading one movie gathers to check once all its definitions are
// read: the paths its definitions name (slot triggers, connection targets,
// layout objects), and the names its clone actions give. A part of such a
// path that is neither a definition of the movie nor a name a clone gives
// (nor a table cell's "row,column") names nothing, and is said at its line.
// Main thread only: current() is set while a movie is read.
struct MovieNameChecks {
    struct Path {
        DataPlace place;
        std::string path;
        // What follows, as "the connection is not made".
        std::string consequence;
    };
    std::vector<Path> paths;
    std::set<std::string, std::less<>> made_names;
    // Keeps the attribute's path, when the element gives it, to be checked.
    static void note(const XMLNode& node, script::idstring attribute, std::string consequence);
    static MovieNameChecks*& current();
};

class ObjectDefinition {
public:
    struct ConnectionEntry {
        script::idstring signal;
        script::idstring target_path;
        script::idstring slot;
    };

    // Turns a "slot" child without a trigger into an anonymous trigger and
    // answers its name; the movie reader sets it while it reads. Unset,
    // such slots are skipped.
    static std::function<script::idstring(const XMLNode&)>& anonymous_trigger_maker();

    ObjectDefinition() = default;
    ObjectDefinition(const ObjectDefinition&) = default;
    ObjectDefinition& operator=(const ObjectDefinition&) = default;
    virtual ~ObjectDefinition() = default;

    // The common attributes and the "slot" and "connect" children; absent
    // attributes and unknown words keep the defaults.
    virtual void load(const XMLNode& node);
    virtual void preload() {}
    // Builds the element's object as a child of the parent, running no
    // script; Namespace::instantiate then runs its begin and enters it.
    virtual Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) = 0;

    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    Color gradient_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t gradient = 0;
    Vector2 align{0.0f, 0.0f};
    script::idstring blend_mode = script::interned<"normal">();
    Vector3 position;
    float rotation = 0.0f;  // radians
    Vector2 scale{1.0f, 1.0f};
    Vector2 size{1.0f, 1.0f};
    script::idstring name;
    bool track_mouse = false;
    std::int32_t mouse_visibility = Object::mouse_visibility_none;
    script::idstring render_template;
    SlotTable slots;
    std::vector<ConnectionEntry> connections;
    // "<file>(<line>)" of the element, for the message of a later one of
    // its name.
    std::string where;
};

}  // namespace kvr::gui
