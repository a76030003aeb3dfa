// The object factory: creation functions of the persistent classes, by
// class id, through which object archives make their objects.
//
// The render system makes the one registry when it is constructed and
// destroys it with itself. A new registry runs the registration hooks, one
// per subsystem, in the order they were added: each subsystem offers a
// function `register_<subsystem>_object_factories(ObjectFactoryRegistry&)`
// and start-up adds it with add_hook before the render system is made. That
// keeps the render core free of the classes above it, and keeps every
// registration reachable from an explicit call (static linking drops
// self-registering objects nobody references).
//
// A second live registry is a programming error and ends the process. Main
// thread only; the hook list is unlocked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "utility/objects/persistent_object.h"
#include "utility/objects/singleton.h"

namespace kvr {

class ObjectFactoryRegistry : public Singleton<ObjectFactoryRegistry> {
public:
    // Makes a new object of its class in its default state; the caller owns it.
    using Creator = PersistentObject* (*)();
    using Hook = void (*)(ObjectFactoryRegistry&);

    // Registers the instance and runs every hook.
    ObjectFactoryRegistry();
    ~ObjectFactoryRegistry();

    // Adds the pair unless the id is registered already (the first stays).
    void register_factory(std::uint32_t class_id, Creator creator);
    // register_factory for each entry of a subsystem's table, in order.
    void register_classes(std::span<const PersistentClass> classes);
    // Removes the id's registration when there is one.
    void unregister_factory(std::uint32_t class_id);
    // A new object of the class, or null for an id without registration.
    PersistentObject* create(std::uint32_t class_id) const;
    bool has_factory(std::uint32_t class_id) const { return creators_.count(class_id) != 0; }
    std::size_t size() const { return creators_.size(); }

    // Appends a hook that every registry made from now on runs; a hook added
    // twice runs once. Start-up code only.
    static void add_hook(Hook hook);
    static void remove_hook(Hook hook);

private:
    std::map<std::uint32_t, Creator> creators_;
};

}  // namespace kvr
