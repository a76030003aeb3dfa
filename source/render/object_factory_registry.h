// The object factory: creation functions of the persistent classes, by
// class id, through which object archives make their objects.
//
// The render system makes the one registry when it is constructed and
// destroys it with itself. A new registry starts with the creation function
// of every archived class that the libraries' registrations gave the
// start-up registry (script/registry.h) so far, in their order; so start-up
// runs before the render system is made, and the render core never names
// the classes above it.
//
// A second live registry is a programming error and ends the process. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "script/registry.h"
#include "utility/objects/persistent_object.h"
#include "utility/objects/singleton.h"

namespace kvr {

class ObjectFactoryRegistry : public Singleton<ObjectFactoryRegistry> {
public:
    // Makes a new object of its class in its default state; the caller owns it.
    using Creator = PersistentObject* (*)();

    // Registers the instance, with the creation functions of the classes that
    // the registry holds so far (the process's start-up registry by default).
    explicit ObjectFactoryRegistry(const Registry& registry = Registry::instance());
    ~ObjectFactoryRegistry();

    // Adds the pair unless the id is registered already (the first stays).
    void register_factory(std::uint32_t class_id, Creator creator);
    // Removes the id's registration when there is one.
    void unregister_factory(std::uint32_t class_id);
    // A new object of the class, or null for an id without registration.
    PersistentObject* create(std::uint32_t class_id) const;
    bool has_factory(std::uint32_t class_id) const { return creators_.count(class_id) != 0; }
    std::size_t size() const { return creators_.size(); }

private:
    std::map<std::uint32_t, Creator> creators_;
};

}  // namespace kvr
