// The animation database: every animation definition of the game
// (animatable sets, animation sets, blend sets, modifiers, state machines),
// filled once at start-up from the files or folders that the settings name
// and afterwards only looked up by name.
//
// A definition filed under a name already present takes the name over; the
// earlier one stays owned (whatever refers to it keeps doing so). Users
// find an animatable set by name while they are read, so a set must come
// before its users. A file that does not parse, a root of another name, a
// blend set of an unknown animatable set and a modifier of an unknown type
// add nothing. Lookups of unknown names give null and never throw.
//
// One per process, made on first use and never destroyed; the animation
// subsystem empties it when it stops, which releases the animation files.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

using kvr::script::idstring;

class AnimatableSet;
class AnimationSet;
class Modifier;
class StateMachine;

class AnimationDatabase {
public:
    static AnimationDatabase& instance();

    AnimationDatabase();
    AnimationDatabase(const AnimationDatabase&) = delete;
    AnimationDatabase& operator=(const AnimationDatabase&) = delete;
    ~AnimationDatabase();

    // A path ending in ".xml" (and longer than that) is one file; any other
    // is a folder whose "*.xml" files are read in listing order.
    void load_definitions(const std::string& path);
    void load_state_machines(const std::string& path);
    // Root "anim_def".
    void read_definition_file(const std::string& path);
    // Root "state_machines".
    void read_state_machine_file(const std::string& path);

    // Forgets and destroys every definition, users last.
    void clear();

    AnimatableSet* animatable_set(idstring name) const;
    AnimationSet* animation_set(idstring name) const;
    StateMachine* state_machine(idstring name) const;
    // The names of the animation sets and of the state machines, for
    // messages.
    std::vector<std::string_view> animation_set_names() const;
    std::vector<std::string_view> state_machine_names() const;
    Modifier* modifier(const AnimatableSet* set, idstring name) const;
    // The names of the set's modifiers.
    std::vector<std::string_view> modifier_names(const AnimatableSet* set) const;

private:
    void read_definitions(const kvr::XMLNode& root);
    void read_state_machines(const kvr::XMLNode& root);

    std::map<idstring, AnimatableSet*> animatable_sets_;
    std::map<idstring, AnimationSet*> animation_sets_;
    std::map<idstring, StateMachine*> state_machines_;
    std::map<std::pair<const AnimatableSet*, idstring>, Modifier*> modifiers_;
    std::vector<std::unique_ptr<AnimatableSet>> owned_animatable_sets_;
    std::vector<std::unique_ptr<AnimationSet>> owned_animation_sets_;
    std::vector<std::unique_ptr<StateMachine>> owned_state_machines_;
    std::vector<std::unique_ptr<Modifier>> owned_modifiers_;
};

}  // namespace animation
