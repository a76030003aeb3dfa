// A movie: one running instance of a parsed movie on a workspace. It is the
// root of the namespace of its objects (made on demand, the first time a
// path names them, and owned through the tree), plays the parsed movie's
// reel at the workspace's movie frames, keeps its top-level objects in
// update and draw order (layouts first, the last made first), and hands
// pointer and controller input to its button tracker, to its triggers and
// to the objects that follow the pointer or show by its state.
//
// The workspace makes the movie when a script plays it and starts it at
// its next update; frame 0 runs then. Scripts see a "<Movie>" whose
// handles report it destroyed once its workspace lets it go. Like its
// objects (gui_namespace.h), a movie that goes is retired at once (its
// objects end, it leaves the running movie) and freed at the next safe
// point; it then finds and makes nothing. Callbacks go
// to the script's callback object: invoke_callback calls at once,
// post_callback queues the call on the workspace, which runs it after
// every workspace has updated.
//
// Main thread only. Nothing here throws but the script errors of the
// callbacks invoked at once and of the objects' creation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/elements/gui_button.h"
#include "gui/framework/gui_namespace.h"
#include "gui/framework/list_readers.h"
#include "gui/reels/reel_player.h"
#include "script/checked.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {
class InputController;
class RenderDevice;
}  // namespace kvr

namespace kvr::gui {

class MovieDefinition;
class Trigger;
class Workspace;

class Movie : public Class<Movie>, public NamespaceElement, public NamespaceOwner {
public:
    static constexpr std::uint32_t class_id = 0x2141bd4e;
    static constexpr std::string_view script_name = "Movie";
    static void register_members(script::MemberSet& set);  // movie_members.cpp

    // Preloads the parsed movie's resources; no object exists yet.
    Movie(MovieDefinition& definition, Workspace& workspace);
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;
    ~Movie() override;

    // The reel from frame 0, whose actions run now.
    void start();
    // The reel by the workspace's ticks, the button tracker, the always
    // triggers, then every top-level object (also those made meanwhile).
    void update();
    void render(RenderDevice* device);

    // Pointer in the workspace's world space.
    void set_mouse_pos(const Vector3& position);
    void set_mouse_mode(bool mouse_mode) { button_tracker_.set_mouse_mode(mouse_mode); }
    void button_pressed(InputController* controller, std::int32_t button);
    void button_repeated(InputController* controller, std::int32_t button);

    // Triggers that name buttons or fire always, in the order they were made.
    void add_trigger(Trigger* trigger) { triggers_.push_back(trigger); }
    void remove_trigger(Trigger* trigger);
    const std::vector<Trigger*>& triggers() const { return triggers_; }
    // Each shown trigger marked always, with its parent as context.
    void fire_always_triggers();
    // Each shown trigger whose buttons hold the controller's button; on a
    // repeat only those that repeat. None once the controller is gone.
    void fire_button_triggers(const script::Checked<InputController>& controller, std::int32_t button);
    void fire_repeat_triggers(const script::Checked<InputController>& controller, std::int32_t button);

    ReelPlayer& player() { return player_; }
    // The frame arguments of scripts: a number (truncated) is a frame, any
    // other value a label.
    void goto_frame(const script::ArgumentList& arguments);
    void play_to_frame(const script::ArgumentList& arguments);
    void play_back_to_frame(const script::ArgumentList& arguments);
    void play(bool backwards) { player_.play(backwards); }
    void pause() { player_.pause(); }
    void rewind() { player_.rewind(); }
    int frame() const { return player_.current_frame(); }

    void set_callback_object(const script::ScriptValue& value) { callback_object_ = value; }
    const script::ScriptValue& callback_object() const { return callback_object_; }
    // Calls the callback object's member now; void when it has none.
    script::ScriptValue invoke_callback(script::idstring member, script::ArgumentList arguments);
    // Queues the call on the workspace when the callback object has it.
    void post_callback(script::idstring member, script::ArgumentList arguments);

    void push_object_context(Object* object) { context_objects_.push_back(object); }
    void pop_object_context() {
        if (!context_objects_.empty()) context_objects_.pop_back();
    }
    Object* object_context() const { return context_objects_.empty() ? nullptr : context_objects_.back(); }

    Object* get_object(const std::string& path);
    Object* clone(script::idstring definition, const std::string& path);
    // Says, for the script member, the part of the path from `start` (null:
    // the root) that names neither an object there nor a definition, or the
    // definition a clone lacks, with the name meant (script::say_not_found);
    // nothing when the names are right (a making that was refused says its
    // own).
    void say_unfound(std::string_view member, std::string_view path, NamespaceElement* start,
                     script::idstring definition = {});
    void destroy(const std::string& path);
    script::ScriptVector* children();
    Workspace* workspace_member() { return workspace_; }
    Object* active_button() { return button_tracker_.active(); }

    void remove_mouse_tracker(Object* object);
    void remove_mouse_visibility(Object* object);

    // NamespaceElement: the top-level list.
    void child_added(Object* object) override;
    void child_removed(Object* object) override;
    // NamespaceOwner.
    ObjectDefinition* find_definition(script::idstring name) override;
    void run_trigger(Object& trigger, Object* caller) override;
    void add_mouse_tracker(Object* object) override;
    void add_mouse_visibility(Object* object) override;
    bool pixel_mode() const override;
    void object_destroyed(Object* object) override;
    Movie* as_movie() override { return this; }

    Namespace& name_space_root() { return namespace_; }
    MovieDefinition& definition() const { return *definition_; }
    Workspace& workspace() const { return *workspace_; }
    ButtonTracker& button_tracker() { return button_tracker_; }
    // Told by each button as it goes.
    void button_destroyed(Button* button);
    // The cells of the movie's tables, tables in cells included: while this
    // many live, tables make no more (a few bytes of nested tables would
    // otherwise multiply into more objects than memory holds).
    static constexpr std::int64_t table_cell_limit = std::int64_t{1} << 18;
    void add_table_cell() { ++table_cells_; }
    void remove_table_cells(std::int64_t count) { table_cells_ -= count; }
    bool table_cells_full() const { return table_cells_ >= table_cell_limit; }
    std::int64_t table_cells() const { return table_cells_; }
    const std::vector<Object*>& objects() const { return objects_; }
    const std::vector<Object*>& mouse_trackers() const { return mouse_trackers_; }
    const std::vector<Object*>& mouse_visibility_objects() const { return mouse_visibility_; }

protected:
    // Its objects end; it is the running movie no longer.
    void on_retire() override;

private:
    Namespace namespace_;
    MovieDefinition* definition_;
    Workspace* workspace_;
    ReelPlayer player_;
    ButtonTracker button_tracker_;
    script::ScriptValue callback_object_;
    std::vector<Object*> objects_;
    std::vector<Object*> mouse_trackers_;
    std::vector<Object*> mouse_visibility_;
    ButtonNameSet activate_buttons_;
    std::vector<Object*> context_objects_;
    std::vector<Trigger*> triggers_;
    // Set while the tree goes: the lists are gone already.
    bool dying_ = false;
    std::int64_t table_cells_ = 0;
};

}  // namespace kvr::gui
