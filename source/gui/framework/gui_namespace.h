// The GUI namespace: the tree of named elements of one movie, addressed by
// "/"-separated paths, in which a path may name an object that does not
// exist yet: the namespace then makes it, hidden, from the movie's
// definition of that name.
//
// Paths: "/" separates segments. The empty segment and "." are the current
// element, ".." its parent (none at the root), any other text the child of
// that exact name, else a new instance of the definition of that name. An
// empty segment before a "/" restarts at the root, so "/a" is absolute and
// "a//b" looks b up under the root once a resolves; "a/" ends on a.
//
// Every failed lookup answers null; nothing here throws but what making an
// object throws. A parent owns its children: an element's end ends its
// subtree. An element entered under a name that a sibling has already
// takes the name; the displaced sibling leaves the lookup but stays owned
// by the parent until the parent goes.
//
// Ends: the objects of a namespace are script-visible (Object, Movie) and
// end as script/library_helper.h says. Destroying one retires it at once
// (it leaves its parent, its movie's lists and the lookup; its subtree
// ends with it) and frees it at the next safe point, so that native code
// that held it across a call-out meets an ended element, never freed
// memory. An ended element finds nothing and nothing is made under it.
//
// Making an object is a call-out: the definition builds it (running no
// script), then begin runs what may run scripts (connections whose targets
// are made on demand, a clip's first frame, a button's start list, a
// table's rows). Those scripts may destroy the object or the parent it is
// made under; instantiate then enters nothing.
//
// The namespace needs of the movie that owns it what NamespaceOwner lists.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utility/objects/collector.h"
#include "utility/text/idstring.h"

namespace kvr::script {
class ScriptVector;
}

namespace kvr::gui {

class Movie;
class Namespace;
class Object;
class ObjectDefinition;

// The class id of script triggers, the objects that slots run.
inline constexpr std::uint32_t trigger_class_id = 0x26a62f63;

// What a namespace needs of its movie.
class NamespaceOwner {
public:
    virtual ~NamespaceOwner() = default;
    // The movie's definition filed under the name; null when none.
    virtual ObjectDefinition* find_definition(script::idstring name) = 0;
    // Runs a trigger object (class id trigger_class_id) for the caller.
    virtual void run_trigger(Object& trigger, Object* caller) = 0;
    // Objects whose definitions ask to follow the pointer, or to show by
    // the pointer's state.
    virtual void add_mouse_tracker(Object* object) = 0;
    virtual void add_mouse_visibility(Object* object) = 0;
    // Whether the movie is shown in pixel units (objects snap to whole units).
    virtual bool pixel_mode() const = 0;
    // Told by every object of the namespace as it goes.
    virtual void object_destroyed(Object* /*object*/) {}
    // The owner as a movie; null for an owner of another kind.
    virtual Movie* as_movie() { return nullptr; }
};

class NamespaceElement {
public:
    // A child element: takes the parent's namespace; the creator enters it.
    NamespaceElement(NamespaceElement* parent, script::idstring name);
    // The root: no name, no parent.
    explicit NamespaceElement(Namespace* name_space) : namespace_(name_space) {}
    NamespaceElement(const NamespaceElement&) = delete;
    NamespaceElement& operator=(const NamespaceElement&) = delete;
    // Leaves the parent and ends the children (an element of a script-
    // visible kind has ended already: see above).
    virtual ~NamespaceElement();
    // Ends every child with its subtree: all leave the lookup first, then
    // each is disposed of (script/library_helper.h), its memory kept until
    // the next safe point. Children that ended meanwhile are left alone.
    void destroy_children();

    // The object this element belongs to; null for the root.
    virtual Object* object() { return nullptr; }
    virtual void child_added(Object* /*child*/) {}
    virtual void child_removed(Object* /*child*/) {}

    void add_child(NamespaceElement* element);
    // False when the element was not this one's child (or not yet entered).
    bool remove_child(NamespaceElement* element);
    // Exact, case-sensitive; null when none.
    NamespaceElement* find_child(std::string_view name) const;
    // Moves the entry in the parent to the new name.
    void set_name(script::idstring name);

