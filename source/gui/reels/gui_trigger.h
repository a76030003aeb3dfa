// Triggers: invisible GUI objects that run a list of frame actions or a
// compiled script when they fire. They fire through a slot bound to them,
// their own "trigger" slot or script method, the controller buttons they
// name (on a press, and on repeats when they repeat) or, when they are
// marked "always", on every movie update while they and their ancestors
// are shown.
//
// Firing makes the trigger's movie the running movie (what scripts read as
// Application.running_movie()), pushes the context object on the movie's
// object-context stack for the duration, runs the actions, then the
// script's "run", pops the context and emits "trigger". A script's
// std::runtime_error is dropped so that the rest of the firing happens;
// other exceptions pass. A firing is a step of a signal chain
// (gui_object.h's SignalStep): triggers that fire each other more than 64
// deep, or more than 65536 times in one chain, are refused with a word on
// standard error.
//
// Triggers that name buttons or are "always" enter their movie's trigger
// list while they live. Main thread only.
#pragma once

#include <cstdint>

#include "gui/framework/gui_object.h"
#include "gui/framework/list_readers.h"
#include "gui/framework/workspace.h"

namespace kvr::gui {

class Movie;
class TriggerDefinition;

class Trigger : public Class<Trigger, Object> {
public:
    static constexpr std::uint32_t class_id = trigger_class_id;
    static constexpr std::string_view script_name = "Trigger";
    static void register_members(script::MemberSet& set);

    Trigger(const TriggerDefinition& definition, script::idstring type, NamespaceElement* parent,
            script::idstring name);
    ~Trigger() override;

    // The context element's object is what the actions and the script see
    // as the object fired for; null for the movie itself.
    void fire(NamespaceElement* context);
    // Fires for the trigger's parent.
    void trigger();
    bool trigger_slot(script::idstring slot, Object* sender) override;

    // The trigger and every ancestor that is a GUI object are visible.
    bool shown();
    const TriggerDefinition& definition() const { return *definition_; }
    ButtonNameSet& buttons() { return buttons_; }
    Movie* movie() const { return movie_; }

protected:
    // Leaves the movie's trigger list.
    void on_end() override;

private:
    EmptyWorkspaceObject empty_;
    const TriggerDefinition* definition_;
    ButtonNameSet buttons_;
    Movie* movie_;
    bool listed_ = false;
};

// The movie whose trigger fired last; null before any and once it is gone.
Movie*& running_movie();

}  // namespace kvr::gui
