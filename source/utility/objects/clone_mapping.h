// The two tables of a cloning run.
//
// CloneSet: the objects of one run, each once, in the order they were added.
// Adding an object asks it at once for its own dependencies
// (Clonable::add_clone_dependencies), so the set ends up closed under them,
// cycles included, and every object is asked once. The order is that of a
// depth-first walk (an object, then each dependency with its own), but the
// walk keeps its path on the heap: a hierarchy as deep as an archive can
// hold must not run out of stack.
//
// CloneMapping: each object of the run with its counterpart, the copy that
// Clonable::clone made or the object itself when its class does not copy.
// patch_references operations turn each reference they hold into its
// counterpart with map_reference.
//
// Neither table owns an object. The driver that fills them (the clone
// manager) owns the copies. Main thread only.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "utility/objects/persistent_object.h"

namespace kvr {

class CloneSet {
public:
    // Ignores null and objects already in the set.
    void add(Clonable* object);

    bool contains(const Clonable* object) const { return members_.count(object) != 0; }
    const std::vector<Clonable*>& objects() const { return objects_; }

private:
    // Dependencies named by one object, still to be visited.
    struct Pending {
        std::vector<Clonable*> objects;
        std::size_t next = 0;
    };

    // Files the object and makes the walk's next step its dependencies.
    void visit(Clonable* object);

    std::vector<Clonable*> objects_;
    std::unordered_set<const Clonable*> members_;
    // The walk's path; while it is not empty, add only collects.
    std::vector<Pending> path_;
};

class CloneMapping {
public:
    struct Entry {
        Clonable* object;
        Clonable* counterpart;
    };

    // Records (or replaces) the object's counterpart.
    void set_counterpart(Clonable* object, Clonable* counterpart);

    // Null for null; the counterpart of an object of the mapping; any other
    // object throws ErrorWithCStack "[Torvan:CloneMapping] Reference patching
    // failed.".
    Clonable* map_reference(Clonable* object) const;

    // The counterpart as the reference's own type (a copy is of its source's
    // class, so the conversion holds).
    template <class T>
    T* map_reference(T* object) const {
        return object_cast<T>(map_reference(static_cast<Clonable*>(object)));
    }

    // In the order the objects were first recorded.
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<const Clonable*, std::size_t> index_;
};

}  // namespace kvr