    script::idstring name() const { return name_; }
    NamespaceElement* parent() const { return parent_; }
    // For an element whose parent was destroyed before it was entered
    // there (by the scripts its making ran): it leaves nothing behind.
    void forget_parent() { parent_ = nullptr; }
    Namespace* name_space() const { return namespace_; }
    const std::map<std::string, NamespaceElement*, std::less<>>& children() const { return children_; }
    // Its end began: it has left its parent and the lookup, holds no
    // children and makes none.
    bool ended() const { return ended_; }

protected:
    // An end's first step: marks the element ended and takes it out of its
    // parent, which is told (child_removed) when it had entered it.
    void leave_parent();

private:
    script::idstring name_;
    NamespaceElement* parent_ = nullptr;
    std::map<std::string, NamespaceElement*, std::less<>> children_;
    // Children whose name a later sibling took.
    std::vector<NamespaceElement*> displaced_;
    Namespace* namespace_;
    bool ended_ = false;
};

class Namespace {
public:
    static constexpr std::int32_t default_lookup_mode = 3;
    static constexpr std::int32_t get_lookup_mode = 2;
    // Makings nested deeper than this (each runs begin, which may make
    // more) make nothing, with a warning.
    static constexpr std::size_t deepest_making = 64;
    // Nor is an object made more than this many levels below the root.
    static constexpr std::size_t deepest_tree = 1024;
    // Nor more than this many objects in one making, the objects its begin
    // makes included: definitions whose connections each name two others
    // would make 2^64 within the depth. Table cells are counted by their
    // movie's bound on cells instead.
    static constexpr std::size_t most_makings = std::size_t{1} << 16;

    // The owner is the movie, the root its own element.
    Namespace(NamespaceOwner* owner, NamespaceElement* root) : owner_(owner), root_(root) {}

    // `start` null means the root, for every operation.
    NamespaceElement* find_element(std::string_view path, NamespaceElement* start);
    NamespaceElement* resolve_segment(NamespaceElement* element, std::string_view segment);
    // Makes the definition's object under the parent (see above), enters it
    // hidden and tells the parent; null when there is no such definition,
    // when an object of that definition is being made already (definitions
    // whose connections name each other would otherwise make objects
    // without end), when deepest_making makings nest already, below
    // deepest_tree levels, past most_makings objects in the outermost making
    // (but for a table's cell), when the parent has ended, or when the scripts that
    // making it ran destroyed the object or its parent: the new object then
    // goes too. A making that throws leaves nothing behind.
    NamespaceElement* instantiate(NamespaceElement* parent, script::idstring definition,
                                  std::string_view name, bool table_cell = false);
    Object* object_at(std::string_view path, NamespaceElement* start);
    // object_at with the lookup mode 2 while it runs.
    Object* get_object(std::string_view path, NamespaceElement* start);
    // The first segment of the path that names neither an element there
    // nor a definition of the owner; empty when there is none. Makes nothing.
    std::string_view unnamed_segment(std::string_view path, NamespaceElement* start) const;
    // The parent is the path before its first "/", the name all after it;
    // makes the child when the parent has none of that name. Null when the
    // parent does not resolve, or ends while the child is made.
    NamespaceElement* find_or_create(script::idstring definition, std::string_view path,
                                     NamespaceElement* start);
    Object* clone(script::idstring definition, std::string_view path, NamespaceElement* start);
    // Ends the element's object (see above); nothing for an element without
    // one (the root) or one that ended already.
    void destroy(NamespaceElement* element);
    // Destroys the object the path finds; nothing for the root or no match.
    void destroy_path(std::string_view path, NamespaceElement* start);
    // Every descendant's object (null for elements without one), depth
    // first: an element's children together in name order when the element
    // is taken from the stack, the last pushed expanded first.
    void visit_descendants(NamespaceElement* start, Collector<Object*>& collector);
    // A new vector of the descendants' objects; the start is not included.
    script::ScriptVector* children(NamespaceElement* start);
    // False when the element or an ancestor has a hidden object.
    static bool is_shown(NamespaceElement* element);

    NamespaceOwner* owner() const { return owner_; }
    NamespaceElement* root() const { return root_; }
    std::int32_t lookup_mode() const { return lookup_mode_; }

private:
    NamespaceOwner* owner_;
    NamespaceElement* root_;
    std::int32_t lookup_mode_ = default_lookup_mode;
    // The definitions whose objects are being made.
    std::set<script::idstring> making_;
    // The objects the outermost making made, and whether most_makings was said in it.
    std::size_t made_ = 0;
    bool said_made_ = false;
};

// The movie whose namespace holds the element; null for no element, no
// namespace or an owner that is no movie.
Movie* movie(const NamespaceElement* element);

}  // namespace kvr::gui
