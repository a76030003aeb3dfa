// The object factory: creation functions of the persistent classes, by
// class id, through which object archives (scenes, animation files, shader
// libraries) make their objects.
//
// Each registry (script/registry.h) has one factory of its own, made on
// first use with the creation function of every archived class registered
// so far, in order, and given each one registered later; the process's
// start-up registry's is the one archives load through, so loading needs
// start-up and nothing else (no render system). A factory made by a caller
// from a registry (a test's, to change it without touching the process's)
// takes the creation functions registered so far and, while it lives, is
// the one archives load through; a second such factory alive at once is a
// programming error and ends the process.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "utility/objects/persistent_object.h"

namespace kvr {

class Registry;

class ObjectFactory {
public:
    // Makes a new object of its class in its default state; the caller owns it.
    using Creator = PersistentObject* (*)();

    // A factory of the caller's, current while it lives (see above).
    explicit ObjectFactory(const Registry& registry);
    ~ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // The factory that archives load through: the caller's factory that is
    // alive, else the process registry's (made on first use).
    static ObjectFactory& instance();

    // Adds the pair unless the id is registered already (the first stays);
    // a null creator is ignored.
    void register_factory(std::uint32_t class_id, Creator creator);
    // Removes the id's registration when there is one.
    void unregister_factory(std::uint32_t class_id);
    // A new object of the class, or null for an id without registration.
    PersistentObject* create(std::uint32_t class_id) const;
    bool has_factory(std::uint32_t class_id) const { return creators_.count(class_id) != 0; }
    std::size_t size() const { return creators_.size(); }

private:
    friend class Registry;
    struct RegistryOwned {};

    // A registry's own factory, which is never the caller's.
    ObjectFactory(const Registry& registry, RegistryOwned);
    void take_classes(const Registry& registry);

    std::map<std::uint32_t, Creator> creators_;
    bool caller_made_ = false;
};

}  // namespace kvr
