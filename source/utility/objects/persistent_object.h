// The engine's object model: class ids, cloning and persistence.
//
// Every object that can be stored in an object archive, cloned together with
// what it refers to, or driven by animation stands on the chain
// RTTI <- Clonable <- PersistentObject. Each class has one fixed 32-bit class
// id (its `class_id` constant): the type tag of its archive records, the key
// of its creation function in the object factory, and the answer of
// type_id(). is_kind_of(id) is true for the class's own id and, through its
// base's answer, for the ids of every base. A class that declares an id of
// its own names itself class_id_owner (kvr::Class, script/class.h, does it
// for the classes above these two); a class without one (FloatController)
// answers its base's id. kind_cast below is the down-cast by kind test.
//
// Persistence: load and save read and write one object's record through an
// archive section; the record always begins with the object's name as
// zero-terminated text, then each class appends its fields after its base's.
// References to other objects travel as reference ids through the
// ReferenceMap of the load or save (reference_map.h).
//
// Cloning: the clone driver gathers a CloneSet (clone_mapping.h) through
// add_clone_dependencies, calls clone on each object (null: the object is
// shared, not copied), then patch_references on each copy and finally
// finish_clone. The bases do nothing in any of these steps.
//
// Ownership: objects are deleted through the virtual destructor by whoever
// owns them (an object database, a clone group, the code that made them).
// Main thread only. The bases never fail; load and save fail with the
// archive's errors (Archive.h) and the reference map's (reference_map.h).
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "utility/text/idstring.h"

class Archive;

namespace kvr {

class CloneMapping;
class CloneSet;
class ReferenceMap;

class RTTI {
public:
    virtual ~RTTI() = default;
    // True for the object's class id and the ids of its bases.
    virtual bool is_kind_of(std::uint32_t id) const = 0;
    // The id of the object's exact class.
    virtual std::uint32_t type_id() const = 0;
};

class Clonable : public RTTI {
public:
    static constexpr std::uint32_t class_id = 0x63be3013;
    using class_id_owner = Clonable;

    bool is_kind_of(std::uint32_t id) const override { return id == class_id; }
    std::uint32_t type_id() const override { return class_id; }

    // Adds to the set what must be cloned together with this object.
    virtual void add_clone_dependencies(CloneSet& /*set*/) {}
    // A new copy whose references still point at the sources, or null when
    // the class does not copy (the clones then share this object).
    virtual Clonable* clone() const { return nullptr; }
    // On a fresh copy: redirects its references to their counterparts.
    virtual void patch_references(CloneMapping& /*mapping*/) {}
    // On every copy of a run, after all of them were patched.
    virtual void finish_clone() {}
};

class PersistentObject : public Clonable {
public:
    using idstring = script::idstring;
    static constexpr std::uint32_t class_id = 0x2eb43c77;
    using class_id_owner = PersistentObject;

    bool is_kind_of(std::uint32_t id) const override { return id == class_id || Clonable::is_kind_of(id); }
    std::uint32_t type_id() const override { return class_id; }

    // Reads the name as zero-terminated text and interns it.
    virtual void load(Archive& archive, ReferenceMap& references);
    // Writes the name's text and one zero byte.
    virtual void save(Archive& archive, ReferenceMap& references) const;
    // After every object of a load is read and every reference resolved.
    virtual void finish_load() {}

    // The empty name (id 0) until one is set or loaded.
    idstring name() const { return name_; }
    void set_name(idstring name) { name_ = name; }

private:
    idstring name_;
};

// T declares its class id itself, so every object of kind T::class_id is a T.
// A class that declares another class's id (a stand-in, or a class below
// the id's owner) says `static constexpr bool owns_class_id = false;`.
template <class T>
concept OwnsClassId = requires { typename T::class_id_owner; } &&
                      std::is_same_v<typename T::class_id_owner, std::remove_cv_t<T>> &&
                      !requires { requires !T::owns_class_id; };

// The checked down-cast of the object model: the object as a T when it is
// kind of T::class_id, else null. It compiles only for a T below the
// pointer's class that owns its id, so its answer is always that object.
template <class T, class From>
    requires std::is_base_of_v<From, T> && OwnsClassId<T>
T* kind_cast(From* object) {
    return object != nullptr && object->is_kind_of(T::class_id) ? static_cast<T*>(object) : nullptr;
}

template <class T, class From>
    requires std::is_base_of_v<From, T> && OwnsClassId<T>
const T* kind_cast(const From* object) {
    return object != nullptr && object->is_kind_of(T::class_id) ? static_cast<const T*>(object) : nullptr;
}

// For generic code whose T may own no id (FloatController has its base's)
// or lie on another chain: kind_cast where it applies, else dynamic_cast.
template <class T, class From>
T* object_cast(From* object) {
    if constexpr (std::is_base_of_v<From, T> && OwnsClassId<T>) {
        return kind_cast<T>(object);
    } else {
        return dynamic_cast<T*>(object);
    }
}

// Whether archives hold objects of T: true for a concrete persistent class
// made by its default constructor, unless it says
// `static constexpr bool archived = false;` (bases that archives never
// store, controllers that exist only at run time, singletons).
template <class T>
constexpr bool is_archived() {
    if constexpr (!std::is_base_of_v<PersistentObject, T> || std::is_abstract_v<T> ||
                  !std::is_default_constructible_v<T>) {
        return false;
    } else if constexpr (requires { T::archived; }) {
        return T::archived;
    } else {
        return true;
    }
}

// The creation function of an archived class: a new object in its default
// state, which the caller owns.
template <class T>
PersistentObject* create_object() {
    return new T;
}

// The census of the persistent classes compiled into the program: each
// class's descriptor (script/class.h) notes its class during static
// initialisation. Start-up checks read it to tell an archived class that
// nobody registered with the object factory. Any thread; entries are never
// removed.
struct PersistentClass {
    std::uint32_t class_id = 0;
    // The class's name as the compiler spells it (std::type_info::name).
    const char* type_name = "";
    // create_object<T> when archives hold the class, else null.
    PersistentObject* (*create)() = nullptr;
};

void note_persistent_class(const PersistentClass& entry);
// The classes noted so far, in the order they were noted.
std::vector<PersistentClass> persistent_class_census();

}  // namespace kvr
