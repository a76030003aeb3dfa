// The cloning driver: copies a set of objects together with everything they
// depend on, redirects the references among the copies, and keeps the
// copies of each run as a clone group until the group is released.
//
// A run (clone_objects): the given objects and, through
// Clonable::add_clone_dependencies, all they depend on form a CloneSet;
// each object is copied (clone) or, when its class does not copy, shared;
// every copy's patch_references redirects its references to the
// counterparts; then every copy's finish_clone runs. The group lists
// (object, is_clone) pairs: first the counterparts of the given objects in
// the given order (an object given twice once), then those of the
// dependencies in the order they joined the set.
//
// Ownership: the manager owns the copies of its groups and deletes them
// when the group is released, cleared or the manager goes; it never owns
// shared objects. Objects taken out of a group (get_objects) live as long
// as the group. Group ids count up from 0 and restart at 0 after clear.
//
// Main thread only.
//
// Failures: ErrorWithCStack "[Torvan:CloneManager]Trying to clone a object
// which does not have cloning mechanism implemented" when a copy is not of
// its source's class (a class that inherited clone from a base);
// "[Torvan:CloneMapping] Reference patching failed." when a copy refers to
// an object outside the run; and what the objects' operations throw. A run
// that fails deletes the copies it made and leaves no group behind.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "utility/objects/persistent_object.h"

namespace kvr {

class CloneManager {
public:
    struct Member {
        Clonable* object;
        bool is_clone;  // a copy the manager owns; else a shared source
    };
    using Group = std::vector<Member>;

    CloneManager() = default;
    CloneManager(const CloneManager&) = delete;
    CloneManager& operator=(const CloneManager&) = delete;
    ~CloneManager();

    // Clones the objects with their dependencies; answers the new group's id.
    std::uint32_t clone_objects(const std::vector<Clonable*>& objects);

    // Appends, in group order, each member (copy or shared) whose
    // is_kind_of accepts class_id and that is a T. Nothing for an unknown group.
    template <class T>
    void get_objects(std::vector<T*>& out, std::uint32_t group, std::uint32_t class_id) const {
        const Group* members = find_group(group);
        if (members == nullptr) return;
        for (const Member& member : *members) {
            if (member.object == nullptr || !member.object->is_kind_of(class_id)) continue;
            if (T* object = object_cast<T>(member.object)) out.push_back(object);
        }
    }

    // Deletes the group's copies and forgets the group; an unknown id is ignored.
    void release_group(std::uint32_t group);
    // Releases every group; ids start again at 0.
    void clear();

    // The group's members, or null.
    const Group* find_group(std::uint32_t group) const;
    std::size_t group_count() const { return groups_.size(); }

private:
    std::map<std::uint32_t, Group> groups_;
    std::uint32_t next_group_ = 0;
};

}  // namespace kvr
