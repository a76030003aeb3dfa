#include "gui/reels/gui_trigger.h"

#include <cstdio>
#include <stdexcept>

#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "script/checked.h"
#include "script/interned_name.h"
#include "script/member_binding.h"

namespace kvr::gui {

namespace {

// The firings open now: each is a step of a SignalStep chain, so that
// triggers that fire each other without end (a trigger connected to its
// own slot) stop instead of exhausting the stack.
int firing_depth = 0;

}  // namespace

Movie*& running_movie() {
    static Movie* movie = nullptr;
    return movie;
}

Trigger::Trigger(const TriggerDefinition& definition, script::idstring type, NamespaceElement* parent,
                 script::idstring name)
    : Class(type, parent, &empty_, name),
      definition_(&definition),
      buttons_(definition.buttons),
      movie_(gui::movie(parent)) {
    attach_below(parent);
    apply_definition(definition);
    if (movie_ != nullptr && (!definition.buttons.empty() || definition.always)) {
        movie_->add_trigger(this);
        listed_ = true;
    }
}

Trigger::~Trigger() { retire(); }

void Trigger::on_end() {
    if (listed_) movie_->remove_trigger(this);
    listed_ = false;
}

void Trigger::fire(NamespaceElement* context) {
    if (retired()) return;
    const SignalStep step(
        firing_depth, [this] { return "Trigger " + object_in_movie(*this) + " not fired"; },
        "triggers fire each other");
    if (!step.taken()) return;
    // The actions or the script may destroy this trigger, and its movie
    // with it (a level unloaded from the script).
    const std::uint64_t own = serial();
    Movie* movie = movie_;
    const script::Checked<Movie> held_movie(movie);
    const TriggerDefinition* definition = definition_;
    if (movie != nullptr) {
        running_movie() = movie;
        // A context that ended reads as none, as one that ends meanwhile.
        Object* const context_object = context != nullptr ? context->object() : nullptr;
        movie->push_object_context(context_object != nullptr && !context_object->retired() ? context_object
                                                                                           : nullptr);
    }
    {
        // Popped also when an action or "run" throws.
        struct Pop {
            const script::Checked<Movie>& movie;
            ~Pop() {
                if (Movie* const alive = movie.get()) alive->pop_object_context();
            }
        } pop{held_movie};
        // The actions stop when they destroy the context's element; the
        // script still runs (its context object then reads as none).
        run_actions(definition->actions, {movie, context});
        if (definition->program != nullptr) {
            try {
                definition->program->run();
            } catch (const std::runtime_error& error) {
                // A failing script spoils only its own run; the first
                // failure is said, where the movie file has the trigger.
                if (!definition->failure_said) {
                    definition->failure_said = true;
                    std::fprintf(stderr, "[GUI] %s: the script of trigger \"%s\" stopped: %s\n",
                                 definition->place.c_str(), definition->name.text().c_str(), error.what());
                }
            }
        }
    }
    if (Object::lives(this, own)) emit(script::interned<"trigger">());
}

void Trigger::trigger() { fire(parent()); }

bool Trigger::trigger_slot(script::idstring slot, Object* sender) {
    const std::uint64_t own = serial();
    if (Object::trigger_slot(slot, sender)) return true;
    if (slot != script::interned<"trigger">() || !Object::lives(this, own)) return false;
    trigger();
    return true;
}

bool Trigger::shown() { return Namespace::is_shown(this); }

void Trigger::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"trigger", "runs the trigger's actions for its parent"}, &Trigger::trigger);
}

Object* TriggerDefinition::create(script::idstring definition, NamespaceElement* parent,
                                  script::idstring instance) {
    return new Trigger(*this, definition, parent, instance);
}

}  // namespace kvr::gui
